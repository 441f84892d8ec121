// StoreDb: the database connection of the store thread. Opening checks the
// file before anything is written; every statement is prepared once per
// connection and takes its values as bound parameters.
#include "storedb_p.h"

#include "itemfetchscope.h"
#include "job.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QAtomicInt>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <algorithm>

namespace Orvel {
namespace Internal {

namespace {

// Written into the file header so that a database of another program is
// never taken for (and changed into) a store.
constexpr int kApplicationId = 0x4f52564c; // "ORVL"
constexpr int kSchemaVersion = 1;
// Journal entries older than this many are dropped when the store opens; a
// monitor further behind than that has long been gone.
constexpr qint64 kJournalKeep = 50000;

const char *const kSchemaV1[] = {
    "CREATE TABLE collections ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent_id INTEGER REFERENCES collections(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " remote_id TEXT NOT NULL DEFAULT '',"
    " resource TEXT NOT NULL DEFAULT '',"
    " content_mime_types TEXT NOT NULL DEFAULT '',"
    " rights INTEGER NOT NULL DEFAULT 0)",
    "CREATE UNIQUE INDEX collections_parent_name ON collections(parent_id, name)",
    "CREATE TABLE collection_attributes ("
    " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
    " type BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " PRIMARY KEY (collection_id, type)) WITHOUT ROWID",
    "CREATE TABLE items ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
    " remote_id TEXT NOT NULL DEFAULT '',"
    " mime_type TEXT NOT NULL,"
    " revision INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL DEFAULT 0,"
    " mtime INTEGER NOT NULL,"
    " flags BLOB NOT NULL DEFAULT '',"
    " seen INTEGER NOT NULL DEFAULT 0,"
    " has_payload INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX items_collection ON items(collection_id, seen)",
    "CREATE TABLE item_attributes ("
    " item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    " type BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " PRIMARY KEY (item_id, type)) WITHOUT ROWID",
    // The message lives apart from the item row so that flag updates do not
    // rewrite it, split so that the header is read without the body.
    "CREATE TABLE item_parts ("
    " item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    " header BLOB NOT NULL,"
    " body BLOB NOT NULL)",
    "CREATE TABLE change_journal ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " session BLOB NOT NULL,"
    " kind INTEGER NOT NULL,"
    " collection_id INTEGER NOT NULL,"
    " target_id INTEGER NOT NULL,"
    " resource TEXT NOT NULL,"
    " entities BLOB NOT NULL,"
    " detail BLOB NOT NULL)",
    // The root of the tree; every top-level collection has it as parent.
    "INSERT INTO collections (id, parent_id, name) VALUES (0, NULL, '')",
};

// Migrations: kMigrations[v - 1] brings a store from version v to v + 1.
// Each runs in one transaction with the version bump.
const QVector<QVector<const char *>> kMigrations = {};

QAtomicInt s_connectionCounter;

QByteArray packIds(const QVector<qint64> &ids)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << ids;
    return bytes;
}

QVector<qint64> unpackIds(const QByteArray &bytes)
{
    QVector<qint64> ids;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    in >> ids;
    return ids;
}

QList<QByteArray> sortedList(const QSet<QByteArray> &set)
{
    QList<QByteArray> list = set.values();
    std::sort(list.begin(), list.end());
    return list;
}

QSet<QByteArray> toSet(const QList<QByteArray> &list)
{
    return QSet<QByteArray>(list.begin(), list.end());
}

bool scopeWantsAttributes(const ItemLoadOptions &options)
{
    return options.allAttributes || !options.attributes.isEmpty();
}

} // namespace

QString storageFailureText(const QString &path, const QString &detail)
{
    return i18n("Could not access the store at %1: %2", path, detail);
}

