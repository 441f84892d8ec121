// ItemDeleteJob: deletes items (their attributes and messages go with them)
// and notes what was removed for the monitors. All items or none.
#include "itemdeletejob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QMap>

#include <memory>

namespace Orvel {

class ItemDeleteJobPrivate
{
public:
    Item::List items;
    Collection collection;
    bool byCollection = false;
    Item::List deleted;
};

namespace {

struct Removed {
    qint64 id;
    qint64 collectionId;
    QString remoteId;
    QString mimeType;
};

// Notes the removal, one journal entry per collection.
void journalRemoved(Internal::StoreDb &db, const QVector<Removed> &removed)
{
    using namespace Internal;
    QMap<qint64, ChangeEntry> entries;
    for (const Removed &r : removed) {
        ChangeEntry &entry = entries[r.collectionId];
        if (entry.kind == 0) {
            entry.kind = ChangeEntry::ItemsRemoved;
            entry.collectionId = r.collectionId;
            entry.resource = collectionResource(db, r.collectionId);
        }
        entry.ids.append(r.id);
        entry.remoteIds.append(r.remoteId);
        entry.mimeTypesOrNames.append(r.mimeType);
    }
    for (const ChangeEntry &entry : qAsConst(entries)) {
        db.journal(entry);
    }
}

} // namespace

ItemDeleteJob::ItemDeleteJob(const Item &item, QObject *parent)
    : Job(parent)
    , d(new ItemDeleteJobPrivate)
{
    d->items.append(item);
}

ItemDeleteJob::ItemDeleteJob(const Item::List &items, QObject *parent)
    : Job(parent)
    , d(new ItemDeleteJobPrivate)
{
    d->items = items;
}

ItemDeleteJob::ItemDeleteJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new ItemDeleteJobPrivate)
{
    d->collection = collection;
    d->byCollection = true;
}

ItemDeleteJob::~ItemDeleteJob() = default;

Item::List ItemDeleteJob::deletedItems() const
{
    return d->deleted;
}

void ItemDeleteJob::doStart()
{
    using namespace Internal;
    auto removed = std::make_shared<QVector<Removed>>();
    StoreWork work;
    if (d->byCollection) {
        if (!d->collection.isValid()) {
            JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot delete the items of a collection that has no id"));
            return;
        }
        const qint64 collectionId = d->collection.id();
        work = [removed, collectionId](StoreDb &db) {
            if (!db.collectionExists(collectionId)) {
                throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", collectionId)};
            }
            QSqlQuery &q = db.run(QStringLiteral("SELECT id, remote_id, mime_type FROM items WHERE collection_id = ? ORDER BY id"), {collectionId});
            while (q.next()) {
                removed->append({q.value(0).toLongLong(), collectionId, q.value(1).toString(), q.value(2).toString()});
            }
            q.finish();
            if (removed->isEmpty()) {
                return;
            }
            db.run(QStringLiteral("DELETE FROM items WHERE collection_id = ?"), {collectionId});
            journalRemoved(db, *removed);
        };
    } else {
        QVector<qint64> ids;
        for (const Item &item : qAsConst(d->items)) {
            if (!item.isValid()) {
                JobAccess::reportLater(this, ItemNotFound, i18n("Cannot delete an item that has no id"));
                return;
            }
            ids.append(item.id());
        }
        if (ids.isEmpty()) {
            JobAccess::reportLater(this, 0, QString());
            return;
        }
        work = [removed, ids](StoreDb &db) {
            for (qint64 id : ids) {
                QSqlQuery &q = db.run(QStringLiteral("SELECT collection_id, remote_id, mime_type FROM items WHERE id = ?"), {id});
                if (!q.next()) {
                    q.finish();
                    throw StoreException{Job::ItemNotFound, i18n("There is no item with id %1 in the store", id)};
                }
                removed->append({id, q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
                q.finish();
                db.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {id});
            }
            journalRemoved(db, *removed);
        };
    }
    JobAccess::runStoreWork(this, true, std::move(work), [this, removed] {
        for (const Removed &r : qAsConst(*removed)) {
            Item item(r.id);
            item.setRemoteId(r.remoteId);
            item.setMimeType(r.mimeType);
            item.setParentCollection(Collection(r.collectionId));
            item.setStorageCollectionId(r.collectionId);
            item.clearChanges();
            d->deleted.append(item);
        }
    });
}

} // namespace Orvel
