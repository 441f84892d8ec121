// Orvel::CollectionMoveJob: moves a collection with its subcollections and
// items under another parent.
//
// A name occurs once among siblings (else CollectionExists); a collection
// cannot move into itself or its own subtree, and the root cannot move
// (InvalidInput). Needs CanDeleteCollection of the collection and
// CanCreateCollection of the new parent (else AccessDenied; the root lets
// everyone add top-level collections). Moved under a parent of another
// resource, the whole subtree becomes that resource's and its collections
// and items lose their remote ids, which named them in the old one.
// Monitors hear collectionMoved(), of either resource.
#pragma once

#include "collection.h"
#include "job.h"

namespace Orvel {

class CollectionMoveJobPrivate;

class ORVELSTORAGE_EXPORT CollectionMoveJob : public Job
{
    Q_OBJECT
public:
    CollectionMoveJob(const Collection &collection, const Collection &newParent, QObject *parent = nullptr);
    ~CollectionMoveJob() override;

    // The collection as stored after the move, once the job has reported.
    Collection collection() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionMoveJob)
};

} // namespace Orvel
