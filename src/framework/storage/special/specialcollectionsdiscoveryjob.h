// SpecialCollectionsDiscoveryJob: looks through the store for folders marked
// as special folders that hold the given mime types, and registers them with
// the registry. Reads only; never creates or changes a folder.
#pragma once

#include <QStringList>

#include "collection.h"
#include "job.h"
#include "orvelstorage_export.h"

#include <memory>

namespace Orvel {

class SpecialCollections;
class SpecialCollectionsDiscoveryJobPrivate;

class ORVELSTORAGE_EXPORT SpecialCollectionsDiscoveryJob : public Job
{
    Q_OBJECT
public:
    // The registry is not owned and must outlive the job. A marked folder is
    // taken when it, or one of its direct subfolders, holds one of the mime
    // types; an empty list takes every marked folder.
    SpecialCollectionsDiscoveryJob(SpecialCollections *collections, const QStringList &mimeTypes,
                                   QObject *parent = nullptr);
    ~SpecialCollectionsDiscoveryJob() override;

    QStringList mimeTypes() const;
    // After the result: the marked folders found, in the order of the store.
    Collection::List collections() const;

protected:
    void doStart() override;
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(SpecialCollectionsDiscoveryJob)
};

} // namespace Orvel
