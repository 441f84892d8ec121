// FilterActionJob: fetches (for a folder), asks the action about each item
// and lets it create one job per accepted item, all inside this job's
// transaction; the changes of an ItemChangeAction go into one modify job.
// Commit, rollback and the single report are the transaction base's; this
// job adds no error of its own except for a missing action.
#include "filteractionjob.h"
#include "filteractionjob_p.h"
#include "itemchangeaction_p.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <algorithm>

namespace Orvel {

FilterActionJobPrivate::FilterActionJobPrivate(FilterActionJob *job, FilterAction *filterAction)
    : q(job)
    , action(filterAction)
{
}

void FilterActionJobPrivate::fetchResult(VJob *job)
{
    // A failed fetch is already the transaction's failure: it rolls back and
    // reports the fetch job's error.
    if (job->error()) {
        return;
    }
    items = static_cast<ItemFetchJob *>(job)->items();
    traverseItems();
}

void FilterActionJobPrivate::traverseItems()
{
    qCDebug(ORVELMIME_LOG) << "Traversing" << items.size() << "items.";
    // An action that only changes items has them stored by one modify job.
    auto *changeAction = dynamic_cast<ItemChangeAction *>(action.get());
    Item::List changed;
    for (const Item &item : qAsConst(items)) {
        if (!action->acceptsItem(item)) {
            continue;
        }
        if (changeAction) {
            changed.append(changeAction->changedItem(item));
        } else {
            // Created with this job as parent, the job is a subjob of the
            // transaction; there is nothing more to keep of it here.
            action->createItemJob(item, q);
        }
        qCDebug(ORVELMIME_LOG) << "Added subjob for item" << item.id();
    }
    if (!changed.isEmpty()) {
        ItemChangeAction::storeChanges(changed, q);
    }
    // The finished fetch job may still be listed while its result is being
    // delivered; only jobs that have yet to report keep us waiting.
    const QList<VJob *> &subjobs = q->subjobs();
    const bool waiting = std::any_of(subjobs.cbegin(), subjobs.cend(), [](VJob *subjob) {
        return !subjob->isFinished();
    });
    if (waiting) {
        qCDebug(ORVELMIME_LOG) << "Have subjobs; Done when last of them is";
    } else {
        qCDebug(ORVELMIME_LOG) << "No subjobs; I am done";
    }
    q->commit();
}

FilterActionJob::FilterActionJob(const Item &item, FilterAction *action, QObject *parent)
    : TransactionSequence(parent)
    , d(new FilterActionJobPrivate(this, action))
{
    d->items.append(item);
}

FilterActionJob::FilterActionJob(const Item::List &items, FilterAction *action, QObject *parent)
    : TransactionSequence(parent)
    , d(new FilterActionJobPrivate(this, action))
{
    d->items = items;
}

FilterActionJob::FilterActionJob(const Collection &collection, FilterAction *action, QObject *parent)
    : TransactionSequence(parent)
    , d(new FilterActionJobPrivate(this, action))
{
    d->collection = collection;
}

FilterActionJob::~FilterActionJob() = default;

void FilterActionJob::doStart()
{
    if (!d->action) {
        // Nothing could decide about the items: fail instead of guessing.
        setError(UserDefinedError);
        setErrorText(i18n("No filter action was given to apply to the items."));
        emitResult();
        return;
    }
    if (!d->collection.isValid()) {
        d->traverseItems();
        return;
    }
    qCDebug(ORVELMIME_LOG) << "Fetching collection" << d->collection.id();
    // A child of this job, so the fetch reads inside the transaction.
    auto *fetch = new ItemFetchJob(d->collection, this);
    d->fetchScope = d->action->requiredFetchScope();
    fetch->setFetchScope(d->fetchScope);
    connect(fetch, &VJob::result, this, [this](VJob *job) {
        d->fetchResult(job);
    });
}

} // namespace Orvel
