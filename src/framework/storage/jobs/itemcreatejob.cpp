// ItemCreateJob: checks the item on the caller's thread, stores row,
// attributes and message in one transaction, and notes the addition.
#include "itemcreatejob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

#include <memory>

namespace Orvel {

class ItemCreateJobPrivate
{
public:
    Item item;
    Collection collection;
};

ItemCreateJob::ItemCreateJob(const Item &item, const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new ItemCreateJobPrivate)
{
    d->item = item;
    d->collection = collection;
}

ItemCreateJob::~ItemCreateJob() = default;

Item ItemCreateJob::item() const
{
    return d->item;
}

void ItemCreateJob::doStart()
{
    using namespace Internal;
    if (!d->collection.isValid()) {
        JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot store an item in a collection that has no id"));
        return;
    }
    if (d->item.mimeType().isEmpty()) {
        JobAccess::reportLater(this, InvalidInput, i18n("Cannot store an item without a mime type"));
        return;
    }
    auto record = std::make_shared<ItemRecord>(itemToRecord(d->item, true));
    record->collectionId = d->collection.id();
    JobAccess::runStoreWork(
        this, true,
        [record](StoreDb &db) {
            checkFlags(record->flags);
            const CollectionRecord collection = db.cachedCollectionFields(record->collectionId);
            checkCollectionAccepts(collection, record->mimeType);
            if (record->payloadLoaded && record->size <= 0) {
                record->size = record->payload.size();
            }
            record->size = qMax<qint64>(0, record->size);
            record->mtime = nowMs();
            record->revision = 0;
            const QByteArray flags = joinFlags(record->flags);
            const bool seen = record->flags.contains(QByteArrayLiteral("\\SEEN"));
            QSqlQuery &insert = db.run(QStringLiteral("INSERT INTO items (collection_id, remote_id, mime_type, revision, size, mtime, flags,"
                                                      " seen, has_payload) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)"),
                                       {record->collectionId, textValue(record->remoteId), record->mimeType, record->size, record->mtime,
                                        blobValue(flags), seen ? 1 : 0, record->payloadLoaded ? 1 : 0});
            record->id = insert.lastInsertId().toLongLong();
            for (const AttributeRecord &attribute : qAsConst(record->attributes)) {
                db.run(QStringLiteral("INSERT OR REPLACE INTO item_attributes (item_id, type, value) VALUES (?, ?, ?)"),
                       {record->id, blobValue(attribute.type), blobValue(attribute.value)});
            }
            if (record->payloadLoaded) {
                writePayload(db, record->id, record->payload);
            }
            ChangeEntry entry;
            entry.kind = ChangeEntry::ItemsAdded;
            entry.collectionId = record->collectionId;
            entry.resource = collection.resource;
            entry.ids = {record->id};
            db.journal(entry);
        },
        [this, record] {
            Item stored = d->item;
            stored.setId(record->id);
            stored.setRevision(record->revision);
            stored.setSize(record->size);
            stored.setModificationTime(QDateTime::fromMSecsSinceEpoch(record->mtime, Qt::UTC));
            stored.setStorageCollectionId(record->collectionId);
            stored.setParentCollection(d->collection);
            if (record->payloadLoaded) {
                stored.setPayloadParts({PartFull, PartHeader, PartEnvelope});
            }
            stored.clearChanges();
            d->item = stored;
        });
}

} // namespace Orvel
