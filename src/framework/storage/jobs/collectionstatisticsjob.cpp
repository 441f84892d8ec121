// CollectionStatisticsJob: counts a collection's items through the store's
// statistics operation.
#include "collectionstatisticsjob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Counts through a collection record that carries the question and the answer: doStart() puts the
// id in, the store function fills in the figures, and the closing function copies them to the job.
// They end up in two places, in statistics() and in the collection that collection() returns.
// Until then statistics() is a default-constructed value.
class CollectionStatisticsJobPrivate : public JobPrivate
{
public:
    Collection collection;
    CollectionStatistics statistics;
};

CollectionStatisticsJob::CollectionStatisticsJob(const Collection &collection, QObject *parent)
    : Job(*new CollectionStatisticsJobPrivate, parent)
{
    Q_D(CollectionStatisticsJob);
    d->collection = collection;
}

CollectionStatisticsJob::~CollectionStatisticsJob() = default;

Collection CollectionStatisticsJob::collection() const
{
    Q_D(const CollectionStatisticsJob);
    return d->collection;
}

CollectionStatistics CollectionStatisticsJob::statistics() const
{
    Q_D(const CollectionStatisticsJob);
    return d->statistics;
}

void CollectionStatisticsJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionStatisticsJob);
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot count the items of a collection that has no id"));
        return;
    }
    // Nothing but the id is set, as the other fields of the collection play no part in the count.
    auto record = std::make_shared<CollectionRecord>();
    record->id = d->collection.id();
    // False because this work reads; the jobs here that change the store pass true.
    d->runStoreWork(
        false,
        [record](StoreBackend &store) {
            // Asked before counting, so that an id unknown to the store ends in an error and is
            // not taken for a collection without items. The throw leaves the function before
            // fetchStatistics() runs.
            if (!store.collectionExists(record->id)) {
                throw collectionNotFound(record->id);
            }
            store.fetchStatistics(*record);
        },
        [this, record] {
            Q_D(CollectionStatisticsJob);
            d->statistics.setCount(record->count);
            d->statistics.setUnreadCount(record->unreadCount);
            d->statistics.setSize(record->size);
            // Done last, when the three figures are set, so the collection gets the complete
            // statistics.
            d->collection.setStatistics(d->statistics);
        });
}

} // namespace Orvel
