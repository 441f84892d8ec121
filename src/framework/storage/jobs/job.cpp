// Job: session and transaction lookup, the queued start, and the report of
// store work that every storage job goes through.
#include "job.h"
#include "job_p.h"

#include "session_p.h"
#include "transactionsequence.h"
#include "transactionsequence_p.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

// Carries a storage job from construction to its single report. The constructor picks the session,
// joins a parent job if there is one and queues startNow(), which calls the subclass's doStart().
// From there a job either ends through reportLater() or hands work to runStoreWork(), whose reply
// comes back to report(). The killed flag and a QPointer to the job are checked whenever a queued
// step or a reply arrives, since the job may be gone by then.
Job::Job(QObject *parent)
    : Job(*new JobPrivate, parent)
{
}

Job::Job(JobPrivate &dd, QObject *parent)
    : VCompositeJob(parent)
    , d_ptr(&dd)
{
    Q_D(Job);
    d->q_ptr = this;
    if (auto *parentJob = qobject_cast<Job *>(parent)) {
        d->session = parentJob->session();
        parentJob->addSubjob(this);
    } else if (auto *session = qobject_cast<Session *>(parent)) {
        d->session = session;
    } else {
        d->session = Session::defaultSession();
    }
    // Queued because doStart() is virtual and the subclass is not yet built while this constructor
    // runs. The delay also lets the caller set options and connect to signals first. With the job
    // as context object, deleting it drops the call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            d_func()->startNow();
        },
        Qt::QueuedConnection);
}

Job::~Job() = default;

void JobPrivate::startNow()
{
    Q_Q(Job);
    // A kill or a report that came before the queued call leaves nothing to start; started keeps
    // doStart() to one run.
    if (started || killed || q->isFinished()) {
        return;
    }
    started = true;
    q->doStart();
}

void Job::start()
{
}

Session *Job::session() const
{
    Q_D(const Job);
    // The QPointer turns null when the session is deleted before the job; the default session then
    // stands in.
    return d->session ? d->session.data() : Session::defaultSession();
}

QString Job::errorString() const
{
    if (error() == NoError) {
        return QString();
    }
    // A text given with the report wins. The switch serves codes reported without one, and a code
    // it does not list goes on to the base class.
    if (!errorText().isEmpty()) {
        return errorText();
    }
    switch (error()) {
    case ConnectionFailed:
        return i18n("Could not open the store");
    case ProtocolVersionMismatch:
        return i18n("The store was written by a newer program");
    case UserCanceled:
        return i18n("The operation was cancelled");
    case Unknown:
        return i18n("The store failed unexpectedly");
    case ItemNotFound:
        return i18n("The item does not exist");
    case CollectionNotFound:
        return i18n("The collection does not exist");
    case RevisionConflict:
        return i18n("The item was changed by someone else");
    case StorageFailure:
        return i18n("The store could not be written");
    case InvalidInput:
        return i18n("The store cannot hold what it was given");
    case CrossResourceMove:
        return i18n("Items can only move between collections of one resource");
    case ItemRetrievalFailed:
        return i18n("The message of the item is not available");
    case CollectionExists:
        return i18n("A collection of that name exists already");
    case TransactionEnded:
        return i18n("The job ran after its transaction had already ended");
    case AccessDenied:
        return i18n("The rights of the collection do not allow this change");
    }
    return VCompositeJob::errorString();
}

bool Job::doKill()
{
    Q_D(Job);
    // From here on queued reports and store replies find the flag set and drop out, so a killed
    // job stays silent.
    d->killed = true;
    const QList<VJob *> jobs = subjobs();
    for (VJob *job : jobs) {
        job->kill(Quietly);
    }
    clearSubjobs();
    return true;
}

bool Job::addSubjob(VJob *job)
{
    return VCompositeJob::addSubjob(job);
}

bool Job::removeSubjob(VJob *job)
{
    return VCompositeJob::removeSubjob(job);
}

