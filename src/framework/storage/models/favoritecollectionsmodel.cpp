// FavoriteCollectionsModel: the favourites in settings order; the rows are
// those whose collection the source shows, found by id through
// EntityTreeModel::modelIndexForCollection(), so rows never hold on to
// source indexes. Writes only its settings group.
#include "favoritecollectionsmodel.h"

#include "entitytreemodel.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QStringList>

namespace Orvel {

namespace {
// The two entries are parallel lists: label i belongs to id i, and an empty text stands for no
// label. Favourites 7 and 9 with a label on 9 only are stored as ids "7", "9" and labels "",
// "Work".
const QString kIdsKey = QStringLiteral("FavoriteCollectionIds");
const QString kLabelsKey = QStringLiteral("FavoriteCollectionLabels");
} // namespace

// Keeps the favourites apart from the rows: ids is the whole list as saved, shown the part of it
// the source has an index for. Edits change ids or labels first, then call write(); those that
// change ids end in sync(), which derives the rows.
class FavoriteCollectionsModelPrivate
{
public:
    explicit FavoriteCollectionsModelPrivate(FavoriteCollectionsModel *model)
        : q(model)
    {
    }

    // Invalid both without a source and for a collection the source does not show, so callers need
    // to test only isValid().
    QModelIndex sourceIndex(Collection::Id id) const
    {
        return q->sourceModel() ? EntityTreeModel::modelIndexForCollection(q->sourceModel(), Collection(id))
                                : QModelIndex();
    }

