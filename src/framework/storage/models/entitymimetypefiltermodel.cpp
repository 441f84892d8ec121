// EntityMimeTypeFilterModel: a filter on the entity mime type role.
#include "entitymimetypefiltermodel.h"

#include "collection.h"

#include <algorithm>

namespace Orvel {

// Passes or hides rows of a source model by the text they report under MimeTypeRole, and sends
// header requests on with a chosen header group folded into the role. The two type lists and the
// group sit in the private class; each change to the lists ends in invalidateFilter(), after which
// the base class asks filterAcceptsRow() again. When the inclusion list is exactly the collection
// type, hasChildren() and canFetchMore() also stop letting unread items show through.
class EntityMimeTypeFilterModelPrivate
{
public:
    QStringList included;
    QStringList excluded;
    EntityTreeModel::HeaderGroup headerGroup = EntityTreeModel::EntityTreeHeaders;

    // Only collections pass: the items below them, read or not, never show.
    bool collectionsOnly() const { return included == QStringList{Collection::mimeType()}; }

    // Exclusion wins: a type on both lists is rejected. With both lists empty everything passes.
    bool accepts(const QString &mimeType) const
    {
        return (included.isEmpty() || included.contains(mimeType)) && !excluded.contains(mimeType);
    }
};

EntityMimeTypeFilterModel::EntityMimeTypeFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , d(new EntityMimeTypeFilterModelPrivate)
{
}

EntityMimeTypeFilterModel::~EntityMimeTypeFilterModel() = default;

void EntityMimeTypeFilterModel::addMimeTypeInclusionFilters(const QStringList &mimeTypes)
{
    for (const QString &type : mimeTypes) {
        if (!d->included.contains(type)) {
            d->included.append(type);
        }
    }
    invalidateFilter();
}

void EntityMimeTypeFilterModel::addMimeTypeExclusionFilters(const QStringList &mimeTypes)
{
    for (const QString &type : mimeTypes) {
        if (!d->excluded.contains(type)) {
            d->excluded.append(type);
        }
    }
    invalidateFilter();
}

void EntityMimeTypeFilterModel::addMimeTypeInclusionFilter(const QString &mimeType)
{
    addMimeTypeInclusionFilters({mimeType});
}

void EntityMimeTypeFilterModel::addMimeTypeExclusionFilter(const QString &mimeType)
{
    addMimeTypeExclusionFilters({mimeType});
}

// Leaves the header group as it was.
void EntityMimeTypeFilterModel::clearFilters()
{
    d->included.clear();
    d->excluded.clear();
    invalidateFilter();
}

QStringList EntityMimeTypeFilterModel::mimeTypeInclusionFilters() const
{
    return d->included;
}

QStringList EntityMimeTypeFilterModel::mimeTypeExclusionFilters() const
{
    return d->excluded;
}

void EntityMimeTypeFilterModel::setCollectionsOnly()
{
    // Replaces the list instead of adding to it, because collectionsOnly() compares with exactly
    // this one entry; including a second type later switches the folder tree handling off again.
    d->included = QStringList{Collection::mimeType()};
    d->excluded.clear();
    d->headerGroup = EntityTreeModel::CollectionTreeHeaders;
    invalidateFilter();
}

void EntityMimeTypeFilterModel::setItemsOnly()
{
    d->included.clear();
    d->excluded = QStringList{Collection::mimeType()};
    d->headerGroup = EntityTreeModel::ItemListHeaders;
    invalidateFilter();
}

void EntityMimeTypeFilterModel::setHeaderGroup(EntityTreeModel::HeaderGroup group)
{
    d->headerGroup = group;
    // The max keeps the last section at 0 when there are no columns, instead of -1.
    headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

EntityTreeModel::HeaderGroup EntityMimeTypeFilterModel::headerGroup() const
{
    return d->headerGroup;
}

QVariant EntityMimeTypeFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel()) {
        return QVariant();
    }
    // EntityTreeModel::headerData() takes this apart again, by division for the group and by
    // remainder for the plain role.
    return sourceModel()->headerData(section, orientation,
                                     role + d->headerGroup * EntityTreeModel::HeaderGroupRoleOffset);
}

bool EntityMimeTypeFilterModel::hasChildren(const QModelIndex &parent) const
{
    if (d->collectionsOnly()) {
        // Counts the rows that pass. The base class also says yes for a source row that can still
        // fetch, so a folder with nothing but unread items would get an expander that opens on
        // nothing.
        return rowCount(parent) > 0;
    }
    return QSortFilterProxyModel::hasChildren(parent);
}

bool EntityMimeTypeFilterModel::canFetchMore(const QModelIndex &parent) const
{
    // Reading items for a folder tree would only be thrown away.
    if (d->collectionsOnly()) {
        return false;
    }
    return QSortFilterProxyModel::canFetchMore(parent);
}

bool EntityMimeTypeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return d->accepts(index.data(EntityTreeModel::MimeTypeRole).toString());
}

} // namespace Orvel