ItemLoadOptions ItemLoadOptions::fromScope(const ItemFetchScope &scope)
{
    ItemLoadOptions options;
    options.payload = scope.fetchesPayload();
    options.headerOnly = scope.fetchesHeaderOnly();
    options.parts = scope.payloadParts();
    if (scope.fullPayload()) {
        options.parts.insert(PartFull);
    }
    options.allAttributes = scope.allAttributes();
    options.attributes = scope.attributes();
    options.ancestors = int(scope.ancestorRetrieval());
    options.failOnMissingPayload = options.payload && !scope.cacheOnly() && !scope.ignoreRetrievalErrors();
    return options;
}

StoreDb::StoreDb()
    : m_connectionName(QStringLiteral("orvel-store-%1").arg(s_connectionCounter.fetchAndAddRelaxed(1)))
{
}

StoreDb::~StoreDb()
{
    close();
}

bool StoreDb::isOpen() const
{
    return m_db.isOpen();
}

bool StoreDb::isDamaged() const
{
    return m_damaged;
}

QString StoreDb::path() const
{
    return m_path;
}

void StoreDb::open(const QString &path, qint64 sizeLimit)
{
    close();
    m_path = path;
    const QFileInfo info(path);
    const QString dirPath = info.absolutePath();
    if (!QFileInfo::exists(dirPath)) {
        if (!QDir().mkpath(dirPath)) {
            throw StoreException{Job::ConnectionFailed,
                                 i18n("Could not open the store at %1: the directory %2 cannot be created", path, dirPath)};
        }
        // Mail is private: only the owner may enter the store's directory.
        QFile::setPermissions(dirPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        // Create the file ourselves so that it is private from its first byte;
        // SQLite gives its journal files the same permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.close();
        } else if (!QFileInfo::exists(path)) {
            // (Another process creating it at the same moment is no failure.)
            throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", path, file.errorString())};
        }
    }

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open()) {
        const QString detail = m_db.lastError().text();
        close();
        throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", path, detail)};
    }

    // Look before writing anything: a newer or foreign file stays as it is.
    int version = checkFormat();
    // SQLite gives its side files the database file's mode; opened while the
    // file was read-only they would stay read-only and refuse every write
    // once the file is writable again. Mail is private: 0600, like the file.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side)) {
            QFile::setPermissions(side, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }

    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // WAL: readers never wait for the writer, and a commit is one append.
    // A read-only file keeps its mode; writes then fail with a clear error.
    pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    pragma.finish();
    pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (sizeLimit > 0) {
        pragma.exec(QStringLiteral("PRAGMA page_size"));
        const qint64 pageSize = pragma.next() ? pragma.value(0).toLongLong() : 4096;
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(qMax<qint64>(1, sizeLimit / pageSize)));
        pragma.finish();
    }

    try {
        if (version == 0 && !createSchema()) {
            // Another process created the store while we waited for the
            // write lock: look at what it wrote, as at any other open.
            version = checkFormat();
        }
        if (version > 0 && version < kSchemaVersion) {
            migrate(version);
        }
    } catch (const StoreException &) {
        close();
        throw;
    }

    pruneJournal();
}

void StoreDb::pruneJournal()
{
    // Housekeeping: a read-only or full store must still work, so a failure
    // here is no failure of anything.
    QSqlQuery prune(m_db);
    prune.prepare(QStringLiteral("DELETE FROM change_journal WHERE id <= (SELECT max(id) FROM change_journal) - ?"));
    prune.addBindValue(kJournalKeep);
    prune.exec();
    m_journalAtPrune = lastJournalIdQuietly();
}

bool StoreDb::journalNeedsPruning(qint64 lastId) const
{
    return lastId - m_journalAtPrune > kJournalKeep / 5;
}

qint64 StoreDb::lastJournalIdQuietly()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM change_journal")) && q.next()) {
        return q.value(0).toLongLong();
    }
    return 0;
}

