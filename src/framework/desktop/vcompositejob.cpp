// VCompositeJob: subjob bookkeeping and error propagation from subjob to parent.
#include "vcompositejob.h"

class VCompositeJobPrivate
{
public:
    // The subjobs that have not reported yet, in the order they were added.
    QList<VJob *> subjobs;
};

VCompositeJob::VCompositeJob(QObject *parent)
    : VJob(parent)
    , d(new VCompositeJobPrivate)
{
}

VCompositeJob::~VCompositeJob() = default;

bool VCompositeJob::addSubjob(VJob *job)
{
    if (!job || d->subjobs.contains(job)) {
        return false;
    }
    job->setParent(this);
    d->subjobs.append(job);
    connect(job, &VJob::result, this, &VCompositeJob::slotResult);
    // A subjob deleted without reporting must not stay in the list as a
    // dangling pointer.
    connect(job, &QObject::destroyed, this, [this](QObject *object) {
        d->subjobs.removeAll(static_cast<VJob *>(object));
    });
    return true;
}

bool VCompositeJob::removeSubjob(VJob *job)
{
    if (!job || !d->subjobs.removeAll(job)) {
        return false;
    }
    disconnect(job, nullptr, this, nullptr);
    return true;
}

bool VCompositeJob::hasSubjobs() const
{
    return !d->subjobs.isEmpty();
}

const QList<VJob *> &VCompositeJob::subjobs() const
{
    return d->subjobs;
}

void VCompositeJob::clearSubjobs()
{
    const QList<VJob *> jobs = d->subjobs;
    for (VJob *job : jobs) {
        disconnect(job, nullptr, this, nullptr);
    }
    d->subjobs.clear();
}

void VCompositeJob::slotResult(VJob *job)
{
    removeSubjob(job);
    if (job->error() != NoError && !isFinished()) {
        setError(job->error());
        setErrorText(job->errorText());
        emitResult();
    }
}
