// CollectionCreateJob: adds a collection under an existing parent; a name
// may occur once among siblings.
#include "collectioncreatejob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Refuses a collection without a name, has the store create a record made from the caller's
// collection, and merges the result back. Until that has happened, collection() returns what the
// caller passed in.
class CollectionCreateJobPrivate : public JobPrivate
{
public:
    Collection collection;
};

CollectionCreateJob::CollectionCreateJob(const Collection &collection, QObject *parent)
    : Job(*new CollectionCreateJobPrivate, parent)
{
    Q_D(CollectionCreateJob);
    d->collection = collection;
}

CollectionCreateJob::~CollectionCreateJob() = default;

Collection CollectionCreateJob::collection() const
{
    Q_D(const CollectionCreateJob);
    return d->collection;
}

void CollectionCreateJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionCreateJob);
    if (d->collection.name().isEmpty()) {
        d->reportLater(InvalidInput, i18n("Cannot create a collection without a name"));
        return;
    }
    auto record = std::make_shared<CollectionRecord>(collectionToRecord(d->collection));
    // A negative id means that no parent was given; it becomes 0, the root.
    if (record->parentId < 0) {
        record->parentId = 0;
    }
    d->runStoreWork(
        true,
        [record](StoreBackend &store) {
            // The shared record itself is passed, because its id and resource are read from it
            // afterwards.
            store.createCollection(*record);
        },
        [this, record] {
            Q_D(CollectionCreateJob);
            Collection stored = d->collection;
            stored.setId(record->id);
            stored.setResource(record->resource);
            // The record was moved to the root above, but the caller's collection was not; this
            // makes the two agree.
            if (!stored.parentCollection().isValid()) {
                stored.setParentCollection(Collection::root());
            }
            // Comes after the setters, so that the stored collection starts out with no changes
            // noted.
            stored.clearChanges();
            d->collection = stored;
        });
}

} // namespace Orvel
