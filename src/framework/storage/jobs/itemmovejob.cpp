// ItemMoveJob: hands the ids to the store's move operation (in chunks there,
// a few statements for any number of items), across resources too.
#include "itemmovejob.h"

#include "item_p.h"
#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

#include <memory>

namespace Orvel {

// Moves the given items in one store operation and brings the job's copies up to date. doStart()
// turns away a destination or an item without an id before any store work, passes plain ids to the
// store thread, and on success writes the new parent, revision and time into the list that items()
// returns. Until then items() gives the items as they were passed in.
class ItemMoveJobPrivate : public JobPrivate
{
public:
    Item::List items;
    Collection destination;
};

ItemMoveJob::ItemMoveJob(const Item &item, const Collection &destination, QObject *parent)
    : Job(*new ItemMoveJobPrivate, parent)
{
    Q_D(ItemMoveJob);
    d->items.append(item);
    d->destination = destination;
}

ItemMoveJob::ItemMoveJob(const Item::List &items, const Collection &destination, QObject *parent)
    : Job(*new ItemMoveJobPrivate, parent)
{
    Q_D(ItemMoveJob);
    d->items = items;
    d->destination = destination;
}

ItemMoveJob::~ItemMoveJob() = default;

Collection ItemMoveJob::destinationCollection() const
{
    Q_D(const ItemMoveJob);
    return d->destination;
}

Item::List ItemMoveJob::items() const
{
    Q_D(const ItemMoveJob);
    return d->items;
}

void ItemMoveJob::doStart()
{
    using namespace Internal;
    Q_D(ItemMoveJob);
    if (!d->destination.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot move items into a collection that has no id"));
        return;
    }
    QVector<qint64> ids;
    // On false the report is already queued, as success for an empty list, so nothing more may be
    // reported here.
    if (!d->itemIdsToWorkOn(d->items, i18n("Cannot move an item that has no id"), &ids)) {
        return;
    }
    const qint64 destinationId = d->destination.id();
    // Filled on the store thread and read afterwards on the job's thread; shared ownership keeps
    // it alive even if the job is deleted in between.
    auto moved = std::make_shared<QVector<MovedItem>>();
    d->runStoreWork(
        true,
        [ids, destinationId, moved](StoreBackend &store) {
            *moved = store.moveItems(ids, destinationId, true);
        },
        [this, moved] {
            Q_D(ItemMoveJob);
            // Results are matched by position: moved->at(i) belongs to ids[i] and so to items[i].
            // The second bound covers a shorter answer.
            for (int i = 0; i < d->items.size() && i < moved->size(); ++i) {
                const MovedItem &m = moved->at(i);
                Item &item = d->items[i];
                item.setParentCollection(d->destination);
                if (m.remoteIdCleared) {
                    item.setRemoteId(QString());
                }
                ItemStoreAccess::setStoredState(item, m.collectionId, m.revision,
                                                m.mtime >= 0 ? QDateTime::fromMSecsSinceEpoch(m.mtime, Qt::UTC)
                                                             : QDateTime());
            }
        });
}

} // namespace Orvel
