// SelectionProxyModel: blocks of item rows, one per selected collection,
// mapped onto the entity tree model. A block knows its collection (a
// persistent index into the entity model) and how many item rows it shows;
// where those rows are in the source follows from the collection's child
// collections, which come first. The entity model only ever appends items,
// so an insertion always extends a block at its end.
#include "selectionproxymodel.h"

#include "entitytreemodel.h"
#include "entitytreemodel_p.h"

#include <QItemSelectionModel>
#include <QPointer>

#include <algorithm>

namespace Orvel {

// Turns a selection into one flat list of item rows and keeps it in step with the entity model. A
// rebuild reads the selection, makes the blocks and then asks for items not yet read; after that
// the source's row signals adjust the blocks one change at a time. Row mapping in both directions
// is computed from the block counts and each collection's item offset, so blocks and counts may
// change only between this model's matching begin and end calls. Removals are kept on a stack, and
// a rebuild wanted meanwhile waits until the stack is empty.
class SelectionProxyModelPrivate
{
public:
    struct Block {
        // Persistent, so that it follows the collection when rows above it come or go in the
        // source.
        QPersistentModelIndex collection;
        int count = 0;
    };
    // A removal of item rows begun before the source removes them and
    // ended after; block -1 when the source's removal needs no rows of ours.
    struct Removal {
        int block = -1;
        int count = 0;
    };

    explicit SelectionProxyModelPrivate(SelectionProxyModel *model)
        : q(model)
    {
    }

    // Source row of a collection's first item: with 2 child collections shown, item 0 is source
    // row 2. Uses the source unchecked, so call it only when one is set; blocks are made only
    // then.
    int itemOffset(const QModelIndex &collection) const
    {
        return EntityTreeModelPrivate::get(source)->shownCollectionCount(collection);
    }

    // Proxy row at which a block starts, the sum of the counts before it: with counts 3, 0 and 4,
    // block 2 starts at row 3. The number of blocks is also a valid argument and gives the total,
    // here 7.
    int offsetOf(int block) const
    {
        int offset = 0;
        for (int i = 0; i < block; ++i) {
            offset += blocks.at(i).count;
        }
        return offset;
    }

    int total() const { return offsetOf(blocks.size()); }

    int blockOf(const QModelIndex &sourceParent) const
    {
        // An invalid persistent index compares equal to an invalid index, so without this check a
        // top-level parent could match a block whose collection is gone.
        if (!sourceParent.isValid()) {
            return -1;
        }
        for (int i = 0; i < blocks.size(); ++i) {
            if (blocks.at(i).collection == sourceParent) {
                return i;
            }
        }
        return -1;
    }

    // Follows an index down the proxies until it reaches a model that is not a proxy. One that a
    // proxy cannot map, or that ends in a model other than the source, comes back invalid.
    QModelIndex toEntityModel(QModelIndex index) const
    {
        while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model())) {
            index = proxy->mapToSource(index);
        }
        return index.model() == source ? index : QModelIndex();
    }

    void rebuild();
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void rowsRemoved();
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    SelectionProxyModel *q;
    QPointer<QItemSelectionModel> selection;
    EntityTreeModel *source = nullptr;
    QVector<Block> blocks;
    QVector<Removal> removals;
    // A selection change that came while rows were being removed.
    bool rebuildPending = false;
    QVector<QMetaObject::Connection> sourceConnections;
};

void SelectionProxyModelPrivate::rebuild()
{
    // A beginRemoveRows may still be open here, and a reset must not start inside it. rowsRemoved
    // runs the rebuild once the last removal has ended.
    if (!removals.isEmpty()) {
        rebuildPending = true;
        return;
    }
    rebuildPending = false;
    QVector<QPersistentModelIndex> toFetch;
    q->beginResetModel();
    blocks.clear();
    if (source && selection) {
        const QModelIndexList selected = selection->selectedIndexes();
        for (const QModelIndex &index : selected) {
            // A fully selected row yields an index for each of its columns; column 0 alone stands
            // for the row.
            if (index.column() != 0) {
                continue;
            }
            const QModelIndex collection = toEntityModel(index);
            // Drops items, indexes from other models and repeated collections. A second block for
            // the same collection would never be found by blockOf, so its count would go stale.
            if (!collection.isValid() || !collection.data(EntityTreeModel::CollectionIdRole).isValid()
                || blockOf(collection) >= 0) {
                continue;
            }
            // With 5 source rows of which 2 are child collections, the block starts with 3 rows.
            // Items read later join through rowsInserted.
            blocks.append({QPersistentModelIndex(collection), source->rowCount(collection) - itemOffset(collection)});
            if (source->canFetchMore(collection)) {
                toFetch.append(QPersistentModelIndex(collection));
            }
        }
    }
    q->endResetModel();
    // Fetching waits for the end of the reset, because a fetch that adds rows at once leads to
    // rowsInserted, and beginInsertRows must not run inside a reset. The indexes are persistent
    // and checked again since an earlier fetch may have changed the source.
    for (const QPersistentModelIndex &collection : qAsConst(toFetch)) {
        if (collection.isValid()) {
            source->fetchMore(collection);
        }
    }
}

