// Orvel::EntityMimeTypeFilterModel: the rows of an entity tree model (or a
// proxy over it) whose mime type passes: collections only, items only, or
// by mime type lists. Keeps the tree; a rejected collection hides its
// subtree. Reads only.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

#include <memory>

#include "entitytreemodel.h"
#include "orvelstoragemodels_export.h"

namespace Orvel {

class EntityMimeTypeFilterModelPrivate;

class ORVELSTORAGEMODELS_EXPORT EntityMimeTypeFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit EntityMimeTypeFilterModel(QObject *parent = nullptr);
    ~EntityMimeTypeFilterModel() override;

    // A row passes when its mime type is included (or nothing is) and not
    // excluded. Collections have the mime type Collection::mimeType().
    void addMimeTypeInclusionFilters(const QStringList &mimeTypes);
    void addMimeTypeExclusionFilters(const QStringList &mimeTypes);
    void addMimeTypeInclusionFilter(const QString &mimeType);
    void addMimeTypeExclusionFilter(const QString &mimeType);
    void clearFilters();
    QStringList mimeTypeInclusionFilters() const;
    QStringList mimeTypeExclusionFilters() const;

    // The common splits: the folder tree, and the items at the top of the
    // source (as the invisible fetch shows them).
    void setCollectionsOnly();
    void setItemsOnly();

    // Which header group headerData() asks the source for.
    void setHeaderGroup(EntityTreeModel::HeaderGroup group);
    EntityTreeModel::HeaderGroup headerGroup() const;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    std::unique_ptr<EntityMimeTypeFilterModelPrivate> d;
};

} // namespace Orvel
