// ItemMoveJob: moves items between collections of one resource; a move into
// another resource's collection is refused before anything changes.
#include "itemmovejob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QMap>

#include <memory>

namespace Orvel {

class ItemMoveJobPrivate
{
public:
    Item::List items;
    Collection destination;
};

namespace {
struct Moved {
    qint64 collectionId = -1;
    int revision = 0;
};
} // namespace

ItemMoveJob::ItemMoveJob(const Item &item, const Collection &destination, QObject *parent)
    : Job(parent)
    , d(new ItemMoveJobPrivate)
{
    d->items.append(item);
    d->destination = destination;
}

ItemMoveJob::ItemMoveJob(const Item::List &items, const Collection &destination, QObject *parent)
    : Job(parent)
    , d(new ItemMoveJobPrivate)
{
    d->items = items;
    d->destination = destination;
}

ItemMoveJob::~ItemMoveJob() = default;

Collection ItemMoveJob::destinationCollection() const
{
    return d->destination;
}

Item::List ItemMoveJob::items() const
{
    return d->items;
}

void ItemMoveJob::doStart()
{
    using namespace Internal;
    if (!d->destination.isValid()) {
        JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot move items into a collection that has no id"));
        return;
    }
    QVector<qint64> ids;
    for (const Item &item : qAsConst(d->items)) {
        if (!item.isValid()) {
            JobAccess::reportLater(this, ItemNotFound, i18n("Cannot move an item that has no id"));
            return;
        }
        ids.append(item.id());
    }
    if (ids.isEmpty()) {
        JobAccess::reportLater(this, 0, QString());
        return;
    }
    const qint64 destinationId = d->destination.id();
    auto moved = std::make_shared<QVector<Moved>>();
    JobAccess::runStoreWork(
        this, true,
        [ids, destinationId, moved](StoreDb &db) {
            const CollectionRecord destination = db.loadCollectionFields(destinationId);
            QHash<qint64, CollectionRecord> sources;
            QMap<qint64, ChangeEntry> entries;
            const qint64 now = nowMs();
            for (qint64 id : ids) {
                QSqlQuery &q = db.run(QStringLiteral("SELECT collection_id, mime_type, revision FROM items WHERE id = ?"), {id});
                if (!q.next()) {
                    q.finish();
                    throw StoreException{Job::ItemNotFound, i18n("There is no item with id %1 in the store", id)};
                }
                const qint64 sourceId = q.value(0).toLongLong();
                const QString mimeType = q.value(1).toString();
                const int revision = q.value(2).toInt();
                q.finish();
                auto source = sources.constFind(sourceId);
                if (source == sources.constEnd()) {
                    source = sources.insert(sourceId, db.loadCollectionFields(sourceId));
                }
                if (source->resource != destination.resource) {
                    throw StoreException{Job::CrossResourceMove,
                                         i18n("Cannot move item %1 from the collection \"%2\" of resource \"%3\" into the collection \"%4\" "
                                              "of resource \"%5\": items can only move within one resource",
                                              id, source->name, source->resource, destination.name, destination.resource)};
                }
                if (sourceId == destinationId) {
                    moved->append({sourceId, revision});
                    continue;
                }
                checkCollectionAccepts(destination, mimeType);
                db.run(QStringLiteral("UPDATE items SET collection_id = ?, revision = revision + 1, mtime = ? WHERE id = ?"),
                       {destinationId, now, id});
                moved->append({destinationId, revision + 1});
                ChangeEntry &entry = entries[sourceId];
                entry.kind = ChangeEntry::ItemsMoved;
                entry.collectionId = sourceId;
                entry.targetId = destinationId;
                entry.resource = destination.resource;
                entry.ids.append(id);
            }
            for (const ChangeEntry &entry : qAsConst(entries)) {
                db.journal(entry);
            }
        },
        [this, moved] {
            for (int i = 0; i < d->items.size() && i < moved->size(); ++i) {
                Item &item = d->items[i];
                item.setParentCollection(d->destination);
                item.setStorageCollectionId(moved->at(i).collectionId);
                item.setRevision(moved->at(i).revision);
            }
        });
}

} // namespace Orvel
