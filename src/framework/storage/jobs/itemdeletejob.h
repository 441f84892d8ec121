// Orvel::ItemDeleteJob: deletes items for good: given items, or every item of
// a collection (the collection itself stays), or at most so many of its
// items. All of them or none. Needs
// CanDeleteItem of every collection concerned, else AccessDenied.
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

    // For a collection: deletes no more than this many of its items, the
    // oldest (lowest ids) first, so that a large collection can be emptied
    // in steps that each commit on their own. 0 (the default): all of them.
    void setLimit(int limit);
    int limit() const;

    // The items that were deleted, once the job has reported.
    Item::List deletedItems() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemDeleteJob)
};

} // namespace Orvel
