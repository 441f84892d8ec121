// AgentInstanceRemoveJob: optionally lists and deletes the resource's
// top-level collections in one transaction, and only then drops the registry
// record and the settings file.
#include "agentinstanceremovejob.h"
#include "agentmanager.h"
#include "agentmanager_p.h"

#include "collectiondeletejob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "job_p.h"
#include "transactionsequence.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

// Removes an agent instance along one of two paths. Without the collections, doStart() drops the
// registry record itself and reports at once. With them it starts a fetch as a subjob and returns;
// slotResult() then receives the results, and step tells it whether the list or the deletion came
// back. The record goes last, so a failed fetch or deletion leaves the instance registered and the
// removal can be asked for again.
class AgentInstanceRemoveJobPrivate : public JobPrivate
{
public:
    enum Step { Listing, Deleting };
    AgentInstance instance;
    bool removeCollections = false;
    Step step = Listing;
};

AgentInstanceRemoveJob::AgentInstanceRemoveJob(const AgentInstance &instance, QObject *parent)
    : Job(*new AgentInstanceRemoveJobPrivate, parent)
{
    Q_D(AgentInstanceRemoveJob);
    d->instance = instance;
}

AgentInstanceRemoveJob::~AgentInstanceRemoveJob() = default;

void AgentInstanceRemoveJob::setRemoveCollections(bool remove)
{
    Q_D(AgentInstanceRemoveJob);
    d->removeCollections = remove;
}

void AgentInstanceRemoveJob::doStart()
{
    Q_D(AgentInstanceRemoveJob);
    // The registry decides, not the value passed in: an instance that was dropped meanwhile, or
    // whose type is no longer known, is refused before anything is touched.
    if (!AgentManager::self()->instance(d->instance.identifier()).isValid()) {
        d->report(InvalidInput, i18n("There is no agent instance \"%1\".", d->instance.identifier()));
        return;
    }
    if (!d->removeCollections) {
        QString error;
        if (!AgentManager::self()->d->dropInstance(d->instance.identifier(), true, &error)) {
            d->report(StorageFailure,
                      i18n("Could not remove the agent instance \"%1\": %2", d->instance.identifier(), error));
            return;
        }
        d->report();
        return;
    }
    d->step = AgentInstanceRemoveJobPrivate::Listing;
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, this);
    fetch->fetchScope().setResource(d->instance.identifier());
}

void AgentInstanceRemoveJob::slotResult(VJob *job)
{
    Q_D(AgentInstanceRemoveJob);
    if (job->error()) {
        removeSubjob(job);
        d->report(job->error(),
                  i18n("Could not remove the collections of \"%1\": %2", d->instance.identifier(), job->errorString()));
        return;
    }
    if (d->step == AgentInstanceRemoveJobPrivate::Listing) {
        Collection::List collections;
        const Collection::List listed = static_cast<CollectionFetchJob *>(job)->collections();
        removeSubjob(job);
        // The resource filter is the store's; checked again because deleting
        // another resource's folders would lose mail nobody asked to delete.
        for (const Collection &c : listed) {
            if (c.resource() == d->instance.identifier()) {
                collections.append(c);
            }
        }
        // With nothing to delete no second subjob is started, and control falls through to
        // dropping the record below.
        if (!collections.isEmpty()) {
            d->step = AgentInstanceRemoveJobPrivate::Deleting;
            // Made as a child of this job, so its single result comes back to slotResult() with
            // step at Deleting. The step is set first for that reason.
            auto *transaction = new TransactionSequence(this);
            for (const Collection &c : qAsConst(collections)) {
                new CollectionDeleteJob(c, transaction);
            }
            return;
        }
    } else {
        removeSubjob(job);
    }
    // Reached with an empty list or after the deletion succeeded.
    QString error;
    if (!AgentManager::self()->d->dropInstance(d->instance.identifier(), true, &error)) {
        d->report(StorageFailure,
                  i18n("Could not remove the agent instance \"%1\": %2", d->instance.identifier(), error));
        return;
    }
    d->report();
}

} // namespace Orvel
