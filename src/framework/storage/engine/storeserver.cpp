// StoreServer and its worker: the store thread, the queue of store work, the
// transaction that may hold the queue, and the change notices read from the
// journal after every commit, ours or another process's.
#include "storeserver_p.h"

#include "job.h"
#include "store.h"
#include "storedb_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <deque>

namespace Orvel {
namespace Internal {

namespace {

// How often the store thread looks for commits of other processes while a
// monitor is listening.
constexpr int kPollIntervalMs = 150;

} // namespace

class StoreWorker : public QObject
{
public:
    struct Request {
        quint64 id = 0;
        QByteArray session;
        qint64 txId = 0;
        bool writes = false;
        // End of transaction txId: commit (true) or roll back (false).
        bool isEnd = false;
        bool commit = false;
        StoreWork work;
    };

    explicit StoreWorker(StoreServer *server)
        : m_server(server)
    {
    }

    // Any thread.
    void enqueue(Request request)
    {
        bool wake = false;
        {
            QMutexLocker lock(&m_mutex);
            m_incoming.push_back(std::move(request));
            // One wake-up serves every request that arrives before the
            // store thread takes the incoming ones over: a batch of jobs
            // costs one event, not one each.
            wake = !m_wakePending;
            m_wakePending = true;
        }
        if (wake) {
            QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
        }
    }

    // Store thread from here on.
    QString path() const
    {
        return m_server->path();
    }
    // After the store failed as damaged (corrupt pages), it is not opened
    // again: nothing more is written to it until another file is chosen.
    // Another file: its journal has nothing to do with the last one's.
    void forgetStore()
    {
        m_damagedPath.clear();
        m_journalCursor = -1;
    }
    void setSizeLimit(qint64 bytes)
    {
        m_sizeLimit = bytes;
    }

    void closeStore()
    {
        pump();
        if (m_activeTx != 0) {
            if (m_db.isOpen()) {
                try {
                    m_db.execute(QStringLiteral("ROLLBACK"));
                } catch (const StoreException &) {
                }
            }
            m_endedTx.insert(m_activeTx);
            m_activeTx = 0;
        }
        m_db.close();
        m_dataVersion = -1;
        // Work held back for the transaction runs at the caller's next
        // pump(), once it has changed what it closed the store for.
    }

    void setPolling(bool on)
    {
        if (!m_pollTimer) {
            m_pollTimer = new QTimer(this);
            m_pollTimer->setInterval(kPollIntervalMs);
            connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
        }
        if (on) {
            // Start from what is committed now: older changes were made
            // before anyone listened. Open the store for it at once, or
            // changes made before the first poll would count as older.
            int code = 0;
            QString text;
            if (openStore(&code, &text) && m_activeTx == 0) {
                try {
                    m_journalCursor = m_db.lastJournalId();
                    m_dataVersion = m_db.dataVersion();
                } catch (const StoreException &) {
                }
            }
            m_pollTimer->start();
        } else {
            m_pollTimer->stop();
        }
    }

    void stopTimers()
    {
        delete m_pollTimer;
        m_pollTimer = nullptr;
    }

    QAtomicInteger<int> monitors{0};

    void pump()
    {
        {
            QMutexLocker lock(&m_mutex);
            // Requests enqueued from now on wake the thread again.
            m_wakePending = false;
            while (!m_incoming.empty()) {
                m_queue.push_back(std::move(m_incoming.front()));
                m_incoming.pop_front();
            }
        }
        // Run the first request that may run now; while a transaction is
        // open, only its own requests may, the others keep their order.
        bool ran = true;
        while (ran) {
            ran = false;
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (m_activeTx != 0 && it->txId != m_activeTx) {
                    continue;
                }
                Request request = std::move(*it);
                m_queue.erase(it);
                run(request);
                ran = true;
                break;
            }
        }
    }

private:
    void reply(const Request &request, int code = 0, const QString &text = QString())
    {
        Q_EMIT m_server->requestFinished(request.id, code, text);
    }

    // Opens the store unless it is open; on failure code and text say why.
    bool openStore(int *code, QString *text)
    {
        if (m_db.isOpen()) {
            return true;
        }
        const QString storePath = path();
        if (!m_damagedPath.isEmpty() && m_damagedPath == storePath) {
            *code = Job::ConnectionFailed;
            *text = i18n("The store at %1 is damaged; it is no longer opened so that nothing more is written to it", storePath);
            return false;
        }
        try {
            m_db.open(storePath, m_sizeLimit);
            m_dataVersion = m_db.dataVersion();
            if (m_journalCursor < 0) {
                m_journalCursor = m_db.lastJournalId();
            } else {
                // Reopened: tell what was committed while it was closed.
                publishChanges();
            }
            return true;
        } catch (const StoreException &e) {
            *code = e.code;
            *text = e.text;
            return false;
        }
    }

