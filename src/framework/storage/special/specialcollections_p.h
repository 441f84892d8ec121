// The registry's state, shared with the request and discovery jobs: the
// registrations held in memory, the settings holding the default resource,
// and the queue that lets one request of this registry run at a time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include "collection.h"

#include <functional>
#include <list>

class VCoreConfigSkeleton;

namespace Orvel {

class SpecialCollections;
class SpecialCollectionsRequestJob;

class SpecialCollectionsPrivate
{
public:
    SpecialCollectionsPrivate(SpecialCollections *registry, VCoreConfigSkeleton *settings);

    // The value of "DefaultResourceId" as last read.
    QString defaultResourceId() const;
    // Writes "DefaultResourceId" and saves the settings file. False when the
    // file could not be written.
    bool setDefaultResourceId(const QString &identifier);
    // Reads the settings file again, so that a resource another process made
    // the default is seen.
    void reloadSettings();

    // Records the folder in memory only (its marker is already stored).
    void record(const QByteArray &type, const Collection &collection);
    // Drops the registration of a folder; returns the registered copy, or an
    // invalid collection when it was not registered.
    Collection forget(Collection::Id id);
    void emitChanged(const QString &resource);

    // Requests of this registry run one after another, in the order they
    // started: the head of the queue runs, the others wait for it. Every
    // step is constant time, so a burst of requests costs linear time.
    void enqueue(SpecialCollectionsRequestJob *job);
    // Removes the job; returns the job that runs next when the removed one
    // was running, else null. A job that is not queued is ignored.
    SpecialCollectionsRequestJob *dequeue(SpecialCollectionsRequestJob *job);
    bool isRunning(const SpecialCollectionsRequestJob *job) const;
    // Takes the waiting jobs that match out of the queue, in queue order;
    // the running job stays.
    QList<SpecialCollectionsRequestJob *>
    takeWaiting(const std::function<bool(const SpecialCollectionsRequestJob *)> &matches);

    SpecialCollections *const q;
    VCoreConfigSkeleton *const settings;
    // resource identifier -> type name -> folder
    QHash<QString, QHash<QByteArray, Collection>> folders;
    // A job leaves the queue itself when it finishes, is killed or is
    // deleted, so the entries are never dangling.
    std::list<SpecialCollectionsRequestJob *> queue;
    QHash<const SpecialCollectionsRequestJob *, std::list<SpecialCollectionsRequestJob *>::iterator> queued;
};

} // namespace Orvel
