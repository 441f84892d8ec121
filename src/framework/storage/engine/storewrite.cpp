// Write helpers shared by the jobs that change items and collections.
#include "storewrite_p.h"

#include "collection.h"
#include "job.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

namespace Orvel {
namespace Internal {

// Refuses bad input with a StoreException that carries a job error code and a translated text, and
// puts payloads and attributes into their tables. Statements go through StoreDb::run, which hands
// back its query by reference, so each SELECT here takes what it needs from the row and calls
// finish() before another statement runs or the function throws. The two attribute functions
// choose the item or the collection table by forItem, and their result tells the caller whether a
// row was written or removed.
QString collectionResource(StoreDb &db, qint64 collectionId)
{
    QSqlQuery &q = db.run(QStringLiteral("SELECT resource FROM collections WHERE id = ?"), {collectionId});
    if (!q.next()) {
        q.finish();
        throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", collectionId)};
    }
    const QString resource = q.value(0).toString();
    q.finish();
    return resource;
}

void checkCollectionAccepts(const CollectionRecord &collection, const QString &mimeType)
{
    // This has to be asked separately: if the root lists no content types, the next check would
    // let every item in.
    if (collection.id == 0) {
        throw StoreException{Job::InvalidInput, i18n("Items cannot be stored in the root collection")};
    }
    // An empty list means no restriction. Otherwise the type must be listed literally: with only
    // "text/plain" in the list, "text/html" is refused.
    if (!collection.contentMimeTypes.isEmpty() && !collection.contentMimeTypes.contains(mimeType)) {
        throw StoreException{Job::InvalidInput,
                             i18n("The collection \"%1\" cannot hold items of type %2", collection.name, mimeType)};
    }
}

void checkFlags(const QVector<QByteArray> &flags)
{
    for (const QByteArray &flag : flags) {
        if (!isStorableFlag(flag)) {
            // The flag is percent-encoded so that unprintable bytes show up in the message: "a b"
            // reads "a%20b". Backslash and dollar are exempt, so "\Seen" stays readable.
            throw StoreException{Job::InvalidInput,
                                 i18n("The flag \"%1\" cannot be stored: flags may not be empty or contain spaces or control characters",
                                      QString::fromLatin1(flag.toPercentEncoding("\\$")))};
        }
    }
}

void writePayload(StoreDb &db, qint64 itemId, const QByteArray &message)
{
    QByteArray header;
    QByteArray body;
    splitMessage(message, &header, &body);
    // Both halves go into one row with one statement, so a new header never stands beside an old
    // body.
    db.run(QStringLiteral("INSERT OR REPLACE INTO item_parts (item_id, header, body) VALUES (?, ?, ?)"),
           {itemId, blobValue(header), blobValue(body)});
}

bool writeAttribute(StoreDb &db, bool forItem, qint64 ownerId, const AttributeRecord &attribute)
{
    const QString select = forItem ? QStringLiteral("SELECT value FROM item_attributes WHERE item_id = ? AND type = ?")
                                   : QStringLiteral("SELECT value FROM collection_attributes WHERE collection_id = ? AND type = ?");
    QSqlQuery &q = db.run(select, {ownerId, blobValue(attribute.type)});
    const bool present = q.next();
    // A missing row is not the same as a stored empty value: writing an empty attribute for the
    // first time still inserts a row.
    const bool same = present && q.value(0).toByteArray() == attribute.value;
    q.finish();
    if (same) {
        return false;
    }
    const QString write = forItem ? QStringLiteral("INSERT OR REPLACE INTO item_attributes (item_id, type, value) VALUES (?, ?, ?)")
                                  : QStringLiteral("INSERT OR REPLACE INTO collection_attributes (collection_id, type, value) VALUES (?, ?, ?)");
    db.run(write, {ownerId, blobValue(attribute.type), blobValue(attribute.value)});
    return true;
}

bool deleteAttribute(StoreDb &db, bool forItem, qint64 ownerId, const QByteArray &type)
{
    const QString sql = forItem ? QStringLiteral("DELETE FROM item_attributes WHERE item_id = ? AND type = ?")
                                : QStringLiteral("DELETE FROM collection_attributes WHERE collection_id = ? AND type = ?");
    QSqlQuery &q = db.run(sql, {ownerId, blobValue(type)});
    // Deleting an attribute that is not there is no error; it affects 0 rows and gives false.
    return q.numRowsAffected() > 0;
}

// Milliseconds since the start of 1970 in UTC, so the value does not depend on the local time
// zone.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace Internal
} // namespace Orvel
