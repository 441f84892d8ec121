// ItemCopyJob: hands the ids to the store's copy operation, which copies the
// messages inside the store, and turns the new records into items.
#include "itemcopyjob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Carries the originals, the destination and, at the end, the copies. doStart() reduces the
// originals to ids, so the store function needs neither the items nor the job, and the records it
// returns become the items of copiedItems(). The originals given by the caller are not altered,
// and copiedItems() is empty until the closing function has run.
class ItemCopyJobPrivate : public JobPrivate
{
public:
    Item::List items;
    Collection destination;
    Item::List copies;
};

// Wraps the item in a list, so one item and many take the same path.
ItemCopyJob::ItemCopyJob(const Item &item, const Collection &destination, QObject *parent)
    : ItemCopyJob(Item::List{item}, destination, parent)
{
}

ItemCopyJob::ItemCopyJob(const Item::List &items, const Collection &destination, QObject *parent)
    : Job(*new ItemCopyJobPrivate, parent)
{
    Q_D(ItemCopyJob);
    d->items = items;
    d->destination = destination;
}

ItemCopyJob::~ItemCopyJob() = default;

Collection ItemCopyJob::destinationCollection() const
{
    Q_D(const ItemCopyJob);
    return d->destination;
}

Item::List ItemCopyJob::copiedItems() const
{
    Q_D(const ItemCopyJob);
    return d->copies;
}

void ItemCopyJob::doStart()
{
    using namespace Internal;
    Q_D(ItemCopyJob);
    if (!d->destination.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot copy items into a collection that has no id"));
        return;
    }
    QVector<qint64> ids;
    // Fills ids from the items. On false there is nothing to start, and doStart() leaves without a
    // report of its own.
    if (!d->itemIdsToWorkOn(d->items, i18n("Cannot copy an item that has no id"), &ids)) {
        return;
    }
    const qint64 destinationId = d->destination.id();
    auto copies = std::make_shared<ItemRecords>();
    d->runStoreWork(
        true,
        [ids, destinationId, copies](StoreBackend &store) {
            *copies = store.copyItems(ids, destinationId);
        },
        [this, copies] {
            Q_D(ItemCopyJob);
            // One context serves the whole loop. It is seeded with the caller's destination under
            // its id, the parent the copies were made in.
            ItemRecordContext context;
            context.parents.insert(d->destination.id(), d->destination);
            d->copies.reserve(int(copies->size()));
            for (const ItemRecord &record : qAsConst(*copies)) {
                // Appending in record order keeps copiedItems() in the order the store returned.
                d->copies.append(itemFromRecord(record, &context));
            }
        });
}

} // namespace Orvel
