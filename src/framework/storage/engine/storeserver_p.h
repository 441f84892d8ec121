// StoreServer: the process-wide owner of the store thread. Jobs hand it work
// (closures over plain records that call the store layer's operations) that
// runs on the store thread, one request after the other in the order
// submitted; answers come back through the requestFinished signal, changes
// through changesCommitted (and changesLost when some could not be read).
// While a transaction is open only its own requests write; reads of other
// sessions are answered meanwhile on a second (read) connection from the
// last committed state, writes wait for the transaction's end.
#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

#include "storerecords_p.h"

namespace Orvel {
namespace Internal {

class StoreBackend;
class StoreWorker;

using StoreWork = std::function<void(StoreBackend &store)>;

class StoreServer : public QObject
{
    Q_OBJECT
public:
    static StoreServer *instance();
    ~StoreServer() override;

    // Thread-safe. txId 0 runs the work in a transaction of its own; writes
    // selects a write transaction. Returns the id requestFinished reports.
    quint64 submit(const QByteArray &session, qint64 txId, bool writes, StoreWork work);
    // Ends a transaction: commit or roll back. A transaction that never ran
    // anything ends without touching the store.
    quint64 submitEnd(qint64 txId, bool commit);
    qint64 newTransactionId();

    QString path() const;
    void setPath(const QString &path);
    void setSizeLimit(qint64 bytes);
    // Blocks until the store thread has closed the database.
    void close();
    // Closes the database and runs work on the store thread while no job
    // can use it (a check, a recovery); blocks until it is done.
    void runExclusive(const std::function<void()> &work);

    // Whether a thread is blocked in one of the calls above until the store
    // thread gets to it: store work that waits for its caller must not
    // wait then.
    bool hasBlockedCaller() const;

    // Monitors make the store thread look for changes of other processes.
    void addMonitor();
    void removeMonitor();

Q_SIGNALS:
    // Emitted on the store thread.
    void requestFinished(quint64 requestId, int errorCode, const QString &errorText);
    void changesCommitted(const QVector<Orvel::Internal::ChangeEntry> &changes);
    // Emitted on the store thread, before the changes read after the loss:
    // journal entries the monitors had not read yet were dropped.
    void changesLost();

private:
    StoreServer();
    void shutdown();
    friend class StoreWorker;
    StoreWorker *m_worker = nullptr;
    class QThread *m_thread = nullptr;
    // Read by any thread without waiting for the store thread.
    mutable QMutex m_pathMutex;
    QString m_path;
    QAtomicInt m_blockedCallers{0};
    // Runs call on the store thread and waits for it.
    void callBlocking(const std::function<void()> &call);
};

} // namespace Internal
} // namespace Orvel
