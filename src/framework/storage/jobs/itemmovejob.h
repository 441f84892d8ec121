// Orvel::ItemMoveJob: moves items into another collection, of the same
// resource or of another one. All of them or none.
//
// The moved items keep their id, payload, flags and attributes. Moved into
// another resource, an item's remote id (which named it in the old
// resource) is cleared: to the new resource it is an item it has not
// stored remotely yet, as a newly created one. The move notice names both
// resources, so that a Monitor of either hears it, and keeps the old remote
// ids for the resource that was left.
//
// Needs CanDeleteItem in every collection the items leave and
// CanCreateItem in the destination (else AccessDenied); a destination that
// is gone fails with CollectionNotFound.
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
    // The moved items with their new parent (and, moved into another
    // resource, without remote id), once the job has reported.
    Item::List items() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemMoveJob)
};

} // namespace Orvel
