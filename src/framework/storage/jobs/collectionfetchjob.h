// Orvel::CollectionFetchJob: lists a collection, its children, or its whole
// subtree. Reads only.
#pragma once

#include <memory>

#include "collection.h"
#include "collectionfetchscope.h"
#include "job.h"

namespace Orvel {

class CollectionFetchJobPrivate;

class ORVELSTORAGE_EXPORT CollectionFetchJob : public Job
{
    Q_OBJECT
public:
    enum Type {
        Base = 0,       // the collection itself
        FirstLevel = 1, // its direct children
        Recursive = 2,  // every collection below it
    };
    Q_ENUM(Type)

    explicit CollectionFetchJob(const Collection &collection, Type type = FirstLevel, QObject *parent = nullptr);
    // The given collections themselves (Base); a missing one fails the job.
    explicit CollectionFetchJob(const Collection::List &collections, QObject *parent = nullptr);
    ~CollectionFetchJob() override;

    CollectionFetchScope &fetchScope();
    void setFetchScope(const CollectionFetchScope &scope);

    // The collections read, parents before their children, once the job has
    // reported.
    Collection::List collections() const;

Q_SIGNALS:
    // Emitted once, before result(), with every collection read.
    void collectionsReceived(const Orvel::Collection::List &collections);

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(CollectionFetchJob)
};

} // namespace Orvel
