// Orvel::FavoriteCollectionsModel: the collections a user marked as
// favourites, as a flat list over an entity tree model (or a proxy chain
// over it), each under its own label. The favourites and labels live in a
// settings group and are written there on every change; a favourite whose
// collection is not in the source is kept but not shown. Only the setters
// below change the list: a collection that disappears from the store
// stays a favourite until it is removed as one.
#pragma once

#include <QAbstractProxyModel>

#include <memory>

#include "collection.h"
#include "orvelstoragemodels_export.h"
#include <OrvelVellumDesktop/vconfiggroup.h>

namespace Orvel {

class FavoriteCollectionsModelPrivate;

class ORVELSTORAGEMODELS_EXPORT FavoriteCollectionsModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    // Reads the favourites from the group.
    FavoriteCollectionsModel(QAbstractItemModel *source, const VConfigGroup &group, QObject *parent = nullptr);
    ~FavoriteCollectionsModel() override;

    // Every favourite in order, shown or not.
    Collection::List collections() const;
    QList<Collection::Id> collectionIds() const;
    // The label shown: the one given, else the collection's name.
    QString favoriteLabel(const Collection &collection) const;

    void setCollections(const Collection::List &collections);
    // Appends; a favourite already there stays where it is.
    void addCollection(const Collection &collection);
    void removeCollection(const Collection &collection);
    // An empty label shows the collection's name again.
    void setFavoriteLabel(const Collection &collection, const QString &label);

    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // The display role shows the label; the edit role sets it.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class FavoriteCollectionsModelPrivate;
    std::unique_ptr<FavoriteCollectionsModelPrivate> d;
};

} // namespace Orvel
