// Orvel::CollectionFetchScope: which collections a collection fetch lists
// and what it loads with them. A plain value, implicitly shared.
#pragma once

#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include "orvelstorage_export.h"

namespace Orvel {

class CollectionFetchScopePrivate;

class ORVELSTORAGE_EXPORT CollectionFetchScope
{
public:
    enum AncestorRetrieval {
        None = 0,   // parentCollection() carries the id only
        Parent = 1, // the parent with its fields and attributes
        All = 2,    // every ancestor up to the root
    };

    CollectionFetchScope();
    CollectionFetchScope(const CollectionFetchScope &other);
    CollectionFetchScope &operator=(const CollectionFetchScope &other);
    ~CollectionFetchScope();

    // Only collections of this resource (empty: any).
    void setResource(const QString &resource);
    QString resource() const;

    // Only collections that may hold one of these mime types (empty: any).
    void setContentMimeTypes(const QStringList &mimeTypes);
    QStringList contentMimeTypes() const;

    // Fill statistics() (count, unread count, size) of each collection.
    void setIncludeStatistics(bool include);
    bool includeStatistics() const;

    void setAncestorRetrieval(AncestorRetrieval retrieval);
    AncestorRetrieval ancestorRetrieval() const;

private:
    QSharedDataPointer<CollectionFetchScopePrivate> d;
};

} // namespace Orvel
