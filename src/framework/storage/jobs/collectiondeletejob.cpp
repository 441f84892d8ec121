// CollectionDeleteJob: deletes a subtree of collections with all its items
// through the store's delete operation, which notes every removed collection.
#include "collectiondeletejob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

class CollectionDeleteJobPrivate : public JobPrivate
{
public:
    Collection collection;
};

CollectionDeleteJob::CollectionDeleteJob(const Collection &collection, QObject *parent)
    : Job(*new CollectionDeleteJobPrivate, parent)
{
    Q_D(CollectionDeleteJob);
    d->collection = collection;
}

CollectionDeleteJob::~CollectionDeleteJob() = default;

void CollectionDeleteJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionDeleteJob);
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot delete a collection that has no id"));
        return;
    }
    if (d->collection.id() == 0) {
        d->reportLater(InvalidInput, i18n("The root collection cannot be deleted"));
        return;
    }
    const qint64 id = d->collection.id();
    d->runStoreWork(
        true,
        [id](StoreBackend &store) {
            store.deleteCollection(id);
        },
        nullptr);
}

} // namespace Orvel
