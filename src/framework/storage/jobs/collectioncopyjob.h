// Orvel::CollectionCopyJob: copies a collection with its subcollections and
// all their items under a parent. All of it or nothing.
//
// The copies are new collections and items of the new parent's resource
// (at the top level: of the original's): no remote ids, the names, mime
// types and attributes of the originals and all rights (a copy is its
// copier's own); the items keep their payload, flags and attributes. A
// name occurs once among siblings (else CollectionExists); the root cannot
// be copied, nor a collection into its own subtree (InvalidInput). Needs
// CanCreateCollection of the new parent (else AccessDenied).
#pragma once

#include "collection.h"
#include "job.h"

namespace Orvel {

class CollectionCopyJobPrivate;

class ORVELSTORAGE_EXPORT CollectionCopyJob : public Job
{
    Q_OBJECT
public:
    CollectionCopyJob(const Collection &collection, const Collection &newParent, QObject *parent = nullptr);
    ~CollectionCopyJob() override;

    // Once the job has reported: the copy of the collection, and every new
    // collection, parents before children (the copy first).
    Collection copiedCollection() const;
    Collection::List copiedCollections() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionCopyJob)
};

} // namespace Orvel
