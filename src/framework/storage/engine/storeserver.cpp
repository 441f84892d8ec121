// StoreServer and its worker: the store thread, the queue of store work, the
// transaction that may hold the queue, and the change notices read from the
// journal after every commit, ours or another process's.
#include "storeserver_p.h"

#include "job.h"
#include "store.h"
#include "storebackend_p.h"
#include "storerules_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <deque>
#include <vector>

namespace Orvel {
namespace Internal {

namespace {

// How often the store thread looks for commits of other processes while a
// monitor is listening.
constexpr int kPollIntervalMs = 150;
// How long the store must have had no request before its housekeeping runs.
constexpr int kIdleWorkDelayMs = 100;
// How many new journal entries make the store thread look at the journal's
// size again.
constexpr qint64 kJournalCheckEvery = 10000;
// The most writes of separate jobs that share one commit.
constexpr std::size_t kGroupCommitLimit = 256;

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
        , m_store(createStoreBackend())
        , m_reader(createStoreBackend())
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
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pump();
                },
                Qt::QueuedConnection);
        }
    }

    // Store thread from here on.
    QString path() const { return m_server->path(); }
    // After the store failed as damaged (corrupt pages), it is opened again
    // for reading only, even when no mark could be left beside it, until
    // another file is chosen. Another file: its journal has nothing to do
    // with the last one's.
    void forgetStore()
    {
        m_damagedPath.clear();
        m_journalCursor = -1;
    }
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }

    void closeStore()
    {
        pump();
        if (m_activeTx != 0) {
            if (m_store->isOpen()) {
                m_store->rollback();
            }
            m_endedTx.insert(m_activeTx);
            m_activeTx = 0;
        }
        m_reader->close();
        m_store->close();
        m_changeCounter = -1;
        // Work held back for the transaction runs at the caller's next
        // pump(), once it has changed what it closed the store for.
    }

    void setPolling(bool on)
    {
        if (!m_pollTimer) {
            m_pollTimer = new QTimer(this);
            m_pollTimer->setInterval(kPollIntervalMs);
            connect(m_pollTimer, &QTimer::timeout, this, [this] {
                poll();
            });
        }
        if (on) {
            // Start from what is committed now: older changes were made
            // before anyone listened. Open the store for it at once, or
            // changes made before the first poll would count as older.
            int code = 0;
            QString text;
            if (openStore(&code, &text) && m_activeTx == 0) {
                try {
                    m_journalCursor = m_store->journalPosition();
                    m_changeCounter = m_store->changeCounter();
                } catch (const StoreException &e) {
                    qCWarning(ORVELSTORAGE_LOG) << "Could not read the change journal:" << e.text;
                }
            } else if (code != 0) {
                qCWarning(ORVELSTORAGE_LOG) << "A monitor cannot listen to the store:" << text;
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
        delete m_idleTimer;
        m_idleTimer = nullptr;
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
        // Run the first request that may run now. While a transaction is
        // open its own requests run, and reads of other sessions that wait
        // for nothing of their own session run on the read connection; the
        // others keep their order.
        bool ran = true;
        while (ran) {
            ran = false;
            QSet<QByteArray> waiting;
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (m_activeTx != 0 && it->txId != m_activeTx) {
                    if (it->txId != 0 || it->writes || it->isEnd || waiting.contains(it->session)) {
                        waiting.insert(it->session);
                        continue;
                    }
                    Request request = std::move(*it);
                    m_queue.erase(it);
                    runOnReader(request);
                    ran = true;
                    break;
                }
                if (isLoneWrite(*it) && m_queue.size() > 1 && isLoneWrite(m_queue[1])) {
                    runGroup();
                    ran = true;
                    break;
                }
                Request request = std::move(*it);
                m_queue.erase(it);
                run(request);
                ran = true;
                break;
            }
        }
        scheduleIdleWork();
    }

private:
    // The store's housekeeping runs once no request has come for
    // kIdleWorkDelayMs: the next batch of a command comes within that, so
    // it never waits for the housekeeping between its batches.
    bool idle() const { return m_activeTx == 0 && m_queue.empty() && m_store->isOpen(); }
    void scheduleIdleWork()
    {
        if (!idle() || !m_store->idleWorkPending()) {
            return;
        }
        if (!m_idleTimer) {
            m_idleTimer = new QTimer(this);
            m_idleTimer->setSingleShot(true);
            m_idleTimer->setInterval(kIdleWorkDelayMs);
            connect(m_idleTimer, &QTimer::timeout, this, [this] {
                {
                    // Work that has come in first: its pump schedules again.
                    QMutexLocker lock(&m_mutex);
                    if (!m_incoming.empty()) {
                        return;
                    }
                }
                if (idle()) {
                    m_store->runIdleWork();
                }
            });
        }
        m_idleTimer->start();
    }

    void reply(const Request &request, int code = 0, const QString &text = QString())
    {
        Q_EMIT m_server->requestFinished(request.id, code, text);
    }

    // Opens the store unless it is open; on failure code and text say why.
    bool openStore(int *code, QString *text)
    {
        if (m_store->isOpen()) {
            return true;
        }
        const QString storePath = path();
        try {
            StoreBackend::OpenOptions options;
            options.sizeLimit = m_sizeLimit;
            options.damaged = !m_damagedPath.isEmpty() && m_damagedPath == storePath;
            m_store->open(storePath, options);
            // Cheap unless the journal has grown past its keep: two lookups.
            m_store->maintainJournal();
            m_changeCounter = m_store->changeCounter();
            if (m_journalCursor < 0) {
                m_journalCursor = m_store->journalPosition();
                m_journalChecked = m_journalCursor;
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

    // Runs the work and turns whatever it throws into code and text: a
    // failure of the store as it reported it, anything else logged and
    // reported as Unknown. Returns whether the work succeeded.
    static bool runWork(const Request &request, StoreBackend &store, int *code, QString *text)
    {
        try {
            request.work(store);
            return true;
        } catch (const StoreException &e) {
            *code = e.code;
            *text = e.text;
        } catch (const std::exception &e) {
            qCWarning(ORVELSTORAGE_LOG) << "Store work failed unexpectedly:" << e.what();
            *code = Job::Unknown;
            *text = storageFailureText(store.path(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qCWarning(ORVELSTORAGE_LOG) << "Store work failed with an unknown exception";
            *code = Job::Unknown;
            *text = storageFailureText(store.path(), i18n("an unexpected failure"));
        }
        return false;
    }

    // A read of another session while a transaction holds the writer: on
    // the read connection, from the last committed state.
    void runOnReader(Request &request)
    {
        if (!ensureOpen(request)) {
            return;
        }
        try {
            if (!m_reader->isOpen()) {
                StoreBackend::OpenOptions options;
                options.reader = true;
                options.damaged = !m_damagedPath.isEmpty() && m_damagedPath == m_store->path();
                m_reader->open(m_store->path(), options);
            }
            m_reader->setCurrentSession(request.session);
            m_reader->begin(TransactionMode::Read);
        } catch (const StoreException &e) {
            m_reader->close();
            reply(request, e.code, e.text);
            return;
        }
        int code = 0;
        QString text;
        const bool ok = runWork(request, *m_reader, &code, &text);
        m_reader->rollback(); // a read: nothing to keep
        if (m_reader->isDamaged()) {
            m_damagedPath = m_reader->path();
            m_reader->close();
        }
        reply(request, ok ? 0 : code, ok ? QString() : text);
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
        // A read-only or damaged store serves reads; writes fail before
        // they start, with the reason.
        const StoreException refusal = m_store->writeRefusal();
        if (request.writes && refusal.code != 0) {
            reply(request, refusal.code, refusal.text);
            return;
        }
        m_store->setCurrentSession(request.session);
        int code = 0;
        QString text;
        if (request.txId == 0) {
            bool ok = false;
            try {
                m_store->begin(request.writes ? TransactionMode::Write : TransactionMode::Read);
                ok = runWork(request, *m_store, &code, &text);
                if (ok) {
                    m_store->commit();
                }
            } catch (const StoreException &e) {
                ok = false;
                code = e.code;
                text = e.text;
            }
            if (!ok) {
                m_store->rollback();
                closeIfDamaged();
                reply(request, code, text);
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

        // Once SQLite gave the transaction up, nothing more of it runs: a
        // step would start a transaction of its own and commit on its
        // release, the rest of the sequence without its beginning.
        if (request.txId == m_activeTx && m_txBroken) {
            reply(request, Job::StorageFailure,
                  storageFailureText(m_store->path(), i18n("the transaction was rolled back after a failed write")));
            return;
        }
        // Inside a transaction each request is a step (a savepoint), so that
        // a failed one leaves nothing behind even if the transaction goes on.
        try {
            if (m_activeTx == 0) {
                // The transaction is ours from here on, also when it cannot
                // begin: then it is broken, and its later steps must not
                // run without this one.
                m_activeTx = request.txId;
                m_txBroken = false;
                // (Its write steps are refused above when the store takes
                // no writes; the reads of the transaction still run.)
                m_store->begin(refusal.code == 0 ? TransactionMode::Write : TransactionMode::Read);
            }
            m_store->beginStep();
        } catch (const StoreException &e) {
            if (!m_store->inTransaction()) {
                m_txBroken = true;
            }
            reply(request, e.code, e.text);
            return;
        }
        bool ok = runWork(request, *m_store, &code, &text);
        if (ok) {
            try {
                m_store->endStep();
            } catch (const StoreException &e) {
                ok = false;
                code = e.code;
                text = e.text;
            }
        }
        if (!ok) {
            if (m_store->inTransaction()) {
                try {
                    m_store->undoStep();
                } catch (const StoreException &e) {
                    qCWarning(ORVELSTORAGE_LOG) << "Could not undo a failed step of a transaction:" << e.text;
                    m_store->rollback();
                }
            }
            // SQLite rolls back the whole transaction on some failures (a
            // full disk, for one); the transaction can then only fail.
            if (!m_store->inTransaction()) {
                m_txBroken = true;
            }
            if (m_store->isDamaged()) {
                // The transaction cannot go on on a damaged file.
                m_txBroken = true;
                m_store->rollback();
            }
            reply(request, code, text);
            return;
        }
        reply(request);
    }

    static bool isLoneWrite(const Request &request) { return request.txId == 0 && request.writes && !request.isEnd; }

    // Writes of separate jobs waiting one behind the other share one
    // transaction and one commit: a commit costs far more than a small
    // write, and a burst of jobs (a thousand messages queued at once) would
    // pay it each. Each job is a step of its own, so a failed one leaves
    // nothing and the others go on; every job is answered after the commit,
    // so none reports a change that is not stored. Should SQLite give the
    // whole transaction up on a failed step (a full disk), the jobs run so
    // far fail with it and the rest are left to run one by one.
    void runGroup()
    {
        std::vector<Request> group;
        while (!m_queue.empty() && group.size() < kGroupCommitLimit && isLoneWrite(m_queue.front())) {
            group.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        int code = 0;
        QString text;
        if (!openStore(&code, &text)) {
            for (const Request &request : group) {
                reply(request, code, text);
            }
            return;
        }
        const StoreException refusal = m_store->writeRefusal();
        if (refusal.code != 0) {
            for (const Request &request : group) {
                reply(request, refusal.code, refusal.text);
            }
            return;
        }
        try {
            m_store->setCurrentSession(group.front().session);
            m_store->begin(TransactionMode::Write);
        } catch (const StoreException &e) {
            m_store->rollback();
            closeIfDamaged();
            for (const Request &request : group) {
                reply(request, e.code, e.text);
            }
            return;
        }
        struct Outcome {
            int code = 0;
            QString text;
        };
        std::vector<Outcome> outcomes(group.size());
        std::size_t ran = 0;
        bool lost = false;
        for (; ran < group.size() && !lost; ++ran) {
            const Request &request = group[ran];
            Outcome &outcome = outcomes[ran];
            m_store->setCurrentSession(request.session);
            bool ok = false;
            try {
                m_store->beginStep();
                ok = runWork(request, *m_store, &outcome.code, &outcome.text);
                if (ok) {
                    m_store->endStep();
                }
            } catch (const StoreException &e) {
                ok = false;
                outcome.code = e.code;
                outcome.text = e.text;
            }
            if (!ok && m_store->inTransaction() && !m_store->isDamaged()) {
                try {
                    m_store->undoStep();
                } catch (const StoreException &e) {
                    qCWarning(ORVELSTORAGE_LOG) << "Could not undo a failed step of a transaction:" << e.text;
                    lost = true;
                }
            }
            if (!m_store->inTransaction() || m_store->isDamaged()) {
                lost = true;
            }
            if (lost) {
                // What ran up to this step is gone with the transaction.
                for (std::size_t i = 0; i <= ran; ++i) {
                    if (outcomes[i].code == 0) {
                        outcomes[i] = {
                            Job::StorageFailure,
                            storageFailureText(m_store->path(),
                                               i18n("the transaction was rolled back after a failed write"))};
                    }
                }
            }
        }
        if (!lost) {
            try {
                m_store->commit();
            } catch (const StoreException &e) {
                lost = true;
                for (Outcome &outcome : outcomes) {
                    if (outcome.code == 0) {
                        outcome = {e.code, e.text};
                    }
                }
            }
        }
        if (lost) {
            m_store->rollback();
            closeIfDamaged();
            // Not run yet: back to the head of the queue, in their order.
            for (std::size_t i = group.size(); i > ran; --i) {
                m_queue.push_front(std::move(group[i - 1]));
            }
        } else {
            // Notices first, as for a single job.
            publishChanges();
        }
        for (std::size_t i = 0; i < ran; ++i) {
            reply(group[i], outcomes[i].code, outcomes[i].text);
        }
    }

    // Closes a store found damaged, so that the next request opens it for
    // reading only.
    void closeIfDamaged()
    {
        if (m_store->isOpen() && m_store->isDamaged() && m_activeTx == 0) {
            m_damagedPath = m_store->path();
            m_reader->close();
            m_store->close();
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
            m_store->rollback();
            closeIfDamaged();
            if (request.commit) {
                reply(
                    request, Job::StorageFailure,
                    storageFailureText(m_store->path(), i18n("the transaction was rolled back after a failed write")));
            } else {
                reply(request);
            }
            return;
        }
        if (!request.commit) {
            m_store->rollback();
            reply(request);
            return;
        }
        try {
            m_store->commit();
        } catch (const StoreException &e) {
            m_store->rollback();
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
        if (!m_store->isOpen() || m_activeTx != 0) {
            return;
        }
        try {
            if (monitors.loadRelaxed() == 0) {
                m_journalCursor = m_store->journalPosition();
            } else {
                qint64 last = m_journalCursor;
                const QVector<ChangeEntry> entries = m_store->readChanges(m_journalCursor, &last);
                // Journal ids have no holes: a gap means the journal was
                // pruned past what we had read, so notices were lost.
                if (!entries.isEmpty() && entries.first().journalId != m_journalCursor + 1) {
                    Q_EMIT m_server->changesLost();
                }
                m_journalCursor = last;
                if (!entries.isEmpty()) {
                    Q_EMIT m_server->changesCommitted(entries);
                }
            }
        } catch (const StoreException &e) {
            // The job that made the change has succeeded; what is lost is
            // the notice, and that is worth a warning.
            qCWarning(ORVELSTORAGE_LOG) << "Could not read the change journal:" << e.text;
            return;
        }
        if (m_journalCursor - m_journalChecked > kJournalCheckEvery) {
            m_journalChecked = m_journalCursor;
            m_store->maintainJournal();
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
            const qint64 counter = m_store->changeCounter();
            if (counter != m_changeCounter) {
                m_changeCounter = counter;
                publishChanges();
            }
        } catch (const StoreException &e) {
            qCWarning(ORVELSTORAGE_LOG) << "Could not look for changes of other processes:" << e.text;
        }
    }

    StoreServer *m_server;
    QMutex m_mutex;
    std::deque<Request> m_incoming;
    bool m_wakePending = false; // guarded by m_mutex
    std::deque<Request> m_queue;
    std::unique_ptr<StoreBackend> m_store;
    // The read connection for other sessions' reads while m_activeTx holds
    // m_store; opened on first use.
    std::unique_ptr<StoreBackend> m_reader;
    QString m_damagedPath;
    qint64 m_sizeLimit = 0;
    qint64 m_activeTx = 0;
    bool m_txBroken = false;
    QSet<qint64> m_endedTx;
    qint64 m_journalCursor = -1;
    // Where the journal's size was last looked at.
    qint64 m_journalChecked = 0;
    qint64 m_changeCounter = -1;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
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
    callBlocking([this] {
        m_worker->closeStore();
        m_worker->stopTimers();
    });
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

bool StoreServer::hasBlockedCaller() const
{
    return m_blockedCallers.loadAcquire() > 0;
}

void StoreServer::callBlocking(const std::function<void()> &call)
{
    if (!m_worker) {
        return;
    }
    m_blockedCallers.ref();
    QMetaObject::invokeMethod(m_worker, call, Qt::BlockingQueuedConnection);
    m_blockedCallers.deref();
}

void StoreServer::setPath(const QString &path)
{
    callBlocking([path, this] {
        m_worker->closeStore();
        m_worker->forgetStore();
        {
            QMutexLocker lock(&m_pathMutex);
            m_path = path;
        }
        m_worker->pump();
    });
}

void StoreServer::setSizeLimit(qint64 bytes)
{
    callBlocking([bytes, this] {
        m_worker->closeStore();
        m_worker->setSizeLimit(bytes);
        m_worker->pump();
    });
}

void StoreServer::runExclusive(const std::function<void()> &work)
{
    callBlocking([&work, this] {
        m_worker->closeStore();
        work();
        // What it found or changed holds from now on: the store is opened
        // afresh, marked or not.
        m_worker->forgetStore();
        m_worker->pump();
    });
}

void StoreServer::close()
{
    callBlocking([this] {
        m_worker->closeStore();
        m_worker->pump();
    });
}

void StoreServer::addMonitor()
{
    if (m_worker && m_worker->monitors.fetchAndAddRelaxed(1) == 0) {
        // The first monitor hears of every change committed after it was
        // made, by other processes too: the starting point in the journal is
        // taken before the caller goes on, not whenever the store thread
        // comes to it.
        callBlocking([this] {
            m_worker->setPolling(true);
        });
    }
}

void StoreServer::removeMonitor()
{
    if (m_worker && m_worker->monitors.fetchAndAddRelaxed(-1) == 1) {
        QMetaObject::invokeMethod(
            m_worker,
            [this] {
                m_worker->setPolling(false);
            },
            Qt::QueuedConnection);
    }
}

} // namespace Internal
} // namespace Orvel