int StoreDb::checkFormat()
{
    // One statement, so one snapshot: read one by one, the three could
    // straddle another process's schema creation and make a new store look
    // foreign.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version), "
                               "(SELECT application_id FROM pragma_application_id), "
                               "(SELECT count(*) FROM sqlite_master)"))
        || !q.next()) {
        const QString detail = q.lastError().databaseText();
        q.finish();
        close();
        throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", m_path, detail)};
    }
    const int version = q.value(0).toInt();
    const int applicationId = q.value(1).toInt();
    const int objects = q.value(2).toInt();
    q.finish();
    if ((version == 0 && objects > 0) || (version > 0 && applicationId != kApplicationId)) {
        close();
        throw StoreException{Job::ConnectionFailed,
                             i18n("Could not open the store at %1: the file is not a store of this program; it was left untouched", m_path)};
    }
    if (version > kSchemaVersion) {
        close();
        throw StoreException{Job::ProtocolVersionMismatch,
                             i18n("The store at %1 has format version %2, newer than this program understands (%3); it was left untouched",
                                  m_path, version, kSchemaVersion)};
    }
    return version;
}

bool StoreDb::createSchema()
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next() && q.value(0).toInt() > 0) {
            q.finish();
            execute(QStringLiteral("COMMIT"));
            return false;
        }
        q.finish();
        for (const char *statement : kSchemaV1) {
            execute(QString::fromLatin1(statement));
        }
        execute(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
        execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        execute(QStringLiteral("COMMIT"));
    } catch (const StoreException &) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return true;
}

void StoreDb::migrate(int from)
{
    for (int version = from; version < kSchemaVersion; ++version) {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            // Another process may have migrated while we waited for the lock.
            QSqlQuery q(m_db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next() && q.value(0).toInt() > version) {
                q.finish();
                execute(QStringLiteral("COMMIT"));
                continue;
            }
            q.finish();
            for (const char *statement : kMigrations.at(version - 1)) {
                execute(QString::fromLatin1(statement));
            }
            execute(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
            execute(QStringLiteral("COMMIT"));
        } catch (const StoreException &) {
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

void StoreDb::close()
{
    m_damaged = false;
    m_statements.clear();
    m_ancestorCache.clear();
    m_collectionCache.clear();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlQuery &StoreDb::query(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        Statement statement{QSqlQuery(m_db), false};
        statement.query.setForwardOnly(true);
        if (!statement.query.prepare(sql)) {
            fail(statement.query);
        }
        // Anything but a read that names the collections table may change
        // what the collection cache holds.
        statement.changesCollections = !sql.startsWith(QLatin1String("SELECT")) && sql.contains(QLatin1String("collections"));
        it = m_statements.insert(sql, statement);
    }
    if (it->changesCollections) {
        m_collectionCache.clear();
    }
    return it->query;
}

QSqlQuery &StoreDb::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = query(sql);
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values.at(i));
    }
    if (!q.exec()) {
        fail(q);
    }
    return q;
}

void StoreDb::execute(const QString &sql)
{
    // Transaction control runs for every job: prepared once, like the rest.
    if (sql.startsWith(QLatin1String("BEGIN")) || sql.startsWith(QLatin1String("COMMIT")) || sql.startsWith(QLatin1String("ROLLBACK"))
        || sql.startsWith(QLatin1String("SAVEPOINT")) || sql.startsWith(QLatin1String("RELEASE"))) {
        // A new transaction may see other processes' changes; a rollback
        // may undo ours.
        if (!sql.startsWith(QLatin1String("SAVEPOINT")) && !sql.startsWith(QLatin1String("RELEASE"))) {
            m_collectionCache.clear();
        }
        QSqlQuery &q = query(sql);
        if (!q.exec()) {
            fail(q);
        }
        q.finish();
        return;
    }
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        fail(q);
    }
}

CollectionRecord StoreDb::cachedCollectionFields(qint64 id)
{
    auto it = m_collectionCache.constFind(id);
    if (it == m_collectionCache.constEnd()) {
        it = m_collectionCache.insert(id, loadCollectionFields(id));
    }
    return it.value();
}

