// Write helpers shared by the item and collection jobs, run on the store
// thread inside the job's transaction.
#pragma once

#include "storedb_p.h"

namespace Orvel {
namespace Internal {

// The resource of a collection (throws CollectionNotFound).
QString collectionResource(StoreDb &db, qint64 collectionId);
// Throws InvalidInput when the collection may not hold items of mimeType.
void checkCollectionAccepts(const CollectionRecord &collection, const QString &mimeType);
// Throws InvalidInput for the first flag that cannot be stored.
void checkFlags(const QVector<QByteArray> &flags);
// Stores the message of an item, replacing what was there.
void writePayload(StoreDb &db, qint64 itemId, const QByteArray &message);
// Writes an attribute unless the stored bytes are the same; returns whether
// anything changed. table is "item" or "collection".
bool writeAttribute(StoreDb &db, bool forItem, qint64 ownerId, const AttributeRecord &attribute);
bool deleteAttribute(StoreDb &db, bool forItem, qint64 ownerId, const QByteArray &type);
qint64 nowMs();

} // namespace Internal
} // namespace Orvel
