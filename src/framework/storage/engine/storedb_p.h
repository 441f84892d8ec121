// StoreDb: the store thread's connection to the database file: opening with
// the checks that keep a newer or foreign file untouched, the schema and its
// migrations, cached prepared statements, and the shared queries of the jobs.
// Used on the store thread only.
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

#include "storerecords_p.h"

namespace Orvel {
class ItemFetchScope;

namespace Internal {

// A failure of store work; code is one of Job::Error.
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

class StoreDb
{
public:
    StoreDb();
    ~StoreDb();

    bool isOpen() const;
    // A statement failed because the file is corrupt.
    bool isDamaged() const;
    // Throws StoreException; leaves the file untouched when it refuses it.
    void open(const QString &path, qint64 sizeLimit);
    void close();
    QString path() const;

    // A cached prepared statement; bind with addBindValue() after reset by
    // the caller of exec().
    QSqlQuery &query(const QString &sql);
    // Runs a prepared statement with the given values; throws on failure.
    QSqlQuery &run(const QString &sql, const QVariantList &values = QVariantList());
    void execute(const QString &sql); // unprepared statement without values
    // Whether a transaction is open on the connection.
    bool inTransaction() const;
    qint64 dataVersion();

    // The session of the work that runs now, for the change journal.
    void setCurrentSession(const QByteArray &session);
    void journal(ChangeEntry entry);
    QVector<ChangeEntry> readJournal(qint64 afterId, qint64 *lastId);
    qint64 lastJournalId();
    // Drops journal entries far behind the newest (outside any transaction).
    void pruneJournal();
    bool journalNeedsPruning(qint64 lastId) const;

    // Runs "<select> WHERE <column> IN (?, ...)" over ids in chunks (one
    // statement per chunk instead of one per id) and hands every row to row.
    void selectByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                     const std::function<void(const QSqlQuery &)> &row);

    // Shared reads. Missing ids throw ItemNotFound unless skipMissing.
    ItemRecords loadItems(const QVector<qint64> &ids, const ItemLoadOptions &options, bool skipMissing);
    ItemRecords loadCollectionItems(qint64 collectionId, const ItemLoadOptions &options);
    CollectionRecord loadCollection(qint64 id); // throws CollectionNotFound
    // The collection's own fields, without attributes (throws CollectionNotFound).
    CollectionRecord loadCollectionFields(qint64 id);
    // The same, read once per transaction: for jobs that look at the same
    // collection for every item they write.
    CollectionRecord cachedCollectionFields(qint64 id);
    bool collectionExists(qint64 id);
    QVector<CollectionRecord> loadChildCollections(qint64 parentId);
    void loadCollectionAttributes(CollectionRecord &record);
    void loadStatistics(CollectionRecord &record);
    void loadAncestors(std::vector<CollectionRecord> &ancestors, qint64 parentId, int depth);
    // Changes a stored failure into a StoreException with a readable text.
    [[noreturn]] void fail(const QSqlQuery &query) const;

private:
    // Throws for a file that is foreign or newer; returns its format version.
    int checkFormat();
    // False when another process created the schema first.
    bool createSchema();
    void migrate(int from);
    // The checks and additions after the rows are read: missing messages,
    // ancestors.
    void finishItems(ItemRecords &records, const ItemLoadOptions &options);

    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    struct Statement {
        QSqlQuery query;
        bool changesCollections;
    };
    QHash<QString, Statement> m_statements;
    // Collection fields read since the transaction began; emptied at every
    // transaction boundary, rollback and statement that writes collections.
    QHash<qint64, CollectionRecord> m_collectionCache;
    QByteArray m_session;
    mutable bool m_damaged = false;
    qint64 m_journalAtPrune = 0;
    qint64 lastJournalIdQuietly();
    QHash<qint64, CollectionRecord> m_ancestorCache;
};

// Values for NOT NULL columns: a null string or byte array binds as NULL,
// an empty one as the empty value.
inline QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}
inline QVariant blobValue(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("", 0)) : QVariant(bytes);
}

// Translated text for a failure of the store at path; used by the store
// thread and the open checks.
QString storageFailureText(const QString &path, const QString &detail);

} // namespace Internal
} // namespace Orvel
