// ItemFetchJob: turns its scope into load options, reads on the store thread
// and builds the items on the caller's thread.
#include "itemfetchjob.h"
#include "itemfetchjob_p.h"

#include "job_p.h"
#include "storedb_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

ItemFetchJob::ItemFetchJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new ItemFetchJobPrivate)
{
    d->collection = collection;
    d->byCollection = true;
}

ItemFetchJob::ItemFetchJob(const Item &item, QObject *parent)
    : Job(parent)
    , d(new ItemFetchJobPrivate)
{
    d->requested.append(item);
}

ItemFetchJob::ItemFetchJob(const Item::List &items, QObject *parent)
    : Job(parent)
    , d(new ItemFetchJobPrivate)
{
    d->requested = items;
}

ItemFetchJob::~ItemFetchJob() = default;

ItemFetchJobPrivate *ItemFetchJobPrivate::get(ItemFetchJob *job)
{
    return job->d.get();
}

ItemFetchScope &ItemFetchJob::fetchScope()
{
    return d->scope;
}

void ItemFetchJob::setFetchScope(const ItemFetchScope &scope)
{
    d->scope = scope;
}

Item::List ItemFetchJob::items() const
{
    return d->items;
}

void ItemFetchJob::doStart()
{
    using namespace Internal;
    const ItemLoadOptions options = ItemLoadOptions::fromScope(d->scope);
    auto records = std::make_shared<ItemRecords>();
    StoreWork work;
    if (d->byCollection) {
        if (!d->collection.isValid()) {
            JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot read the items of a collection that has no id"));
            return;
        }
        const qint64 collectionId = d->collection.id();
        work = [records, collectionId, options](StoreDb &db) {
            *records = db.loadCollectionItems(collectionId, options);
        };
    } else {
        QVector<qint64> ids;
        ids.reserve(d->requested.size());
        for (const Item &item : qAsConst(d->requested)) {
            if (!item.isValid()) {
                JobAccess::reportLater(this, ItemNotFound, i18n("Cannot read an item that has no id"));
                return;
            }
            ids.append(item.id());
        }
        if (ids.isEmpty()) {
            JobAccess::reportLater(this, 0, QString());
            return;
        }
        const bool skipMissing = d->skipMissing;
        work = [records, ids, options, skipMissing](StoreDb &db) {
            *records = db.loadItems(ids, options, skipMissing);
        };
    }
    JobAccess::runStoreWork(this, false, std::move(work), [this, records] {
        d->items.reserve(int(records->size()));
        // Each record goes once its item exists (the item shares the message
        // bytes), so a large fetch never holds both for all items.
        ItemRecordContext context;
        while (!records->empty()) {
            d->items.append(itemFromRecord(records->front(), &context));
            records->pop_front();
        }
        Q_EMIT itemsReceived(d->items);
    });
}

} // namespace Orvel
