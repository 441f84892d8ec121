// SqliteBackend: the store layer on one SQLite connection. Opening checks the
// file before anything is written; every statement is prepared once per
// connection and takes its values as bound parameters; operations on many
// ids pass them as one JSON array per chunk of a few thousand.
#include "sqlitebackend_p.h"

#include "job.h"
#include "storerules_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QAtomicInt>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Orvel {
namespace Internal {

namespace {

// Leaves a cached raw statement reset and unbound however its use ends, a
// throwing row handler included, so that none holds a snapshot.
struct StatementReset {
    sqlite3_stmt *statement;
    ~StatementReset()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// Written into the file header so that a database of another program is
// never taken for (and changed into) a store.
constexpr int kApplicationId = 0x4f52564c; // "ORVL"
constexpr int kSchemaVersion = 4;
// The journal keeps about this many entries; a monitor further behind than
// that has long been gone. Pruned once it holds a fifth more.
constexpr qint64 kJournalKeep = 50000;
constexpr qint64 kJournalSlack = kJournalKeep / 5;
// Ids per statement of a chunked read or write.
constexpr int kIdChunk = 5000;
// How long a statement waits for another process's lock.
constexpr int kBusyTimeoutMs = 10000;
// The write-ahead log is checked back into the file (a checkpoint: its
// pages copied over, two syncs) once it holds this many pages, but not at
// the commit that took it there: when the store has been idle for a moment
// (runIdleWork()). A command of many batches then pays no checkpoint per
// batch, and the one checkpoint after it finds each page once, however
// often the batches wrote it.
constexpr int kCheckpointPages = 1000;
// ... and at once, at the commit that takes it past this many: a store
// that is never idle keeps its log bounded all the same. 64 MiB is above
// what one large command writes (removing 10,000 duplicates from a folder
// of 100,000 messages writes about 45 MiB), so such a command runs without
// a check-in between its batches and the store checks its pages in once,
// when idle after it (about 0.2 s for that one). Not larger: every page read
// looks the page up in the log first, and the log file keeps this size
// (kWalKeepBytes).
constexpr int kCheckpointAtOncePages = 16384;
// The log file is cut back to this size when it starts over after a
// check-in: large enough for the pages one check-in takes, so that the
// next writes reuse its blocks.
constexpr qint64 kWalKeepBytes = qint64(kCheckpointAtOncePages + 256) * 4096;
// Page cache per connection, in KiB. SQLite's default (2 MiB) is smaller
// than the inner pages of a large store's item tables and indexes, and every
// message read or written passes its pages through the same cache: they
// would push out the inner pages, and each lookup would read them again.
// Filled on demand only, so a small store or a short run costs nothing more.
constexpr int kCacheKib = 32 * 1024;
// Pages of the file are read through a memory map of it, up to this many
// bytes (SQLite caps it at its own limit, 2 GiB in common builds): a page
// that the operating system has cached is then used where it lies, instead
// of being copied into the page cache by one read call each. A folder read
// of a store larger than the page cache reads most of its pages that way,
// so without the map its cost per item grew with the store. Address space
// only: what is mapped but never read costs nothing.
constexpr qint64 kMapBytes = qint64(4) * 1024 * 1024 * 1024;

// Folder statistics are counters kept beside each collection rather than
// counted from its items: a client that lists folders reads one row per
// folder, whatever they hold. Triggers keep them, so every statement that
// writes items (the store's own operations, a cascade of a collection
// delete, a recovery) changes them in its own transaction and savepoint;
// whatever rolls back the items rolls the counters back with them.
// Invariant: for every collection, count, unseen and size equal count(*),
// sum(seen = 0) and sum(size) over its items. Written to create what is
// missing only, so that the migration also brings a store right that has
// some of it already; the file keeps the plain CREATE text either way.
const char *const kStatisticsTable = "CREATE TABLE IF NOT EXISTS collection_statistics ("
                                     " collection_id INTEGER PRIMARY KEY REFERENCES collections(id) ON DELETE CASCADE,"
                                     " count INTEGER NOT NULL DEFAULT 0,"
                                     " unseen INTEGER NOT NULL DEFAULT 0,"
                                     " size INTEGER NOT NULL DEFAULT 0)";
const char *const kStatisticsOfNewCollection =
    "CREATE TRIGGER IF NOT EXISTS collection_statistics_create AFTER INSERT ON collections BEGIN"
    " INSERT INTO collection_statistics (collection_id) VALUES (NEW.id); END";
const char *const kStatisticsOnItemInsert =
    "CREATE TRIGGER IF NOT EXISTS collection_statistics_item_insert AFTER INSERT ON items BEGIN"
    " UPDATE collection_statistics SET count = count + 1, unseen = unseen + (NEW.seen = 0), size = size + NEW.size"
    " WHERE collection_id = NEW.collection_id; END";
const char *const kStatisticsOnItemDelete =
    "CREATE TRIGGER IF NOT EXISTS collection_statistics_item_delete AFTER DELETE ON items BEGIN"
    " UPDATE collection_statistics SET count = count - 1, unseen = unseen - (OLD.seen = 0), size = size - OLD.size"
    " WHERE collection_id = OLD.collection_id; END";
// Flag changes that leave "seen" as it was (most of them) cost nothing here.
const char *const kStatisticsOnItemUpdate =
    "CREATE TRIGGER IF NOT EXISTS collection_statistics_item_update AFTER UPDATE OF collection_id, seen, size ON items"
    " WHEN OLD.collection_id IS NOT NEW.collection_id OR OLD.seen IS NOT NEW.seen OR OLD.size IS NOT NEW.size BEGIN"
    " UPDATE collection_statistics SET count = count - 1, unseen = unseen - (OLD.seen = 0), size = size - OLD.size"
    " WHERE collection_id = OLD.collection_id;"
    " UPDATE collection_statistics SET count = count + 1, unseen = unseen + (NEW.seen = 0), size = size + NEW.size"
    " WHERE collection_id = NEW.collection_id; END";
// Sets every collection's counters from its items.
const char *const kRecountStatistics =
    "INSERT OR REPLACE INTO collection_statistics (collection_id, count, unseen, size)"
    " SELECT c.id, count(i.id), coalesce(sum(i.seen = 0), 0), coalesce(sum(i.size), 0)"
    " FROM collections c LEFT JOIN items i ON i.collection_id = c.id GROUP BY c.id";

const char *const kSchema[] = {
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
    // Reads of a folder go by id (an index on one column holds the row id
    // too).
    "CREATE INDEX items_collection ON items(collection_id)",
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
    kStatisticsTable,
    kStatisticsOfNewCollection,
    kStatisticsOnItemInsert,
    kStatisticsOnItemDelete,
    kStatisticsOnItemUpdate,
    // The root of the tree; every top-level collection has it as parent.
    "INSERT INTO collections (id, parent_id, name) VALUES (0, NULL, '')",
};

// Migrations: kMigrations[v - 1] brings a store from version v to v + 1.
// Each runs in one transaction with the version bump.
const QVector<QVector<const char *>> kMigrations = {
    // 1 -> 2: statistics without reading item rows, folder reads in id order.
    {"DROP INDEX items_collection", "CREATE INDEX items_collection ON items(collection_id)",
     "CREATE INDEX items_statistics ON items(collection_id, seen, size)"},
    // 2 -> 3: rights are enforced. Collections of older stores hold 0 where
    // no rights were ever stated (the default of a new collection then);
    // they get all rights, as a collection created without rights now does.
    {"UPDATE collections SET rights = 63 WHERE rights = 0 AND id <> 0"},
    // 3 -> 4: folder statistics are kept as counters, filled here from the
    // items; the index they were counted from goes.
    {kStatisticsTable, kRecountStatistics, kStatisticsOfNewCollection, kStatisticsOnItemInsert, kStatisticsOnItemDelete,
     kStatisticsOnItemUpdate, "DROP INDEX IF EXISTS items_statistics"},
};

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

// ids[first, first + n) as a JSON array, the one bound value of an
// "IN (SELECT value FROM json_each(?))".
QString jsonIds(const QVector<qint64> &ids, int first, int n)
{
    QString text;
    text.reserve(n * 8 + 2);
    text += QLatin1Char('[');
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        text += QString::number(ids.at(first + i));
    }
    text += QLatin1Char(']');
    return text;
}

const QString kInIds = QStringLiteral(" IN (SELECT value FROM json_each(?))");

// Values for NOT NULL columns: a null string or byte array binds as NULL,
// an empty one as the empty value.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant blobValue(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("", 0)) : QVariant(bytes);
}

const QByteArray kSeenFlag = QByteArrayLiteral("\\SEEN");

} // namespace

std::unique_ptr<StoreBackend> createStoreBackend()
{
    return std::make_unique<SqliteBackend>();
}

SqliteBackend::SqliteBackend()
    : m_connectionName(QStringLiteral("orvel-store-%1").arg(s_connectionCounter.fetchAndAddRelaxed(1)))
{
}

SqliteBackend::~SqliteBackend()
{
    close();
}

bool SqliteBackend::isOpen() const
{
    return m_db.isOpen();
}

bool SqliteBackend::isDamaged() const
{
    return m_damaged;
}

QString SqliteBackend::path() const
{
    return m_path;
}

namespace {

sqlite3 *connectionHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3 *const *>(handle.data());
}

} // namespace

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file cannot be written, for the read-only texts.
QString readOnlyReason(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    if (::access(file.constData(), W_OK) != 0) {
        if (errno == EROFS) {
            return i18n("its file system is mounted read-only");
        }
        return i18n("the file cannot be written");
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(dir.constData(), W_OK) != 0) {
        return i18n("its folder cannot be written");
    }
    return i18n("it was opened for reading only");
}

bool walHasContent(const QString &path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return wal.exists() && wal.size() > 0;
}

// The fault a test asked for in ORVEL_STORE_FAULT: "N" fails the Nth
// statement of a connection with an I/O error, "N:full" reports the disk
// full there and, as SQLite may on a full disk, rolls the whole
// transaction back. Counting starts when the connection opens. Read once
// per open; without the variable nothing is counted.
struct FaultRequest {
    int countdown = 0;
    bool diskFull = false;
};

FaultRequest requestedFault()
{
    const QByteArray text = qgetenv("ORVEL_STORE_FAULT");
    FaultRequest fault;
    if (text.isEmpty()) {
        return fault;
    }
    const QList<QByteArray> fields = text.split(':');
    fault.countdown = qMax(0, fields.first().toInt());
    fault.diskFull = fields.size() > 1 && fields.at(1) == "full";
    return fault;
}

} // namespace

QString damageMarkPath(const QString &storePath)
{
    return storePath + QStringLiteral(".damaged");
}

bool isMarkedDamaged(const QString &storePath)
{
    return QFileInfo::exists(damageMarkPath(storePath));
}

bool markDamaged(const QString &storePath, const QString &reason)
{
    QFile mark(damageMarkPath(storePath));
    if (mark.exists()) {
        return true; // the first finding stays
    }
    // A file of its own beside the store: the damaged pages cannot hold it,
    // and replacing the store does not lose it.
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(ORVELSTORAGE_LOG) << "Could not mark the store" << storePath << "as damaged:" << mark.errorString();
        return mark.exists();
    }
    mark.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    mark.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + ' ' + reason.toUtf8() + '\n');
    return mark.flush();
}

bool clearDamageMark(const QString &storePath)
{
    QFile mark(damageMarkPath(storePath));
    return !mark.exists() || mark.remove();
}

QString damagedStoreText(const QString &storePath)
{
    return i18n("The store at %1 is damaged; nothing more is written to it. \"orvel-store check\" shows the damage, "
                "\"orvel-store recover\" copies what can be read into a new file.",
                storePath);
}