// Runs while the source still has the rows, so offsets and parents can still be read. Each call
// pushes one removal, which the matching rowsRemoved takes off again.
void SelectionProxyModelPrivate::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    const int block = blockOf(parent);
    const int offset = block >= 0 ? itemOffset(parent) : 0;
    if (block >= 0 && first >= offset) {
        // Item rows of a selected collection.
        const int start = offsetOf(block) + first - offset;
        // For a block starting at proxy row 4 with item offset 2, source rows 3 to 4 are proxy
        // rows 5 to 6. The block's count stays as it is until rowsRemoved, because the source
        // still holds these rows.
        q->beginRemoveRows(QModelIndex(), start, start + last - first);
        removals.append({block, last - first + 1});
        return;
    }
    removals.append(Removal());
    // Collections: selected ones in the removed subtrees go with them.
    for (int i = blocks.size() - 1; i >= 0; --i) {
        bool inside = false;
        // Climbs from the selected collection to the root: the block goes if the collection
        // itself, or one of its ancestors, is among the removed rows of this parent.
        for (QModelIndex index = blocks.at(i).collection; index.isValid(); index = index.parent()) {
            if (index.parent() == parent && index.row() >= first && index.row() <= last) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            continue;
        }
        const int start = offsetOf(i);
        const int count = blocks.at(i).count;
        // An empty block has no rows to announce; its range would end before it starts, which
        // beginRemoveRows does not accept.
        if (count > 0) {
            q->beginRemoveRows(QModelIndex(), start, start + count - 1);
            blocks.remove(i);
            q->endRemoveRows();
        } else {
            blocks.remove(i);
        }
    }
}

void SelectionProxyModelPrivate::rowsRemoved()
{
    if (removals.isEmpty()) {
        return;
    }
    // The removal begun last ends first, so nested removals pair up with their begin calls.
    const Removal removal = removals.takeLast();
    if (removal.block >= 0) {
        blocks[removal.block].count -= removal.count;
        q->endRemoveRows();
    }
    if (removals.isEmpty() && rebuildPending) {
        rebuild();
    }
}

void SelectionProxyModelPrivate::rowsInserted(const QModelIndex &parent, int first, int last)
{
    const int block = blockOf(parent);
    if (block < 0) {
        return;
    }
    const int offset = itemOffset(parent);
    if (first < offset) {
        return; // collections; the item rows only moved down in the source
    }
    // With item offset 2 and a block of 3, an append arrives at source row 5, as 5 - 2 = 3.
    if (first - offset != blocks.at(block).count) {
        // Not an append, which the entity model never does: start over.
        rebuild();
        return;
    }
    // Continuing that case, source rows 5 to 6 in a block starting at proxy row 4 become proxy
    // rows 7 to 8, and the count grows to 5.
    const int start = offsetOf(block) + blocks.at(block).count;
    q->beginInsertRows(QModelIndex(), start, start + last - first);
    blocks[block].count += last - first + 1;
    q->endInsertRows();
}

void SelectionProxyModelPrivate::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const QModelIndex parent = topLeft.parent();
    const int block = blockOf(parent);
    if (block < 0) {
        return;
    }
    const int offset = itemOffset(parent);
    // Cuts the range down to the block's items: with offset 2 and 5 items, source rows 0 to 3 give
    // items 0 to 1. A change to child collections alone, say rows 0 to 1, gives last = -1 and is
    // dropped.
    const int first = std::max(topLeft.row(), offset) - offset;
    const int last = std::min(bottomRight.row() - offset, blocks.at(block).count - 1);
    if (last < first) {
        return;
    }
    const int start = offsetOf(block);
    // Reports all columns and passes no roles, which tells views that any role may have changed.
    Q_EMIT q->dataChanged(q->index(start + first, 0), q->index(start + last, q->columnCount() - 1));
}

