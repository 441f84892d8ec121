// SpecialCollections: registrations in memory, markers stored on the folders
// through modify jobs, the default resource in the settings. Never deletes a
// folder; unregistering only drops the marker.
#include "specialcollections.h"
#include "specialcollections_p.h"

#include "agentmanager.h"
#include "collectionmodifyjob.h"
#include "specialcollectionattribute.h"
#include "specialcollections_debug.h"
#include "specialcollectionsrequestjob.h"

#include <OrvelVellumDesktop/vcoreconfigskeleton.h>

namespace Orvel {

namespace {
// Keeps one folder per type name and resource in memory, with a marker attribute stored on the
// folder by a modify job. Registering stores the marker where it is missing, records the folder
// and then emits the change signals; unregistering takes the recorded copy out, stores it without
// the marker and emits likewise. The default resource is looked up in the settings at each call,
// so default lookups follow a change of that item. A separate queue orders the request jobs: its
// head counts as running, and removing the head returns the next one.
const QString defaultResourceKey()
{
    return QStringLiteral("DefaultResourceId");
}

// Stores a marker change; a failure is logged, the in-memory registration
// stays (the next discovery or request puts the store right again).
void storeMarker(const Collection &collection, QObject *parent)
{
    auto *job = new CollectionModifyJob(collection, parent);
    // The handler runs after this call has returned, so it captures the id by value and not the
    // caller's collection.
    const Collection::Id id = collection.id();
    QObject::connect(job, &VJob::result, parent, [id](VJob *finished) {
        if (finished->error()) {
            qCWarning(ORVELSPECIALCOLLECTIONS_LOG)
                << "Could not store the special-folder marker of collection" << id << ":" << finished->errorString();
        }
    });
}
} // namespace

SpecialCollectionsPrivate::SpecialCollectionsPrivate(SpecialCollections *registry, VCoreConfigSkeleton *settings)
    : q(registry)
    , settings(settings)
{
}

// Empty without settings, without the item or while the item has no value; callers take empty to
// mean that there is no default resource.
QString SpecialCollectionsPrivate::defaultResourceId() const
{
    if (!settings) {
        return QString();
    }
    const VConfigSkeletonItem *item = settings->findItem(defaultResourceKey());
    return item ? item->property().toString() : QString();
}

bool SpecialCollectionsPrivate::setDefaultResourceId(const QString &identifier)
{
    if (!settings) {
        return false;
    }
    VConfigSkeletonItem *item = settings->findItem(defaultResourceKey());
    if (!item) {
        qCWarning(ORVELSPECIALCOLLECTIONS_LOG) << "The special-folder settings have no item" << defaultResourceKey();
        return false;
    }
    // The item is set before the save, so a save that fails returns false but does not put the old
    // identifier back.
    item->setProperty(identifier);
    return settings->save();
}

void SpecialCollectionsPrivate::reloadSettings()
{
    if (settings) {
        settings->read();
    }
}

// Replaces the folder held for this type in the collection's resource. Emits nothing; callers
// follow up with emitChanged when listeners should know.
void SpecialCollectionsPrivate::record(const QByteArray &type, const Collection &collection)
{
    QHash<QByteArray, Collection> &ofResource = folders[collection.resource()];
    // One folder has one kind: a re-registration under another type moves it.
    for (auto it = ofResource.begin(); it != ofResource.end();) {
        // If folder 7 was held as "inbox" and now comes as "trash", the "inbox" entry is erased,
        // so that it is not found under both types.
        if (it.value() == collection && it.key() != type) {
            it = ofResource.erase(it);
        } else {
            ++it;
        }
    }
    ofResource.insert(type, collection);
}

// Searches all resources by id alone, so the caller's collection need not know its resource. Stops
// at the first match.
Collection SpecialCollectionsPrivate::forget(Collection::Id id)
{
    for (auto res = folders.begin(); res != folders.end(); ++res) {
        for (auto it = res.value().begin(); it != res.value().end(); ++it) {
            if (it.value().id() == id) {
                // Copied before the erase, which destroys the stored value.
                const Collection registered = it.value();
                res.value().erase(it);
                return registered;
            }
        }
    }
    return Collection();
}

// Call it after the registrations have changed, since slots may look them up at once.
void SpecialCollectionsPrivate::emitChanged(const QString &resource)
{
    Q_EMIT q->collectionsChanged(AgentManager::self()->instance(resource));
    // Without the check for empty, an empty resource would equal an unset default and be announced
    // as a default change.
    if (!resource.isEmpty() && resource == defaultResourceId()) {
        Q_EMIT q->defaultCollectionsChanged();
    }
}

void SpecialCollectionsPrivate::enqueue(SpecialCollectionsRequestJob *job)
{
    if (queued.contains(job)) {
        return;
    }
    // Keeps the job's place in the list beside it. List iterators stay valid while other entries
    // come and go, so dequeue can erase the job without a search.
    queued.insert(job, queue.insert(queue.end(), job));
}

// With A, B and C queued, removing A returns B, while removing B from the same queue returns null
// because A is still running. Removing the last job also returns null.
SpecialCollectionsRequestJob *SpecialCollectionsPrivate::dequeue(SpecialCollectionsRequestJob *job)
{
    const auto position = queued.find(job);
    if (position == queued.end()) {
        return nullptr;
    }
    // Has to be read before the erase, which makes the stored iterator invalid.
    const bool wasRunning = position.value() == queue.begin();
    queue.erase(position.value());
    queued.erase(position);
    return wasRunning && !queue.empty() ? queue.front() : nullptr;
}

bool SpecialCollectionsPrivate::isRunning(const SpecialCollectionsRequestJob *job) const
{
    return !queue.empty() && queue.front() == job;
}

// The taken jobs leave both the list and the lookup, so a later dequeue of one finds nothing and
// returns null. The matching function must not change the queue, which is being walked while it is
// called.
QList<SpecialCollectionsRequestJob *>
SpecialCollectionsPrivate::takeWaiting(const std::function<bool(const SpecialCollectionsRequestJob *)> &matches)
{
    QList<SpecialCollectionsRequestJob *> same;
    // An empty queue has no running job to step over, and std::next would go past its end.
    if (queue.empty()) {
        return same;
    }
    for (auto it = std::next(queue.begin()); it != queue.end();) {
        if (matches(*it)) {
            same.append(*it);
            queued.remove(*it);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    return same;
}

SpecialCollections::SpecialCollections(VCoreConfigSkeleton *settings, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<SpecialCollectionsPrivate>(this, settings))
{
}

SpecialCollections::~SpecialCollections() = default;

bool SpecialCollections::hasCollection(const QByteArray &type, const AgentInstance &instance) const
{
    return collection(type, instance).isValid();
}

Collection SpecialCollections::collection(const QByteArray &type, const AgentInstance &instance) const
{
    if (type.isEmpty()) {
        return Collection();
    }
    // value() gives an empty hash or an invalid collection for an unknown key and, unlike
    // operator[], adds no entry.
    return d->folders.value(instance.identifier()).value(type);
}

bool SpecialCollections::registerCollection(const QByteArray &type, const Collection &collection)
{
    if (type.isEmpty() || !collection.isValid() || collection.resource().isEmpty()) {
        qCWarning(ORVELSPECIALCOLLECTIONS_LOG) << "Cannot register collection" << collection.id() << "as special folder"
                                               << type << ": it needs a type, an id and a resource";
        return false;
    }
    const auto *marker = collection.attribute<SpecialCollectionAttribute>();
    // A folder already marked with this type is only recorded, which saves a modify job; a marker
    // of another type is written anew.
    if (!marker || marker->collectionType() != type) {
        Collection marked(collection);
        marked.addAttribute(new SpecialCollectionAttribute(type));
        marked.markAttributeModified(SpecialCollectionAttribute().type());
        storeMarker(marked, this);
        // Records the marked copy, so that the registration carries the marker as well. This does
        // not wait for the modify job to finish.
        d->record(type, marked);
    } else {
        d->record(type, collection);
    }
    d->emitChanged(collection.resource());
    return true;
}

bool SpecialCollections::unregisterCollection(const Collection &collection)
{
    if (!collection.isValid()) {
        return false;
    }
    // Goes on with the registered copy and not the argument, which may be older or lack the
    // resource.
    Collection unmarked = d->forget(collection.id());
    if (!unmarked.isValid()) {
        return false;
    }
    const QString resource = unmarked.resource();
    unmarked.removeAttribute<SpecialCollectionAttribute>();
    unmarked.markAttributeModified(SpecialCollectionAttribute().type());
    storeMarker(unmarked, this);
    d->emitChanged(resource);
    return true;
}

bool SpecialCollections::hasDefaultCollection(const QByteArray &type) const
{
    return defaultCollection(type).isValid();
}

Collection SpecialCollections::defaultCollection(const QByteArray &type) const
{
    const QString resource = d->defaultResourceId();
    // Without a default resource there is nothing to look up. With one, the result can still be
    // invalid when no folder of this type is registered there.
    if (type.isEmpty() || resource.isEmpty()) {
        return Collection();
    }
    return d->folders.value(resource).value(type);
}

QString SpecialCollections::defaultResourceId() const
{
    return d->defaultResourceId();
}

} // namespace Orvel