void SqliteBackend::connect(const QString &path, ConnectMode mode)
{
    if (m_db.isValid()) {
        dropStatements();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    QString connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (mode == ConnectMode::Immutable) {
        m_db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        connectOptions += QStringLiteral(";QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY");
    } else {
        m_db.setDatabaseName(path);
        if (mode == ConnectMode::ReadOnly) {
            connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");
        }
    }
    m_db.setConnectOptions(connectOptions);
    m_immutable = mode == ConnectMode::Immutable;
    if (!m_db.open()) {
        const int error = errno;
        QString detail = m_db.lastError().text();
        if (error != 0) {
            detail = i18n("%1 (%2)", detail, systemErrorText(error));
        }
        close();
        throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", path, detail)};
    }
    if (sqlite3 *handle = connectionHandle(m_db)) {
        // Closing leaves the write-ahead log as it is: the commits check it
        // back into the file once it is large (wal_autocheckpoint), and a
        // short-lived program does not pay a checkpoint with its syncs and
        // the removal of the side files on every exit.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
}

void SqliteBackend::open(const QString &path, const OpenOptions &options)
{
    close();
    m_path = path;
    m_reader = options.reader;
    m_sizeLimit = options.sizeLimit;
    if (!m_reader && !options.inspect) {
        const FaultRequest fault = requestedFault();
        m_faultCountdown = fault.countdown;
        m_faultDiskFull = fault.diskFull;
    }
    const bool damaged = options.damaged || isMarkedDamaged(path);
    const bool mayCreate = !m_reader && !options.inspect && !damaged;
    const QFileInfo info(path);
    const QString dirPath = info.absolutePath();
    if (mayCreate && !QFileInfo::exists(dirPath)) {
        if (!QDir().mkpath(dirPath)) {
            throw StoreException{
                Job::ConnectionFailed,
                i18n("Could not open the store at %1: the directory %2 cannot be created", path, dirPath)};
        }
        // Mail is private: only the owner may enter the store's directory.
        QFile::setPermissions(dirPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        if (!mayCreate) {
            throw StoreException{Job::ConnectionFailed,
                                 i18n("Could not open the store at %1: %2", path, systemErrorText(ENOENT))};
        }
        // Create the file ourselves so that it is private from its first byte;
        // SQLite gives its journal files the same permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.close();
        } else if (!QFileInfo::exists(path)) {
            // (Another process creating it at the same moment is no failure.)
            throw StoreException{Job::ConnectionFailed,
                                 i18n("Could not open the store at %1: %2", path, file.errorString())};
        }
    }

    // Look before writing anything: a newer or foreign file stays as it is.
    // A store whose folder cannot be written (no side files can be made
    // there) is read as immutable: without locks and without its
    // write-ahead log, which is sound only while that log is empty and
    // nobody writes. Nobody can: a writer in WAL mode has to create the
    // side files in that same folder. A privileged writer that does anyway
    // leaves this reader with its old view or a failed read, never a write,
    // and such a failure is not taken for damage.
    int version = 0;
    try {
        connect(path, damaged || options.inspect ? ConnectMode::ReadOnly : ConnectMode::ReadWrite);
        version = checkFormat();
    } catch (const StoreException &e) {
        const int primary = m_lastErrorCode & 0xff;
        if (primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN) {
            close();
            throw;
        }
        if (walHasContent(path)) {
            // Read without its log the store would lack committed changes.
            close();
            throw StoreException{
                Job::ConnectionFailed,
                i18n("Could not open the store at %1: its folder cannot be written, and the changes in %2 "
                     "cannot be read without writing there",
                     path, path + QStringLiteral("-wal"))};
        }
        try {
            connect(path, ConnectMode::Immutable);
            version = checkFormat();
        } catch (const StoreException &) {
            close();
            throw e;
        }
    }
    if (damaged) {
        m_refusal = StoreException{Job::ConnectionFailed, damagedStoreText(path)};
    } else if (m_immutable || (connectionHandle(m_db) && sqlite3_db_readonly(connectionHandle(m_db), "main") == 1)) {
        m_refusal = StoreException{
            Job::StorageFailure,
            i18n("Could not write to the store at %1: it is read-only (%2)", path, readOnlyReason(path))};
    }
    const bool readOnly = m_refusal.code != 0 || options.inspect;
    if (options.inspect ? version > kSchemaVersion : (m_reader || readOnly) && version != kSchemaVersion) {
        const QString reason = m_reader ? i18n("it is not ready for reading")
            : version == 0              ? i18n("it is not set up yet and cannot be written")
                                        : i18n("its format is older and it cannot be written to bring it up to date");
        close();
        throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", path, reason)};
    }
    if (!readOnly) {
        // SQLite gives its side files the database file's mode; opened while
        // the file was read-only they would stay read-only and refuse every
        // write once the file is writable again. Mail is private: 0600, like
        // the file.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            if (QFileInfo::exists(side)) {
                QFile::setPermissions(side, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
    }

    try {
        execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKib));
        execute(QStringLiteral("PRAGMA mmap_size = %1").arg(kMapBytes));
        if (m_reader || readOnly) {
            execute(QStringLiteral("PRAGMA query_only = ON"));
            return;
        }
        // WAL: readers never wait for the writer, and a commit is one append.
        switchToWriteAheadLog();
        execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        execute(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kWalKeepBytes));
        // In place of SQLite's own check-in at the commit (see
        // kCheckpointPages).
        if (sqlite3 *handle = connectionHandle(m_db)) {
            sqlite3_wal_hook(handle, &SqliteBackend::logWritten, this);
        }
        if (options.sizeLimit > 0) {
            QSqlQuery pragma(m_db);
            pragma.exec(QStringLiteral("PRAGMA page_size"));
            const qint64 pageSize = pragma.next() ? pragma.value(0).toLongLong() : 4096;
            pragma.finish();
            execute(QStringLiteral("PRAGMA max_page_count = %1").arg(qMax<qint64>(1, options.sizeLimit / pageSize)));
        }
        if (version == 0 && !createSchema()) {
            // Another process created the store while we waited for the
            // write lock: look at what it wrote, as at any other open.
            version = checkFormat();
        }
        if (version > 0 && version < kSchemaVersion) {
            migrate(version);
        }
    } catch (const StoreException &e) {
        close();
        // Nothing could be opened, whatever statement failed.
        throw StoreException{Job::ConnectionFailed, e.text};
    }
}

void SqliteBackend::switchToWriteAheadLog()
{
    // The switch takes the file's exclusive lock. When two processes open
    // a new store at the same moment, SQLite answers the second one "busy"
    // at once instead of waiting (its busy handler is not asked while the
    // other holds its shared lock to switch too); so the switch is tried
    // again for as long as any statement waits for a lock. A file already
    // in WAL mode answers at once, without a lock.
    countStatement();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next()
            && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            return;
        }
        // Not switched: an error, or (without one) the old mode answered.
        const QString detail = q.lastError().isValid() ? failureDetail(q.lastError())
                                                       : i18n("the store cannot be switched to its write-ahead log");
        const bool busy = q.lastError().isValid() && (m_lastErrorCode & 0xff) == SQLITE_BUSY;
        if (!busy || waited.elapsed() >= kBusyTimeoutMs) {
            failWith(detail);
        }
        q.finish();
        QThread::msleep(5);
    }
}

StoreException SqliteBackend::writeRefusal() const
{
    return m_refusal;
}

void SqliteBackend::maintainJournal()
{
    if (!m_db.isOpen() || m_reader || m_refusal.code != 0 || connectionInTransaction()) {
        return;
    }
    // Housekeeping: a read-only or full store must still work, so a failure
    // here is logged, not reported. Both ends of the journal are found
    // through its key, so the look costs two page reads.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT (SELECT min(id) FROM change_journal), (SELECT max(id) FROM change_journal)"))
        || !q.next()) {
        qCWarning(ORVELSTORAGE_LOG) << "Could not look at the change journal of" << m_path << q.lastError().text();
        return;
    }
    const qint64 first = q.value(0).toLongLong();
    const qint64 last = q.value(1).toLongLong();
    q.finish();
    if (last - first < kJournalKeep + kJournalSlack) {
        return;
    }
    QSqlQuery prune(m_db);
    prune.prepare(QStringLiteral("DELETE FROM change_journal WHERE id <= ?"));
    prune.addBindValue(last - kJournalKeep);
    if (!prune.exec()) {
        qCWarning(ORVELSTORAGE_LOG) << "Could not prune the change journal of" << m_path << prune.lastError().text();
    }
}

int SqliteBackend::logWritten(void *backend, sqlite3 *handle, const char *database, int pages)
{
    auto *self = static_cast<SqliteBackend *>(backend);
    self->m_logPages = pages;
    if (pages >= kCheckpointAtOncePages) {
        // What SQLite's own hook does at its bound: whatever no reader still
        // needs is checked in; a failure is for the next try.
        int logged = 0;
        int checked = 0;
        if (sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, &logged, &checked) == SQLITE_OK
            && checked == logged) {
            self->m_logPages = 0;
        }
    }
    return SQLITE_OK;
}

bool SqliteBackend::idleWorkPending() const
{
    return m_logPages >= kCheckpointPages;
}

void SqliteBackend::runIdleWork()
{
    sqlite3 *handle = connectionHandle(m_db);
    if (!handle || !m_db.isOpen() || m_reader || connectionInTransaction()) {
        return;
    }
    // Housekeeping: pages that another process's reader still needs stay
    // in the log for a later check-in, and a check-in under way in another
    // process makes this one unnecessary. Either way it is not tried again
    // before the next commit.
    m_logPages = 0;
    const int result = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (result != SQLITE_OK && (result & 0xff) != SQLITE_BUSY) {
        qCWarning(ORVELSTORAGE_LOG) << "Could not check the write-ahead log of" << m_path
                                    << "back in:" << sqlite3_errstr(result);
    }
}

int SqliteBackend::checkFormat()
{
    // One read transaction, so one snapshot: read apart, the three could
    // straddle another process's schema creation and make a new store look
    // foreign. (Plain pragmas: the table-valued pragma functions in one
    // statement cost more to prepare than the rest of the check.)
    QSqlQuery q(m_db);
    int values[3] = {0, 0, 0};
    bool ok = q.exec(QStringLiteral("BEGIN"));
    const char *const reads[] = {"PRAGMA user_version", "PRAGMA application_id", "SELECT count(*) FROM sqlite_master"};
    for (int i = 0; ok && i < 3; ++i) {
        ok = q.exec(QString::fromLatin1(reads[i])) && q.next();
        if (ok) {
            values[i] = q.value(0).toInt();
        }
    }
    QString detail = ok ? QString() : failureDetail(q.lastError());
    q.finish();
    if (!q.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok) {
        ok = false;
        detail = failureDetail(q.lastError());
    }
    q.finish();
    if (!ok) {
        close();
        throw StoreException{Job::ConnectionFailed, i18n("Could not open the store at %1: %2", m_path, detail)};
    }
    const int version = values[0];
    const int applicationId = values[1];
    const int objects = values[2];
    if ((version == 0 && objects > 0) || (version > 0 && applicationId != kApplicationId)) {
        close();
        throw StoreException{
            Job::ConnectionFailed,
            i18n("Could not open the store at %1: the file is not a store of this program; it was left untouched",
                 m_path)};
    }
    if (version > kSchemaVersion) {
        close();
        throw StoreException{
            Job::ProtocolVersionMismatch,
            i18n(
                "The store at %1 has format version %2, newer than this program understands (%3); it was left untouched",
                m_path, version, kSchemaVersion)};
    }
    return version;
}

bool SqliteBackend::createSchema()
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
        for (const char *statement : kSchema) {
            execute(QString::fromLatin1(statement));
        }
        execute(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
        execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        execute(QStringLiteral("COMMIT"));
    } catch (const StoreException &) {
        rollback();
        throw;
    }
    return true;
}

void SqliteBackend::migrate(int from)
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
            rollback();
            throw;
        }
    }
}

void SqliteBackend::close()
{
    dropStatements();
    m_ancestorCache.clear();
    m_collectionCache.clear();
    if (m_db.isOpen() && !m_reader && !m_damaged && !m_immutable && m_refusal.code == 0 && !connectionInTransaction()
        && (m_logPages >= kCheckpointPages || QFileInfo(m_path + QLatin1String("-wal")).size() > kWalKeepBytes)) {
        // Closing does not check the log back in (see open()), which keeps
        // a short-lived program's exit free of syncs. What this connection
        // wrote and left for an idle moment that did not come, and a log
        // left larger than the store keeps it (a checkpoint kept from
        // finishing by a reader, or one big transaction), are the exception:
        // the next open would read it all again, so it is checked in and cut
        // back here. Housekeeping only, and never waited for: with another
        // process reading, the log stays for a later close.
        QSqlQuery checkpoint(m_db);
        checkpoint.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
            qCWarning(ORVELSTORAGE_LOG) << "Could not check the write-ahead log of" << m_path
                                        << "back in:" << checkpoint.lastError().text();
        } else if (checkpoint.next() && checkpoint.value(0).toInt() != 0) {
            qCDebug(ORVELSTORAGE_LOG) << "The write-ahead log of" << m_path << "is in use; it is checked in later";
        }
    }
    m_damaged = false;
    m_immutable = false;
    m_logPages = 0;
    m_refusal = StoreException{0, QString()};
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlQuery &SqliteBackend::query(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery statement(m_db);
        statement.setForwardOnly(true);
        if (!statement.prepare(sql)) {
            fail(statement);
        }
        it = m_statements.insert(sql, statement);
    }
    return it.value();
}

