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
    // started: the head of the queue runs, the others wait for it.
    void enqueue(SpecialCollectionsRequestJob *job);
    // Removes the job; returns the job that runs next when the removed one
    // was running, else null.
    SpecialCollectionsRequestJob *dequeue(SpecialCollectionsRequestJob *job);
    bool isRunning(const SpecialCollectionsRequestJob *job) const;

    SpecialCollections *const q;
    VCoreConfigSkeleton *const settings;
    // resource identifier -> type name -> folder
    QHash<QString, QHash<QByteArray, Collection>> folders;
    QList<QPointer<SpecialCollectionsRequestJob>> queue;
};

} // namespace Orvel
