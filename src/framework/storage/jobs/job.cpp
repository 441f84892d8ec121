// Job: session and transaction lookup, the queued start, and the report of
// store work that every storage job goes through.
#include "job.h"
#include "job_p.h"

#include "session_p.h"
#include "transactionsequence.h"
#include "transactionsequence_p.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

Job::Job(QObject *parent)
    : VCompositeJob(parent)
    , d(new JobPrivate(this))
{
    if (auto *parentJob = qobject_cast<Job *>(parent)) {
        d->session = parentJob->session();
        parentJob->addSubjob(this);
    } else if (auto *session = qobject_cast<Session *>(parent)) {
        d->session = session;
    } else {
        d->session = Session::defaultSession();
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            d->startNow();
        },
        Qt::QueuedConnection);
}

Job::~Job() = default;

void JobPrivate::startNow()
{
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
    return d->session ? d->session.data() : Session::defaultSession();
}

QString Job::errorString() const
{
    if (error() == NoError) {
        return QString();
    }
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
    case ItemNotFound:
        return i18n("The item does not exist");
    case CollectionNotFound:
        return i18n("The collection does not exist");
    case RevisionConflict:
        return i18n("The item was changed by someone else");
    case StorageFailure:
        return i18n("The store could not be written");
    default:
        return VCompositeJob::errorString();
    }
}

bool Job::doKill()
{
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
    Internal::JobAccess::whenSubjobDelivered(this, job, [this](int code, const QString &text) {
        if (code != NoError && !isFinished()) {
            setError(code);
            setErrorText(text);
            emitResult();
        }
    });
}

namespace Internal {

qint64 JobAccess::transactionOf(const Job *job)
{
    for (QObject *p = job->parent(); p; p = p->parent()) {
        if (auto *sequence = qobject_cast<TransactionSequence *>(p)) {
            return sequence->d->transactionId();
        }
    }
    return 0;
}

Session *JobAccess::sessionOf(const Job *job)
{
    return job->session();
}

bool JobAccess::isKilled(const Job *job)
{
    return job->d->killed;
}

void JobAccess::reportError(Job *job, int code, const QString &text)
{
    job->setError(code);
    job->setErrorText(text);
    job->emitResult();
}

void JobAccess::reportSuccess(Job *job)
{
    job->emitResult();
}

void JobAccess::whenSubjobDelivered(Job *parent, VJob *subjob, std::function<void(int code, const QString &text)> then)
{
    const int code = subjob->error();
    const QString text = subjob->errorText();
    QPointer<VJob> guard(subjob);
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

void JobAccess::reportLater(Job *job, int code, const QString &text)
{
    QPointer<Job> guard(job);
    QMetaObject::invokeMethod(
        job,
        [guard, code, text] {
            if (!guard || guard->d->killed) {
                return;
            }
            if (code != 0) {
                reportError(guard, code, text);
            } else {
                reportSuccess(guard);
            }
        },
        Qt::QueuedConnection);
}

void JobAccess::runStoreWork(Job *job, bool writes, StoreWork work, std::function<void()> onSuccess)
{
    SessionPrivate *session = SessionPrivate::get(job->session());
    QPointer<Job> guard(job);
    session->submit(job, transactionOf(job), writes, std::move(work),
                    [guard, onSuccess = std::move(onSuccess)](int code, const QString &text) {
                        if (!guard || guard->d->killed) {
                            return;
                        }
                        if (code != 0) {
                            reportError(guard, code, text);
                            return;
                        }
                        if (onSuccess) {
                            onSuccess();
                        }
                        if (guard) {
                            reportSuccess(guard);
                        }
                    });
}

} // namespace Internal
} // namespace Orvel
