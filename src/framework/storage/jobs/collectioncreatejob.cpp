// CollectionCreateJob: adds a collection under an existing parent; a name
// may occur once among siblings.
#include "collectioncreatejob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

class CollectionCreateJobPrivate
{
public:
    Collection collection;
};

CollectionCreateJob::CollectionCreateJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new CollectionCreateJobPrivate)
{
    d->collection = collection;
}

CollectionCreateJob::~CollectionCreateJob() = default;

Collection CollectionCreateJob::collection() const
{
    return d->collection;
}

void CollectionCreateJob::doStart()
{
    using namespace Internal;
    if (d->collection.name().isEmpty()) {
        JobAccess::reportLater(this, InvalidInput, i18n("Cannot create a collection without a name"));
        return;
    }
    auto record = std::make_shared<CollectionRecord>(collectionToRecord(d->collection));
    if (record->parentId < 0) {
        record->parentId = 0;
    }
    JobAccess::runStoreWork(
        this, true,
        [record](StoreDb &db) {
            const CollectionRecord parent = db.loadCollection(record->parentId);
            QSqlQuery &q = db.run(QStringLiteral("SELECT 1 FROM collections WHERE parent_id = ? AND name = ?"), {record->parentId, record->name});
            const bool exists = q.next();
            q.finish();
            if (exists) {
                throw StoreException{Job::CollectionExists,
                                     parent.id == 0 ? i18n("A top-level collection named \"%1\" exists already", record->name)
                                                    : i18n("A collection named \"%1\" exists already in \"%2\"", record->name, parent.name)};
            }
            if (record->resource.isEmpty()) {
                record->resource = parent.resource;
            }
            QSqlQuery &insert = db.run(QStringLiteral("INSERT INTO collections (parent_id, name, remote_id, resource, content_mime_types, rights)"
                                                      " VALUES (?, ?, ?, ?, ?, ?)"),
                                       {record->parentId, record->name, textValue(record->remoteId), textValue(record->resource),
                                        textValue(record->contentMimeTypes.join(QLatin1Char('\n'))), record->rights});
            record->id = insert.lastInsertId().toLongLong();
            for (const AttributeRecord &attribute : qAsConst(record->attributes)) {
                writeAttribute(db, false, record->id, attribute);
            }
            ChangeEntry entry;
            entry.snapshot = packCollection(db.loadCollection(record->id));
            entry.kind = ChangeEntry::CollectionAdded;
            entry.collectionId = record->parentId;
            entry.resource = record->resource;
            entry.ids = {record->id};
            db.journal(entry);
        },
        [this, record] {
            Collection stored = d->collection;
            stored.setId(record->id);
            stored.setResource(record->resource);
            if (!stored.parentCollection().isValid()) {
                stored.setParentCollection(Collection::root());
            }
            stored.clearChanges();
            d->collection = stored;
        });
}

} // namespace Orvel
