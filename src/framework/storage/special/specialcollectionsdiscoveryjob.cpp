// SpecialCollectionsDiscoveryJob: one recursive collection fetch, then the
// marked folders that hold the wanted mime types are recorded in the
// registry. Reads only.
#include "specialcollectionsdiscoveryjob.h"
#include "specialcollections.h"
#include "specialcollections_p.h"

#include "collectionfetchjob.h"
#include "job_p.h"
#include "specialcollectionattribute.h"

#include <QPointer>
#include <QSet>

namespace Orvel {

class SpecialCollectionsDiscoveryJobPrivate : public JobPrivate
{
public:
    bool holdsWanted(const Collection &collection) const
    {
        if (mimeTypes.isEmpty()) {
            return true;
        }
        const QStringList held = collection.contentMimeTypes();
        for (const QString &type : held) {
            if (mimeTypes.contains(type)) {
                return true;
            }
        }
        return false;
    }

    QPointer<SpecialCollections> registry;
    QStringList mimeTypes;
    Collection::List found;
};

SpecialCollectionsDiscoveryJob::SpecialCollectionsDiscoveryJob(SpecialCollections *collections,
                                                               const QStringList &mimeTypes, QObject *parent)
    : Job(*new SpecialCollectionsDiscoveryJobPrivate, parent)
{
    Q_D(SpecialCollectionsDiscoveryJob);
    d->registry = collections;
    d->mimeTypes = mimeTypes;
}

SpecialCollectionsDiscoveryJob::~SpecialCollectionsDiscoveryJob() = default;

QStringList SpecialCollectionsDiscoveryJob::mimeTypes() const
{
    Q_D(const SpecialCollectionsDiscoveryJob);
    return d->mimeTypes;
}

Collection::List SpecialCollectionsDiscoveryJob::collections() const
{
    Q_D(const SpecialCollectionsDiscoveryJob);
    return d->found;
}

void SpecialCollectionsDiscoveryJob::doStart()
{
    Q_D(SpecialCollectionsDiscoveryJob);
    // Another program may have chosen the default resource since the
    // settings were read; what is discovered is judged against the file.
    if (d->registry) {
        d->registry->d->reloadSettings();
    }
    // Reported through slotResult(), as a subjob.
    new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, this);
}

void SpecialCollectionsDiscoveryJob::slotResult(VJob *finished)
{
    Q_D(SpecialCollectionsDiscoveryJob);
    removeSubjob(finished);
    if (finished->error()) {
        d->report(finished->error(), finished->errorText());
        return;
    }
    const Collection::List all = static_cast<CollectionFetchJob *>(finished)->collections();
    // A container folder (such as a resource's top level) counts as
    // holding what its direct subfolders hold.
    QSet<Collection::Id> parentsOfWanted;
    for (const Collection &collection : all) {
        if (d->holdsWanted(collection)) {
            parentsOfWanted.insert(collection.parentCollection().id());
        }
    }
    QSet<QString> resources;
    // Should two folders of a resource carry one marker, the first one
    // (parents come before children) is the one, as for requests.
    QSet<QPair<QString, QByteArray>> taken;
    for (const Collection &collection : all) {
        const auto *marker = collection.attribute<SpecialCollectionAttribute>();
        if (!marker || marker->collectionType().isEmpty() || collection.resource().isEmpty()) {
            continue;
        }
        if (!d->holdsWanted(collection) && !parentsOfWanted.contains(collection.id())) {
            continue;
        }
        const QPair<QString, QByteArray> key(collection.resource(), marker->collectionType());
        if (taken.contains(key)) {
            continue;
        }
        taken.insert(key);
        d->found.append(collection);
        if (d->registry) {
            d->registry->d->record(marker->collectionType(), collection);
            resources.insert(collection.resource());
        }
    }
    for (const QString &resource : qAsConst(resources)) {
        if (d->registry) {
            d->registry->d->emitChanged(resource);
        }
    }
    d->report();
}

} // namespace Orvel