    void read();
    void write();
    // Brings the rows in line with the favourites the source shows now.
    void sync();
    // Drops the rows of favourites below the source rows about to go.
    void dropRowsBelow(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    FavoriteCollectionsModel *q;
    VConfigGroup group;
    // Holds favourites the source does not show too, so they keep their place and get their row
    // back later. Ids are positive and occur once; read(), setCollections() and addCollection()
    // each check this, and sync() relies on it.
    QList<Collection::Id> ids;
    // Only non-empty labels, and only for ids in the list above. A missing entry means the
    // source's name is shown.
    QHash<Collection::Id, QString> labels;
    // The favourites shown, in the order of ids.
    QList<Collection::Id> shown;
    // Kept so that setSourceModel() can cut exactly these connections to the old source and leave
    // the base class's own alone.
    QVector<QMetaObject::Connection> sourceConnections;
};

void FavoriteCollectionsModelPrivate::read()
{
    ids.clear();
    labels.clear();
    const QStringList storedIds = group.readEntry(kIdsKey, QStringList());
    const QStringList storedLabels = group.readEntry(kLabelsKey, QStringList());
    for (int i = 0; i < storedIds.size(); ++i) {
        bool ok = false;
        // A skipped entry takes its label with it, as both are read at the same i. Ids "7", "x",
        // "7" with labels "A", "B", "C" give the single favourite 7 labelled "A".
        const Collection::Id id = storedIds.at(i).toLongLong(&ok);
        // Malformed entries are skipped, not fatal.
        if (!ok || id <= 0 || ids.contains(id)) {
            continue;
        }
        ids.append(id);
        // value() gives an empty string past the end, so a label list shorter than the id list is
        // fine.
        if (!storedLabels.value(i).isEmpty()) {
            labels.insert(id, storedLabels.value(i));
        }
    }
}

void FavoriteCollectionsModelPrivate::write()
{
    QStringList storedIds;
    QStringList storedLabels;
    for (Collection::Id id : qAsConst(ids)) {
        storedIds.append(QString::number(id));
        // An empty string is appended for a favourite without a label; leaving it out would shift
        // the later labels onto the wrong ids.
        storedLabels.append(labels.value(id));
    }
    group.writeEntry(kIdsKey, storedIds);
    group.writeEntry(kLabelsKey, storedLabels);
    group.sync();
}

// Compares the rows with what the source shows and signals only the differences, so a call that
// finds nothing new emits nothing. It must not run inside a model reset, since it announces its
// own row changes.
void FavoriteCollectionsModelPrivate::sync()
{
    QList<Collection::Id> wanted;
    for (Collection::Id id : qAsConst(ids)) {
        if (sourceIndex(id).isValid()) {
            wanted.append(id);
        }
    }
    // Removals first, from the end, then insertions in order: each step
    // leaves the rows a subsequence of ids.
    for (int row = shown.size() - 1; row >= 0; --row) {
        if (!wanted.contains(shown.at(row))) {
            q->beginRemoveRows(QModelIndex(), row, row);
            shown.removeAt(row);
            q->endRemoveRows();
        }
    }
    for (int row = 0; row < wanted.size(); ++row) {
        if (row < shown.size() && shown.at(row) == wanted.at(row)) {
            continue;
        }
        // Rows before this one already match and ids are unique, so an existing entry can only lie
        // further down, and taking it out does not shift row. Shown 1, 2, 3 and wanted 3, 1, 2: 3
        // is removed from row 2 and inserted at row 0, after which the other rows match.
        const int existing = shown.indexOf(wanted.at(row));
        if (existing >= 0) {
            // Reordered: out of its place, then in again.
            q->beginRemoveRows(QModelIndex(), existing, existing);
            shown.removeAt(existing);
            q->endRemoveRows();
        }
        q->beginInsertRows(QModelIndex(), row, row);
        shown.insert(row, wanted.at(row));
        q->endInsertRows();
    }
}

// Runs while the source still has the rows, because it climbs from each favourite through its
// parents. A favourite deep inside a removed subtree is thus found as well: if its ancestor is row
// 2 under parent, a removal of rows 1 to 3 drops it. The id stays in ids, so a later sync() can
// show it again.
void FavoriteCollectionsModelPrivate::dropRowsBelow(const QModelIndex &parent, int first, int last)
{
    // Going from the end keeps the row numbers still to be visited valid after a removal.
    for (int row = shown.size() - 1; row >= 0; --row) {
        for (QModelIndex index = sourceIndex(shown.at(row)); index.isValid(); index = index.parent()) {
            if (index.parent() == parent && index.row() >= first && index.row() <= last) {
                q->beginRemoveRows(QModelIndex(), row, row);
                shown.removeAt(row);
                q->endRemoveRows();
                break;
            }
        }
    }
}

void FavoriteCollectionsModelPrivate::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Neighbours in the source may be far apart here, so each affected favourite gets its own
    // signal instead of one range. A favourite with no source index has row -1 and falls outside
    // the range.
    for (int row = 0; row < shown.size(); ++row) {
        const QModelIndex index = sourceIndex(shown.at(row));
        if (index.parent() == topLeft.parent() && index.row() >= topLeft.row() && index.row() <= bottomRight.row()) {
            Q_EMIT q->dataChanged(q->index(row, 0), q->index(row, 0));
        }
    }
}

FavoriteCollectionsModel::FavoriteCollectionsModel(QAbstractItemModel *source, const VConfigGroup &group,
                                                   QObject *parent)
    : QAbstractProxyModel(parent)
    , d(new FavoriteCollectionsModelPrivate(this))
{
    d->group = group;
    // Has to come before setSourceModel(), whose closing sync() builds the rows from ids.
    d->read();
    setSourceModel(source);
}

FavoriteCollectionsModel::~FavoriteCollectionsModel() = default;

Collection::List FavoriteCollectionsModel::collections() const
{
    Collection::List list;
    for (Collection::Id id : qAsConst(d->ids)) {
        const QModelIndex index = d->sourceIndex(id);
        // A favourite the source does not show is still listed, as a Collection carrying nothing
        // but its id.
        list.append(index.isValid() ? index.data(EntityTreeModel::CollectionRole).value<Collection>() : Collection(id));
    }
    return list;
}

QList<Collection::Id> FavoriteCollectionsModel::collectionIds() const
{
    return d->ids;
}

// Tries the user's label, then the source's display text, then the name in the collection passed
// in. It also answers for collections that are not favourites.
QString FavoriteCollectionsModel::favoriteLabel(const Collection &collection) const
{
    const QString label = d->labels.value(collection.id());
    if (!label.isEmpty()) {
        return label;
    }
    const QModelIndex index = d->sourceIndex(collection.id());
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : collection.name();
}

void FavoriteCollectionsModel::setCollections(const Collection::List &collections)
{
    QList<Collection::Id> ids;
    for (const Collection &collection : collections) {
        // Invalid collections and repeats are dropped, the first occurrence setting the order: 5,
        // 8, 5 becomes 5, 8.
        if (collection.isValid() && collection.id() > 0 && !ids.contains(collection.id())) {
            ids.append(collection.id());
        }
    }
    d->ids = ids;
    // Labels of collections that stay favourites survive; the rest go, so that labels has no id
    // missing from ids. erase() returns the next iterator, hence no increment in the loop head.
    for (auto it = d->labels.begin(); it != d->labels.end();) {
        it = ids.contains(it.key()) ? std::next(it) : d->labels.erase(it);
    }
    d->write();
    d->sync();
}

void FavoriteCollectionsModel::addCollection(const Collection &collection)
{
    if (!collection.isValid() || collection.id() <= 0 || d->ids.contains(collection.id())) {
        return;
    }
    // A new favourite goes last and is saved even if the source does not show it; it then has no
    // row until a sync() finds it.
    d->ids.append(collection.id());
    d->write();
    d->sync();
}

void FavoriteCollectionsModel::removeCollection(const Collection &collection)
{
    if (!d->ids.removeOne(collection.id())) {
        return;
    }
    // Forgetting the label means that a collection added again later starts with the source's
    // name.
    d->labels.remove(collection.id());
    d->write();
    d->sync();
}

void FavoriteCollectionsModel::setFavoriteLabel(const Collection &collection, const QString &label)
{
    if (!d->ids.contains(collection.id())) {
        return;
    }
    // An empty label is a request to go back to the source's name, so it is removed, not stored.
    if (label.isEmpty()) {
        d->labels.remove(collection.id());
    } else {
        d->labels.insert(collection.id(), label);
    }
    d->write();
    // A favourite that is not shown has its label saved all the same, but there is no row to
    // signal.
    const int row = d->shown.indexOf(collection.id());
    if (row >= 0) {
        Q_EMIT dataChanged(index(row, 0), index(row, 0));
    }
}

// The rows are emptied within the reset and filled by sync() after it, as row insertions may not
// be announced inside a reset. A null source leaves the model empty with ids untouched.
void FavoriteCollectionsModel::setSourceModel(QAbstractItemModel *sourceModel)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : qAsConst(d->sourceConnections)) {
        disconnect(connection);
    }
    d->sourceConnections.clear();
    d->shown.clear();
    QAbstractProxyModel::setSourceModel(sourceModel);
    if (sourceModel) {
        auto sync = [this] {
            d->sync();
        };
        d->sourceConnections = {
            connect(sourceModel, &QAbstractItemModel::rowsInserted, this, sync),
            connect(sourceModel, &QAbstractItemModel::rowsMoved, this, sync),
            connect(sourceModel, &QAbstractItemModel::layoutChanged, this, sync),
            connect(sourceModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        d->dropRowsBelow(parent, first, last);
                    }),
            connect(sourceModel, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                        d->sourceDataChanged(topLeft, bottomRight);
                    }),
            connect(sourceModel, &QAbstractItemModel::modelAboutToBeReset, this,
                    [this] {
                        // The reset opens along with the source's and stays open until modelReset,
                        // with no rows in between, so nothing is looked up by row in a source that
                        // is being rebuilt.
                        beginResetModel();
                        d->shown.clear();
                    }),
            connect(sourceModel, &QAbstractItemModel::modelReset, this,
                    [this] {
                        endResetModel();
                        // After the reset has ended, the favourites the source already shows
                        // return as ordinary insertions; those it lists later come through
                        // rowsInserted.
                        d->sync();
                    }),
        };
    }
    endResetModel();
    d->sync();
}

