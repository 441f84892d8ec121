// CollectionStatisticsJob: counts a collection's items on the store thread.
#include "collectionstatisticsjob.h"

#include "job_p.h"
#include "storedb_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

class CollectionStatisticsJobPrivate
{
public:
    Collection collection;
    CollectionStatistics statistics;
};

CollectionStatisticsJob::CollectionStatisticsJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new CollectionStatisticsJobPrivate)
{
    d->collection = collection;
}

CollectionStatisticsJob::~CollectionStatisticsJob() = default;

Collection CollectionStatisticsJob::collection() const
{
    return d->collection;
}

CollectionStatistics CollectionStatisticsJob::statistics() const
{
    return d->statistics;
}

void CollectionStatisticsJob::doStart()
{
    using namespace Internal;
    if (!d->collection.isValid()) {
        JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot count the items of a collection that has no id"));
        return;
    }
    auto record = std::make_shared<CollectionRecord>();
    record->id = d->collection.id();
    JobAccess::runStoreWork(
        this, false,
        [record](StoreDb &db) {
            if (!db.collectionExists(record->id)) {
                throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", record->id)};
            }
            db.loadStatistics(*record);
        },
        [this, record] {
            d->statistics.setCount(record->count);
            d->statistics.setUnreadCount(record->unreadCount);
            d->statistics.setSize(record->size);
            d->collection.setStatistics(d->statistics);
        });
}

} // namespace Orvel
