// CollectionMoveJob: hands the collection and its new parent to the store's
// move operation, which keeps the tree's rules and notes the move.
#include "collectionmovejob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Keeps the collection to move and its target parent until doStart() reduces them to two ids for
// the store's move operation. The record that comes back replaces the collection, so collection()
// changes from the caller's copy to the stored state, while the new parent stays as given.
class CollectionMoveJobPrivate : public JobPrivate
{
public:
    Collection collection;
    Collection newParent;
};

CollectionMoveJob::CollectionMoveJob(const Collection &collection, const Collection &newParent, QObject *parent)
    : Job(*new CollectionMoveJobPrivate, parent)
{
    Q_D(CollectionMoveJob);
    d->collection = collection;
    d->newParent = newParent;
}

CollectionMoveJob::~CollectionMoveJob() = default;

Collection CollectionMoveJob::collection() const
{
    Q_D(const CollectionMoveJob);
    return d->collection;
}

void CollectionMoveJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionMoveJob);
    // Both ends need an id before the store is asked, and each has its own message. A move that
    // breaks the tree's rules is not caught here but left to the store.
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot move a collection that has no id"));
        return;
    }
    if (!d->newParent.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot move a collection into a collection that has no id"));
        return;
    }
    // Copied out so that the store function works on plain numbers and does not reach into the
    // job.
    const qint64 id = d->collection.id();
    const qint64 newParentId = d->newParent.id();
    auto stored = std::make_shared<CollectionRecord>();
    d->runStoreWork(
        true,
        [id, newParentId, stored](StoreBackend &store) {
            *stored = store.moveCollection(id, newParentId);
        },
        [this, stored] {
            d_func()->collection = collectionFromRecord(*stored);
        });
}

} // namespace Orvel
