// StoreBackend: the store layer. Every read and write of the store is one of
// the named operations below; they take and return the plain records of
// storerecords_p.h and throw StoreException on failure. Jobs build records,
// submit work that calls these operations, and turn the results back into
// items, collections and errors; nothing above this interface knows which
// database holds the store.
//
// Invariants every implementation keeps:
// - Every write operation records what it changed in the change journal,
//   in the same transaction, under the session set by setCurrentSession().
//   A change and its notice are committed together or not at all.
// - A failed operation throws before or leaves its savepoint to be undone:
//   the caller (the store thread) rolls the step back, so nothing of a
//   failed operation stays behind.
// - Caches an implementation keeps (collection fields, ancestors) are
//   invalidated by the operations that write what they cache and at every
//   transaction boundary; never by looking at statement text.
// - Operations on many ids work in chunks: a few statements per thousands
//   of items, never one per item.
// - Folder statistics are kept, not counted: every write of items changes
//   the counts and sizes of the collections involved in the same
//   transaction, so fetchStatistics() costs the same for any folder size.
//
// SqliteBackend (sqlitebackend_p.h) is the one implementation: an embedded
// SQLite file in WAL mode. A store on a database server (PostgreSQL) would be
// one more class implementing this interface, plus its own way to hear of
// other clients' commits:
// - open() takes a connection string instead of a file path; the format and
//   migration checks become a schema-version table.
// - begin(Write) maps to BEGIN ISOLATION LEVEL SERIALIZABLE (or READ
//   COMMITTED with row locks taken by the modifying operations), beginStep()
//   and friends to SAVEPOINT / RELEASE / ROLLBACK TO.
// - The change journal stays a table; appendChange() inserts into it and
//   additionally issues NOTIFY on a channel of the store. changeCounter(),
//   which SQLite answers from PRAGMA data_version and the store thread polls,
//   becomes a counter the backend bumps when a LISTEN notification arrives
//   on its connection (the store thread then reads the journal as it does
//   now). Nothing above the backend changes.
// - The read connection (see StoreServer) is a second connection of the
//   same class in READ ONLY mode; the server keeps MVCC snapshots, so
//   readers never wait for writers there either.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "storerecords_p.h"

namespace Orvel {
class ItemFetchScope;

namespace Internal {

// A failure of store work; code is one of Job::Error (0: none).
struct StoreException {
    int code;
    QString text;
};

// What an item read should load; built from an ItemFetchScope on the
// caller's thread.
struct ItemLoadOptions {
    bool payload = false;
    bool headerOnly = false;
    QSet<QByteArray> parts;
    bool allAttributes = false;
    QSet<QByteArray> attributes;
    int ancestors = 0; // 0 none, 1 parent, 2 all
    bool failOnMissingPayload = false;
    static ItemLoadOptions fromScope(const ItemFetchScope &scope);
};

// One item's change for modifyItems(): the caller's copy (its revision, the
// attributes it sets, remote id, size and message when one was loaded) and
// what it added to and removed from the flags and attributes.
struct ItemChange {
    ItemRecord record;
    QVector<QByteArray> addedFlags;
    QVector<QByteArray> removedFlags;
    QVector<QByteArray> dropAttributes;
};

// What modifyItems() stored for one item. mtime is -1 when nothing changed.
struct ItemModifyResult {
    int revision = 0;
    qint64 size = 0;
    qint64 mtime = 0;
    qint64 collectionId = -1;
    QVector<QByteArray> flags;
};

// An item after moveItems(), in the order of the ids given.
struct MovedItem {
    qint64 id = -1;
    qint64 collectionId = -1;
    int revision = 0;
    qint64 mtime = 0;
    // Moved into another resource: the remote id was cleared.
    bool remoteIdCleared = false;
};

// What is left to tell about a deleted item.
struct RemovedItem {
    qint64 id = -1;
    qint64 collectionId = -1;
    QString remoteId;
    QString mimeType;
};

// What a collection change sets; empty fields and rights not stated keep
// the stored value, attributes are written, dropAttributes removed.
struct CollectionChange {
    CollectionRecord record;
    QSet<QByteArray> dropAttributes;
};

struct CollectionListing {
    enum Depth {
        Base,       // the collections themselves
        FirstLevel, // their children
        Recursive,  // their subtrees, parents before children
    };
};

// Receives the records of a read in batches, on the store thread; the
// records may be moved from.
using ItemBatchSink = std::function<void(ItemRecords &batch)>;

enum class TransactionMode {
    Read,
    Write,
};

class StoreBackend
{
public:
    virtual ~StoreBackend() = default;