SelectionProxyModel::SelectionProxyModel(QItemSelectionModel *selectionModel, QObject *parent)
    : QAbstractProxyModel(parent)
    , d(new SelectionProxyModelPrivate(this))
{
    d->selection = selectionModel;
    if (selectionModel) {
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this] {
            d->rebuild();
        });
        connect(selectionModel, &QItemSelectionModel::modelChanged, this, [this] {
            d->rebuild();
        });
    }
}

SelectionProxyModel::~SelectionProxyModel() = default;

void SelectionProxyModel::setSourceModel(QAbstractItemModel *sourceModel)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : qAsConst(d->sourceConnections)) {
        disconnect(connection);
    }
    d->sourceConnections.clear();
    d->blocks.clear();
    // The old source can no longer end a removal it began, and a leftover entry would hold back
    // the rebuild below for good.
    d->removals.clear();
    QAbstractProxyModel::setSourceModel(sourceModel);
    d->source = qobject_cast<EntityTreeModel *>(sourceModel);
    if (d->source) {
        EntityTreeModel *s = d->source;
        d->sourceConnections = {
            connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        d->rowsAboutToBeRemoved(parent, first, last);
                    }),
            connect(s, &QAbstractItemModel::rowsRemoved, this,
                    [this] {
                        d->rowsRemoved();
                    }),
            connect(s, &QAbstractItemModel::rowsInserted, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        d->rowsInserted(parent, first, last);
                    }),
            connect(s, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                        d->dataChanged(topLeft, bottomRight);
                    }),
            connect(s, &QAbstractItemModel::modelAboutToBeReset, this,
                    [this] {
                        // Opens the reset that the modelReset handler closes. The blocks go now
                        // because their collection indexes do not survive a source reset.
                        beginResetModel();
                        d->blocks.clear();
                        d->removals.clear();
                    }),
            connect(s, &QAbstractItemModel::modelReset, this,
                    [this] {
                        endResetModel();
                    }),
            connect(s, &QAbstractItemModel::layoutChanged, this,
                    [this] {
                        d->rebuild();
                    }),
        };
    }
    endResetModel();
    // Comes after endResetModel because rebuild makes a reset of its own. It also picks up a
    // selection made before the source was set.
    d->rebuild();
}

QItemSelectionModel *SelectionProxyModel::selectionModel() const
{
    return d->selection;
}

// Walks the blocks, taking each count off the row: with counts 3 and 4, row 5 is item 2 of the
// second block, and an item offset of 1 makes it source row 3. Empty blocks are passed over.
QModelIndex SelectionProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !d->source || proxyIndex.model() != this) {
        return QModelIndex();
    }
    int row = proxyIndex.row();
    for (const auto &block : qAsConst(d->blocks)) {
        if (row < block.count) {
            return d->source->index(d->itemOffset(block.collection) + row, proxyIndex.column(), block.collection);
        }
        row -= block.count;
    }
    return QModelIndex();
}

QModelIndex SelectionProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != d->source) {
        return QModelIndex();
    }
    const QModelIndex parent = sourceIndex.parent();
    const int block = d->blockOf(parent);
    if (block < 0) {
        return QModelIndex();
    }
    // Negative for a child collection, which has no row in this list.
    const int local = sourceIndex.row() - d->itemOffset(parent);
    if (local < 0 || local >= d->blocks.at(block).count) {
        return QModelIndex();
    }
    return createIndex(d->offsetOf(block) + local, sourceIndex.column());
}

QModelIndex SelectionProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
        return QModelIndex();
    }
    return createIndex(row, column);
}

QModelIndex SelectionProxyModel::parent(const QModelIndex &child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int SelectionProxyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->total();
}

int SelectionProxyModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !d->source) {
        return parent.isValid() ? 0 : 1;
    }
    return d->source->columnCount();
}

// Answered from the blocks, since the base class would ask the source about its own root instead.
bool SelectionProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QVariant SelectionProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!d->source) {
        return QVariant();
    }
    // The source keeps several header sets apart by shifting the role, so the caller's plain role
    // is moved into the item list's group.
    return d->source->headerData(section, orientation,
                                 role + EntityTreeModel::ItemListHeaders * EntityTreeModel::HeaderGroupRoleOffset);
}

} // namespace Orvel
