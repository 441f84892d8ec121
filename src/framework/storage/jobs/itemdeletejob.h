// Orvel::ItemDeleteJob: deletes items for good: given items, or every item of
// a collection (the collection itself stays). All of them or none.
#pragma once

#include <memory>

#include "collection.h"
#include "item.h"
#include "job.h"

namespace Orvel {

class ItemDeleteJobPrivate;

class ORVELSTORAGE_EXPORT ItemDeleteJob : public Job
{
    Q_OBJECT
public:
    explicit ItemDeleteJob(const Item &item, QObject *parent = nullptr);
    explicit ItemDeleteJob(const Item::List &items, QObject *parent = nullptr);
    explicit ItemDeleteJob(const Collection &collection, QObject *parent = nullptr);
    ~ItemDeleteJob() override;

    // The items that were deleted, once the job has reported.
    Item::List deletedItems() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemDeleteJob)
};

} // namespace Orvel
