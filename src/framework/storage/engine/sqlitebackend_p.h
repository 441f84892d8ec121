// SqliteBackend: the store layer on an SQLite file in WAL mode, through Qt
// SQL. Opening checks the file before anything is written; every statement
// is prepared once per connection and takes its values as bound parameters.
// Used on the store thread only; the one place that knows SQL.
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

#include "storebackend_p.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvel {
namespace Internal {

class SqliteBackend : public StoreBackend
{
public:
    SqliteBackend();
    ~SqliteBackend() override;

    void open(const QString &path, const OpenOptions &options) override;
    void close() override;
    bool isOpen() const override;
    bool isDamaged() const override;
    StoreException writeRefusal() const override;
    QString path() const override;

    QStringList integrityProblems() override;
    QStringList statisticsMismatches() override;
    QStringList recountStatistics() override;
    Recovery recoverInto(const QString &targetPath) override;

    void begin(TransactionMode mode) override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    void beginStep() override;
    void endStep() override;
    void undoStep() override;

    qint64 changeCounter() override;
    void setCurrentSession(const QByteArray &session) override;
    void appendChange(const ChangeEntry &entry) override;
    QVector<ChangeEntry> readChanges(qint64 afterPosition, qint64 *lastPosition) override;
    qint64 journalPosition() override;
    void maintainJournal() override;
    bool idleWorkPending() const override;
    void runIdleWork() override;

    ItemRecords fetchItems(const QVector<qint64> &ids, const ItemLoadOptions &options, bool skipMissing) override;
    void fetchCollectionItems(qint64 collectionId, const ItemLoadOptions &options, int batchSize,
                              const ItemBatchSink &sink) override;
    void createItem(ItemRecord &record) override;
    QVector<ItemModifyResult> modifyItems(const QVector<ItemChange> &changes, bool revisionCheck) override;
    QVector<MovedItem> moveItems(const QVector<qint64> &ids, qint64 destinationId, bool acrossResources) override;
    ItemRecords copyItems(const QVector<qint64> &ids, qint64 destinationId) override;
    QVector<RemovedItem> deleteItems(const QVector<qint64> &ids) override;
    QVector<RemovedItem> deleteCollectionItems(qint64 collectionId, int limit) override;

    void createCollection(CollectionRecord &record) override;
    CollectionRecord fetchCollection(qint64 id) override;
    bool collectionExists(qint64 id) override;
    QVector<CollectionRecord> fetchCollections(qint64 id, CollectionListing::Depth depth) override;
    CollectionRecord modifyCollection(const CollectionChange &change) override;
    CollectionRecord moveCollection(qint64 id, qint64 newParentId) override;
    QVector<CollectionRecord> copyCollection(qint64 id, qint64 newParentId) override;
    void deleteCollection(qint64 id) override;
    void fetchStatistics(CollectionRecord &record) override;
    void fetchAncestors(std::vector<CollectionRecord> &ancestors, qint64 parentId, int depth) override;

private:
    // A cached prepared statement.
    QSqlQuery &query(const QString &sql);
    // Runs a prepared statement with the given values; throws on failure.
    QSqlQuery &run(const QString &sql, const QVariantList &values = QVariantList());
    void execute(const QString &sql); // unprepared statement without values
    // Runs a statement (the prepared one, or sql); throws on failure. Every
    // statement of the store goes through here.
    void exec(QSqlQuery &q, const QString &sql = QString());
    // Changes a failed statement into a StoreException with a readable text;
    // marks the store damaged when SQLite found damage.
    [[noreturn]] void fail(const QSqlQuery &query);
    // The text for a failure of the last statement; sets m_lastErrorCode.
    QString failureDetail(const QSqlError &error);
    // The same for a failure on the connection's own handle.
    QString failureDetail(const QString &message);
    [[noreturn]] void failWith(const QString &detail);
    [[noreturn]] void injectFault();
    // Counts one statement towards an injected fault (ORVEL_STORE_FAULT).
    void countStatement();
    // Throws the connection's last error, as failWith() does.
    [[noreturn]] void failOnConnection();

    // The item reads step their rows on SQLite's own statement: a value read
    // through QSqlQuery costs a QVariant and a copy per column, which for a
    // folder read is more than the read itself. Cached like query()'s
    // statements; each is reset after use, so none holds a snapshot.
    sqlite3_stmt *rawStatement(const QString &sql);
    // Runs the statement with the values bound in order (numbers, texts,
    // byte arrays) and hands every row to row(); throws like exec().
    void stepRows(const QString &sql, const QVariantList &values, const std::function<void(sqlite3_stmt *)> &row);
    // Drops every cached statement, before the connection closes.
    void dropStatements();

