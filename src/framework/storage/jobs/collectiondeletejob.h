// Orvel::CollectionDeleteJob: deletes a collection with every collection
// below it and all their items. The root cannot be deleted.
#pragma once

#include <memory>

#include "collection.h"
#include "job.h"

namespace Orvel {

class CollectionDeleteJobPrivate;

class ORVELSTORAGE_EXPORT CollectionDeleteJob : public Job
{
    Q_OBJECT
public:
    explicit CollectionDeleteJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionDeleteJob() override;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionDeleteJob)
};

} // namespace Orvel
