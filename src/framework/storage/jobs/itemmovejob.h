// Orvel::ItemMoveJob: moves items into another collection of the same
// resource. All of them or none.
#pragma once

#include <memory>

#include "collection.h"
#include "item.h"
#include "job.h"

namespace Orvel {

class ItemMoveJobPrivate;

class ORVELSTORAGE_EXPORT ItemMoveJob : public Job
{
    Q_OBJECT
public:
    ItemMoveJob(const Item &item, const Collection &destination, QObject *parent = nullptr);
    ItemMoveJob(const Item::List &items, const Collection &destination, QObject *parent = nullptr);
    ~ItemMoveJob() override;

    Collection destinationCollection() const;
    // The moved items with their new parent, once the job has reported.
    Item::List items() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemMoveJob)
};

} // namespace Orvel
