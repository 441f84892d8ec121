// CollectionFetchJob: reads a collection, its children or its subtree on the
// store thread, filtered and completed as its scope asks.
#include "collectionfetchjob.h"

#include "job_p.h"
#include "storedb_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <memory>

namespace Orvel {

class CollectionFetchJobPrivate
{
public:
    Collection::List requested;
    CollectionFetchJob::Type type = CollectionFetchJob::FirstLevel;
    CollectionFetchScope scope;
    Collection::List collections;
};

CollectionFetchJob::CollectionFetchJob(const Collection &collection, Type type, QObject *parent)
    : Job(parent)
    , d(new CollectionFetchJobPrivate)
{
    d->requested.append(collection);
    d->type = type;
}

CollectionFetchJob::CollectionFetchJob(const Collection::List &collections, QObject *parent)
    : Job(parent)
    , d(new CollectionFetchJobPrivate)
{
    d->requested = collections;
    d->type = Base;
}

CollectionFetchJob::~CollectionFetchJob() = default;

CollectionFetchScope &CollectionFetchJob::fetchScope()
{
    return d->scope;
}

void CollectionFetchJob::setFetchScope(const CollectionFetchScope &scope)
{
    d->scope = scope;
}

Collection::List CollectionFetchJob::collections() const
{
    return d->collections;
}

void CollectionFetchJob::doStart()
{
    using namespace Internal;
    QVector<qint64> ids;
    for (const Collection &collection : qAsConst(d->requested)) {
        if (!collection.isValid()) {
            JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot list a collection that has no id"));
            return;
        }
        ids.append(collection.id());
    }
    const Type type = d->type;
    const QString resource = d->scope.resource();
    const QStringList mimeTypes = d->scope.contentMimeTypes();
    const bool statistics = d->scope.includeStatistics();
    const int ancestors = int(d->scope.ancestorRetrieval());
    auto records = std::make_shared<QVector<CollectionRecord>>();
    JobAccess::runStoreWork(
        this, false,
        [=](StoreDb &db) {
            QVector<CollectionRecord> found;
            for (qint64 id : ids) {
                if (type == Base) {
                    found.append(db.loadCollection(id));
                    continue;
                }
                if (!db.collectionExists(id)) {
                    throw StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", id)};
                }
                // Breadth first, so parents come before their children.
                QVector<qint64> level{id};
                while (!level.isEmpty()) {
                    QVector<qint64> next;
                    for (qint64 parentId : qAsConst(level)) {
                        const QVector<CollectionRecord> children = db.loadChildCollections(parentId);
                        for (const CollectionRecord &child : children) {
                            found.append(child);
                            next.append(child.id);
                        }
                    }
                    if (type != Recursive) {
                        break;
                    }
                    level = next;
                }
            }
            for (CollectionRecord &r : found) {
                if (!resource.isEmpty() && r.resource != resource) {
                    continue;
                }
                if (!mimeTypes.isEmpty()) {
                    bool accepted = false;
                    for (const QString &mimeType : mimeTypes) {
                        accepted = accepted || r.contentMimeTypes.contains(mimeType);
                    }
                    if (!accepted) {
                        continue;
                    }
                }
                if (statistics) {
                    db.loadStatistics(r);
                }
                if (ancestors > 0) {
                    db.loadAncestors(r.ancestors, r.parentId, ancestors);
                }
                records->append(r);
            }
        },
        [this, records] {
            for (const CollectionRecord &r : qAsConst(*records)) {
                d->collections.append(collectionFromRecord(r));
            }
            Q_EMIT collectionsReceived(d->collections);
        });
}

} // namespace Orvel