    bool ensureOpen(const Request &request)
    {
        int code = 0;
        QString text;
        if (openStore(&code, &text)) {
            return true;
        }
        reply(request, code, text);
        return false;
    }

    void rollbackQuietly()
    {
        if (m_db.inTransaction()) {
            try {
                m_db.execute(QStringLiteral("ROLLBACK"));
            } catch (const StoreException &) {
            }
        }
    }

    void run(Request &request)
    {
        if (request.isEnd) {
            endTransaction(request);
            return;
        }
        if (request.txId != 0 && m_endedTx.contains(request.txId)) {
            reply(request, Job::TransactionEnded, i18n("The job ran after its transaction had already ended"));
            return;
        }
        if (!ensureOpen(request)) {
            return;
        }
        m_db.setCurrentSession(request.session);
        if (request.txId == 0) {
            try {
                m_db.execute(request.writes ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
                request.work(m_db);
                m_db.execute(QStringLiteral("COMMIT"));
            } catch (const StoreException &e) {
                rollbackQuietly();
                closeIfDamaged();
                reply(request, e.code, e.text);
                return;
            }
            // Notices first: a monitor created once the job has reported
            // must not hear of the job's change.
            if (request.writes) {
                publishChanges();
            }
            reply(request);
            return;
        }

        // Inside a transaction each request is a savepoint, so that a failed
        // one leaves nothing behind even if the transaction goes on.
        try {
            if (m_activeTx == 0) {
                m_db.execute(QStringLiteral("BEGIN IMMEDIATE"));
                m_activeTx = request.txId;
                m_txBroken = false;
            }
            m_db.execute(QStringLiteral("SAVEPOINT job"));
        } catch (const StoreException &e) {
            reply(request, e.code, e.text);
            return;
        }
        try {
            request.work(m_db);
            m_db.execute(QStringLiteral("RELEASE job"));
        } catch (const StoreException &e) {
            if (m_db.inTransaction()) {
                try {
                    m_db.execute(QStringLiteral("ROLLBACK TO job"));
                    m_db.execute(QStringLiteral("RELEASE job"));
                } catch (const StoreException &) {
                    rollbackQuietly();
                }
            }
            // SQLite rolls back the whole transaction on some failures (a
            // full disk, for one); the transaction can then only fail.
            if (!m_db.inTransaction()) {
                m_txBroken = true;
            }
            if (m_db.isDamaged()) {
                // The transaction cannot go on on a damaged file.
                m_txBroken = true;
                rollbackQuietly();
            }
            reply(request, e.code, e.text);
            return;
        }
        reply(request);
    }

    void closeIfDamaged()
    {
        if (m_db.isOpen() && m_db.isDamaged() && m_activeTx == 0) {
            m_damagedPath = m_db.path();
            m_db.close();
        }
    }

    void endTransaction(const Request &request)
    {
        const qint64 tx = request.txId;
        m_endedTx.insert(tx);
        if (m_activeTx != tx) {
            // Nothing of it ever reached the store.
            reply(request);
            return;
        }
        m_activeTx = 0;
        if (m_txBroken) {
            m_txBroken = false;
            rollbackQuietly();
            closeIfDamaged();
            if (request.commit) {
                reply(request, Job::StorageFailure,
                      storageFailureText(m_db.path(), i18n("the transaction was rolled back after a failed write")));
            } else {
                reply(request);
            }
            return;
        }
        if (!request.commit) {
            rollbackQuietly();
            reply(request);
            return;
        }
        try {
            m_db.execute(QStringLiteral("COMMIT"));
        } catch (const StoreException &e) {
            rollbackQuietly();
            reply(request, e.code, e.text);
            return;
        }
        publishChanges();
        reply(request);
    }

    // Reads what was committed since we last looked and tells the monitors.
    // Never inside an open transaction: its entries are not committed yet.
    void publishChanges()
    {
        if (!m_db.isOpen() || m_activeTx != 0) {
            return;
        }
        try {
            if (monitors.loadRelaxed() == 0) {
                m_journalCursor = m_db.lastJournalId();
                if (m_db.journalNeedsPruning(m_journalCursor)) {
                    m_db.pruneJournal();
                }
                return;
            }
            qint64 last = m_journalCursor;
            const QVector<ChangeEntry> entries = m_db.readJournal(m_journalCursor, &last);
            // Another process pruned the journal past what we had read.
            if (!entries.isEmpty() && entries.first().journalId != m_journalCursor + 1) {
                Q_EMIT m_server->changesLost();
            }
            m_journalCursor = last;
            if (!entries.isEmpty()) {
                Q_EMIT m_server->changesCommitted(entries);
            }
            if (m_db.journalNeedsPruning(last)) {
                m_db.pruneJournal();
            }
        } catch (const StoreException &) {
            // A monitor misses a notice rather than a job failing.
        }
    }

    void poll()
    {
        if (m_activeTx != 0) {
            return;
        }
        // A process that only listens has to open the store to hear anything.
        int code = 0;
        QString text;
        if (!openStore(&code, &text)) {
            return;
        }
        try {
            const qint64 version = m_db.dataVersion();
            if (version != m_dataVersion) {
                m_dataVersion = version;
                publishChanges();
            }
        } catch (const StoreException &) {
        }
    }

    StoreServer *m_server;
    QMutex m_mutex;
    std::deque<Request> m_incoming;
    bool m_wakePending = false; // guarded by m_mutex
    std::deque<Request> m_queue;
    StoreDb m_db;
    QString m_damagedPath;
    qint64 m_sizeLimit = 0;
    qint64 m_activeTx = 0;
    bool m_txBroken = false;
    QSet<qint64> m_endedTx;
    qint64 m_journalCursor = -1;
    qint64 m_dataVersion = -1;
    QTimer *m_pollTimer = nullptr;
};

namespace {

QAtomicInteger<quint64> s_nextRequestId{1};
QAtomicInteger<qint64> s_nextTransactionId{1};

} // namespace

StoreServer *StoreServer::instance()
{
    static StoreServer *server = [] {
        qRegisterMetaType<QVector<Orvel::Internal::ChangeEntry>>();
        auto *s = new StoreServer;
        // The thread must stop before the application object goes away.
        qAddPostRoutine([] {
            StoreServer::instance()->shutdown();
        });
        return s;
    }();
    return server;
}

StoreServer::StoreServer()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("orvel-store"));
    m_worker = new StoreWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

StoreServer::~StoreServer() = default;

void StoreServer::shutdown()
{
    if (!m_thread) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->closeStore();
            m_worker->stopTimers();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has stopped: nothing runs on the worker any more.
    StoreWorker *worker = m_worker;
    m_worker = nullptr;
    delete worker;
    delete m_thread;
    m_thread = nullptr;
}

quint64 StoreServer::submit(const QByteArray &session, qint64 txId, bool writes, StoreWork work)
{
    StoreWorker::Request request;
    request.id = s_nextRequestId.fetchAndAddRelaxed(1);
    request.session = session;
    request.txId = txId;
    request.writes = writes;
    request.work = std::move(work);
    const quint64 id = request.id;
    if (m_worker) {
        m_worker->enqueue(std::move(request));
    }
    return id;
}

quint64 StoreServer::submitEnd(qint64 txId, bool commit)
{
    StoreWorker::Request request;
    request.id = s_nextRequestId.fetchAndAddRelaxed(1);
    request.txId = txId;
    request.isEnd = true;
    request.commit = commit;
    const quint64 id = request.id;
    if (m_worker) {
        m_worker->enqueue(std::move(request));
    }
    return id;
}

qint64 StoreServer::newTransactionId()
{
    return s_nextTransactionId.fetchAndAddRelaxed(1);
}

QString StoreServer::path() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_path.isEmpty() ? Store::dataDirectory() + QStringLiteral("/store.sqlite") : m_path;
}

