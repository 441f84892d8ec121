// SpecialCollectionsRequestJob: finds the special folder of a type, in the
// default resource or in a given one, and creates what is missing: the
// default resource (of the configured type, with the configured options) and
// the folders of the configured types, marked and registered. Requests are
// serialised, within the process through the registry and across processes
// through a lock file in the store instance's directory, so concurrent
// requests never create a second resource or duplicate folders. A failure
// part-way removes what the request created and is reported.
//
// After a crash: the folders are created in one transaction, so a kill
// there leaves none of them, and the next request creates them all. When no
// default resource is remembered, the request first completes or drops
// instance setups that a killed process left (AgentInstanceCreateJob), then
// takes an existing resource of the default type whose top-level folder has
// the "Name" option as its name (carrying no marker of another kind) and
// whose settings hold the request's text options ("Name", "Path"): that is
// what a first run killed before it remembered its resource leaves. Only
// when there is none is a new resource created. Nothing is ever deleted on
// the way; folders the user made in that top-level folder stay.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "agentinstance.h"
#include "collection.h"
#include "job.h"
#include "orvelstorage_export.h"

#include <memory>

namespace Orvel {

class SpecialCollections;
class SpecialCollectionsRequestJobPrivate;

class ORVELSTORAGE_EXPORT SpecialCollectionsRequestJob : public Job
{
    Q_OBJECT
public:
    // Error codes beyond the storage jobs' own (an unusable store directory
    // or settings file is Job::StorageFailure).
    enum Error {
        // No type or registry was given, or the requested folder is not one
        // this request may create.
        InvalidRequest = UserDefinedError + 2000,
        // The lock of another process was not released in time.
        LockTimeout,
        // The resource is unknown or has no top-level folder.
        ResourceMissing,
    };

    // The registry is not owned and must outlive the job.
    explicit SpecialCollectionsRequestJob(SpecialCollections *collections, QObject *parent = nullptr);
    ~SpecialCollectionsRequestJob() override;

    // What to find. The last call wins.
    void requestDefaultCollection(const QByteArray &type);
    void requestCollection(const QByteArray &type, const AgentInstance &instance);

    // How to create the default resource and its folders. The types are
    // those created in a new default resource; the resource's top-level
    // folder becomes the folder of the type whose name equals the "Name"
    // option, the others are created beneath it.
    void setDefaultResourceType(const QString &type);
    void setDefaultResourceOptions(const QVariantMap &options);
    void setTypes(const QList<QByteArray> &types);
    void setNameForTypeMap(const QMap<QByteArray, QString> &map);
    void setIconForTypeMap(const QMap<QByteArray, QString> &map);

    QByteArray requestedType() const;
    // The resource asked for; invalid for a request of the default folder.
    AgentInstance requestedResource() const;
    bool isDefaultRequest() const;
    QString defaultResourceType() const;
    QVariantMap defaultResourceOptions() const;
    QList<QByteArray> types() const;
    QMap<QByteArray, QString> nameForTypeMap() const;
    QMap<QByteArray, QString> iconForTypeMap() const;

    // After a successful result: the folder found or created.
    Collection collection() const;

    // How long to wait for another process's request (default 30 s).
    void setLockTimeout(int milliseconds);

protected:
    void doStart() override;
    bool doKill() override;
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(SpecialCollectionsRequestJob)
};

} // namespace Orvel
