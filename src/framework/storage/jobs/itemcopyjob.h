// Orvel::ItemCopyJob: copies items into a collection, of the same resource
// or of another one. All of them or none.
//
// A copy is a new item (new id) with the payload, flags and attributes of
// its original and no remote id: to the destination's resource it is an
// item it has not stored remotely yet. Needs CanCreateItem in the
// destination (else AccessDenied); a destination that is gone fails with
// CollectionNotFound, an original that is gone with ItemNotFound.
#pragma once

#include "collection.h"
#include "item.h"
#include "job.h"

namespace Orvel {

class ItemCopyJobPrivate;

class ORVELSTORAGE_EXPORT ItemCopyJob : public Job
{
    Q_OBJECT
public:
    ItemCopyJob(const Item &item, const Collection &destination, QObject *parent = nullptr);
    ItemCopyJob(const Item::List &items, const Collection &destination, QObject *parent = nullptr);
    ~ItemCopyJob() override;

    Collection destinationCollection() const;
    // The copies in the order of the originals, once the job has reported:
    // id, parent, flags, size and attributes (read them with an
    // ItemFetchJob for their payload).
    Item::List copiedItems() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemCopyJob)
};

} // namespace Orvel