QSqlQuery &SqliteBackend::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = query(sql);
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values.at(i));
    }
    exec(q);
    return q;
}

void SqliteBackend::execute(const QString &sql)
{
    QSqlQuery q(m_db);
    exec(q, sql);
}

void SqliteBackend::exec(QSqlQuery &q, const QString &sql)
{
    countStatement();
    if (!(sql.isNull() ? q.exec() : q.exec(sql))) {
        fail(q);
    }
}

void SqliteBackend::countStatement()
{
    if (m_faultCountdown > 0 && --m_faultCountdown == 0) {
        injectFault();
    }
}

void SqliteBackend::failOnConnection()
{
    failWith(failureDetail(QString::fromUtf8(sqlite3_errmsg(connectionHandle(m_db)))));
}

sqlite3_stmt *SqliteBackend::rawStatement(const QString &sql)
{
    auto it = m_rawStatements.constFind(sql);
    if (it != m_rawStatements.constEnd()) {
        return it.value();
    }
    sqlite3 *handle = connectionHandle(m_db);
    if (!handle) {
        failWith(i18n("the connection has no database handle"));
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(handle, text.constData(), text.size(), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        failWith(failureDetail(QString::fromUtf8(sqlite3_errmsg(handle))));
    }
    m_rawStatements.insert(sql, statement);
    return statement;
}

void SqliteBackend::stepRows(const QString &sql, const QVariantList &values,
                             const std::function<void(sqlite3_stmt *)> &row)
{
    countStatement();
    sqlite3_stmt *statement = rawStatement(sql);
    const StatementReset reset{statement};
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        int rc = SQLITE_OK;
        switch (value.userType()) {
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(statement, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(statement, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        default:
            rc = value.isNull() ? sqlite3_bind_null(statement, i + 1)
                                : sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            break;
        }
        if (rc != SQLITE_OK) {
            failOnConnection();
        }
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        row(statement);
    }
    if (rc != SQLITE_DONE) {
        failOnConnection();
    }
}

void SqliteBackend::dropStatements()
{
    m_statements.clear();
    for (sqlite3_stmt *statement : qAsConst(m_rawStatements)) {
        sqlite3_finalize(statement);
    }
    m_rawStatements.clear();
}

void SqliteBackend::injectFault()
{
    // A warning: someone who set the variable outside a test should see it.
    qCWarning(ORVELSTORAGE_LOG).noquote() << "Injecting a fault (" << (m_faultDiskFull ? "full disk" : "failure")
                                          << ") into" << m_path << "as ORVEL_STORE_FAULT asks";
    if (!m_faultDiskFull) {
        throw StoreException{Job::StorageFailure,
                             storageFailureText(m_path, i18n("disk I/O error (injected by a test)"))};
    }
    if (connectionInTransaction()) {
        for (QSqlQuery &statement : m_statements) {
            statement.finish();
        }
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    throw StoreException{Job::StorageFailure, storageFailureText(m_path, i18n("the disk is full"))};
}

void SqliteBackend::invalidateCollections()
{
    m_collectionCache.clear();
    m_ancestorCache.clear();
}

void SqliteBackend::begin(TransactionMode mode)
{
    // A new transaction may see other processes' changes.
    invalidateCollections();
    QSqlQuery &q = query(mode == TransactionMode::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    exec(q);
    q.finish();
}

void SqliteBackend::commit()
{
    QSqlQuery &q = query(QStringLiteral("COMMIT"));
    exec(q);
    q.finish();
}

void SqliteBackend::rollback()
{
    // A rollback may undo what the caches hold.
    invalidateCollections();
    if (!connectionInTransaction()) {
        return;
    }
    // Statements still stepping would keep the rollback from releasing the
    // read snapshot.
    for (QSqlQuery &statement : m_statements) {
        statement.finish();
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("ROLLBACK"))) {
        qCWarning(ORVELSTORAGE_LOG) << "Rolling back a transaction on" << m_path << "failed:" << q.lastError().text();
    }
}

bool SqliteBackend::inTransaction() const
{
    return connectionInTransaction();
}

bool SqliteBackend::connectionInTransaction() const
{
    sqlite3 *connection = connectionHandle(m_db);
    return connection && sqlite3_get_autocommit(connection) == 0;
}

void SqliteBackend::beginStep()
{
    QSqlQuery &q = query(QStringLiteral("SAVEPOINT job"));
    exec(q);
    q.finish();
}

void SqliteBackend::endStep()
{
    QSqlQuery &q = query(QStringLiteral("RELEASE job"));
    exec(q);
    q.finish();
}

void SqliteBackend::undoStep()
{
    invalidateCollections();
    QSqlQuery &undo = query(QStringLiteral("ROLLBACK TO job"));
    exec(undo);
    undo.finish();
    endStep();
}

qint64 SqliteBackend::changeCounter()
{
    QSqlQuery &q = run(QStringLiteral("PRAGMA data_version"));
    const qint64 version = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return version;
}

QString SqliteBackend::failureDetail(const QSqlError &error)
{
    QString detail = error.databaseText();
    if (detail.isEmpty()) {
        detail = error.text();
    }
    if (!connectionHandle(m_db)) {
        m_lastErrorCode = error.nativeErrorCode().toInt();
    }
    return failureDetail(detail);
}

QString SqliteBackend::failureDetail(const QString &message)
{
    const QString detail = message;
    sqlite3 *handle = connectionHandle(m_db);
    if (handle) {
        m_lastErrorCode = sqlite3_extended_errcode(handle);
    }
    const int systemError = handle ? sqlite3_system_errno(handle) : 0;
    const int primary = m_lastErrorCode & 0xff;
    // SQLite says "disk I/O error" for a full disk met while growing its
    // side files, and "database or disk is full" also for the size limit.
    if ((primary == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT))
        || (primary == SQLITE_FULL && m_sizeLimit == 0)) {
        return i18n("the disk is full");
    }
    if (primary == SQLITE_FULL) {
        return i18n("the store has reached its size limit or the disk is full");
    }
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && systemError != 0) {
        return i18n("%1 (%2)", detail, systemErrorText(systemError));
    }
    return detail;
}

void SqliteBackend::fail(const QSqlQuery &query)
{
    failWith(failureDetail(query.lastError()));
}

void SqliteBackend::failWith(const QString &detail)
{
    const int primary = m_lastErrorCode & 0xff;
    // Read without locks, a page that looks wrong may be another writer's
    // change, not damage (see open()).
    if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && !m_immutable && !m_damaged) {
        m_damaged = true;
        markDamaged(m_path, detail);
    }
    throw StoreException{Job::StorageFailure, storageFailureText(m_path, detail)};
}

void SqliteBackend::setCurrentSession(const QByteArray &session)
{
    m_session = session;
    // Ancestors are cached for one piece of work only: the tree may change
    // between two.
    m_ancestorCache.clear();
}

void SqliteBackend::appendChange(const ChangeEntry &entry)
{
    QByteArray detail;
    {
        QDataStream out(&detail, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << sortedList(entry.parts) << sortedList(entry.addedFlags) << sortedList(entry.removedFlags)
            << entry.remoteIds << entry.mimeTypesOrNames << entry.snapshot << entry.sourceResource;
    }
    run(QStringLiteral(
            "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
            " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {m_session, entry.kind, entry.collectionId, entry.targetId, textValue(entry.resource), packIds(entry.ids),
         detail});
}

QVector<ChangeEntry> SqliteBackend::readChanges(qint64 afterPosition, qint64 *lastPosition)
{
    QVector<ChangeEntry> entries;
    QSqlQuery &q = run(QStringLiteral("SELECT id, session, kind, collection_id, target_id, resource, entities, detail"
                                      " FROM change_journal WHERE id > ? ORDER BY id"),
                       {afterPosition});
    *lastPosition = afterPosition;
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
        // (sourceResource comes last: entries written before it existed end
        // before it and leave it empty.)
        in >> parts >> added >> removed >> entry.remoteIds >> entry.mimeTypesOrNames >> entry.snapshot
            >> entry.sourceResource;
        entry.parts = toSet(parts);
        entry.addedFlags = toSet(added);
        entry.removedFlags = toSet(removed);
        *lastPosition = entry.journalId;
        entries.append(entry);
    }
    q.finish();
    return entries;
}