    enum class ConnectMode {
        ReadWrite, // or reading only, when the file cannot be written
        ReadOnly,
        Immutable, // read-only, without locks and without the write-ahead log
    };
    void connect(const QString &path, ConnectMode mode);

    // For a recovery: copies table's rows into target, going around what
    // cannot be read; the keys run up to lastKey.
    struct CopyOutcome {
        qint64 rows = 0;
        QVector<qint64> unreadable; // keys whose rows could not be read
    };
    CopyOutcome copyRows(SqliteBackend &target, const QString &table, const QString &key, const QStringList &columns,
                         qint64 lastKey);
    qint64 lastKey(const QString &table, const QString &key); // -1 when unreadable

    // Runs "<select> WHERE <column> IN (<ids>)" over ids in chunks (one
    // statement per chunk, not per id) and hands every row to row.
    void selectByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                     const std::function<void(const QSqlQuery &)> &row);
    // The same, stepping rows on the raw statement (see stepRows()).
    void stepRowsByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                       const std::function<void(sqlite3_stmt *)> &row);
    // Runs "<statement> WHERE <column> IN (<ids>)" (an UPDATE or DELETE) over
    // ids in chunks; values are bound before the ids.
    void writeByIds(const QString &statement, const QString &column, const QVector<qint64> &ids,
                    const QVariantList &values);
    // The new flag state of items that all end in it: one prepared UPDATE
    // stepped per id, the cheapest way SQLite has to change rows by key.
    void writeFlags(const QVector<qint64> &ids, const QByteArray &flags, int seen, int revision, qint64 mtime);
    // Steps the statement, whose one parameter is an id, once per id. For
    // up to a few thousand ids of a table's primary key this beats one
    // statement over a bound id list.
    void stepRowsPerId(const QString &sql, const QVector<qint64> &ids, const std::function<void(sqlite3_stmt *)> &row);

    // Throws for a file that is foreign or newer; returns its format version.
    int checkFormat();
    // False when another process created the schema first.
    bool createSchema();
    // PRAGMA journal_mode = WAL, waiting out another process that switches
    // the same new file.
    void switchToWriteAheadLog();
    void migrate(int from);
    // Whether a transaction is open on the connection (asked of SQLite).
    bool connectionInTransaction() const;

    CollectionRecord loadCollectionFields(qint64 id); // throws CollectionNotFound
    // The same, read once per transaction: for operations that look at the
    // same collection for every item they write.
    CollectionRecord cachedCollectionFields(qint64 id);
    QVector<CollectionRecord> loadChildCollections(qint64 parentId);
    void loadCollectionAttributes(CollectionRecord &record);
    // The checks and additions after the rows are read: missing messages,
    // ancestors.
    void finishItems(ItemRecords &records, const ItemLoadOptions &options);
    void loadItemAttributes(ItemRecords &records, const ItemLoadOptions &options);
    QString collectionResource(qint64 collectionId);
    void writePayload(qint64 itemId, const QByteArray &message);
    bool writeAttribute(bool forItem, qint64 ownerId, const AttributeRecord &attribute);
    bool deleteAttribute(bool forItem, qint64 ownerId, const QByteArray &type);
    // Drops what is cached about collections: after a write to them, at
    // every transaction boundary and rollback.
    void invalidateCollections();
    void journalRemoved(const QVector<RemovedItem> &removed);
    // Called by SQLite after each commit of this connection with the pages
    // its write-ahead log now holds.
    static int logWritten(void *backend, sqlite3 *handle, const char *database, int pages);

    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    bool m_reader = false;
    QHash<QString, QSqlQuery> m_statements;
    QHash<QString, sqlite3_stmt *> m_rawStatements;
    QHash<qint64, CollectionRecord> m_collectionCache;
    QHash<qint64, CollectionRecord> m_ancestorCache;
    QByteArray m_session;
    bool m_damaged = false;
    bool m_immutable = false;
    StoreException m_refusal{0, QString()};
    qint64 m_sizeLimit = 0;
    int m_lastErrorCode = 0;
    // Pages in the write-ahead log after this connection's last commit;
    // 0 once it has been checked back in.
    int m_logPages = 0;
    // See requestedFault() in the .cpp.
    int m_faultCountdown = 0;
    bool m_faultDiskFull = false;
};

} // namespace Internal
} // namespace Orvel
