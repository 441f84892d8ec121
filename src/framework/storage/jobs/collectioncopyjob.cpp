// CollectionCopyJob: hands the collection and its destination to the
// store's copy operation, which copies the subtree and its messages inside
// the store.
#include "collectioncopyjob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Checks that both collections have ids, passes just those two numbers to the store and turns the
// records that come back into Collection objects. The function run on the store and the one that
// takes its result share a vector through a shared pointer, so it lives as long as either needs
// it. Until the second has run, the list of copies is empty.
class CollectionCopyJobPrivate : public JobPrivate
{
public:
    Collection collection;
    Collection newParent;
    Collection::List copies;
};

CollectionCopyJob::CollectionCopyJob(const Collection &collection, const Collection &newParent, QObject *parent)
    : Job(*new CollectionCopyJobPrivate, parent)
{
    Q_D(CollectionCopyJob);
    d->collection = collection;
    d->newParent = newParent;
}

CollectionCopyJob::~CollectionCopyJob() = default;

Collection CollectionCopyJob::copiedCollection() const
{
    Q_D(const CollectionCopyJob);
    // With no copies, value(0) gives a default-constructed Collection, where at(0) would be out of
    // range.
    return d->copies.value(0);
}

Collection::List CollectionCopyJob::copiedCollections() const
{
    Q_D(const CollectionCopyJob);
    return d->copies;
}

void CollectionCopyJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionCopyJob);
    if (!d->collection.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot copy a collection that has no id"));
        return;
    }
    // The root has id 0 and counts as valid, so copying to the top level gets past this check.
    if (!d->newParent.isValid()) {
        d->reportLater(CollectionNotFound, i18n("Cannot copy a collection into a collection that has no id"));
        return;
    }
    const qint64 id = d->collection.id();
    const qint64 newParentId = d->newParent.id();
    auto copies = std::make_shared<QVector<CollectionRecord>>();
    d->runStoreWork(
        true,
        [id, newParentId, copies](StoreBackend &store) {
            *copies = store.copyCollection(id, newParentId);
        },
        [this, copies] {
            Q_D(CollectionCopyJob);
            d->copies.reserve(copies->size());
            for (const CollectionRecord &record : qAsConst(*copies)) {
                d->copies.append(collectionFromRecord(record));
            }
        });
}

} // namespace Orvel