    // --- Connection ------------------------------------------------------
    // Opens the store, creating or migrating it as needed; leaves a foreign
    // or newer store untouched. A reader never writes (no schema creation:
    // the writer opens first).
    //
    // A store that cannot be written (a read-only file, folder or file
    // system) or that was found damaged opens for reading only: reads
    // work, writeRefusal() says why writes do not.
    struct OpenOptions {
        qint64 sizeLimit = 0;
        bool reader = false;
        // Found damaged by this process though the mark could not be left
        // beside the file: open it as a marked one.
        bool damaged = false;
        // Open to look at the file only (a check, a recovery): never
        // written, any format version this program knows.
        bool inspect = false;
    };
    virtual void open(const QString &path, const OpenOptions &options) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // An operation failed because the store is damaged (corrupt pages).
    virtual bool isDamaged() const = 0;
    // Empty while the store takes writes; otherwise the failure every
    // write gets (read-only or damaged store).
    virtual StoreException writeRefusal() const = 0;
    virtual QString path() const = 0;

    // --- Damage ----------------------------------------------------------
    // What a full check of the file found (every page, index and
    // reference); empty when it is sound. Throws when it cannot look.
    virtual QStringList integrityProblems() = 0;
    // Each folder counter (collection_statistics) that differs from a
    // recount of the folder's items, one translated line each naming the
    // collection, the counter, the stored and the counted value; empty when
    // all agree. Only reads.
    virtual QStringList statisticsMismatches() = 0;
    // Sets every folder's counters from its items in one write transaction
    // and returns the mismatches it put right (as statisticsMismatches()
    // words them); a failure rolls back and throws.
    virtual QStringList recountStatistics() = 0;
    // Copies what can be read into a new store at targetPath, which must
    // not exist; the open store is only read. Throws when nothing could be
    // saved (targetPath is then removed again).
    struct Recovery {
        qint64 collections = 0;
        qint64 items = 0;
        qint64 messages = 0;
        qint64 attributes = 0;
        // One translated line per thing that could not be read.
        QStringList lost;
    };
    virtual Recovery recoverInto(const QString &targetPath) = 0;

    // --- Transactions ----------------------------------------------------
    // A read transaction sees one committed state for all its operations.
    virtual void begin(TransactionMode mode) = 0;
    virtual void commit() = 0;
    // Never throws: a failed rollback is logged (the connection has already
    // given the transaction up).
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // A step inside a transaction (a savepoint): one job's work, undone on
    // its own when the job fails while the transaction goes on.
    virtual void beginStep() = 0;
    virtual void endStep() = 0;
    virtual void undoStep() = 0;

    // --- Change journal --------------------------------------------------
    // Changes whenever another connection committed since the last call.
    virtual qint64 changeCounter() = 0;
    // The session that write operations name in their journal entries.
    virtual void setCurrentSession(const QByteArray &session) = 0;
    virtual void appendChange(const ChangeEntry &entry) = 0;
    // The entries after position, in order; lastPosition the newest read.
    virtual QVector<ChangeEntry> readChanges(qint64 afterPosition, qint64 *lastPosition) = 0;
    // The position of the newest entry in the state this transaction sees.
    virtual qint64 journalPosition() = 0;
    // Outside any transaction: drops old entries once the journal is large.
    virtual void maintainJournal() = 0;

    // --- Housekeeping ----------------------------------------------------
    // Work the backend would rather not do inside an operation somebody
    // waits for (the SQLite store checks its write-ahead log back into the
    // file). The server runs it once the store has been idle for a moment;
    // only outside a transaction.
    virtual bool idleWorkPending() const { return false; }
    virtual void runIdleWork() {}

