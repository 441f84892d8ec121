// VCompositeJob: subjob bookkeeping and error propagation from subjob to parent.
#include "vcompositejob.h"

#include <QHash>

class VCompositeJobPrivate
{
public:
    // The subjobs that have not reported yet, in the order they were added.
    // Each is listed once (its entry in connections says whether it is), so
    // a removal stops at the first match: subjobs mostly finish in the order
    // they were added, and a composite of many pays no quadratic scan.
    QList<VJob *> subjobs;
    // Our own connections to each subjob. Removing a subjob cuts only these:
    // a caller's handler on the subjob's signals, even one whose context is
    // this job, stays connected.
    QHash<VJob *, QVector<QMetaObject::Connection>> connections;

    void disconnectFrom(VJob *job)
    {
        for (const QMetaObject::Connection &connection : connections.take(job)) {
            QObject::disconnect(connection);
        }
    }
};

VCompositeJob::VCompositeJob(QObject *parent)
    : VJob(parent)
    , d(new VCompositeJobPrivate)
{
}

VCompositeJob::~VCompositeJob() = default;

bool VCompositeJob::addSubjob(VJob *job)
{
    if (!job || d->connections.contains(job)) {
        return false;
    }
    job->setParent(this);
    d->subjobs.append(job);
    auto &connections = d->connections[job];
    connections.append(connect(job, &VJob::result, this, &VCompositeJob::slotResult));
    // A subjob deleted without reporting must not stay in the list as a
    // dangling pointer. When destroyed() arrives the subjob is a bare QObject
    // already: the pointer captured here serves as the key and is never cast
    // or dereferenced.
    connections.append(connect(job, &QObject::destroyed, this, [this, job] {
        d->subjobs.removeOne(job);
        d->connections.remove(job);
    }));
    return true;
}

bool VCompositeJob::removeSubjob(VJob *job)
{
    if (!job || !d->subjobs.removeOne(job)) {
        return false;
    }
    d->disconnectFrom(job);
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
        d->disconnectFrom(job);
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
