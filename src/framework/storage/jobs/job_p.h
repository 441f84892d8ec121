// JobPrivate: the base of every job's private class (FooJobPrivate derives
// from it and is reached through the protected Job(JobPrivate &, QObject *)
// constructor), with what every job shares: its session, the queued start,
// and the one way to run work on the store thread and report its outcome.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "item.h"
#include "job.h"
#include "session.h"
#include "storeserver_p.h"

namespace Orvel {

class JobPrivate
{
    Q_DECLARE_PUBLIC(Job)
public:
    JobPrivate() = default;
    virtual ~JobPrivate() = default;

    void startNow();

    // The transaction the job runs in: that of the nearest
    // TransactionSequence above it, else 0.
    qint64 transactionId() const;

    // Runs work on the store thread in the job's session and transaction.
    // On success onSuccess runs on the job's thread and the job reports; on
    // failure the job reports the error. A killed job reports nothing.
    void runStoreWork(bool writes, Internal::StoreWork work, std::function<void()> onSuccess);

    // The one way a job reports: code (0 for success) and text, set once and
    // reported once. report() reports now; reportLater() from the event loop
    // (for checks in doStart(): a job never reports inside start()).
    void report(int code = 0, const QString &text = QString());
    void reportLater(int code = 0, const QString &text = QString());

    // The ids of the items a job was given, for its store work. When one has
    // no id the job reports ItemNotFound with noIdText; when there are none
    // it reports success. Either way it returns false: nothing is left to do.
    bool itemIdsToWorkOn(const Item::List &items, const QString &noIdText, QVector<qint64> *ids);

    // Removing a subjob cuts every connection from it to its parent,
    // including handlers a subclass connected to the same result signal
    // after the parent's own slot. So the removal (and what follows it) runs
    // once the signal has been delivered; then receives the subjob's error
    // code and text as they were when it reported.
    void whenSubjobDelivered(VJob *subjob, std::function<void(int code, const QString &text)> then);

    Job *q_ptr = nullptr;
    QPointer<Session> session;
    bool started = false;
    bool killed = false;
};

} // namespace Orvel
