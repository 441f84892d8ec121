// ItemModifyJob: applies flag changes onto the stored flags, writes changed
// attributes and (unless ignored) the message, bumps revisions, and notes
// flag changes and other changes in the journal. All items or none.
#include "itemmodifyjob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>
#include <QMap>

#include <memory>

namespace Orvel {

class ItemModifyJobPrivate
{
public:
    Item::List items;
    bool ignorePayload = false;
    bool revisionCheck = true;
};

namespace {

struct ModifyRequest {
    Internal::ItemRecord record;
    QVector<QByteArray> addedFlags;
    QVector<QByteArray> removedFlags;
    QVector<QByteArray> dropAttributes;
};

// The stored state of an item that a change is checked against.
struct StoredItem {
    qint64 collectionId = -1;
    int revision = 0;
    QVector<QByteArray> flags;
    QString remoteId;
    qint64 size = 0;
    bool payloadStored = false;
};

struct ModifyResult {
    int revision = 0;
    qint64 size = 0;
    qint64 mtime = 0;
    qint64 collectionId = -1;
    QVector<QByteArray> flags;
};

QVector<QByteArray> toVector(const QSet<QByteArray> &set)
{
    return QVector<QByteArray>(set.begin(), set.end());
}

} // namespace

ItemModifyJob::ItemModifyJob(const Item &item, QObject *parent)
    : Job(parent)
    , d(new ItemModifyJobPrivate)
{
    d->items.append(item);
}

ItemModifyJob::ItemModifyJob(const Item::List &items, QObject *parent)
    : Job(parent)
    , d(new ItemModifyJobPrivate)
{
    d->items = items;
}

ItemModifyJob::~ItemModifyJob() = default;

void ItemModifyJob::setIgnorePayload(bool ignore)
{
    d->ignorePayload = ignore;
}

bool ItemModifyJob::ignorePayload() const
{
    return d->ignorePayload;
}

void ItemModifyJob::disableRevisionCheck()
{
    d->revisionCheck = false;
}

Item ItemModifyJob::item() const
{
    return d->items.value(0);
}

Item::List ItemModifyJob::items() const
{
    return d->items;
}

void ItemModifyJob::doStart()
{
    using namespace Internal;
    if (d->items.isEmpty()) {
        JobAccess::reportLater(this, 0, QString());
        return;
    }
    auto requests = std::make_shared<QVector<ModifyRequest>>();
    requests->reserve(d->items.size());
    for (const Item &item : qAsConst(d->items)) {
        if (!item.isValid()) {
            JobAccess::reportLater(this, ItemNotFound, i18n("Cannot change an item that has no id"));
            return;
        }
        ModifyRequest request;
        request.record = itemToRecord(item, !d->ignorePayload);
        request.addedFlags = toVector(item.addedFlags());
        request.removedFlags = toVector(item.removedFlags());
        QSet<QByteArray> drop = item.removedAttributeTypes();
        const QSet<QByteArray> modified = item.modifiedAttributeTypes();
        for (const QByteArray &type : modified) {
            if (!item.hasAttribute(type)) {
                drop.insert(type);
            }
        }
        request.dropAttributes = toVector(drop);
        requests->append(request);
    }
    auto results = std::make_shared<QVector<ModifyResult>>();
    results->reserve(requests->size());
    const bool revisionCheck = d->revisionCheck;
    JobAccess::runStoreWork(
        this, true,
        [requests, results, revisionCheck](StoreDb &db) {
            // Journal entries are grouped so that a batch of items that got
            // the same flags reaches a monitor as one notice.
            QMap<std::tuple<qint64, QByteArray, QByteArray>, ChangeEntry> flagChanges;
            QMap<std::pair<qint64, QByteArray>, ChangeEntry> otherChanges;
            QHash<qint64, QString> resources;
            const qint64 now = nowMs();
            const QByteArray seenFlag = QByteArrayLiteral("\\SEEN");
            QVector<qint64> ids;
            ids.reserve(requests->size());
            for (const ModifyRequest &request : qAsConst(*requests)) {
                ids.append(request.record.id);
            }
            // What the changes apply to, read for the whole batch at once.
            QHash<qint64, StoredItem> stored;
            stored.reserve(ids.size());
            db.selectByIds(QStringLiteral("SELECT id, collection_id, revision, flags, remote_id, size, has_payload FROM items"),
                           QStringLiteral("id"), ids, [&stored](const QSqlQuery &q) {
                               StoredItem item;
                               item.collectionId = q.value(1).toLongLong();
                               item.revision = q.value(2).toInt();
                               item.flags = splitFlags(q.value(3).toByteArray());
                               item.remoteId = q.value(4).toString();
                               item.size = q.value(5).toLongLong();
                               item.payloadStored = q.value(6).toBool();
                               stored.insert(q.value(0).toLongLong(), item);
                           });
            for (const ModifyRequest &request : qAsConst(*requests)) {
                const ItemRecord &r = request.record;
                checkFlags(request.addedFlags);
                const auto current = stored.constFind(r.id);
                if (current == stored.constEnd()) {
                    throw StoreException{Job::ItemNotFound, i18n("There is no item with id %1 in the store", r.id)};
                }
                ModifyResult result;
                result.collectionId = current->collectionId;
                const int storedRevision = current->revision;
                const QVector<QByteArray> &storedFlags = current->flags;
                const QString storedRemoteId = current->remoteId;
                qint64 size = current->size;
                bool hasPayload = current->payloadStored;

                // A copy that never came from the store (revision unknown)
                // has nothing to conflict with.
                if (revisionCheck && r.revision >= 0 && r.revision != storedRevision) {
                    throw StoreException{Job::RevisionConflict,
                                         i18n("The item %1 was changed by someone else since it was read (stored revision %2, expected %3)",
                                              r.id, storedRevision, r.revision)};
                }

                // Flag sets are a handful of entries: vectors beat hashing.
                QVector<QByteArray> flags = storedFlags;
                for (const QByteArray &flag : request.addedFlags) {
                    if (!flags.contains(flag)) {
                        flags.append(flag);
                    }
                }
                for (const QByteArray &flag : request.removedFlags) {
                    flags.removeAll(flag);
                }
                QVector<QByteArray> added;
                for (const QByteArray &flag : qAsConst(flags)) {
                    if (!storedFlags.contains(flag)) {
                        added.append(flag);
                    }
                }
                QVector<QByteArray> removed;
                for (const QByteArray &flag : storedFlags) {
                    if (!flags.contains(flag)) {
                        removed.append(flag);
                    }
                }

                QSet<QByteArray> parts;
                for (const AttributeRecord &attribute : r.attributes) {
                    if (writeAttribute(db, true, r.id, attribute)) {
                        parts.insert(attribute.type);
                    }
                }
                for (const QByteArray &type : request.dropAttributes) {
                    if (deleteAttribute(db, true, r.id, type)) {
                        parts.insert(type);
                    }
                }
                QString remoteId = storedRemoteId;
                if (!r.remoteId.isEmpty() && r.remoteId != storedRemoteId) {
                    remoteId = r.remoteId;
                    parts.insert(QByteArrayLiteral("REMOTEID"));
                }
                if (r.payloadLoaded && r.headerOnly && hasPayload) {
                    // The copy was read without its body: its message is the
                    // header alone. Storing it whole would lose the body, so
                    // only a changed header is written.
                    QByteArray header;
                    QByteArray ignoredBody;
                    splitMessage(r.payload, &header, &ignoredBody);
                    QSqlQuery &q = db.run(QStringLiteral("SELECT header, length(body) FROM item_parts WHERE item_id = ?"), {r.id});
                    const bool stored = q.next();
                    const QByteArray storedHeader = stored ? q.value(0).toByteArray() : QByteArray();
                    const qint64 bodySize = stored ? q.value(1).toLongLong() : 0;
                    q.finish();
                    if (stored && header != storedHeader) {
                        db.run(QStringLiteral("UPDATE item_parts SET header = ? WHERE item_id = ?"), {blobValue(header), r.id});
                        size = header.size() + bodySize;
                        parts.insert(QByteArrayLiteral("PLD:HEAD"));
                    }
                } else if (r.payloadLoaded) {
                    writePayload(db, r.id, r.payload);
                    hasPayload = true;
                    size = r.payload.size();
                    parts.insert(QByteArrayLiteral("PLD:RFC822"));
                } else if (r.size > 0 && r.size != size) {
                    size = r.size;
                    parts.insert(QByteArrayLiteral("SIZE"));
                }

                result.flags = flags;
                if (added.isEmpty() && removed.isEmpty() && parts.isEmpty()) {
                    result.revision = storedRevision;
                    result.size = size;
                    result.mtime = -1;
                    results->append(result);
                    continue;
                }
                result.revision = storedRevision + 1;
                result.size = size;
                result.mtime = now;
                const QByteArray joined = joinFlags(result.flags);
                const int seen = flags.contains(seenFlag) ? 1 : 0;
                if (parts.isEmpty()) {
                    // The common case of a batch that only marks messages.
                    db.run(QStringLiteral("UPDATE items SET flags = ?, seen = ?, revision = ?, mtime = ? WHERE id = ?"),
                           {blobValue(joined), seen, result.revision, now, r.id});
                } else {
                    db.run(QStringLiteral("UPDATE items SET flags = ?, seen = ?, revision = ?, mtime = ?, remote_id = ?, size = ?,"
                                          " has_payload = ? WHERE id = ?"),
                           {blobValue(joined), seen, result.revision, now, textValue(remoteId), size, hasPayload ? 1 : 0, r.id});
                }
                results->append(result);

                auto resource = resources.constFind(result.collectionId);
                if (resource == resources.constEnd()) {
                    resource = resources.insert(result.collectionId, collectionResource(db, result.collectionId));
                }
                if (!added.isEmpty() || !removed.isEmpty()) {
                    const auto key = std::make_tuple(result.collectionId, joinFlags(added), joinFlags(removed));
                    ChangeEntry &entry = flagChanges[key];
                    if (entry.kind == 0) {
                        entry.kind = ChangeEntry::ItemsFlagsChanged;
                        entry.collectionId = result.collectionId;
                        entry.resource = resource.value();
                        entry.addedFlags = QSet<QByteArray>(added.begin(), added.end());
                        entry.removedFlags = QSet<QByteArray>(removed.begin(), removed.end());
                    }
                    entry.ids.append(r.id);
                }
                if (!parts.isEmpty()) {
                    QVector<QByteArray> sortedParts(parts.begin(), parts.end());
                    ChangeEntry &entry = otherChanges[std::make_pair(result.collectionId, joinFlags(sortedParts))];
                    entry.kind = ChangeEntry::ItemsChanged;
                    entry.collectionId = result.collectionId;
                    entry.resource = resource.value();
                    entry.parts = parts;
                    entry.ids.append(r.id);
                }
            }
            for (const ChangeEntry &entry : qAsConst(flagChanges)) {
                db.journal(entry);
            }
            for (const ChangeEntry &entry : qAsConst(otherChanges)) {
                db.journal(entry);
            }
        },
        [this, results] {
            for (int i = 0; i < d->items.size() && i < results->size(); ++i) {
                const ModifyResult &result = results->at(i);
                Item &item = d->items[i];
                item.setFlags(Item::Flags(result.flags.begin(), result.flags.end()));
                item.setRevision(result.revision);
                item.setSize(result.size);
                item.setStorageCollectionId(result.collectionId);
                if (result.mtime >= 0) {
                    item.setModificationTime(QDateTime::fromMSecsSinceEpoch(result.mtime, Qt::UTC));
                }
                item.clearChanges();
            }
        });
}

} // namespace Orvel
