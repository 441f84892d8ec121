// CollectionModifyJob: hands what changed of a collection to the store's
// modify operation; the root and a collection's place in the tree are left
// alone.
#include "collectionmodifyjob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Holds the collection to store, and later the stored one, for a job that runs in two steps.
// doStart() turns the collection into a change record and passes runStoreWork() one function that
// applies it to the store and one that takes the answer back into the job. The record they share
// is the link between the two.
class CollectionModifyJobPrivate : public JobPrivate
{
public:
    Collection collection;
};

CollectionModifyJob::CollectionModifyJob(const Collection &collection, QObject *parent)
    : Job(*new CollectionModifyJobPrivate, parent)
{
    Q_D(CollectionModifyJob);
    d->collection = collection;
}

CollectionModifyJob::~CollectionModifyJob() = default;

Collection CollectionModifyJob::collection() const
{
    Q_D(const CollectionModifyJob);
    return d->collection;
}

void CollectionModifyJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionModifyJob);
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot change a collection that has no id"));
        return;
    }
    if (d->collection.id() == 0) {
        d->reportLater(InvalidInput, i18n("The root collection cannot be changed"));
        return;
    }
    CollectionChange change;
    change.record = collectionToRecord(d->collection);
    change.dropAttributes = d->collection.removedAttributeTypes();
    const QSet<QByteArray> modified = d->collection.modifiedAttributeTypes();
    // An attribute marked modified but no longer present counts as removed. With A and B marked
    // and A alone present, B joins the types to drop and A does not.
    for (const QByteArray &type : modified) {
        if (!d->collection.hasAttribute(type)) {
            change.dropAttributes.insert(type);
        }
    }
    // Shared by both functions below, since either may run after doStart() has returned. The store
    // function captures values and this pointer, not the job.
    auto stored = std::make_shared<CollectionRecord>();
    d->runStoreWork(
        true,
        [change, stored](StoreBackend &store) {
            *stored = store.modifyCollection(change);
        },
        [this, stored] {
            // From here on collection() returns what the store answered instead of what the caller
            // passed in.
            d_func()->collection = collectionFromRecord(*stored);
        });
}

} // namespace Orvel