qint64 SqliteBackend::journalPosition()
{
    QSqlQuery &q = run(QStringLiteral("SELECT coalesce(max(id), 0) FROM change_journal"));
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

namespace {

// The item columns, then (when asked for) the message parts of a LEFT JOIN
// on item_parts: an item without a stored message still comes back.
#define ORVEL_ITEM_COLUMNS                                                                                             \
    "SELECT i.id, i.collection_id, i.remote_id, i.mime_type, i.revision, i.size, i.mtime, i.flags, i.has_payload"
#define ORVEL_HEADER_JOIN ", p.header FROM %1 LEFT JOIN item_parts p ON p.item_id = i.id"
#define ORVEL_MESSAGE_JOIN ", p.header, p.body FROM %1 LEFT JOIN item_parts p ON p.item_id = i.id"
const QString kItemSelect = QStringLiteral(ORVEL_ITEM_COLUMNS " FROM %1");
const QString kItemHeaderSelect = QStringLiteral(ORVEL_ITEM_COLUMNS ORVEL_HEADER_JOIN);
const QString kItemMessageSelect = QStringLiteral(ORVEL_ITEM_COLUMNS ORVEL_MESSAGE_JOIN);
#undef ORVEL_ITEM_COLUMNS
#undef ORVEL_HEADER_JOIN
#undef ORVEL_MESSAGE_JOIN
// One batch of a folder, in id order, through the index on collection_id
// alone (which holds the row id): no sorter, which would copy every row
// with its message parts. Named, so that the planner never picks a plan
// that sorts after all.
const QString kItemsOfCollection = QStringLiteral("items i INDEXED BY items_collection");
const QString kBatchOfCollection = QStringLiteral(" WHERE i.collection_id = ? AND i.id > ? ORDER BY i.id LIMIT ?");
constexpr int kPartColumn = 9;

QString itemSelect(const ItemLoadOptions &options, const QString &from = QStringLiteral("items i"))
{
    const QString &select = !options.payload ? kItemSelect
        : options.headerOnly                 ? kItemHeaderSelect
                                             : kItemMessageSelect;
    return select.arg(from);
}

// The text and blob columns of a raw row, copied out: the statement's
// memory is gone at its next step.
QString textColumn(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// The bytes of column first followed by those of column second (none when
// second is -1), in one allocation. As QSqlQuery gives a column: when first
// is an empty text the result is an empty array, when it is an empty blob
// (like SQL NULL) a null one.
QByteArray joinedBlobColumns(sqlite3_stmt *statement, int first, int second)
{
    const int type = sqlite3_column_type(statement, first);
    if (type == SQLITE_NULL) {
        return QByteArray();
    }
    const auto *firstBytes = static_cast<const char *>(sqlite3_column_blob(statement, first));
    const int firstSize = sqlite3_column_bytes(statement, first);
    if (firstSize == 0) {
        return type == SQLITE_TEXT ? QByteArray(0, '\0') : QByteArray();
    }
    const auto *secondBytes = second < 0 ? nullptr : static_cast<const char *>(sqlite3_column_blob(statement, second));
    const int secondSize = second < 0 ? 0 : sqlite3_column_bytes(statement, second);
    QByteArray bytes(firstSize + secondSize, Qt::Uninitialized);
    std::memcpy(bytes.data(), firstBytes, size_t(firstSize));
    if (secondSize > 0) {
        std::memcpy(bytes.data() + firstSize, secondBytes, size_t(secondSize));
    }
    return bytes;
}

QByteArray blobColumn(sqlite3_stmt *statement, int column)
{
    return joinedBlobColumns(statement, column, -1);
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

    ItemRecord read(sqlite3_stmt *row)
    {
        ItemRecord r;
        r.id = sqlite3_column_int64(row, 0);
        r.collectionId = sqlite3_column_int64(row, 1);
        r.remoteId = textColumn(row, 2);
        const auto *mimeType = reinterpret_cast<const char *>(sqlite3_column_text(row, 3));
        const int mimeTypeSize = sqlite3_column_bytes(row, 3);
        if (!mimeType) {
            r.mimeType.clear();
        } else {
            if (m_mimeTypeBytes.size() != mimeTypeSize
                || std::memcmp(m_mimeTypeBytes.constData(), mimeType, mimeTypeSize) != 0) {
                m_mimeTypeBytes = QByteArray(mimeType, mimeTypeSize);
                m_mimeType = QString::fromUtf8(m_mimeTypeBytes);
            }
            r.mimeType = m_mimeType;
        }
        r.revision = sqlite3_column_int(row, 4);
        r.size = sqlite3_column_int64(row, 5);
        r.mtime = sqlite3_column_int64(row, 6);
        // Most items of a read carry one of a few flag sets: the records
        // share each set while it repeats.
        const auto *flags = static_cast<const char *>(sqlite3_column_blob(row, 7));
        const int flagsSize = sqlite3_column_bytes(row, 7);
        if (m_flagBytes.size() != flagsSize
            || (flagsSize > 0 && std::memcmp(m_flagBytes.constData(), flags, flagsSize) != 0)) {
            m_flagBytes = QByteArray(flags, flagsSize);
            m_flags = splitFlags(m_flagBytes);
        }
        r.flags = m_flags;
        r.payloadStored = sqlite3_column_int(row, 8) != 0;
        // An empty header blob counts as no message, as a missing one does.
        if (m_options.payload && r.payloadStored) {
            r.payload = m_options.headerOnly ? blobColumn(row, kPartColumn)
                                             : joinedBlobColumns(row, kPartColumn, kPartColumn + 1);
        }
        if (!r.payload.isNull()) {
            r.payloadLoaded = true;
            r.headerOnly = m_options.headerOnly;
            r.loadedParts = m_options.parts;
        }
        return r;
    }

private:
    const ItemLoadOptions &m_options;
    QByteArray m_mimeTypeBytes;
    QString m_mimeType;
    QByteArray m_flagBytes;
    QVector<QByteArray> m_flags;
};

} // namespace

void SqliteBackend::selectByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                                const std::function<void(const QSqlQuery &)> &row)
{
    // The ids travel as one bound JSON array per chunk: one statement text
    // whatever the number of ids, prepared once.
    const QString sql = select + QLatin1String(" WHERE ") + column + kInIds;
    for (int first = 0; first < ids.size(); first += kIdChunk) {
        const int n = qMin(kIdChunk, ids.size() - first);
        QSqlQuery &q = run(sql, {jsonIds(ids, first, n)});
        while (q.next()) {
            row(q);
        }
        q.finish();
    }
}

void SqliteBackend::stepRowsByIds(const QString &select, const QString &column, const QVector<qint64> &ids,
                                  const std::function<void(sqlite3_stmt *)> &row)
{
    const QString sql = select + QLatin1String(" WHERE ") + column + kInIds;
    for (int first = 0; first < ids.size(); first += kIdChunk) {
        const int n = qMin(kIdChunk, ids.size() - first);
        stepRows(sql, {jsonIds(ids, first, n)}, row);
    }
}

void SqliteBackend::writeByIds(const QString &statement, const QString &column, const QVector<qint64> &ids,
                               const QVariantList &values)
{
    const QString sql = statement + QLatin1String(" WHERE ") + column + kInIds;
    for (int first = 0; first < ids.size(); first += kIdChunk) {
        const int n = qMin(kIdChunk, ids.size() - first);
        QVariantList bound = values;
        bound.append(jsonIds(ids, first, n));
        run(sql, bound).finish();
    }
}

void SqliteBackend::writeFlags(const QVector<qint64> &ids, const QByteArray &flags, int seen, int revision,
                               qint64 mtime)
{
    countStatement();
    sqlite3_stmt *statement =
        rawStatement(QStringLiteral("UPDATE items SET flags = ?1, seen = ?2, revision = ?3, mtime = ?4 WHERE id = ?5"));
    const StatementReset reset{statement};
    // flags outlives every step; an empty set binds as the empty blob, not
    // as NULL (constData() of an empty array is never null).
    sqlite3_bind_blob(statement, 1, flags.constData(), flags.size(), SQLITE_STATIC);
    sqlite3_bind_int(statement, 2, seen);
    sqlite3_bind_int(statement, 3, revision);
    sqlite3_bind_int64(statement, 4, mtime);
    for (qint64 id : ids) {
        sqlite3_bind_int64(statement, 5, id);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            failOnConnection();
        }
        sqlite3_reset(statement);
    }
}

void SqliteBackend::stepRowsPerId(const QString &sql, const QVector<qint64> &ids,
                                  const std::function<void(sqlite3_stmt *)> &row)
{
    countStatement();
    sqlite3_stmt *statement = rawStatement(sql);
    const StatementReset reset{statement};
    for (qint64 id : ids) {
        sqlite3_bind_int64(statement, 1, id);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            row(statement);
        }
        if (rc != SQLITE_DONE) {
            failOnConnection();
        }
        sqlite3_reset(statement);
    }
}

ItemRecords SqliteBackend::fetchItems(const QVector<qint64> &ids, const ItemLoadOptions &options, bool skipMissing)
{
    QHash<qint64, ItemRecord> found;
    found.reserve(ids.size());
    ItemRowReader reader(options);
    stepRowsByIds(itemSelect(options), QStringLiteral("i.id"), ids, [&found, &reader](sqlite3_stmt *row) {
        ItemRecord r = reader.read(row);
        found.insert(r.id, r);
    });
    ItemRecords records;
    for (qint64 id : ids) {
        const auto it = found.constFind(id);
        if (it != found.constEnd()) {
            records.push_back(it.value());
        } else if (!skipMissing) {
            throw itemNotFound(id);
        }
    }
    found.clear();
    if (scopeWantsAttributes(options)) {
        loadItemAttributes(records, options);
    }
    finishItems(records, options);
    return records;
}