QModelIndex FavoriteCollectionsModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // The row is checked against shown because an index kept from before a removal may point past
    // the end.
    if (!proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() >= d->shown.size()) {
        return QModelIndex();
    }
    return d->sourceIndex(d->shown.at(proxyIndex.row()));
}

QModelIndex FavoriteCollectionsModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.column() != 0) {
        return QModelIndex();
    }
    // An index that does not answer the role converts to id 0, which is no favourite's id.
    const int row = d->shown.indexOf(sourceIndex.data(EntityTreeModel::CollectionIdRole).toLongLong());
    return row >= 0 && sourceIndex.data(EntityTreeModel::CollectionIdRole).isValid() ? index(row, 0) : QModelIndex();
}

QModelIndex FavoriteCollectionsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= d->shown.size() || column != 0) {
        return QModelIndex();
    }
    return createIndex(row, column);
}

QModelIndex FavoriteCollectionsModel::parent(const QModelIndex &child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int FavoriteCollectionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->shown.size();
}

int FavoriteCollectionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool FavoriteCollectionsModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !d->shown.isEmpty();
}

QVariant FavoriteCollectionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= d->shown.size()) {
        return QVariant();
    }
    const Collection::Id id = d->shown.at(index.row());
    // The edit role gives the same text as the display role, so an editor opens with the label
    // shown. Other roles are answered by the source.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return favoriteLabel(Collection(id));
    }
    return mapToSource(index).data(role);
}

bool FavoriteCollectionsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this || index.row() >= d->shown.size()) {
        return false;
    }
    // Only the favourite's label changes, not the collection's name. Input of nothing but spaces
    // is trimmed to an empty label and so brings back the source's name.
    setFavoriteLabel(Collection(d->shown.at(index.row())), value.toString().trimmed());
    return true;
}

// Takes the source's flags, so what it allows for dragging and dropping holds here too. Rows are
// always editable, and marked childless since the list is flat even where the collection has
// subfolders.
Qt::ItemFlags FavoriteCollectionsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Drops go to the collection, as in the tree; the label is ours to edit.
    return (mapToSource(index).flags() & ~Qt::ItemIsEditable) | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QVariant FavoriteCollectionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return i18nc("@title:column, list of favourite folders", "Favourite Folders");
    }
    return QAbstractProxyModel::headerData(section, orientation, role);
}

} // namespace Orvel
