// ItemCreateJob: checks the item on the caller's thread and stores it (row,
// attributes, message and the notice of its addition) in one step.
#include "itemcreatejob.h"

#include "item_p.h"
#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

#include <memory>

namespace Orvel {

// Holds the item to store and its target collection. doStart() checks both, turns the item into a
// record and lets the store complete that record in place; the closing function then carries the
// new id, revision, time and size back into the item. item() therefore returns the caller's item
// first and the stored one afterwards.
class ItemCreateJobPrivate : public JobPrivate
{
public:
    Item item;
    Collection collection;
};

ItemCreateJob::ItemCreateJob(const Item &item, const Collection &collection, QObject *parent)
    : Job(*new ItemCreateJobPrivate, parent)
{
    Q_D(ItemCreateJob);
    d->item = item;
    d->collection = collection;
}

ItemCreateJob::~ItemCreateJob() = default;

Item ItemCreateJob::item() const
{
    Q_D(const ItemCreateJob);
    return d->item;
}

void ItemCreateJob::doStart()
{
    using namespace Internal;
    Q_D(ItemCreateJob);
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot store an item in a collection that has no id"));
        return;
    }
    if (d->item.mimeType().isEmpty()) {
        d->reportLater(InvalidInput, i18n("Cannot store an item without a mime type"));
        return;
    }
    auto record = std::make_shared<ItemRecord>(itemToRecord(d->item, true));
    // The target is the job's collection, whatever parent the item itself names.
    record->collectionId = d->collection.id();
    d->runStoreWork(
        true,
        [record](StoreBackend &store) {
            store.createItem(*record);
        },
        [this, record] {
            Q_D(ItemCreateJob);
            // Starts from the caller's item, so what the record does not overwrite below is kept.
            Item stored = d->item;
            stored.setId(record->id);
            // The record's time is in milliseconds since the epoch and is read as UTC: 1000 gives
            // one second past midnight on 1 January 1970.
            ItemStoreAccess::setStoredState(stored, record->collectionId, record->revision,
                                            QDateTime::fromMSecsSinceEpoch(record->mtime, Qt::UTC));
            stored.setSize(record->size);
            stored.setParentCollection(d->collection);
            // The payload parts are marked as present just when the record had a payload; an item
            // stored without one must not claim them.
            if (record->payloadLoaded) {
                ItemStoreAccess::setPayloadParts(stored, {PartFull, PartHeader, PartEnvelope});
            }
            // Comes after the setters, so that their calls do not leave the stored item looking
            // modified.
            stored.clearChanges();
            d->item = stored;
        });
}

} // namespace Orvel
