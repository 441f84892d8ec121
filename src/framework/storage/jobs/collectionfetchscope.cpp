// CollectionFetchScope: the options of a collection listing, as a shared value.
#include "collectionfetchscope.h"

namespace Orvel {

// Keeps the options of a listing in one private object that copies of a scope share through a
// QSharedDataPointer. The getters read it in place. A setter writes through the non-const pointer,
// which first clones the object if another scope still refers to it, so changing one copy leaves
// the others as they were. A new scope names no resource and no mime types, and asks for neither
// statistics nor ancestors.
class CollectionFetchScopePrivate : public QSharedData
{
public:
    QString resource;
    QStringList contentMimeTypes;
    bool statistics = false;
    CollectionFetchScope::AncestorRetrieval ancestors = CollectionFetchScope::None;
};

CollectionFetchScope::CollectionFetchScope()
    : d(new CollectionFetchScopePrivate)
{
}

// Defaulted here rather than in the header, because the shared pointer needs the complete private
// class to copy or delete it.
CollectionFetchScope::CollectionFetchScope(const CollectionFetchScope &other) = default;
CollectionFetchScope &CollectionFetchScope::operator=(const CollectionFetchScope &other) = default;
CollectionFetchScope::~CollectionFetchScope() = default;

void CollectionFetchScope::setResource(const QString &resource)
{
    d->resource = resource;
}

QString CollectionFetchScope::resource() const
{
    return d->resource;
}

void CollectionFetchScope::setContentMimeTypes(const QStringList &mimeTypes)
{
    d->contentMimeTypes = mimeTypes;
}

QStringList CollectionFetchScope::contentMimeTypes() const
{
    return d->contentMimeTypes;
}

void CollectionFetchScope::setIncludeStatistics(bool include)
{
    d->statistics = include;
}

bool CollectionFetchScope::includeStatistics() const
{
    return d->statistics;
}

void CollectionFetchScope::setAncestorRetrieval(AncestorRetrieval retrieval)
{
    d->ancestors = retrieval;
}

CollectionFetchScope::AncestorRetrieval CollectionFetchScope::ancestorRetrieval() const
{
    return d->ancestors;
}

} // namespace Orvel
