// Orvel::CollectionStatisticsJob: counts a collection's items, its unread
// items (those without "\SEEN") and their total size. Reads only.
#pragma once

#include <memory>

#include "collection.h"
#include "collectionstatistics.h"
#include "job.h"

namespace Orvel {

class CollectionStatisticsJobPrivate;

class ORVELSTORAGE_EXPORT CollectionStatisticsJob : public Job
{
    Q_OBJECT
public:
    explicit CollectionStatisticsJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionStatisticsJob() override;

    Collection collection() const;
    CollectionStatistics statistics() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionStatisticsJob)
};

} // namespace Orvel