void SqliteBackend::loadItemAttributes(ItemRecords &records, const ItemLoadOptions &options)
{
    QMultiHash<qint64, std::size_t> index;
    index.reserve(int(records.size()));
    QVector<qint64> ids;
    ids.reserve(int(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // An id asked for twice gets its attributes once per record.
        if (!index.contains(records[i].id)) {
            ids.append(records[i].id);
        }
        index.insert(records[i].id, i);
    }
    stepRowsByIds(QStringLiteral("SELECT item_id, type, value FROM item_attributes"), QStringLiteral("item_id"), ids,
                  [&records, &index, &options](sqlite3_stmt *row) {
                      const QByteArray type = blobColumn(row, 1);
                      if (!options.allAttributes && !options.attributes.contains(type)) {
                          return;
                      }
                      const AttributeRecord attribute{type, blobColumn(row, 2)};
                      const qint64 id = sqlite3_column_int64(row, 0);
                      for (auto it = index.constFind(id); it != index.constEnd() && it.key() == id; ++it) {
                          records[it.value()].attributes.append(attribute);
                      }
                  });
}

void SqliteBackend::fetchCollectionItems(qint64 collectionId, const ItemLoadOptions &options, int batchSize,
                                         const ItemBatchSink &sink)
{
    if (!collectionExists(collectionId)) {
        throw collectionNotFound(collectionId);
    }
    batchSize = qMax(1, batchSize);
    ItemRowReader reader(options);
    const QString select = itemSelect(options, kItemsOfCollection) + kBatchOfCollection;
    // Batch by batch on one snapshot (the caller's transaction), each
    // continuing after the last id of the one before; a batch's records are
    // handed over and freed before the next is read.
    qint64 after = -1;
    for (;;) {
        ItemRecords batch;
        stepRows(select, {collectionId, after, batchSize}, [&batch, &reader](sqlite3_stmt *row) {
            batch.push_back(reader.read(row));
        });
        if (batch.empty()) {
            return;
        }
        after = batch.back().id;
        const bool last = int(batch.size()) < batchSize;
        if (scopeWantsAttributes(options)) {
            loadItemAttributes(batch, options);
        }
        finishItems(batch, options);
        sink(batch);
        if (last) {
            return;
        }
    }
}

void SqliteBackend::finishItems(ItemRecords &records, const ItemLoadOptions &options)
{
    if (options.failOnMissingPayload) {
        for (const ItemRecord &r : qAsConst(records)) {
            if (!r.payloadLoaded) {
                throw StoreException{
                    Job::ItemRetrievalFailed,
                    i18n("Could not retrieve the message of item %1: the store holds none for it", r.id)};
            }
        }
    }
    if (options.ancestors > 0) {
        // Mostly one collection for all of them (a folder read).
        QHash<qint64, std::shared_ptr<const std::vector<CollectionRecord>>> chains;
        for (ItemRecord &r : records) {
            auto &chain = chains[r.collectionId];
            if (!chain) {
                auto ancestors = std::make_shared<std::vector<CollectionRecord>>();
                fetchAncestors(*ancestors, r.collectionId, options.ancestors);
                chain = std::move(ancestors);
            }
            r.ancestors = chain;
        }
    }
}

void SqliteBackend::writePayload(qint64 itemId, const QByteArray &message)
{
    QByteArray header;
    QByteArray body;
    splitMessage(message, &header, &body);
    run(QStringLiteral("INSERT OR REPLACE INTO item_parts (item_id, header, body) VALUES (?, ?, ?)"),
        {itemId, blobValue(header), blobValue(body)});
}

bool SqliteBackend::writeAttribute(bool forItem, qint64 ownerId, const AttributeRecord &attribute)
{
    const QString select = forItem
        ? QStringLiteral("SELECT value FROM item_attributes WHERE item_id = ? AND type = ?")
        : QStringLiteral("SELECT value FROM collection_attributes WHERE collection_id = ? AND type = ?");
    QSqlQuery &q = run(select, {ownerId, blobValue(attribute.type)});
    const bool present = q.next();
    const bool same = present && q.value(0).toByteArray() == attribute.value;
    q.finish();
    if (same) {
        return false;
    }
    const QString write = forItem
        ? QStringLiteral("INSERT OR REPLACE INTO item_attributes (item_id, type, value) VALUES (?, ?, ?)")
        : QStringLiteral("INSERT OR REPLACE INTO collection_attributes (collection_id, type, value) VALUES (?, ?, ?)");
    run(write, {ownerId, blobValue(attribute.type), blobValue(attribute.value)});
    if (!forItem) {
        invalidateCollections();
    }
    return true;
}

bool SqliteBackend::deleteAttribute(bool forItem, qint64 ownerId, const QByteArray &type)
{
    const QString sql = forItem
        ? QStringLiteral("DELETE FROM item_attributes WHERE item_id = ? AND type = ?")
        : QStringLiteral("DELETE FROM collection_attributes WHERE collection_id = ? AND type = ?");
    QSqlQuery &q = run(sql, {ownerId, blobValue(type)});
    const bool removed = q.numRowsAffected() > 0;
    if (removed && !forItem) {
        invalidateCollections();
    }
    return removed;
}

QString SqliteBackend::collectionResource(qint64 collectionId)
{
    return cachedCollectionFields(collectionId).resource;
}

void SqliteBackend::createItem(ItemRecord &record)
{
    checkFlags(record.flags);
    const CollectionRecord collection = cachedCollectionFields(record.collectionId);
    checkCollectionAccepts(collection, record.mimeType);
    checkAccess(collection, Access::CreateItem);
    if (record.payloadLoaded && record.size <= 0) {
        record.size = record.payload.size();
    }
    record.size = qMax<qint64>(0, record.size);
    record.mtime = nowMs();
    record.revision = 0;
    const QByteArray flags = joinFlags(record.flags);
    const bool seen = record.flags.contains(kSeenFlag);
    QSqlQuery &insert =
        run(QStringLiteral("INSERT INTO items (collection_id, remote_id, mime_type, revision, size, mtime, flags,"
                           " seen, has_payload) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)"),
            {record.collectionId, textValue(record.remoteId), record.mimeType, record.size, record.mtime,
             blobValue(flags), seen ? 1 : 0, record.payloadLoaded ? 1 : 0});
    record.id = insert.lastInsertId().toLongLong();
    for (const AttributeRecord &attribute : qAsConst(record.attributes)) {
        run(QStringLiteral("INSERT OR REPLACE INTO item_attributes (item_id, type, value) VALUES (?, ?, ?)"),
            {record.id, blobValue(attribute.type), blobValue(attribute.value)});
    }
    if (record.payloadLoaded) {
        writePayload(record.id, record.payload);
    }
    ChangeEntry entry;
    entry.kind = ChangeEntry::ItemsAdded;
    entry.collectionId = record.collectionId;
    entry.resource = collection.resource;
    entry.ids = {record.id};
    appendChange(entry);
}

namespace {

// The stored state of an item that a change is checked against.
struct StoredItem {
    qint64 collectionId = -1;
    int revision = 0;
    QVector<QByteArray> flags;
    QString remoteId;
    QString mimeType;
    qint64 size = 0;
    bool payloadStored = false;
};

} // namespace

QVector<ItemModifyResult> SqliteBackend::modifyItems(const QVector<ItemChange> &changes, bool revisionCheck)
{
    QVector<ItemModifyResult> results;
    results.reserve(changes.size());
    // Journal entries are grouped so that a batch of items that got the
    // same flags reaches a monitor as one notice.
    QMap<std::tuple<qint64, QVector<QByteArray>, QVector<QByteArray>>, ChangeEntry> flagChanges;
    QMap<std::pair<qint64, QByteArray>, ChangeEntry> otherChanges;
    const qint64 now = nowMs();
    // Items whose change is their flags alone are written after the loop,
    // one chunked UPDATE per equal new state instead of one per item. Only
    // an item's last such change counts, and one that a later change of
    // other parts writes in the loop is dropped here, so every item ends as
    // its last change left it.
    struct FlagsOnly {
        QByteArray flags;
        int revision = 0;
    };
    QHash<qint64, FlagsOnly> flagsOnly;
    QVector<qint64> ids;
    ids.reserve(changes.size());
    for (const ItemChange &change : changes) {
        ids.append(change.record.id);
    }
    // What the changes apply to, read for the whole batch at once.
    QHash<qint64, StoredItem> stored;
    stored.reserve(ids.size());
    const auto storedRow = [&stored](sqlite3_stmt *row) {
        StoredItem item;
        item.collectionId = sqlite3_column_int64(row, 1);
        item.revision = sqlite3_column_int(row, 2);
        item.flags = splitFlags(blobColumn(row, 3));
        item.remoteId = textColumn(row, 4);
        item.size = sqlite3_column_int64(row, 5);
        item.payloadStored = sqlite3_column_int(row, 6) != 0;
        stored.insert(sqlite3_column_int64(row, 0), item);
    };
    const QString select = QStringLiteral("SELECT id, collection_id, revision, flags, remote_id, size, has_payload FROM items");
    QVector<qint64> sortedIds = ids;
    std::sort(sortedIds.begin(), sortedIds.end());
    sortedIds.erase(std::unique(sortedIds.begin(), sortedIds.end()), sortedIds.end());
    // A batch is mostly a run of neighbouring ids (a folder read in id
    // order): one walk over their range beats a lookup per id, as long as
    // few rows in it are not asked for.
    if (!sortedIds.isEmpty() && sortedIds.constLast() - sortedIds.constFirst() < 4 * qint64(sortedIds.size())) {
        stepRows(select + QLatin1String(" WHERE id BETWEEN ?1 AND ?2"),
                 {sortedIds.constFirst(), sortedIds.constLast()}, [&sortedIds, &storedRow](sqlite3_stmt *row) {
                     if (std::binary_search(sortedIds.cbegin(), sortedIds.cend(), sqlite3_column_int64(row, 0))) {
                         storedRow(row);
                     }
                 });
    } else {
        stepRowsPerId(select + QLatin1String(" WHERE id = ?1"), sortedIds, storedRow);
    }
    // Every item's collection must allow the change before any is written.
    // A batch is mostly of one collection: each is checked, and its
    // resource looked up, once.
    QHash<qint64, QString> resources;
    for (const StoredItem &item : qAsConst(stored)) {
        if (!resources.contains(item.collectionId)) {
            const CollectionRecord collection = cachedCollectionFields(item.collectionId);
            checkAccess(collection, Access::ChangeItem);
            resources.insert(item.collectionId, collection.resource);
        }
    }
    // Items of a batch mostly end in the same flags: their joined form is
    // computed once for a run of equal sets.
    QVector<QByteArray> lastFlags;
    QByteArray lastJoined;
    bool haveLast = false;
    for (const ItemChange &change : changes) {
        const ItemRecord &r = change.record;
        checkFlags(change.addedFlags);
        const auto current = stored.constFind(r.id);
        if (current == stored.constEnd()) {
            throw itemNotFound(r.id);
        }
        ItemModifyResult result;
        result.collectionId = current->collectionId;
        const int storedRevision = current->revision;
        const QVector<QByteArray> &storedFlags = current->flags;
        qint64 size = current->size;
        bool hasPayload = current->payloadStored;

        // A copy that never came from the store (revision unknown) has
        // nothing to conflict with.
        if (revisionCheck && r.revision >= 0 && r.revision != storedRevision) {
            throw StoreException{
                Job::RevisionConflict,
                i18n("The item %1 was changed by someone else since it was read (stored revision %2, expected %3)",
                     r.id, storedRevision, r.revision)};
        }

        // Flag sets are a handful of entries: vectors beat hashing.
        QVector<QByteArray> flags;
        flags.reserve(storedFlags.size() + change.addedFlags.size());
        flags += storedFlags;
        for (const QByteArray &flag : change.addedFlags) {
            if (!flags.contains(flag)) {
                flags.append(flag);
            }
        }
        for (const QByteArray &flag : change.removedFlags) {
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
            if (writeAttribute(true, r.id, attribute)) {
                parts.insert(attribute.type);
            }
        }
        for (const QByteArray &type : change.dropAttributes) {
            if (deleteAttribute(true, r.id, type)) {
                parts.insert(type);
            }
        }
        QString remoteId = current->remoteId;
        if (!r.remoteId.isEmpty() && r.remoteId != current->remoteId) {
            remoteId = r.remoteId;
            parts.insert(QByteArrayLiteral("REMOTEID"));
        }
        if (r.payloadLoaded && r.headerOnly && hasPayload) {
            // The copy was read without its body: its message is the header
            // alone. Storing it whole would lose the body, so only a changed
            // header is written.
            QByteArray header;
            QByteArray ignoredBody;
            splitMessage(r.payload, &header, &ignoredBody);
            QSqlQuery &q = run(QStringLiteral("SELECT header, length(body) FROM item_parts WHERE item_id = ?"), {r.id});
            const bool present = q.next();
            const QByteArray storedHeader = present ? q.value(0).toByteArray() : QByteArray();
            const qint64 bodySize = present ? q.value(1).toLongLong() : 0;
            q.finish();
            if (present && header != storedHeader) {
                run(QStringLiteral("UPDATE item_parts SET header = ? WHERE item_id = ?"), {blobValue(header), r.id});
                size = header.size() + bodySize;
                parts.insert(QByteArrayLiteral("PLD:HEAD"));
            }
        } else if (r.payloadLoaded) {
            writePayload(r.id, r.payload);
            hasPayload = true;
            size = r.payload.size();
            parts.insert(QByteArrayLiteral("PLD:RFC822"));
        } else if (r.size > 0 && r.size != size) {
            size = r.size;
            parts.insert(QByteArrayLiteral("SIZE"));
        }

        result.flags = flags;
        result.size = size;
        if (added.isEmpty() && removed.isEmpty() && parts.isEmpty()) {
            result.revision = storedRevision;
            result.mtime = -1;
            results.append(result);
            continue;
        }
        result.revision = storedRevision + 1;
        result.mtime = now;
        if (!haveLast || lastFlags != result.flags) {
            lastFlags = result.flags;
            lastJoined = joinFlags(result.flags);
            haveLast = true;
        }
        const QByteArray joined = lastJoined;
        const int seen = flags.contains(kSeenFlag) ? 1 : 0;
        if (parts.isEmpty()) {
            // The common case of a batch that only marks messages.
            flagsOnly.insert(r.id, FlagsOnly{joined, result.revision});
        } else {
            flagsOnly.remove(r.id);
            run(QStringLiteral("UPDATE items SET flags = ?, seen = ?, revision = ?, mtime = ?, remote_id = ?, size = ?,"
                               " has_payload = ? WHERE id = ?"),
                {blobValue(joined), seen, result.revision, now, textValue(remoteId), size, hasPayload ? 1 : 0, r.id});
        }
        results.append(result);

        const QString resource = resources.value(result.collectionId);
        if (!added.isEmpty() || !removed.isEmpty()) {
            const auto key = std::make_tuple(result.collectionId, added, removed);
            ChangeEntry &entry = flagChanges[key];
            if (entry.kind == 0) {
                entry.kind = ChangeEntry::ItemsFlagsChanged;
                entry.collectionId = result.collectionId;
                entry.resource = resource;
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
            entry.resource = resource;
            entry.parts = parts;
            entry.ids.append(r.id);
        }
    }
    QMap<std::pair<QByteArray, int>, QVector<qint64>> equalStates;
    for (auto it = flagsOnly.constBegin(); it != flagsOnly.constEnd(); ++it) {
        equalStates[std::make_pair(it->flags, it->revision)].append(it.key());
    }
    for (auto it = equalStates.begin(); it != equalStates.end(); ++it) {
        QVector<qint64> &group = it.value();
        std::sort(group.begin(), group.end());
        const QByteArray &joined = it.key().first;
        const int seen = splitFlags(joined).contains(kSeenFlag) ? 1 : 0;
        writeFlags(group, joined, seen, it.key().second, now);
    }
    for (const ChangeEntry &entry : qAsConst(flagChanges)) {
        appendChange(entry);
    }
    for (const ChangeEntry &entry : qAsConst(otherChanges)) {
        appendChange(entry);
    }
    return results;
}

QVector<MovedItem> SqliteBackend::moveItems(const QVector<qint64> &ids, qint64 destinationId, bool acrossResources)
{
    const CollectionRecord destination = loadCollectionFields(destinationId);
    QHash<qint64, StoredItem> stored;
    stored.reserve(ids.size());
    selectByIds(QStringLiteral("SELECT id, collection_id, mime_type, revision, remote_id FROM items"),
                QStringLiteral("id"), ids, [&stored](const QSqlQuery &q) {
                    StoredItem item;
                    item.collectionId = q.value(1).toLongLong();
                    item.mimeType = q.value(2).toString();
                    item.revision = q.value(3).toInt();
                    item.remoteId = q.value(4).toString();
                    stored.insert(q.value(0).toLongLong(), item);
                });
    const qint64 now = nowMs();
    QVector<MovedItem> moved;
    moved.reserve(ids.size());
    QVector<qint64> toMove;
    toMove.reserve(ids.size());
    QSet<qint64> taken;
    QMap<qint64, ChangeEntry> entries;
    bool crossesResources = false;
    for (qint64 id : ids) {
        const auto item = stored.constFind(id);
        if (item == stored.constEnd()) {
            throw itemNotFound(id);
        }
        const CollectionRecord source = cachedCollectionFields(item->collectionId);
        if (source.resource != destination.resource) {
            if (!acrossResources) {
                throw StoreException{
                    Job::CrossResourceMove,
                    i18n("Cannot move item %1 from the collection \"%2\" of resource \"%3\" into the collection \"%4\" "
                         "of resource \"%5\": items can only move within one resource",
                         id, source.name, source.resource, destination.name, destination.resource)};
            }
            crossesResources = true;
        }
        if (item->collectionId == destinationId) {
            moved.append({id, destinationId, item->revision, -1});
            continue;
        }
        checkCollectionAccepts(destination, item->mimeType);
        checkAccess(source, Access::MoveItemOut);
        checkAccess(destination, Access::CreateItem);
        moved.append({id, destinationId, item->revision + 1, now, source.resource != destination.resource});
        // An id given twice moves once.
        if (taken.contains(id)) {
            continue;
        }
        taken.insert(id);
        toMove.append(id);
        ChangeEntry &entry = entries[item->collectionId];
        entry.kind = ChangeEntry::ItemsMoved;
        entry.collectionId = item->collectionId;
        entry.targetId = destinationId;
        entry.resource = destination.resource;
        entry.ids.append(id);
        if (source.resource != destination.resource) {
            entry.sourceResource = source.resource;
            entry.remoteIds.append(item->remoteId);
        }
    }
    if (toMove.isEmpty()) {
        return moved;
    }
    if (crossesResources) {
        // A remote id names the item in its old resource only; the new one
        // learns of the item as one it has not stored remotely yet.
        writeByIds(QStringLiteral(
                       "UPDATE items SET collection_id = ?, revision = revision + 1, mtime = ?,"
                       " remote_id = CASE WHEN (SELECT resource FROM collections WHERE id = items.collection_id) = ?"
                       " THEN remote_id ELSE '' END"),
                   QStringLiteral("id"), toMove, {destinationId, now, textValue(destination.resource)});
    } else {
        writeByIds(QStringLiteral("UPDATE items SET collection_id = ?, revision = revision + 1, mtime = ?"),
                   QStringLiteral("id"), toMove, {destinationId, now});
    }
    for (const ChangeEntry &entry : qAsConst(entries)) {
        appendChange(entry);
    }
    return moved;
}

ItemRecords SqliteBackend::copyItems(const QVector<qint64> &ids, qint64 destinationId)
{
    const CollectionRecord destination = loadCollectionFields(destinationId);
    // The messages are not loaded: they are copied inside the database
    // below. The records come back with attributes, without message.
    ItemLoadOptions options;
    options.allAttributes = true;
    ItemRecords records = fetchItems(ids, options, false);
    for (ItemRecord &r : records) {
        checkCollectionAccepts(destination, r.mimeType);
    }
    if (!records.empty()) {
        checkAccess(destination, Access::CreateItem);
    }
    ChangeEntry entry;
    entry.kind = ChangeEntry::ItemsAdded;
    entry.collectionId = destinationId;
    entry.resource = destination.resource;
    const qint64 now = nowMs();
    for (ItemRecord &r : records) {
        const qint64 sourceId = r.id;
        r.collectionId = destinationId;
        r.remoteId.clear();
        r.revision = 0;
        r.mtime = now;
        QSqlQuery &insert =
            run(QStringLiteral("INSERT INTO items (collection_id, remote_id, mime_type, revision, size, mtime, flags,"
                               " seen, has_payload) VALUES (?, '', ?, 0, ?, ?, ?, ?, ?)"),
                {destinationId, r.mimeType, r.size, now, blobValue(joinFlags(r.flags)),
                 r.flags.contains(kSeenFlag) ? 1 : 0, r.payloadStored ? 1 : 0});
        r.id = insert.lastInsertId().toLongLong();
        // The message parts and attributes are copied row for row inside
        // the database, never through memory twice.
        run(QStringLiteral(
                "INSERT INTO item_parts (item_id, header, body) SELECT ?, header, body FROM item_parts WHERE item_id = ?"),
            {r.id, sourceId});
        run(QStringLiteral(
                "INSERT INTO item_attributes (item_id, type, value) SELECT ?, type, value FROM item_attributes WHERE item_id = ?"),
            {r.id, sourceId});
        entry.ids.append(r.id);
    }
    if (!entry.ids.isEmpty()) {
        appendChange(entry);
    }
    return records;
}

void SqliteBackend::journalRemoved(const QVector<RemovedItem> &removed)
{
    // One journal entry per collection.
    QMap<qint64, ChangeEntry> entries;
    for (const RemovedItem &r : removed) {
        ChangeEntry &entry = entries[r.collectionId];
        if (entry.kind == 0) {
            entry.kind = ChangeEntry::ItemsRemoved;
            entry.collectionId = r.collectionId;
            entry.resource = collectionResource(r.collectionId);
        }
        entry.ids.append(r.id);
        entry.remoteIds.append(r.remoteId);
        entry.mimeTypesOrNames.append(r.mimeType);
    }
    for (const ChangeEntry &entry : qAsConst(entries)) {
        appendChange(entry);
    }
}

QVector<RemovedItem> SqliteBackend::deleteItems(const QVector<qint64> &ids)
{
    QHash<qint64, RemovedItem> found;
    found.reserve(ids.size());
    selectByIds(QStringLiteral("SELECT id, collection_id, remote_id, mime_type FROM items"), QStringLiteral("id"), ids,
                [&found](const QSqlQuery &q) {
                    const qint64 id = q.value(0).toLongLong();
                    found.insert(id, {id, q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toString()});
                });
    QVector<RemovedItem> removed;
    removed.reserve(found.size());
    QVector<qint64> unique;
    unique.reserve(found.size());
    for (qint64 id : ids) {
        const auto it = found.find(id);
        if (it == found.end()) {
            // Asked for twice: already taken.
            if (std::find(unique.cbegin(), unique.cend(), id) != unique.cend()) {
                continue;
            }
            throw itemNotFound(id);
        }
        checkAccess(cachedCollectionFields(it->collectionId), Access::DeleteItem);
        removed.append(it.value());
        unique.append(id);
        found.erase(it);
    }
    writeByIds(QStringLiteral("DELETE FROM items"), QStringLiteral("id"), unique, {});
    journalRemoved(removed);
    return removed;
}

QVector<RemovedItem> SqliteBackend::deleteCollectionItems(qint64 collectionId, int limit)
{
    const CollectionRecord collection = cachedCollectionFields(collectionId);
    QVector<RemovedItem> removed;
    // LIMIT -1 is no limit.
    QSqlQuery &q = run(QStringLiteral("SELECT id, remote_id, mime_type FROM items INDEXED BY items_collection"
                                      " WHERE collection_id = ? ORDER BY id LIMIT ?"),
                       {collectionId, limit > 0 ? limit : -1});
    while (q.next()) {
        removed.append({q.value(0).toLongLong(), collectionId, q.value(1).toString(), q.value(2).toString()});
    }
    q.finish();
    if (removed.isEmpty()) {
        return removed;
    }
    checkAccess(collection, Access::DeleteItem);
    if (limit > 0) {
        QVector<qint64> ids;
        ids.reserve(removed.size());
        for (const RemovedItem &r : qAsConst(removed)) {
            ids.append(r.id);
        }
        writeByIds(QStringLiteral("DELETE FROM items"), QStringLiteral("id"), ids, {});
    } else {
        run(QStringLiteral("DELETE FROM items WHERE collection_id = ?"), {collectionId}).finish();
    }
    journalRemoved(removed);
    return removed;
}

bool SqliteBackend::collectionExists(qint64 id)
{
    QSqlQuery &q = run(QStringLiteral("SELECT 1 FROM collections WHERE id = ?"), {id});
    const bool exists = q.next();
    q.finish();
    return exists;
}

namespace {

#define ORVEL_COLLECTION_COLUMNS "id, parent_id, name, remote_id, resource, content_mime_types, rights"
const QString kCollectionById = QStringLiteral("SELECT " ORVEL_COLLECTION_COLUMNS " FROM collections WHERE id = ?");
const QString kCollectionsByParent =
    QStringLiteral("SELECT " ORVEL_COLLECTION_COLUMNS " FROM collections WHERE parent_id = ? ORDER BY id");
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

CollectionRecord SqliteBackend::fetchCollection(qint64 id)
{
    CollectionRecord r = loadCollectionFields(id);
    loadCollectionAttributes(r);
    return r;
}

CollectionRecord SqliteBackend::loadCollectionFields(qint64 id)
{
    QSqlQuery &q = run(kCollectionById, {id});
    if (!q.next()) {
        q.finish();
        throw collectionNotFound(id);
    }
    CollectionRecord r = readCollectionRow(q);
    q.finish();
    return r;
}

CollectionRecord SqliteBackend::cachedCollectionFields(qint64 id)
{
    auto it = m_collectionCache.constFind(id);
    if (it == m_collectionCache.constEnd()) {
        it = m_collectionCache.insert(id, loadCollectionFields(id));
    }
    return it.value();
}

QVector<CollectionRecord> SqliteBackend::loadChildCollections(qint64 parentId)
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

void SqliteBackend::loadCollectionAttributes(CollectionRecord &record)
{
    QSqlQuery &q =
        run(QStringLiteral("SELECT type, value FROM collection_attributes WHERE collection_id = ?"), {record.id});
    while (q.next()) {
        record.attributes.append({q.value(0).toByteArray(), q.value(1).toByteArray()});
    }
    q.finish();
}

QVector<CollectionRecord> SqliteBackend::fetchCollections(qint64 id, CollectionListing::Depth depth)
{
    if (depth == CollectionListing::Base) {
        return {fetchCollection(id)};
    }
    if (!collectionExists(id)) {
        throw collectionNotFound(id);
    }
    QVector<CollectionRecord> found;
    // Breadth first, so parents come before their children.
    QVector<qint64> level{id};
    while (!level.isEmpty()) {
        QVector<qint64> next;
        for (qint64 parentId : qAsConst(level)) {
            const QVector<CollectionRecord> children = loadChildCollections(parentId);
            for (const CollectionRecord &child : children) {
                found.append(child);
                next.append(child.id);
            }
        }
        if (depth != CollectionListing::Recursive) {
            break;
        }
        level = next;
    }
    return found;
}

void SqliteBackend::createCollection(CollectionRecord &record)
{
    checkRights(record);
    const CollectionRecord parent = fetchCollection(record.parentId);
    checkAccess(parent, Access::CreateCollection);
    QSqlQuery &q = run(QStringLiteral("SELECT 1 FROM collections WHERE parent_id = ? AND name = ?"),
                       {record.parentId, record.name});
    const bool exists = q.next();
    q.finish();
    if (exists) {
        throw StoreException{
            Job::CollectionExists,
            parent.id == 0 ? i18n("A top-level collection named \"%1\" exists already", record.name)
                           : i18n("A collection named \"%1\" exists already in \"%2\"", record.name, parent.name)};
    }
    if (record.resource.isEmpty()) {
        record.resource = parent.resource;
    }
    if (!record.rightsStated) {
        record.rights = int(Collection::AllRights);
    }
    QSqlQuery &insert =
        run(QStringLiteral("INSERT INTO collections (parent_id, name, remote_id, resource, content_mime_types, rights)"
                           " VALUES (?, ?, ?, ?, ?, ?)"),
            {record.parentId, record.name, textValue(record.remoteId), textValue(record.resource),
             textValue(record.contentMimeTypes.join(QLatin1Char('\n'))), record.rights});
    record.id = insert.lastInsertId().toLongLong();
    invalidateCollections();
    for (const AttributeRecord &attribute : qAsConst(record.attributes)) {
        writeAttribute(false, record.id, attribute);
    }
    ChangeEntry entry;
    entry.snapshot = packCollection(fetchCollection(record.id));
    entry.kind = ChangeEntry::CollectionAdded;
    entry.collectionId = record.parentId;
    entry.resource = record.resource;
    entry.ids = {record.id};
    appendChange(entry);
}

CollectionRecord SqliteBackend::modifyCollection(const CollectionChange &change)
{
    const CollectionRecord &wanted = change.record;
    checkRights(wanted);
    CollectionRecord current = fetchCollection(wanted.id);
    // Checked against the rights stored before this change.
    const CollectionRecord before = current;
    QSet<QByteArray> parts;
    if (!wanted.name.isEmpty() && wanted.name != current.name) {
        QSqlQuery &q = run(QStringLiteral("SELECT 1 FROM collections WHERE parent_id = ? AND name = ? AND id <> ?"),
                           {current.parentId, wanted.name, wanted.id});
        const bool clash = q.next();
        q.finish();
        if (clash) {
            throw StoreException{
                Job::CollectionExists,
                i18n("Cannot rename the collection \"%1\" to \"%2\": a sibling of that name exists already",
                     current.name, wanted.name)};
        }
        current.name = wanted.name;
        parts.insert(QByteArrayLiteral("NAME"));
    }
    if (!wanted.remoteId.isEmpty() && wanted.remoteId != current.remoteId) {
        current.remoteId = wanted.remoteId;
        parts.insert(QByteArrayLiteral("REMOTEID"));
    }
    if (!wanted.contentMimeTypes.isEmpty() && wanted.contentMimeTypes != current.contentMimeTypes) {
        current.contentMimeTypes = wanted.contentMimeTypes;
        parts.insert(QByteArrayLiteral("MIMETYPE"));
    }
    if (!parts.isEmpty()) {
        checkAccess(before, Access::ChangeCollection);
    }
    if (wanted.rightsStated && wanted.rights != current.rights) {
        current.rights = wanted.rights;
        parts.insert(QByteArrayLiteral("RIGHTS"));
    }
    if (!parts.isEmpty()) {
        run(QStringLiteral(
                "UPDATE collections SET name = ?, remote_id = ?, content_mime_types = ?, rights = ? WHERE id = ?"),
            {current.name, textValue(current.remoteId), textValue(current.contentMimeTypes.join(QLatin1Char('\n'))),
             current.rights, current.id});
        invalidateCollections();
    }
    for (const AttributeRecord &attribute : wanted.attributes) {
        if (writeAttribute(false, wanted.id, attribute)) {
            parts.insert(attribute.type);
        }
    }
    for (const QByteArray &type : change.dropAttributes) {
        if (deleteAttribute(false, wanted.id, type)) {
            parts.insert(type);
        }
    }
    // Attributes are known to change only once written; a refusal throws
    // and the step takes the writes back.
    if (!(parts - QSet<QByteArray>{QByteArrayLiteral("RIGHTS")}).isEmpty()) {
        checkAccess(before, Access::ChangeCollection);
    }
    const CollectionRecord stored = fetchCollection(wanted.id);
    if (!parts.isEmpty()) {
        ChangeEntry entry;
        entry.snapshot = packCollection(stored);
        entry.kind = ChangeEntry::CollectionChanged;
        entry.collectionId = current.parentId;
        entry.resource = current.resource;
        entry.ids = {current.id};
        entry.parts = parts;
        appendChange(entry);
    }
    return stored;
}

CollectionRecord SqliteBackend::moveCollection(qint64 id, qint64 newParentId)
{
    if (id == 0) {
        throw StoreException{Job::InvalidInput, i18n("The root collection cannot be moved")};
    }
    const CollectionRecord moving = fetchCollection(id);
    const CollectionRecord parent = fetchCollection(newParentId);
    // Not into itself or its own subtree: walk up from the new parent.
    for (qint64 up = newParentId; up > 0; up = cachedCollectionFields(up).parentId) {
        if (up == id) {
            throw StoreException{
                Job::InvalidInput,
                i18n("Cannot move the collection \"%1\" into itself or one of its subcollections", moving.name)};
        }
    }
    if (moving.parentId == newParentId) {
        return moving;
    }
    checkAccess(moving, Access::MoveCollectionOut);
    checkAccess(parent, Access::CreateCollection);
    QSqlQuery &q =
        run(QStringLiteral("SELECT 1 FROM collections WHERE parent_id = ? AND name = ?"), {newParentId, moving.name});
    const bool clash = q.next();
    q.finish();
    if (clash) {
        throw StoreException{
            Job::CollectionExists,
            i18n("Cannot move the collection \"%1\" into \"%2\": a collection of that name exists there already",
                 moving.name, parent.name)};
    }
    run(QStringLiteral("UPDATE collections SET parent_id = ? WHERE id = ?"), {newParentId, id}).finish();
    // Into another resource (the root belongs to none: a top-level
    // collection keeps its own): the subtree becomes the new resource's,
    // and the remote ids of its collections and items, which named them in
    // the old one, are cleared, as for items moved across resources.
    const bool crossesResources = newParentId != 0 && parent.resource != moving.resource;
    QVector<ChangeEntry> subtreeChanges;
    if (crossesResources) {
        QVector<qint64> subtree{id};
        const QVector<CollectionRecord> below = fetchCollections(id, CollectionListing::Recursive);
        for (const CollectionRecord &r : below) {
            subtree.append(r.id);
        }
        // Their items change (a new revision, so that a copy read before
        // the move cannot write the old remote id back) and say so.
        QMap<qint64, ChangeEntry> itemChanges;
        selectByIds(QStringLiteral("SELECT id, collection_id FROM items"), QStringLiteral("collection_id"), subtree,
                    [&itemChanges, &parent](const QSqlQuery &q) {
                        const qint64 collectionId = q.value(1).toLongLong();
                        ChangeEntry &entry = itemChanges[collectionId];
                        entry.kind = ChangeEntry::ItemsChanged;
                        entry.collectionId = collectionId;
                        entry.resource = parent.resource;
                        entry.parts = {QByteArrayLiteral("REMOTEID")};
                        entry.ids.append(q.value(0).toLongLong());
                    });
        writeByIds(QStringLiteral("UPDATE collections SET resource = ?, remote_id = ''"), QStringLiteral("id"), subtree,
                   {textValue(parent.resource)});
        writeByIds(QStringLiteral("UPDATE items SET remote_id = '', revision = revision + 1, mtime = ?"),
                   QStringLiteral("collection_id"), subtree, {nowMs()});
        invalidateCollections();
        for (const CollectionRecord &r : below) {
            ChangeEntry entry;
            entry.snapshot = packCollection(fetchCollection(r.id));
            entry.kind = ChangeEntry::CollectionChanged;
            entry.collectionId = r.parentId;
            entry.resource = parent.resource;
            entry.ids = {r.id};
            entry.parts = {QByteArrayLiteral("RESOURCE"), QByteArrayLiteral("REMOTEID")};
            subtreeChanges.append(entry);
        }
        for (const ChangeEntry &entry : qAsConst(itemChanges)) {
            subtreeChanges.append(entry);
        }
    }
    invalidateCollections();
    const CollectionRecord stored = fetchCollection(id);
    ChangeEntry entry;
    entry.snapshot = packCollection(stored);
    entry.kind = ChangeEntry::CollectionMoved;
    entry.collectionId = moving.parentId;
    entry.targetId = newParentId;
    entry.resource = stored.resource;
    if (crossesResources) {
        entry.sourceResource = moving.resource;
        entry.remoteIds = QStringList(moving.remoteId);
    }
    entry.ids = {id};
    appendChange(entry);
    for (const ChangeEntry &change : qAsConst(subtreeChanges)) {
        appendChange(change);
    }
    return stored;
}

QVector<CollectionRecord> SqliteBackend::copyCollection(qint64 id, qint64 newParentId)
{
    if (id == 0) {
        throw StoreException{Job::InvalidInput, i18n("The root collection cannot be copied")};
    }
    for (qint64 up = newParentId; up > 0; up = cachedCollectionFields(up).parentId) {
        if (up == id) {
            throw StoreException{Job::InvalidInput,
                                 i18n("Cannot copy a collection into itself or one of its subcollections")};
        }
    }
    // The subtree as it is now, parents before children; each copy goes
    // under the copy of its parent.
    QVector<CollectionRecord> sources = {fetchCollection(id)};
    sources += fetchCollections(id, CollectionListing::Recursive);
    const CollectionRecord target = fetchCollection(newParentId);
    // The root belongs to no resource: a copy at the top level stays with
    // the original's.
    const QString resource = newParentId == 0 ? sources.first().resource : target.resource;
    // Checked here as well as by createCollection() below, so that a
    // refusal names the destination before anything is read or written.
    checkAccess(target, Access::CreateCollection);
    QHash<qint64, qint64> copyOf{{sources.first().parentId, newParentId}};
    QVector<CollectionRecord> copies;
    for (const CollectionRecord &source : qAsConst(sources)) {
        CollectionRecord copy = source;
        copy.id = -1;
        copy.parentId = copyOf.value(source.parentId);
        copy.remoteId.clear();
        copy.resource = resource;
        // A copy is a new collection of the copier's: it gets all rights,
        // whatever the original allowed.
        copy.rightsStated = false;
        createCollection(copy);
        copyOf.insert(source.id, copy.id);
        QVector<qint64> itemIds;
        QSqlQuery &q =
            run(QStringLiteral("SELECT id FROM items INDEXED BY items_collection WHERE collection_id = ? ORDER BY id"),
                {source.id});
        while (q.next()) {
            itemIds.append(q.value(0).toLongLong());
        }
        q.finish();
        if (!itemIds.isEmpty()) {
            copyItems(itemIds, copy.id);
        }
        copies.append(fetchCollection(copy.id));
    }
    return copies;
}

void SqliteBackend::deleteCollection(qint64 id)
{
    if (id == 0) {
        throw StoreException{Job::InvalidInput, i18n("The root collection cannot be deleted")};
    }
    QVector<CollectionRecord> subtree{fetchCollection(id)};
    subtree += fetchCollections(id, CollectionListing::Recursive);
    // A subcollection that may not be deleted is not deleted with its
    // parent either.
    for (const CollectionRecord &r : qAsConst(subtree)) {
        checkAccess(r, Access::DeleteCollection);
    }
    // One statement: the schema cascades to the subtree and its items.
    run(QStringLiteral("DELETE FROM collections WHERE id = ?"), {id}).finish();
    invalidateCollections();
    // Children are reported before their parents.
    for (int i = subtree.size() - 1; i >= 0; --i) {
        const CollectionRecord &r = subtree.at(i);
        ChangeEntry entry;
        entry.kind = ChangeEntry::CollectionRemoved;
        entry.collectionId = r.parentId;
        entry.resource = r.resource;
        entry.ids = {r.id};
        entry.remoteIds = QStringList(r.remoteId);
        entry.mimeTypesOrNames = QStringList(r.name);
        appendChange(entry);
    }
}

void SqliteBackend::fetchStatistics(CollectionRecord &record)
{
    // A collection that does not exist holds nothing.
    QSqlQuery &q = run(QStringLiteral("SELECT count, unseen, size FROM collection_statistics WHERE collection_id = ?"),
                       {record.id});
    const bool found = q.next();
    record.count = found ? q.value(0).toLongLong() : 0;
    record.unreadCount = found ? q.value(1).toLongLong() : 0;
    record.size = found ? q.value(2).toLongLong() : 0;
    record.hasStatistics = true;
    q.finish();
}

void SqliteBackend::fetchAncestors(std::vector<CollectionRecord> &ancestors, qint64 parentId, int depth)
{
    // The root (id 0) ends the chain; it is represented by its id alone.
    qint64 id = parentId;
    for (int level = 0; id > 0 && (depth >= 2 || level < depth); ++level) {
        auto cached = m_ancestorCache.constFind(id);
        if (cached == m_ancestorCache.constEnd()) {
            cached = m_ancestorCache.insert(id, fetchCollection(id));
        }
        ancestors.push_back(cached.value());
        id = cached.value().parentId;
    }
}

QStringList SqliteBackend::integrityProblems()
{
    QStringList problems;
    try {
        QSqlQuery &check = run(QStringLiteral("PRAGMA integrity_check(100)"));
        while (check.next()) {
            const QString line = check.value(0).toString();
            if (line != QLatin1String("ok")) {
                problems << line;
            }
        }
        check.finish();
        QSqlQuery &references = run(QStringLiteral("PRAGMA foreign_key_check"));
        while (references.next()) {
            problems << i18n("row %1 of %2 refers to a missing row of %3", references.value(1).toLongLong(),
                             references.value(0).toString(), references.value(2).toString());
        }
        references.finish();
    } catch (const StoreException &e) {
        // A check that trips over the damage has found it.
        if (!m_damaged) {
            throw;
        }
        problems << e.text;
    }
    return problems;
}

QStringList SqliteBackend::statisticsMismatches()
{
    // The counters stored beside each collection against a count of its
    // items, in one statement (so one snapshot). A collection without a row
    // of counters has lost it: every folder gets one when it is made.
    QSqlQuery &q = run(QStringLiteral(
        "SELECT c.id, s.collection_id IS NOT NULL, s.count, s.unseen, s.size,"
        " (SELECT count(*) FROM items i WHERE i.collection_id = c.id),"
        " (SELECT coalesce(sum(i.seen = 0), 0) FROM items i WHERE i.collection_id = c.id),"
        " (SELECT coalesce(sum(i.size), 0) FROM items i WHERE i.collection_id = c.id)"
        " FROM collections c LEFT JOIN collection_statistics s ON s.collection_id = c.id ORDER BY c.id"));
    QStringList mismatches;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const qint64 count = q.value(5).toLongLong();
        const qint64 unseen = q.value(6).toLongLong();
        const qint64 size = q.value(7).toLongLong();
        if (!q.value(1).toBool()) {
            mismatches << i18n("collection %1: no counters stored; its items count %2 (%3 unread, %4 bytes)", id, count,
                               unseen, size);
            continue;
        }
        if (q.value(2).toLongLong() != count) {
            mismatches << i18n("collection %1: item count is %2 stored, %3 counted", id, q.value(2).toLongLong(),
                               count);
        }
        if (q.value(3).toLongLong() != unseen) {
            mismatches << i18n("collection %1: unread count is %2 stored, %3 counted", id, q.value(3).toLongLong(),
                               unseen);
        }
        if (q.value(4).toLongLong() != size) {
            mismatches << i18n("collection %1: size is %2 stored, %3 counted", id, q.value(4).toLongLong(), size);
        }
    }
    q.finish();
    return mismatches;
}

QStringList SqliteBackend::recountStatistics()
{
    QStringList mismatches;
    begin(TransactionMode::Write);
    try {
        mismatches = statisticsMismatches();
        if (!mismatches.isEmpty()) {
            execute(QString::fromLatin1(kRecountStatistics));
        }
        commit();
    } catch (const StoreException &) {
        rollback();
        throw;
    }
    return mismatches;
}

namespace {

// "3, 7-12, 40" for the log of a recovery; the first few runs only.
QString idRuns(QVector<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    QStringList runs;
    for (int i = 0; i < ids.size();) {
        int j = i;
        while (j + 1 < ids.size() && ids.at(j + 1) == ids.at(j) + 1) {
            ++j;
        }
        if (runs.size() == 20) {
            runs << QStringLiteral("...");
            break;
        }
        runs << (i == j ? QString::number(ids.at(i)) : QStringLiteral("%1-%2").arg(ids.at(i)).arg(ids.at(j)));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}

} // namespace

qint64 SqliteBackend::lastKey(const QString &table, const QString &key)
{
    // The largest key can be read while pages in the middle cannot; else
    // the counter of handed-out ids, which lives elsewhere in the file.
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT max(%1) FROM %2").arg(key, table)) && q.next()) {
        return q.value(0).toLongLong();
    }
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '%1'").arg(table)) && q.next()) {
        return q.value(0).toLongLong();
    }
    return -1;
}

SqliteBackend::CopyOutcome SqliteBackend::copyRows(SqliteBackend &target, const QString &table, const QString &key,
                                                   const QStringList &columns, qint64 lastKey)
{
    CopyOutcome outcome;
    const QString columnList = columns.join(QLatin1Char(','));
    QSqlQuery insert(target.m_db);
    QStringList placeholders;
    for (int i = 0; i < columns.size(); ++i) {
        placeholders << QStringLiteral("?");
    }
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                       .arg(table, columnList, placeholders.join(QLatin1Char(','))));
    // Rows are stored a key at a time, once every row of that key was read.
    const auto store = [&](const QVector<QVariantList> &rows) {
        for (const QVariantList &row : rows) {
            for (int i = 0; i < row.size(); ++i) {
                // An empty blob reads as a null byte array (SQL NULL reads
                // as a null string): written back it must stay the empty
                // blob, or the NOT NULL columns refuse an empty body or flag
                // set.
                const QVariant &value = row.at(i);
                insert.bindValue(i, value.type() == QVariant::ByteArray ? blobValue(value.toByteArray()) : value);
            }
            if (!insert.exec()) {
                throw StoreException{Job::StorageFailure,
                                     storageFailureText(target.m_path, insert.lastError().databaseText())};
            }
            ++outcome.rows;
        }
    };
    const auto readRow = [&](const QSqlQuery &q) {
        QVariantList row;
        for (int i = 0; i < columns.size(); ++i) {
            row << q.value(i);
        }
        return row;
    };
    qint64 after = 0;
    for (;;) {
        QSqlQuery scan(m_db);
        scan.setForwardOnly(true);
        scan.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3").arg(columnList, table, key));
        scan.addBindValue(after);
        bool failed = !scan.exec();
        QVector<QVariantList> pending;
        qint64 pendingKey = after;
        while (!failed && scan.next()) {
            QVariantList row = readRow(scan);
            const qint64 rowKey = row.at(0).toLongLong();
            if (rowKey != pendingKey && !pending.isEmpty()) {
                store(pending);
                pending.clear();
                after = pendingKey;
            }
            pendingKey = rowKey;
            pending << row;
        }
        failed = failed || scan.lastError().isValid();
        if (!failed) {
            store(pending);
            return outcome;
        }
        // Past the damage key by key: the rows of the key being read when
        // the scan failed are read again. A key whose look-up fails is
        // lost; the scan goes on from the first key that reads again.
        bool resumed = false;
        for (qint64 k = after + 1; k <= lastKey && !resumed; ++k) {
            QSqlQuery one(m_db);
            one.setForwardOnly(true);
            one.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(columnList, table, key));
            one.addBindValue(k);
            QVector<QVariantList> rows;
            bool ok = one.exec();
            while (ok && one.next()) {
                rows << readRow(one);
            }
            if (!ok || one.lastError().isValid()) {
                outcome.unreadable << k;
                continue;
            }
            store(rows);
            after = k;
            resumed = !rows.isEmpty();
        }
        if (!resumed) {
            return outcome;
        }
    }
}