void StoreServer::setPath(const QString &path)
{
    if (!m_worker) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [path, this] {
            m_worker->closeStore();
            m_worker->forgetStore();
            {
                QMutexLocker lock(&m_pathMutex);
                m_path = path;
            }
            m_worker->pump();
        },
        Qt::BlockingQueuedConnection);
}

void StoreServer::setSizeLimit(qint64 bytes)
{
    if (m_worker) {
        QMetaObject::invokeMethod(
            m_worker,
            [bytes, this] {
                m_worker->closeStore();
                m_worker->setSizeLimit(bytes);
                m_worker->pump();
            },
            Qt::BlockingQueuedConnection);
    }
}

void StoreServer::close()
{
    if (m_worker) {
        QMetaObject::invokeMethod(
            m_worker,
            [this] {
                m_worker->closeStore();
                m_worker->pump();
            },
            Qt::BlockingQueuedConnection);
    }
}

void StoreServer::addMonitor()
{
    if (m_worker && m_worker->monitors.fetchAndAddRelaxed(1) == 0) {
        QMetaObject::invokeMethod(m_worker, [this] { m_worker->setPolling(true); }, Qt::QueuedConnection);
    }
}

void StoreServer::removeMonitor()
{
    if (m_worker && m_worker->monitors.fetchAndAddRelaxed(-1) == 1) {
        QMetaObject::invokeMethod(m_worker, [this] { m_worker->setPolling(false); }, Qt::QueuedConnection);
    }
}

} // namespace Internal
} // namespace Orvel
