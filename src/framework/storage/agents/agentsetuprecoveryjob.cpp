// AgentSetupRecoveryJob: claim the abandoned records under the registry
// lock, list the top-level collections once, then complete or drop each
// claimed record and remove its setup lock.
#include "agentmanager.h"
#include "agentmanager_p.h"
#include "agents_debug_p.h"
#include "agentsetuprecoveryjob_p.h"
#include "filelock_p.h"

#include "collectionfetchjob.h"
#include "job_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QSet>

namespace Orvel {

// Finishes or removes agent records whose creation was cut short. doStart() ends at once when no
// setup is in progress or none can be claimed; otherwise it starts a collection listing as a
// subjob, and slotResult() settles each claimed record from that listing. The claims are kept in
// this private object because the setup locks must stay held between the two steps.
class AgentSetupRecoveryJobPrivate : public JobPrivate
{
public:
    std::vector<std::pair<QString, std::unique_ptr<FileLock>>> claimed;
};

AgentSetupRecoveryJob::AgentSetupRecoveryJob(QObject *parent)
    : Job(*new AgentSetupRecoveryJobPrivate, parent)
{
}

AgentSetupRecoveryJob::~AgentSetupRecoveryJob() = default;

void AgentSetupRecoveryJob::doStart()
{
    Q_D(AgentSetupRecoveryJob);
    AgentManagerPrivate *manager = AgentManager::self()->d.get();
    // The common case reads the registry and writes nothing.
    if (!manager->hasSetupsInProgress()) {
        d->report();
        return;
    }
    QString error;
    if (!manager->claimAbandonedSetups(&d->claimed, &error)) {
        d->report(StorageFailure, i18n("Could not clean up after an interrupted agent setup: %1", error));
        return;
    }
    // Setups can be in progress with none to claim, when their creators still run; that counts as
    // success.
    if (d->claimed.empty()) {
        d->report();
        return;
    }
    new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, this);
}

void AgentSetupRecoveryJob::slotResult(VJob *job)
{
    Q_D(AgentSetupRecoveryJob);
    AgentManagerPrivate *manager = AgentManager::self()->d.get();
    removeSubjob(job);
    if (job->error()) {
        // The claims end with this job; the next recovery tries again.
        d->report(job->error(), i18n("Could not clean up after an interrupted agent setup: %1", job->errorString()));
        return;
    }
    QSet<QString> withRoot;
    const Collection::List roots = static_cast<CollectionFetchJob *>(job)->collections();
    for (const Collection &c : roots) {
        withRoot.insert(c.resource());
    }
    QString failure;
    for (auto &entry : d->claimed) {
        const QString &identifier = entry.first;
        QString error;
        bool ok;
        // With claims for a and b and a top-level collection of a alone, a is completed and b is
        // dropped.
        if (withRoot.contains(identifier)) {
            AgentInstance completed;
            ok = manager->finishInstance(identifier, &completed, &error);
            qCDebug(agentsLog) << "completed the interrupted setup of" << identifier;
        } else {
            ok = manager->dropInstance(identifier, false, &error);
            qCDebug(agentsLog) << "dropped the interrupted setup of" << identifier;
        }
        // A failure does not end the loop: the other records are still handled, the first message
        // is kept for the report, and the failed record's lock stays in claimed.
        if (ok) {
            AgentManagerPrivate::releaseSetup(std::move(entry.second));
        } else if (failure.isEmpty()) {
            failure = error;
        }
    }
    // Gives up the locks of failed records before report() announces the result, so that whoever
    // waits for this job does not find them still held.
    d->claimed.clear();
    if (!failure.isEmpty()) {
        d->report(StorageFailure, i18n("Could not clean up after an interrupted agent setup: %1", failure));
        return;
    }
    d->report();
}

} // namespace Orvel