void Job::slotResult(VJob *job)
{
    Q_D(Job);
    d->whenSubjobDelivered(job, [this](int code, const QString &text) {
        // When two subjobs fail, the first one's report has finished this job by the time the
        // second arrives, so the second is dropped. A subjob that succeeds is just taken out; it
        // does not make this job report.
        if (code != NoError && !isFinished()) {
            d_func()->report(code, text);
        }
    });
}

qint64 JobPrivate::transactionId() const
{
    // Starts at the parent, so a TransactionSequence asking for itself gets the transaction of a
    // sequence further up, or 0. Parents that are not jobs are walked through as well.
    for (QObject *p = q_ptr->parent(); p; p = p->parent()) {
        if (auto *sequence = qobject_cast<TransactionSequence *>(p)) {
            return static_cast<TransactionSequencePrivate *>(static_cast<Job *>(sequence)->d_ptr.get())
                ->transactionId();
        }
    }
    return 0;
}

void JobPrivate::report(int code, const QString &text)
{
    Q_Q(Job);
    if (code != 0) {
        q->setError(code);
        q->setErrorText(text);
    }
    q->emitResult();
}

void JobPrivate::whenSubjobDelivered(VJob *subjob, std::function<void(int code, const QString &text)> then)
{
    Job *parent = q_ptr;
    // Read now, because the subjob may be deleted before the queued call runs.
    const int code = subjob->error();
    const QString text = subjob->errorText();
    QPointer<VJob> guard(subjob);
    // The parent is the context object, so its deletion cancels the call and the plain parent
    // pointer is not used after that.
    QMetaObject::invokeMethod(
        parent,
        [parent, guard, subjob, code, text, then = std::move(then)] {
            // A subjob deleted meanwhile has already left the list.
            if (guard) {
                parent->removeSubjob(subjob);
            }
            then(code, text);
        },
        Qt::QueuedConnection);
}

bool JobPrivate::itemIdsToWorkOn(const Item::List &items, const QString &noIdText, QVector<qint64> *ids)
{
    ids->reserve(items.size());
    // Stops at the first item without an id. If the third of five has none, ids is left with two
    // entries, which the caller must not use.
    for (const Item &item : items) {
        if (!item.isValid()) {
            reportLater(Job::ItemNotFound, noIdText);
            return false;
        }
        ids->append(item.id());
    }
    if (ids->isEmpty()) {
        reportLater();
        return false;
    }
    return true;
}

void JobPrivate::reportLater(int code, const QString &text)
{
    QPointer<Job> guard(q_ptr);
    QMetaObject::invokeMethod(
        q_ptr,
        [guard, code, text] {
            // A kill can come between the queueing and this call.
            if (!guard || guard->d_func()->killed) {
                return;
            }
            guard->d_func()->report(code, text);
        },
        Qt::QueuedConnection);
}

void JobPrivate::runStoreWork(bool writes, Internal::StoreWork work, std::function<void()> onSuccess)
{
    Q_Q(Job);
    SessionPrivate *sessionPrivate = SessionPrivate::get(q->session());
    QPointer<Job> guard(q);
    sessionPrivate->submit(q, transactionId(), writes, std::move(work),
                           [guard, onSuccess = std::move(onSuccess)](int code, const QString &text) {
                               // This check has to come before onSuccess, which may hold a plain
                               // pointer to the job, as the one in ItemMoveJob does.
                               if (!guard || guard->d_func()->killed) {
                                   return;
                               }
                               if (code != 0) {
                                   guard->d_func()->report(code, text);
                                   return;
                               }
                               if (onSuccess) {
                                   onSuccess();
                               }
                               // onSuccess may have killed or deleted the job (from a slot of a
                               // signal it emitted); then it reports nothing more.
                               if (guard && !guard->d_func()->killed) {
                                   guard->d_func()->report();
                               }
                           });
}

} // namespace Orvel
