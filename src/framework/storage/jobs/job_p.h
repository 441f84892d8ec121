// What every job shares: its session, the queued start, and the one way to
// run work on the store thread and report its outcome.
#pragma once

#include <QPointer>

#include <functional>

#include "job.h"
#include "session.h"
#include "storeserver_p.h"

namespace Orvel {

class JobPrivate
{
public:
    explicit JobPrivate(Job *job)
        : q(job)
    {
    }
    void startNow();

    Job *q;
    QPointer<Session> session;
    bool started = false;
    bool killed = false;
};

namespace Internal {

class JobAccess
{
public:
    // The transaction the job runs in: that of the nearest TransactionSequence
    // above it, else 0.
    static qint64 transactionOf(const Job *job);

    // Runs work on the store thread in the job's session and transaction.
    // On success onSuccess runs on the job's thread and the job reports; on
    // failure the job reports the error. A killed job reports nothing.
    static void runStoreWork(Job *job, bool writes, StoreWork work, std::function<void()> onSuccess);

    static void reportError(Job *job, int code, const QString &text);
    static void reportSuccess(Job *job);
    // Reports from the event loop, never from inside the caller.
    static void reportLater(Job *job, int code, const QString &text);
    static Session *sessionOf(const Job *job);

    // Removing a subjob cuts every connection from it to its parent,
    // including handlers a subclass connected to the same result signal
    // after the parent's own slot. So the removal (and what follows it) runs
    // once the signal has been delivered; then receives the subjob's error
    // code and text as they were when it reported.
    static void whenSubjobDelivered(Job *parent, VJob *subjob, std::function<void(int code, const QString &text)> then);
    static bool isKilled(const Job *job);
};

} // namespace Internal
} // namespace Orvel
