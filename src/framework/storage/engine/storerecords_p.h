// Plain records that carry items, collections and change notes between the
// caller's thread and the store thread. They hold only implicitly shared Qt
// values, so they can be copied across threads; no Item, Collection or
// Attribute object ever reaches the store thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <memory>
#include <vector>

#include "collection.h"

namespace Orvel {
class Item;
class ItemFetchScope;

namespace Internal {

struct AttributeRecord {
    QByteArray type;
    QByteArray value;
};

struct CollectionRecord {
    qint64 id = -1;
    qint64 parentId = -1;
    QString name;
    QString remoteId;
    QString resource;
    QStringList contentMimeTypes;
    int rights = 0;
    // False when the caller left the rights alone: a new collection gets
    // all of them, a change keeps the stored ones.
    bool rightsStated = true;
    QVector<AttributeRecord> attributes;
    bool hasStatistics = false;
    qint64 count = 0;
    qint64 unreadCount = 0;
    qint64 size = 0;
    // Parent first, up to (not including) the root; filled on request.
    std::vector<CollectionRecord> ancestors;
};

struct ItemRecord {
    qint64 id = -1;
    qint64 collectionId = -1;
    QString remoteId;
    QString mimeType;
    QVector<QByteArray> flags;
    int revision = 0;
    qint64 size = 0;
    qint64 mtime = 0; // ms since the epoch, UTC
    QVector<AttributeRecord> attributes;
    // The store holds a message for the item.
    bool payloadStored = false;
    // payload holds the loaded bytes; headerOnly when only the header was read.
    bool payloadLoaded = false;
    bool headerOnly = false;
    QByteArray payload;
    QSet<QByteArray> loadedParts;
    // Parent first, up to (not including) the root; filled on request. The
    // items of one read in the same collection share one chain.
    std::shared_ptr<const std::vector<CollectionRecord>> ancestors;
};

// The records of one read, in order.
using ItemRecords = std::deque<ItemRecord>;

// One committed change, as written to the change journal by the job that
// made it and read back after every commit (also of other processes).
struct ChangeEntry {
    enum Kind {
        ItemsAdded = 1,
        ItemsChanged = 2,
        ItemsFlagsChanged = 3,
        ItemsMoved = 4,
        ItemsRemoved = 5,
        CollectionAdded = 6,
        CollectionChanged = 7,
        CollectionRemoved = 8,
        // ids: the one collection moved; collectionId the old parent,
        // targetId the new; snapshot its state after the move.
        CollectionMoved = 9,
    };
    // Journal ids follow each other without a hole; a reader that finds
    // one has lost the notices in between (the journal was pruned past it).
    qint64 journalId = 0;
    int kind = 0;
    QByteArray session;
    // Items: their collection (the source of a move). Collections: the
    // parent (the old one for a move).
    qint64 collectionId = -1;
    // Items and collections moved: the destination (the new parent).
    qint64 targetId = -1;
    // Resource of collectionId (of the destination for moves).
    QString resource;
    // Moves into another resource: the resource moved out of (else empty),
    // so that a monitor of either resource hears of the move; remoteIds
    // then holds the remote ids the items (or the collection) had there,
    // which the move cleared.
    QString sourceResource;
    QVector<qint64> ids;
    QSet<QByteArray> parts;
    QSet<QByteArray> addedFlags;
    QSet<QByteArray> removedFlags;
    // Removed items and collections: what is left to tell about them,
    // parallel to ids (remote ids also for moves into another resource).
    QStringList remoteIds;
    QStringList mimeTypesOrNames;
    // Added and changed collections: the collection as it was stored by the
    // change (see packCollection()), so that a monitor reports that state
    // even when the collection changed again or went away since.
    QByteArray snapshot;
};

QByteArray packCollection(const CollectionRecord &record);
CollectionRecord unpackCollection(const QByteArray &bytes);

// Conversions on the caller's thread.
ItemRecord itemToRecord(const Item &item, bool withPayload);
// What the items built from the records of one read have in common (their
// parent collection, their flag sets), held once for all of them. Used on
// the caller's thread only.
struct ItemRecordContext {
    QHash<qint64, Collection> parents;
    QHash<QVector<QByteArray>, QSet<QByteArray>> flagSets;
    // The flags of the last item, and their set.
    QVector<QByteArray> lastFlags;
    QSet<QByteArray> lastFlagSet;
};
// With a context, consecutive calls share those values between the items.
Item itemFromRecord(const ItemRecord &record, ItemRecordContext *context = nullptr);
CollectionRecord collectionToRecord(const Collection &collection);
Collection collectionFromRecord(const CollectionRecord &record);

// Flags are stored as one sorted, space-separated byte string.
QByteArray joinFlags(const QVector<QByteArray> &flags);
QVector<QByteArray> splitFlags(const QByteArray &joined);
// Whether the flag can be stored: not empty, no white space or control byte.
bool isStorableFlag(const QByteArray &flag);

// The message split at the blank line that ends its header; header + body
// is the message again, byte for byte.
void splitMessage(const QByteArray &message, QByteArray *header, QByteArray *body);

extern const char PartFull[];     // "RFC822"
extern const char PartHeader[];   // "HEAD"
extern const char PartEnvelope[]; // "ENVELOPE"

} // namespace Internal
} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::Internal::ChangeEntry)
Q_DECLARE_METATYPE(QVector<Orvel::Internal::ChangeEntry>)
