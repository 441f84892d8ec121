// CollectionModifyJob: writes what changed of a collection and notes the
// change; the root and a collection's place in the tree are left alone.
#include "collectionmodifyjob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

class CollectionModifyJobPrivate
{
public:
    Collection collection;
};

CollectionModifyJob::CollectionModifyJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new CollectionModifyJobPrivate)
{
    d->collection = collection;
}

CollectionModifyJob::~CollectionModifyJob() = default;

Collection CollectionModifyJob::collection() const
{
    return d->collection;
}

void CollectionModifyJob::doStart()
{
    using namespace Internal;
    if (!d->collection.isValid()) {
        JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot change a collection that has no id"));
        return;
    }
    if (d->collection.id() == 0) {
        JobAccess::reportLater(this, InvalidInput, i18n("The root collection cannot be changed"));
        return;
    }
    const CollectionRecord wanted = collectionToRecord(d->collection);
    QSet<QByteArray> drop = d->collection.removedAttributeTypes();
    const QSet<QByteArray> modified = d->collection.modifiedAttributeTypes();
    for (const QByteArray &type : modified) {
        if (!d->collection.hasAttribute(type)) {
            drop.insert(type);
        }
    }
    auto stored = std::make_shared<CollectionRecord>();
    JobAccess::runStoreWork(
        this, true,
        [wanted, drop, stored](StoreDb &db) {
            CollectionRecord current = db.loadCollection(wanted.id);
            QSet<QByteArray> parts;
            if (!wanted.name.isEmpty() && wanted.name != current.name) {
                QSqlQuery &q = db.run(QStringLiteral("SELECT 1 FROM collections WHERE parent_id = ? AND name = ? AND id <> ?"),
                                      {current.parentId, wanted.name, wanted.id});
                const bool clash = q.next();
                q.finish();
                if (clash) {
                    throw StoreException{Job::CollectionExists,
                                         i18n("Cannot rename the collection \"%1\" to \"%2\": a sibling of that name exists already",
                                              current.name, wanted.name)};
                }
                current.name = wanted.name;
                parts.insert(QByteArrayLiteral("NAME"));
            }
            if (!wanted.remoteId.isEmpty() && wanted.remoteId != current.remoteId) {
                current.remoteId = wanted.remoteId;
                parts.insert(QByteArrayLiteral("REMOTEID"));
            }
            if (!wanted.contentMimeTypes.isEmpty() && wanted.contentMimeTypes != current.contentMimeTypes) {
                current.contentMimeTypes = wanted.contentMimeTypes;
                parts.insert(QByteArrayLiteral("MIMETYPE"));
            }
            if (wanted.rights != 0 && wanted.rights != current.rights) {
                current.rights = wanted.rights;
                parts.insert(QByteArrayLiteral("RIGHTS"));
            }
            if (!parts.isEmpty()) {
                db.run(QStringLiteral("UPDATE collections SET name = ?, remote_id = ?, content_mime_types = ?, rights = ? WHERE id = ?"),
                       {current.name, textValue(current.remoteId), textValue(current.contentMimeTypes.join(QLatin1Char('\n'))),
                        current.rights, current.id});
            }
            for (const AttributeRecord &attribute : wanted.attributes) {
                if (writeAttribute(db, false, wanted.id, attribute)) {
                    parts.insert(attribute.type);
                }
            }
            for (const QByteArray &type : drop) {
                if (deleteAttribute(db, false, wanted.id, type)) {
                    parts.insert(type);
                }
            }
            *stored = db.loadCollection(wanted.id);
            if (!parts.isEmpty()) {
                ChangeEntry entry;
                entry.snapshot = packCollection(*stored);
                entry.kind = ChangeEntry::CollectionChanged;
                entry.collectionId = current.parentId;
                entry.resource = current.resource;
                entry.ids = {current.id};
                entry.parts = parts;
                db.journal(entry);
            }
        },
        [this, stored] {
            d->collection = collectionFromRecord(*stored);
        });
}

} // namespace Orvel
