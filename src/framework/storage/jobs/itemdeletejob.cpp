// ItemDeleteJob: hands the ids (or the collection) to the store's delete
// operation, in chunks there, and keeps what is left to tell about the
// deleted items. All items or none.
#include "itemdeletejob.h"

#include "item_p.h"
#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Serves two kinds of deletion with one job: by a list of items or by a whole collection, told
// apart by byCollection, which the constructor sets. doStart() builds the matching store function,
// and both kinds put their result in the same shared list of removed items. One closing function
// turns that list into deletedItems(), which is empty until then.
class ItemDeleteJobPrivate : public JobPrivate
{
public:
    Item::List items;
    Collection collection;
    bool byCollection = false;
    int limit = 0;
    Item::List deleted;
};

ItemDeleteJob::ItemDeleteJob(const Item &item, QObject *parent)
    : Job(*new ItemDeleteJobPrivate, parent)
{
    Q_D(ItemDeleteJob);
    d->items.append(item);
}

ItemDeleteJob::ItemDeleteJob(const Item::List &items, QObject *parent)
    : Job(*new ItemDeleteJobPrivate, parent)
{
    Q_D(ItemDeleteJob);
    d->items = items;
}

ItemDeleteJob::ItemDeleteJob(const Collection &collection, QObject *parent)
    : Job(*new ItemDeleteJobPrivate, parent)
{
    Q_D(ItemDeleteJob);
    d->collection = collection;
    // Needed besides the collection itself: a collection without an id must fail in doStart(), not
    // pass for an empty list of items.
    d->byCollection = true;
}

ItemDeleteJob::~ItemDeleteJob() = default;

void ItemDeleteJob::setLimit(int limit)
{
    Q_D(ItemDeleteJob);
    // A negative limit becomes 0, which stands for no limit: -5 deletes the same items as 0, while
    // 200 stays 200.
    d->limit = qMax(0, limit);
}

int ItemDeleteJob::limit() const
{
    Q_D(const ItemDeleteJob);
    return d->limit;
}

Item::List ItemDeleteJob::deletedItems() const
{
    Q_D(const ItemDeleteJob);
    return d->deleted;
}

void ItemDeleteJob::doStart()
{
    using namespace Internal;
    Q_D(ItemDeleteJob);
    auto removed = std::make_shared<QVector<RemovedItem>>();
    // Assigned in one of the two branches below; a branch that finds bad input returns before any
    // work is handed over.
    StoreWork work;
    if (d->byCollection) {
        if (!d->collection.isValid()) {
            d->reportLater(CollectionNotFound, i18n("Cannot delete the items of a collection that has no id"));
            return;
        }
        const qint64 collectionId = d->collection.id();
        // Copied when the job starts, so a later setLimit() does not reach this deletion. The
        // branch for given items does not use the limit.
        const int limit = d->limit;
        work = [removed, collectionId, limit](StoreBackend &store) {
            *removed = store.deleteCollectionItems(collectionId, limit);
        };
    } else {
        QVector<qint64> ids;
        if (!d->itemIdsToWorkOn(d->items, i18n("Cannot delete an item that has no id"), &ids)) {
            return;
        }
        work = [removed, ids](StoreBackend &store) {
            *removed = store.deleteItems(ids);
        };
    }
    d->runStoreWork(true, std::move(work), [this, removed] {
        Q_D(ItemDeleteJob);
        d->deleted.reserve(removed->size());
        for (const RemovedItem &r : qAsConst(*removed)) {
            // The item is gone from the store, so it is rebuilt from what the deletion returned:
            // id, remote id, mime type and collection. Payload, flags and attributes are not
            // filled in.
            Item item(r.id);
            item.setRemoteId(r.remoteId);
            item.setMimeType(r.mimeType);
            item.setParentCollection(Collection(r.collectionId));
            ItemStoreAccess::setStorageCollectionId(item, r.collectionId);
            // The setters above describe a deleted item and are not edits to be stored, so their
            // change marks are cleared before the item is handed out.
            item.clearChanges();
            d->deleted.append(item);
        }
    });
}

} // namespace Orvel
