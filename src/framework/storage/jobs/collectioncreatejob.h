// Orvel::CollectionCreateJob: creates a collection under its parent. A
// collection without a resource takes its parent's.
#pragma once

#include <memory>

#include "collection.h"
#include "job.h"

namespace Orvel {

class CollectionCreateJobPrivate;

class ORVELSTORAGE_EXPORT CollectionCreateJob : public Job
{
    Q_OBJECT
public:
    // The parent is collection.parentCollection() (the root when invalid).
    explicit CollectionCreateJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionCreateJob() override;

    // The stored collection with its new id, once the job has reported.
    Collection collection() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionCreateJob)
};

} // namespace Orvel