StoreBackend::Recovery SqliteBackend::recoverInto(const QString &targetPath)
{
    if (QFileInfo::exists(targetPath)) {
        throw StoreException{Job::InvalidInput,
                             i18n("%1 exists already; a recovery writes only a new file", targetPath)};
    }
    SqliteBackend target;
    target.open(targetPath, OpenOptions());
    const auto removeTarget = [&] {
        target.close();
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QFile::remove(targetPath + QLatin1String(suffix));
        }
    };
    Recovery recovery;
    try {
        // The references are put right once everything is copied.
        target.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        target.execute(QStringLiteral("BEGIN IMMEDIATE"));
        const qint64 lastCollection = lastKey(QStringLiteral("collections"), QStringLiteral("id"));
        const qint64 lastItem = lastKey(QStringLiteral("items"), QStringLiteral("id"));
        const CopyOutcome collections = copyRows(
            target, QStringLiteral("collections"), QStringLiteral("id"),
            {QStringLiteral("id"), QStringLiteral("parent_id"), QStringLiteral("name"), QStringLiteral("remote_id"),
             QStringLiteral("resource"), QStringLiteral("content_mime_types"), QStringLiteral("rights")},
            lastCollection);
        const CopyOutcome collectionAttributes = copyRows(
            target, QStringLiteral("collection_attributes"), QStringLiteral("collection_id"),
            {QStringLiteral("collection_id"), QStringLiteral("type"), QStringLiteral("value")}, lastCollection);
        const CopyOutcome items = copyRows(
            target, QStringLiteral("items"), QStringLiteral("id"),
            {QStringLiteral("id"), QStringLiteral("collection_id"), QStringLiteral("remote_id"),
             QStringLiteral("mime_type"), QStringLiteral("revision"), QStringLiteral("size"), QStringLiteral("mtime"),
             QStringLiteral("flags"), QStringLiteral("seen"), QStringLiteral("has_payload")},
            lastItem);
        copyRows(target, QStringLiteral("item_parts"), QStringLiteral("item_id"),
                 {QStringLiteral("item_id"), QStringLiteral("header"), QStringLiteral("body")}, lastItem);
        const CopyOutcome itemAttributes =
            copyRows(target, QStringLiteral("item_attributes"), QStringLiteral("item_id"),
                     {QStringLiteral("item_id"), QStringLiteral("type"), QStringLiteral("value")}, lastItem);

        // What lost its place: collections whose parent was lost go to the
        // top level (renamed when the name is taken there); messages whose
        // item row was lost become items again, and items whose collection
        // was lost are kept, both in a collection of their own.
        const QString orphanCollections = QStringLiteral(
            "SELECT id FROM collections c WHERE id > 0 AND NOT EXISTS (SELECT 1 FROM collections p WHERE p.id = c.parent_id)");
        target.execute(
            QStringLiteral("UPDATE collections SET name = name || ' (' || id || ')' WHERE id IN (%1) AND "
                           "EXISTS (SELECT 1 FROM collections s WHERE s.parent_id = 0 AND s.name = collections.name)")
                .arg(orphanCollections));
        target.execute(QStringLiteral("UPDATE collections SET parent_id = 0 WHERE id IN (%1)").arg(orphanCollections));
        QSqlQuery count(target.m_db);
        count.exec(QStringLiteral(
            "SELECT (SELECT count(*) FROM items i WHERE NOT EXISTS (SELECT 1 FROM collections c WHERE c.id = i.collection_id)),"
            " (SELECT count(*) FROM item_parts p WHERE NOT EXISTS (SELECT 1 FROM items i WHERE i.id = p.item_id))"));
        const qint64 homeless = count.next() ? count.value(0).toLongLong() + count.value(1).toLongLong() : 0;
        count.finish();
        if (homeless > 0) {
            const QString name = i18n("Recovered messages");
            target.run(QStringLiteral("INSERT INTO collections (parent_id, name, content_mime_types) VALUES (0, ?, ?)"),
                       {QStringLiteral("%1 (%2)").arg(name, QDateTime::currentDateTime().toString(Qt::ISODate)),
                        QStringLiteral("message/rfc822")});
            target.execute(QStringLiteral(
                "UPDATE items SET collection_id = last_insert_rowid() WHERE collection_id NOT IN (SELECT id FROM collections)"));
            target.execute(
                QStringLiteral("INSERT INTO items (id, collection_id, mime_type, size, mtime, has_payload)"
                               " SELECT p.item_id, (SELECT max(id) FROM collections), 'message/rfc822',"
                               " length(p.header) + length(p.body), CAST(strftime('%s', 'now') AS INTEGER) * 1000, 1"
                               " FROM item_parts p WHERE p.item_id NOT IN (SELECT id FROM items)"));
            recovery.lost << i18np("1 message or item had lost its folder; it is in \"%2\".",
                                   "%1 messages or items had lost their folder; they are in \"%2\".", homeless, name);
        }
        // A mail without its message is no mail: such an item is left out
        // (and named), so that importing the mail again brings it back whole.
        QSqlQuery withoutMessage(target.m_db);
        withoutMessage.exec(QStringLiteral(
            "SELECT id FROM items WHERE has_payload = 1 AND id NOT IN (SELECT item_id FROM item_parts)"));
        QVector<qint64> messagesLost;
        while (withoutMessage.next()) {
            messagesLost << withoutMessage.value(0).toLongLong();
        }
        withoutMessage.finish();
        target.execute(
            QStringLiteral("DELETE FROM items WHERE has_payload = 1 AND id NOT IN (SELECT item_id FROM item_parts)"));
        target.execute(QStringLiteral(
            "DELETE FROM collection_attributes WHERE collection_id NOT IN (SELECT id FROM collections)"));
        target.execute(QStringLiteral("DELETE FROM item_attributes WHERE item_id NOT IN (SELECT id FROM items)"));
        // Ids handed out before stay taken, also those of lost rows: a
        // program that still holds one never meets another thing under it.
        QSqlQuery sequences(m_db);
        if (sequences.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence"))) {
            while (sequences.next()) {
                target.run(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"),
                           {sequences.value(1), sequences.value(0)});
            }
        }
        sequences.finish();
        // Counted once more from what was saved: rows put right above with
        // the references switched off must not leave a counter off.
        target.execute(QString::fromLatin1(kRecountStatistics));
        target.execute(QStringLiteral("COMMIT"));
        target.execute(QStringLiteral("PRAGMA foreign_keys = ON"));

        QSqlQuery totals(target.m_db);
        totals.exec(
            QStringLiteral("SELECT (SELECT count(*) FROM collections WHERE id > 0), (SELECT count(*) FROM items),"
                           " (SELECT count(*) FROM item_parts),"
                           " (SELECT count(*) FROM collection_attributes) + (SELECT count(*) FROM item_attributes)"));
        if (totals.next()) {
            recovery.collections = totals.value(0).toLongLong();
            recovery.items = totals.value(1).toLongLong();
            recovery.messages = totals.value(2).toLongLong();
            recovery.attributes = totals.value(3).toLongLong();
        }
        totals.finish();
        if (!collections.unreadable.isEmpty()) {
            recovery.lost << i18n("Collections that could not be read: %1", idRuns(collections.unreadable));
        }
        if (!items.unreadable.isEmpty()) {
            recovery.lost << i18n("Items that could not be read: %1", idRuns(items.unreadable));
        }
        QVector<qint64> messages = messagesLost;
        std::sort(messages.begin(), messages.end());
        messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
        if (!messages.isEmpty()) {
            recovery.lost << i18n("Items whose message could not be read (left out): %1", idRuns(messages));
        }
        if (!collectionAttributes.unreadable.isEmpty()) {
            recovery.lost << i18n("Collections with attributes that could not be read: %1",
                                  idRuns(collectionAttributes.unreadable));
        }
        if (!itemAttributes.unreadable.isEmpty()) {
            recovery.lost << i18n("Items with attributes that could not be read: %1",
                                  idRuns(itemAttributes.unreadable));
        }
        if (lastCollection < 0 || lastItem < 0) {
            recovery.lost << i18n("The highest ids could not be read; rows past the damage may be missing.");
        }
    } catch (const StoreException &) {
        removeTarget();
        throw;
    }
    target.close();
    return recovery;
}

} // namespace Internal
} // namespace Orvel