    // --- Items -----------------------------------------------------------
    // The items in the order given; a missing one throws ItemNotFound
    // unless skipMissing, then it is left out.
    virtual ItemRecords fetchItems(const QVector<qint64> &ids, const ItemLoadOptions &options, bool skipMissing) = 0;
    // Every item of the collection by id, handed to sink batchSize records
    // at a time (throws CollectionNotFound).
    virtual void fetchCollectionItems(qint64 collectionId, const ItemLoadOptions &options, int batchSize,
                                      const ItemBatchSink &sink) = 0;
    // Stores a new item; fills in id, revision, size and mtime.
    virtual void createItem(ItemRecord &record) = 0;
    // All or nothing; results parallel to changes.
    virtual QVector<ItemModifyResult> modifyItems(const QVector<ItemChange> &changes, bool revisionCheck) = 0;
    // Moves items into destination; results parallel to ids. Across
    // resources only when allowed (else CrossResourceMove); then each moved
    // item loses its remote id, which belonged to the old resource, and the
    // journal entry names the source resource and the old remote ids.
    // The write checks of storerules_p.h (rights, accepted types) apply to
    // every write operation below; a refusal writes nothing.
    virtual QVector<MovedItem> moveItems(const QVector<qint64> &ids, qint64 destinationId, bool acrossResources) = 0;
    // New items in destination with the payload, flags and attributes of
    // the given ones (no remote id); results parallel to ids, with their
    // attributes but without the message (which is copied, not loaded).
    virtual ItemRecords copyItems(const QVector<qint64> &ids, qint64 destinationId) = 0;
    // All or nothing; a missing id throws ItemNotFound.
    virtual QVector<RemovedItem> deleteItems(const QVector<qint64> &ids) = 0;
    // Every item of the collection, or (limit > 0) its first limit items by
    // id; the collection stays.
    virtual QVector<RemovedItem> deleteCollectionItems(qint64 collectionId, int limit) = 0;

    // --- Collections -----------------------------------------------------
    // Stores a new collection under record.parentId; fills in id and, when
    // empty, the parent's resource. A sibling of the same name throws
    // CollectionExists.
    virtual void createCollection(CollectionRecord &record) = 0;
    // With attributes; throws CollectionNotFound.
    virtual CollectionRecord fetchCollection(qint64 id) = 0;
    virtual bool collectionExists(qint64 id) = 0;
    virtual QVector<CollectionRecord> fetchCollections(qint64 id, CollectionListing::Depth depth) = 0;
    // Returns the collection as stored afterwards.
    virtual CollectionRecord modifyCollection(const CollectionChange &change) = 0;
    // Moves the collection with its subtree under newParentId; returns it as
    // stored afterwards. Under a parent of another resource the subtree
    // becomes that resource's and loses its remote ids (collections and
    // items), as items moved across resources do.
    virtual CollectionRecord moveCollection(qint64 id, qint64 newParentId) = 0;
    // Copies the collection with its subtree and items under newParentId;
    // returns the new collections, the copy of id first. The copies belong
    // to the new parent's resource, have no remote ids and all rights.
    virtual QVector<CollectionRecord> copyCollection(qint64 id, qint64 newParentId) = 0;
    // Deletes the collection, its subtree and all their items.
    virtual void deleteCollection(qint64 id) = 0;
    // Fills count, unread count and size, from the kept counters.
    virtual void fetchStatistics(CollectionRecord &record) = 0;
    // Parent first, up to (not including) the root; depth as in
    // ItemLoadOptions::ancestors.
    virtual void fetchAncestors(std::vector<CollectionRecord> &ancestors, qint64 parentId, int depth) = 0;
};

// The implementation the store thread uses.
std::unique_ptr<StoreBackend> createStoreBackend();

// The recurring failures, with their texts.
StoreException itemNotFound(qint64 id);
StoreException collectionNotFound(qint64 id);
// Translated text for a failure of the store at path.
QString storageFailureText(const QString &path, const QString &detail);

// The mark of a store found damaged: a file beside the store file, which
// every later open sees, so that no process writes the damaged file again.
// The reason is the first failure that showed the damage.
QString damageMarkPath(const QString &storePath);
bool isMarkedDamaged(const QString &storePath);
// False when the mark could not be left (a read-only folder).
bool markDamaged(const QString &storePath, const QString &reason);
bool clearDamageMark(const QString &storePath);
// What every write to a damaged store fails with.
QString damagedStoreText(const QString &storePath);

} // namespace Internal
} // namespace Orvel
