// Orvel::CollectionModifyJob: stores a changed collection: name, remote id,
// content mime types, rights and attributes. Never moves it and never
// changes its resource.
#pragma once

#include <memory>

#include "collection.h"
#include "job.h"

namespace Orvel {

class CollectionModifyJobPrivate;

class ORVELSTORAGE_EXPORT CollectionModifyJob : public Job
{
    Q_OBJECT
public:
    // Fields left empty (name, remote id, content mime types) keep their
    // stored value; every attribute the collection carries is written, and
    // those removed or marked modified while absent are dropped.
    explicit CollectionModifyJob(const Collection &collection, QObject *parent = nullptr);
    ~CollectionModifyJob() override;

    // The collection as stored, once the job has reported.
    Collection collection() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionModifyJob)
};

} // namespace Orvel