bool StoreDb::inTransaction() const
{
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return false;
    }
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    return connection && sqlite3_get_autocommit(connection) == 0;
}

qint64 StoreDb::dataVersion()
{
    QSqlQuery &q = run(QStringLiteral("PRAGMA data_version"));
    const qint64 version = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return version;
}

void StoreDb::fail(const QSqlQuery &query) const
{
    const QSqlError error = query.lastError();
    QString detail = error.databaseText();
    if (detail.isEmpty()) {
        detail = error.text();
    }
    const int code = error.nativeErrorCode().toInt();
    if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB) {
        m_damaged = true;
    }
    throw StoreException{Job::StorageFailure, storageFailureText(m_path, detail)};
}

void StoreDb::setCurrentSession(const QByteArray &session)
{
    m_session = session;
    // Ancestors are cached for one piece of work only: the tree may change
    // between two.
    m_ancestorCache.clear();
}

void StoreDb::journal(ChangeEntry entry)
{
    QByteArray detail;
    {
        QDataStream out(&detail, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << sortedList(entry.parts) << sortedList(entry.addedFlags) << sortedList(entry.removedFlags)
            << entry.remoteIds << entry.mimeTypesOrNames << entry.snapshot;
    }
    run(QStringLiteral("INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {m_session, entry.kind, entry.collectionId, entry.targetId, entry.resource, packIds(entry.ids), detail});
}

QVector<ChangeEntry> StoreDb::readJournal(qint64 afterId, qint64 *lastId)
{
    QVector<ChangeEntry> entries;
    QSqlQuery &q = run(QStringLiteral("SELECT id, session, kind, collection_id, target_id, resource, entities, detail"
                                      " FROM change_journal WHERE id > ? ORDER BY id"),
                       {afterId});
    *lastId = afterId;
    while (q.next()) {
        ChangeEntry entry;
        entry.journalId = q.value(0).toLongLong();
        entry.session = q.value(1).toByteArray();
        entry.kind = q.value(2).toInt();
        entry.collectionId = q.value(3).toLongLong();
        entry.targetId = q.value(4).toLongLong();
        entry.resource = q.value(5).toString();
        entry.ids = unpackIds(q.value(6).toByteArray());
        QDataStream in(q.value(7).toByteArray());
        in.setVersion(QDataStream::Qt_5_15);
        QList<QByteArray> parts, added, removed;
        in >> parts >> added >> removed >> entry.remoteIds >> entry.mimeTypesOrNames >> entry.snapshot;
        entry.parts = toSet(parts);
        entry.addedFlags = toSet(added);
        entry.removedFlags = toSet(removed);
        *lastId = entry.journalId;
        entries.append(entry);
    }
    q.finish();
    return entries;
}

qint64 StoreDb::lastJournalId()
{
    QSqlQuery &q = run(QStringLiteral("SELECT coalesce(max(id), 0) FROM change_journal"));
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

namespace {

// The item columns, then (when asked for) the message parts of a LEFT JOIN
// on item_parts: an item without a stored message still comes back.
#define ORVEL_ITEM_COLUMNS "i.id, i.collection_id, i.remote_id, i.mime_type, i.revision, i.size, i.mtime, i.flags, i.has_payload"
const QString kItemSelect = QStringLiteral("SELECT " ORVEL_ITEM_COLUMNS " FROM items i");
const QString kItemHeaderSelect =
    QStringLiteral("SELECT " ORVEL_ITEM_COLUMNS ", p.header FROM items i LEFT JOIN item_parts p ON p.item_id = i.id");
const QString kItemMessageSelect =
    QStringLiteral("SELECT " ORVEL_ITEM_COLUMNS ", p.header, p.body FROM items i LEFT JOIN item_parts p ON p.item_id = i.id");
#undef ORVEL_ITEM_COLUMNS
// No ORDER BY: see loadCollectionItems().
const QString kByCollection = QStringLiteral(" WHERE i.collection_id = ?");
const QString kItemByCollectionSelect = kItemSelect + kByCollection;
const QString kItemHeaderByCollectionSelect = kItemHeaderSelect + kByCollection;
const QString kItemMessageByCollectionSelect = kItemMessageSelect + kByCollection;
constexpr int kPartColumn = 9;

const QString &itemSelect(const ItemLoadOptions &options)
{
    return !options.payload ? kItemSelect : options.headerOnly ? kItemHeaderSelect : kItemMessageSelect;
}

const QString &itemByCollectionSelect(const ItemLoadOptions &options)
{
    return !options.payload ? kItemByCollectionSelect : options.headerOnly ? kItemHeaderByCollectionSelect : kItemMessageByCollectionSelect;
}

// Reads the rows of itemSelect(). Most items of a read share their mime
// type: they share one string for it too.
class ItemRowReader
{
public:
    explicit ItemRowReader(const ItemLoadOptions &options)
        : m_options(options)
    {
    }

    ItemRecord read(const QSqlQuery &q)
    {
        ItemRecord r;
        r.id = q.value(0).toLongLong();
        r.collectionId = q.value(1).toLongLong();
        r.remoteId = q.value(2).toString();
        const QString mimeType = q.value(3).toString();
        if (mimeType != m_mimeType) {
            m_mimeType = mimeType;
        }
        r.mimeType = m_mimeType;
        r.revision = q.value(4).toInt();
        r.size = q.value(5).toLongLong();
        r.mtime = q.value(6).toLongLong();
        r.flags = splitFlags(q.value(7).toByteArray());
        r.payloadStored = q.value(8).toBool();
        if (m_options.payload && r.payloadStored && !q.isNull(kPartColumn)) {
            r.payload = q.value(kPartColumn).toByteArray();
            if (!m_options.headerOnly) {
                r.payload += q.value(kPartColumn + 1).toByteArray();
            }
            r.payloadLoaded = true;
            r.headerOnly = m_options.headerOnly;
            r.loadedParts = m_options.parts;
        }
        return r;
    }

private:
    const ItemLoadOptions &m_options;
    QString m_mimeType;
};

} // namespace

void StoreDb::selectByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                          const std::function<void(const QSqlQuery &)> &row)
{
    constexpr int kChunk = 250;
    // Only the number of placeholders depends on the input; the ids are
    // bound. Statements are cached by their text, so a partial chunk is
    // padded up to one of a few sizes by repeating its last id (IN tests
    // membership: a repeated id adds no row). That keeps the cache at five
    // statements per query instead of one per chunk length.
    const auto paddedSize = [](int n) {
        for (int size : {1, 4, 16, 64}) {
            if (n <= size) {
                return size;
            }
        }
        return kChunk;
    };
    QHash<int, QString> statements;
    const auto statement = [&select, &column, &statements](int n) -> const QString & {
        QString &text = statements[n];
        if (text.isEmpty()) {
            QString placeholders;
            placeholders.reserve(n * 3);
            for (int i = 0; i < n; ++i) {
                placeholders += i == 0 ? QLatin1String("?") : QLatin1String(", ?");
            }
            text = select + QLatin1String(" WHERE ") + column + QLatin1String(" IN (") + placeholders + QLatin1Char(')');
        }
        return text;
    };
    for (int first = 0; first < ids.size(); first += kChunk) {
        const int n = qMin(kChunk, ids.size() - first);
        const int size = paddedSize(n);
        QSqlQuery &q = query(statement(size));
        for (int i = 0; i < size; ++i) {
            q.bindValue(i, ids.at(first + qMin(i, n - 1)));
        }
        if (!q.exec()) {
            fail(q);
        }
        while (q.next()) {
            row(q);
        }
        q.finish();
    }
}

ItemRecords StoreDb::loadItems(const QVector<qint64> &ids, const ItemLoadOptions &options, bool skipMissing)
{
    QHash<qint64, ItemRecord> found;
    found.reserve(ids.size());
    ItemRowReader reader(options);
    selectByIds(itemSelect(options), QStringLiteral("i.id"), ids, [&found, &reader](const QSqlQuery &q) {
        ItemRecord r = reader.read(q);
        found.insert(r.id, r);
    });
    ItemRecords records;
    for (qint64 id : ids) {
        const auto it = found.constFind(id);
        if (it != found.constEnd()) {
            records.push_back(it.value());
        } else if (!skipMissing) {
            throw StoreException{Job::ItemNotFound, i18n("There is no item with id %1 in the store", id)};
        }
    }
    found.clear();
    if (scopeWantsAttributes(options)) {
        QMultiHash<qint64, std::size_t> index;
        index.reserve(int(records.size()));
        QVector<qint64> foundIds;
        foundIds.reserve(int(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            // An id asked for twice gets its attributes once per record.
            if (!index.contains(records[i].id)) {
                foundIds.append(records[i].id);
            }
            index.insert(records[i].id, i);
        }
        selectByIds(QStringLiteral("SELECT item_id, type, value FROM item_attributes"), QStringLiteral("item_id"), foundIds,
                    [&records, &index, &options](const QSqlQuery &q) {
                        const QByteArray type = q.value(1).toByteArray();
                        if (!options.allAttributes && !options.attributes.contains(type)) {
                            return;
                        }
                        const AttributeRecord attribute{type, q.value(2).toByteArray()};
                        const qint64 id = q.value(0).toLongLong();
                        for (auto it = index.constFind(id); it != index.constEnd() && it.key() == id; ++it) {
                            records[it.value()].attributes.append(attribute);
                        }
                    });
    }
    finishItems(records, options);
    return records;
}

ItemRecords StoreDb::loadCollectionItems(qint64 collectionId, const ItemLoadOptions &options)
{
    if (!collectionExists(collectionId)) {
        throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", collectionId)};
    }
    // A deque: it grows without copying what it holds, and the caller can
    // free it record by record while it builds the items.
    ItemRecords records;
    ItemRowReader reader(options);
    // Items and their message parts in one pass, in the order of the
    // collection's index (read state, then id). Sorting by id is left to us:
    // SQLite's sorter would copy every row, message parts included, and for
    // a large folder spill them all to temporary files; here only the
    // records move, and most reads come nearly in order.
    QSqlQuery &q = run(itemByCollectionSelect(options), {collectionId});
    while (q.next()) {
        records.push_back(reader.read(q));
    }
    q.finish();
    const auto byId = [](const ItemRecord &a, const ItemRecord &b) {
        return a.id < b.id;
    };
    if (!std::is_sorted(records.begin(), records.end(), byId)) {
        std::sort(records.begin(), records.end(), byId);
    }
    if (scopeWantsAttributes(options)) {
        // Rows of one collection arrive in item order, as the records are.
        QHash<qint64, std::size_t> index;
        index.reserve(int(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            index.insert(records[i].id, i);
        }
        QSqlQuery &q = run(QStringLiteral("SELECT a.item_id, a.type, a.value FROM item_attributes a JOIN items i ON i.id = a.item_id"
                                          " WHERE i.collection_id = ?"),
                           {collectionId});
        while (q.next()) {
            const auto it = index.constFind(q.value(0).toLongLong());
            const QByteArray type = q.value(1).toByteArray();
            if (it != index.constEnd() && (options.allAttributes || options.attributes.contains(type))) {
                records[it.value()].attributes.append({type, q.value(2).toByteArray()});
            }
        }
        q.finish();
    }
    finishItems(records, options);
    return records;
}

void StoreDb::finishItems(ItemRecords &records, const ItemLoadOptions &options)
{
    if (options.failOnMissingPayload) {
        for (const ItemRecord &r : qAsConst(records)) {
            if (!r.payloadLoaded) {
                throw StoreException{Job::ItemRetrievalFailed,
                                     i18n("Could not retrieve the message of item %1: the store holds none for it", r.id)};
            }
        }
    }
    if (options.ancestors > 0) {
        for (ItemRecord &r : records) {
            loadAncestors(r.ancestors, r.collectionId, options.ancestors);
        }
    }
}

bool StoreDb::collectionExists(qint64 id)
{
    QSqlQuery &q = run(QStringLiteral("SELECT 1 FROM collections WHERE id = ?"), {id});
    const bool exists = q.next();
    q.finish();
    return exists;
}

namespace {

#define ORVEL_COLLECTION_COLUMNS "id, parent_id, name, remote_id, resource, content_mime_types, rights"
const QString kCollectionById = QStringLiteral("SELECT " ORVEL_COLLECTION_COLUMNS " FROM collections WHERE id = ?");
const QString kCollectionsByParent = QStringLiteral("SELECT " ORVEL_COLLECTION_COLUMNS " FROM collections WHERE parent_id = ? ORDER BY id");
#undef ORVEL_COLLECTION_COLUMNS

CollectionRecord readCollectionRow(const QSqlQuery &q)
{
    CollectionRecord r;
    r.id = q.value(0).toLongLong();
    r.parentId = q.value(1).isNull() ? -1 : q.value(1).toLongLong();
    r.name = q.value(2).toString();
    r.remoteId = q.value(3).toString();
    r.resource = q.value(4).toString();
    const QString types = q.value(5).toString();
    r.contentMimeTypes = types.isEmpty() ? QStringList() : types.split(QLatin1Char('\n'));
    r.rights = q.value(6).toInt();
    return r;
}

} // namespace

CollectionRecord StoreDb::loadCollection(qint64 id)
{
    CollectionRecord r = loadCollectionFields(id);
    loadCollectionAttributes(r);
    return r;
}

CollectionRecord StoreDb::loadCollectionFields(qint64 id)
{
    QSqlQuery &q = run(kCollectionById, {id});
    if (!q.next()) {
        q.finish();
        throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", id)};
    }
    CollectionRecord r = readCollectionRow(q);
    q.finish();
    return r;
}

QVector<CollectionRecord> StoreDb::loadChildCollections(qint64 parentId)
{
    QVector<CollectionRecord> records;
    QSqlQuery &q = run(kCollectionsByParent, {parentId});
    while (q.next()) {
        records.append(readCollectionRow(q));
    }
    q.finish();
    for (CollectionRecord &r : records) {
        loadCollectionAttributes(r);
    }
    return records;
}

void StoreDb::loadCollectionAttributes(CollectionRecord &record)
{
    QSqlQuery &q = run(QStringLiteral("SELECT type, value FROM collection_attributes WHERE collection_id = ?"), {record.id});
    while (q.next()) {
        record.attributes.append({q.value(0).toByteArray(), q.value(1).toByteArray()});
    }
    q.finish();
}

void StoreDb::loadStatistics(CollectionRecord &record)
{
    QSqlQuery &q = run(QStringLiteral("SELECT count(*), coalesce(sum(seen = 0), 0), coalesce(sum(size), 0) FROM items WHERE collection_id = ?"),
                       {record.id});
    if (q.next()) {
        record.count = q.value(0).toLongLong();
        record.unreadCount = q.value(1).toLongLong();
        record.size = q.value(2).toLongLong();
        record.hasStatistics = true;
    }
    q.finish();
}

void StoreDb::loadAncestors(std::vector<CollectionRecord> &ancestors, qint64 parentId, int depth)
{
    // The root (id 0) ends the chain; it is represented by its id alone.
    qint64 id = parentId;
    for (int level = 0; id > 0 && (depth >= 2 || level < depth); ++level) {
        auto cached = m_ancestorCache.constFind(id);
        if (cached == m_ancestorCache.constEnd()) {
            cached = m_ancestorCache.insert(id, loadCollection(id));
        }
        ancestors.push_back(cached.value());
        id = cached.value().parentId;
    }
}

} // namespace Internal
} // namespace Orvel
