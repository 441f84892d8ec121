// CollectionFetchJob: reads a collection, its children or its subtree
// through the store's collection operations, filtered and completed as its
// scope asks.
#include "collectionfetchjob.h"

#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

// Turns the requested collections into ids, has the store list each at the chosen depth, drops
// records the scope does not want, and completes the rest with counts and ancestors. The records
// gather in a shared vector that the second function converts into the job's result before
// announcing it. The scope must be set before the job starts, as doStart takes its values once.
class CollectionFetchJobPrivate : public JobPrivate
{
public:
    Collection::List requested;
    CollectionFetchJob::Type type = CollectionFetchJob::FirstLevel;
    CollectionFetchScope scope;
    Collection::List collections;
};

CollectionFetchJob::CollectionFetchJob(const Collection &collection, Type type, QObject *parent)
    : Job(*new CollectionFetchJobPrivate, parent)
{
    Q_D(CollectionFetchJob);
    d->requested.append(collection);
    d->type = type;
}

CollectionFetchJob::CollectionFetchJob(const Collection::List &collections, QObject *parent)
    : Job(*new CollectionFetchJobPrivate, parent)
{
    Q_D(CollectionFetchJob);
    d->requested = collections;
    d->type = Base;
}

CollectionFetchJob::~CollectionFetchJob() = default;

CollectionFetchScope &CollectionFetchJob::fetchScope()
{
    Q_D(CollectionFetchJob);
    return d->scope;
}

void CollectionFetchJob::setFetchScope(const CollectionFetchScope &scope)
{
    Q_D(CollectionFetchJob);
    d->scope = scope;
}

Collection::List CollectionFetchJob::collections() const
{
    Q_D(const CollectionFetchJob);
    return d->collections;
}

void CollectionFetchJob::doStart()
{
    using namespace Internal;
    Q_D(CollectionFetchJob);
    QVector<qint64> ids;
    for (const Collection &collection : qAsConst(d->requested)) {
        // One collection without an id fails the whole job before the store is asked for the
        // others.
        if (!collection.isValid()) {
            d->reportLater(CollectionNotFound, i18n("Cannot list a collection that has no id"));
            return;
        }
        ids.append(collection.id());
    }
    const CollectionListing::Depth depth = d->type == Base ? CollectionListing::Base
        : d->type == Recursive                             ? CollectionListing::Recursive
                                                           : CollectionListing::FirstLevel;
    // The scope's values are copied into locals so that the function below captures them by value
    // and does not reach into the job.
    const QString resource = d->scope.resource();
    const QStringList mimeTypes = d->scope.contentMimeTypes();
    const bool statistics = d->scope.includeStatistics();
    const int ancestors = int(d->scope.ancestorRetrieval());
    auto records = std::make_shared<QVector<CollectionRecord>>();
    d->runStoreWork(
        false,
        [=](StoreBackend &store) {
            // Results follow the order of the request, and an id given twice is listed twice.
            for (qint64 id : ids) {
                const QVector<CollectionRecord> found = store.fetchCollections(id, depth);
                // Each record is copied because the counts and ancestors are written into it.
                for (CollectionRecord r : found) {
                    // Each record is judged by itself, so a child can be listed although its
                    // parent was filtered out. Filtering comes first, which spares dropped records
                    // the lookups below.
                    if (!resource.isEmpty() && r.resource != resource) {
                        continue;
                    }
                    if (!mimeTypes.isEmpty()) {
                        // One common type is enough: a collection holding A and B passes a scope
                        // asking for B and C. A collection that lists no types fails here,
                        // although checkCollectionAccepts reads an empty list as no restriction.
                        bool accepted = false;
                        for (const QString &mimeType : mimeTypes) {
                            accepted = accepted || r.contentMimeTypes.contains(mimeType);
                        }
                        if (!accepted) {
                            continue;
                        }
                    }
                    if (statistics) {
                        store.fetchStatistics(r);
                    }
                    if (ancestors > 0) {
                        // The lookup starts from the parent's id, not from the collection's own.
                        store.fetchAncestors(r.ancestors, r.parentId, ancestors);
                    }
                    records->append(r);
                }
            }
        },
        [this, records] {
            Q_D(CollectionFetchJob);
            for (const CollectionRecord &r : qAsConst(*records)) {
                d->collections.append(collectionFromRecord(r));
            }
            // The list is complete before the signal, so a slot may already call collections(). It
            // is emitted for an empty result too.
            Q_EMIT collectionsReceived(d->collections);
        });
}

} // namespace Orvel
