// Orvel::EntityTreeModel: the collections a Monitor watches as a tree, with
// their items as rows under them, kept up to date by the monitor's notices
// (whichever process changed the store). Reads through jobs; writes only
// what the user asks for by drag and drop or by renaming a collection.
//
// Rows under a collection: its child collections first, then its items.
// Items are only ever appended to those rows; a moved item leaves one
// collection and is appended to the other.
#pragma once

#include <QAbstractItemModel>
#include <QModelIndexList>

#include <memory>

#include "collection.h"
#include "item.h"
#include "orvelstoragemodels_export.h"

namespace Orvel {

class EntityTreeModelPrivate;
class Monitor;

class ORVELSTORAGEMODELS_EXPORT EntityTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Roles every index answers for its entity, whatever the column. A role
    // that does not apply (an item id of a collection) gives an invalid
    // value. Subclasses number their own roles from UserRole.
    enum Roles {
        ItemIdRole = Qt::UserRole + 1,
        ItemRole,
        MimeTypeRole,
        RemoteIdRole,
        // The collection the item or collection is in.
        ParentCollectionRole,
        // Item flags, as Item::Flags.
        FlagsRole,
        SizeRole,
        ModificationTimeRole,
        // Payload parts loaded into the item, and those the store holds.
        LoadedPartsRole,
        AvailablePartsRole,
        CollectionRole,
        CollectionIdRole,
        UnreadCountRole,
        ItemCountRole,
        // Whether a collection's items have all been read.
        IsPopulatedRole,
        FetchStateRole,
        // Collection::Rights as int.
        RightsRole,
        // The name shown for the entity, without decoration.
        DisplayNameRole,
        UserRole = Qt::UserRole + 500,
    };
    Q_ENUM(Roles)

    enum FetchState {
        IdleState = 0,
        FetchingState = 1,
    };
    Q_ENUM(FetchState)

    // Whose headers headerData() gives: ask for a group by adding
    // group * HeaderGroupRoleOffset to the role (proxies that show only
    // collections or only items do that).
    enum HeaderGroup {
        EntityTreeHeaders = 0,
        CollectionTreeHeaders = 1,
        ItemListHeaders = 2,
    };
    Q_ENUM(HeaderGroup)
    static constexpr int HeaderGroupRoleOffset = 0x10000;

    // Which collections the model lists. The top collections are the
    // children of the root when the monitor watches everything (or only
    // resources or mime types), else the collections it watches.
    enum CollectionFetchStrategy {
        // Nothing at all: an empty model.
        FetchNoCollections = 0,
        // The top collections, without their children.
        FetchFirstLevelChildCollections = 1,
        // The top collections and every collection below them. Below
        // collections the monitor watches, the model adds the subtree's
        // collections to the monitor as it lists them (and takes them off
        // again), since a monitor tells direct children only.
        FetchCollectionsRecursive = 2,
        // The items of the watched collections (of every collection when
        // the monitor watches everything) as rows at the top level; no
        // collection rows. A message list: a folder's subfolders' items are
        // not among them.
        InvisibleCollectionFetch = 3,
    };
    Q_ENUM(CollectionFetchStrategy)

    // When the items of a listed collection are read. The invisible fetch
    // always reads them at once.
    enum ItemPopulationStrategy {
        NoItemPopulation = 0,
        ImmediatePopulation = 1,
        // When a view asks for them (fetchMore()).
        LazyPopulation = 2,
    };
    Q_ENUM(ItemPopulationStrategy)

    // The model listens to the monitor but does not own it; the monitor
    // must outlive the model. Loading starts from the event loop, so the
    // monitor's item fetch scope and the strategies may still be set.
    explicit EntityTreeModel(Monitor *monitor, QObject *parent = nullptr);
    ~EntityTreeModel() override;

    Monitor *monitor() const;

    // A change after loading has started reloads the model (a reset).
    void setCollectionFetchStrategy(CollectionFetchStrategy strategy);
    CollectionFetchStrategy collectionFetchStrategy() const;
    void setItemPopulationStrategy(ItemPopulationStrategy strategy);
    ItemPopulationStrategy itemPopulationStrategy() const;

    bool isCollectionTreeFetched() const;
    bool isCollectionPopulated(Collection::Id id) const;
    // The tree is fetched and every collection whose items are to be read
    // has been read.
    bool isFullyPopulated() const;

    // The index of the collection in model, which is this model or a chain
    // of QAbstractProxyModels over it; invalid when it is not shown there.
    // Any other model is searched for an index holding the collection under
    // CollectionRole.
    static QModelIndex modelIndexForCollection(const QAbstractItemModel *model, const Collection &collection);
    // The indexes (column 0) of the item in model, as above.
    static QModelIndexList modelIndexesForItem(const QAbstractItemModel *model, const Item &item);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The edit role of a collection renames it in the store; the row shows
    // the new name once the store has reported the change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Drag and drop: items and collections travel as "orvel:" URLs. Items
    // dropped on a collection are moved or copied there (ItemMoveJob,
    // ItemCopyJob), collections moved or copied under it
    // (CollectionMoveJob, CollectionCopyJob). Refused: drops the rights
    // the model knows forbid (creating items or collections in the target,
    // deleting them where a move takes them from), a collection into its
    // own subtree or a move onto where it is. The store checks the rights
    // again; a job it refuses is logged and changes nothing.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

Q_SIGNALS:
    void collectionTreeFetched(const Orvel::Collection::List &collections);
    void collectionPopulated(Orvel::Collection::Id collectionId);

protected:
    // What a row shows in roles other than the entity roles above. The
    // base shows a collection's name and icon, and an item's remote id (or
    // id), in column 0.
    virtual QVariant entityData(const Item &item, int column, int role = Qt::DisplayRole) const;
    virtual QVariant entityData(const Collection &collection, int column, int role = Qt::DisplayRole) const;
    virtual QVariant entityHeaderData(int section, Qt::Orientation orientation, int role,
                                      HeaderGroup headerGroup) const;
    // Columns of the group; the model has the larger count of the
    // collection tree and the item list. The base has one for each group.
    virtual int entityColumnCount(HeaderGroup headerGroup) const;

private:
    friend class EntityTreeModelPrivate;
    std::unique_ptr<EntityTreeModelPrivate> d;
};

} // namespace Orvel
