// EntityTreeModel: loads the collections, fills each collection's rows in
// batches from the event loop, and applies the monitor's notices to what is
// shown. Reads through fetch jobs; writes only through the move, copy and
// modify jobs a drop or a rename asks for.
//
// How a fill joins the notices: one item fetch reads the collection on one
// snapshot with the monitor's item fetch scope and hands its items over in
// batches, the first one small; the rows are appended a bounded number per
// turn of the event loop. The read's journal position P (known with its
// first batch) splits the notices: one at or before P is in the read and
// is dropped for that collection; one after it is applied. Until P is
// known, notices are held back in arrival order. Every shown row remembers
// the journal position of the state it shows, so that neither a batch read
// at P nor a notice overwrites a newer state: a batch skips an item a newer
// notice has already brought, a notice skips an item a newer read shows,
// and an item removed or moved away after P is remembered as gone, so that
// the rest of the read cannot bring it back. A collection whose fill has
// not started takes no notice at all: its read starts later and has them.
#include "entitytreemodel.h"
#include "entitytreemodel_p.h"

#include "collectioncopyjob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "collectionmodifyjob.h"
#include "collectionmovejob.h"
#include "entitydisplayattribute.h"
#include "itemcopyjob.h"
#include "itemfetchjob.h"
#include "itemfetchscope.h"
#include "itemmovejob.h"
#include "monitor.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QAbstractProxyModel>
#include <QIcon>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <deque>

// Presents collections and items as one tree, where each index carries the node of its parent and
// a node's rows are its collections first, then its items. A queued load() lists the collections,
// addNode() makes their rows and queues fills, and the batches of a fill pass through pump() into
// placeItems(). Monitor signals go through take() to the handlers, which end in the same row
// functions. The nodes and places lookups point into the node tree and must change together with
// it. clear() raises the generation, so that answers to an earlier load are ignored.
Q_LOGGING_CATEGORY(lcModels, "log_orvel_storage", QtInfoMsg)

namespace Orvel {

namespace Internal {

// A collection's items being read.
struct Fill {
    Collection::Id collectionId = -1;
    // Tells this fill's answers from those of a dropped one.
    quint64 serial = 0;
    // True once the fill holds one of the kRunningFills slots. Before that its id merely waits in
    // fillQueue, and dropping it must not touch the running counters.
    bool started = false;
    // The read has reported.
    bool read = false;
    // The read's journal position; -1 until its first batch.
    qint64 position = -1;
    // Read, waiting to be appended.
    std::deque<Item> ready;
    // Removed or moved away after position.
    QSet<Item::Id> gone;
};

} // namespace Internal

using Internal::Fill;
using Node = EntityTreeModelPrivate::Node;

namespace {

// Items per batch of a fill's read: small enough that the first rows show
// at once, large enough that the store's cost per batch does not dominate.
constexpr int kBatchSize = 250;
// Rows appended per turn of the event loop, so that a large folder never
// holds the GUI thread for long.
constexpr int kRowsPerTurn = 2000;
// Collections read at the same time.
constexpr int kRunningFills = 2;

// Shared by all models and not reset by clear(), so a collection that is filled again gets a new
// serial and late answers for its old fill do not match.
quint64 s_nextFillSerial = 1;

const char kUrlScheme[] = "orvel";

// Prefers the display name of the attribute; a missing attribute or an empty display name falls
// back to the collection's own name.
QString displayName(const Collection &collection)
{
    if (const auto *display = collection.attribute<EntityDisplayAttribute>()) {
        if (!display->displayName().isEmpty()) {
            return display->displayName();
        }
    }
    return collection.name();
}

// Falls back to the numeric id for an item without a remote id, so the text is not empty.
QString itemText(const Item &item)
{
    return item.remoteId().isEmpty() ? QString::number(item.id()) : item.remoteId();
}

// Gives for example orvel:?item=42&parent=7. The parent travels along because canDropMimeData()
// needs it to check the source's rights and to refuse a move into the same collection.
QUrl itemUrl(const Item &item)
{
    QUrl url;
    url.setScheme(QLatin1String(kUrlScheme));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("item"), QString::number(item.id()));
    query.addQueryItem(QStringLiteral("parent"), QString::number(item.parentCollection().id()));
    url.setQuery(query);
    return url;
}

QUrl collectionUrl(const Collection &collection)
{
    QUrl url;
    url.setScheme(QLatin1String(kUrlScheme));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("collection"), QString::number(collection.id()));
    url.setQuery(query);
    return url;
}

// What a drag carries: items with the collection they were in, and
// collections. False when any URL is not one of ours.
struct DraggedEntities {
    Item::List items;
    Collection::List collections;
};

// The result counts as a whole: one foreign or malformed URL fails the lot. Entities read before
// that URL are already in out by then, so out is meant for use after true alone.
bool readDragged(const QMimeData *data, DraggedEntities *out)
{
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (url.scheme() != QLatin1String(kUrlScheme)) {
            return false;
        }
        const QUrlQuery query(url);
        bool ok = false;
        if (query.hasQueryItem(QStringLiteral("item"))) {
            Item item(query.queryItemValue(QStringLiteral("item")).toLongLong(&ok));
            // toLongLong() clears ok for text that is not a whole number, so such a URL is refused
            // instead of being read as id 0.
            if (!ok || item.id() < 0) {
                return false;
            }
            item.setParentCollection(Collection(query.queryItemValue(QStringLiteral("parent")).toLongLong()));
            out->items.append(item);
        } else if (query.hasQueryItem(QStringLiteral("collection"))) {
            const Collection collection(query.queryItemValue(QStringLiteral("collection")).toLongLong(&ok));
            if (!ok || collection.id() <= 0) {
                return false;
            }
            out->collections.append(collection);
        } else {
            return false;
        }
    }
    // An empty URL list ends here with false, so true means there is something to drop.
    return !out->items.isEmpty() || !out->collections.isEmpty();
}

// Contiguous runs of sorted rows, as (first, last) pairs.
QVector<QPair<int, int>> runsOf(QVector<int> rows)
{
    // Sorted and without duplicates, one pass is enough: {5, 1, 2, 2, 6} becomes {1, 2, 5, 6} and
    // then the runs (1, 2) and (5, 6).
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QVector<QPair<int, int>> runs;
    for (int row : qAsConst(rows)) {
        if (!runs.isEmpty() && runs.last().second + 1 == row) {
            runs.last().second = row;
        } else {
            runs.append({row, row});
        }
    }
    return runs;
}

} // namespace

EntityTreeModelPrivate::EntityTreeModelPrivate(EntityTreeModel *model)
    : q(model)
    , root(new Node)
{
    root->collection = Collection::root();
    // The root is in the lookup like other nodes, so a parent lookup by its id works. Code that
    // must not treat it as a real collection compares with root.get().
    nodes.insert(root->collection.id(), root.get());
}

EntityTreeModelPrivate::~EntityTreeModelPrivate()
{
    // The hash holds its fills as raw pointers and owns them; the nodes are freed by their
    // parents' unique pointers.
    qDeleteAll(fills);
}

// False for the strategies without collection rows. The nodes may still exist then, but the items
// of all collections are rows of the root.
bool EntityTreeModelPrivate::showsCollections() const
{
    return strategy == EntityTreeModel::FetchFirstLevelChildCollections
        || strategy == EntityTreeModel::FetchCollectionsRecursive;
}

int EntityTreeModelPrivate::shownCollectionCount(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && showsCollections() ? int(node->children.size()) : 0;
}

// The index holds its parent's node and its row picks the child. With 3 collections and 5 items
// under a node, rows 0 to 2 give a child node, while row 4 is the second item and gives null. Null
// also comes back for other columns and for indexes of another model.
Node *EntityTreeModelPrivate::nodeOf(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        return root.get();
    }
    if (parent.model() != q || parent.column() != 0) {
        return nullptr;
    }
    const auto *node = static_cast<const Node *>(parent.internalPointer());
    if (!showsCollections() || parent.row() >= int(node->children.size())) {
        return nullptr;
    }
    return node->children[std::size_t(parent.row())].get();
}

// The node whose items list holds the rows of this collection: the node itself, or the root when
// collections are hidden.
Node *EntityTreeModelPrivate::hostOf(Node *node) const
{
    return showsCollections() ? node : root.get();
}

// Searches the siblings, so the cost grows with their number. The node must have a parent; the
// root must not be passed.
int EntityTreeModelPrivate::rowOf(const Node *node) const
{
    const auto &siblings = node->parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == node) {
            return int(i);
        }
    }
    return -1;
}

// An invalid index stands for the top level in Qt, which is right both for the root and for hidden
// collections, whose items hang from the root.
QModelIndex EntityTreeModelPrivate::indexOf(const Node *node) const
{
    if (!node || node == root.get() || !showsCollections()) {
        return QModelIndex();
    }
    return q->createIndex(rowOf(node), 0, node->parent);
}

int EntityTreeModelPrivate::itemRow(const Node *host, Item::Id id) const
{
    // Recent items are asked for most: look from the end.
    for (int i = host->items.size() - 1; i >= 0; --i) {
        if (host->items.at(i).id() == id) {
            return i;
        }
    }
    return -1;
}

QModelIndex EntityTreeModelPrivate::indexOfItem(Item::Id id) const
{
    // An unknown id yields a default place with a null host, which means the item is not shown.
    Node *host = places.value(id).host;
    if (!host) {
        return QModelIndex();
    }
    const int row = itemRow(host, id);
    if (row < 0) {
        return QModelIndex();
    }
    // Items come after the collections, so an item's row in the model is its place in the list
    // plus the number of shown collections.
    const int offset = showsCollections() ? int(host->children.size()) : 0;
    return q->createIndex(offset + row, 0, host);
}

// Loading.

void EntityTreeModelPrivate::scheduleLoad()
{
    // Several requests within one turn of the event loop end in a single load.
    if (loadScheduled) {
        return;
    }
    loadScheduled = true;
    // Queued, so that strategies set right after construction are in place before load() reads
    // them. With q as context, the call is dropped if the model is destroyed first.
    QMetaObject::invokeMethod(
        q,
        [this] {
            loadScheduled = false;
            load();
        },
        Qt::QueuedConnection);
}

// Drops rows without announcing them one by one, so callers wrap it in beginResetModel() and
// endResetModel(). loadStarted stays set, so a later strategy change still resets the model.
void EntityTreeModelPrivate::clear()
{
    // Collection fetches and a queued release compare the generation they captured with this one
    // and do nothing when it differs. Item reads are told apart by their serial instead.
    ++generation;
    qDeleteAll(fills);
    fills.clear();
    fillQueue.clear();
    // The fills were deleted without dropFill(), which otherwise does this counting, so both
    // counters are set back by hand.
    runningFills = 0;
    fillsWithoutPosition = 0;
    held.clear();
    notice = {};
    // A copy, because unwatch() removes from watched while the loop runs.
    const QSet<Collection::Id> watchedBefore = watched;
    for (Collection::Id id : watchedBefore) {
        unwatch(id);
    }
    // Both lookups hold pointers into the tree that is replaced below.
    nodes.clear();
    places.clear();
    tops.clear();
    root.reset(new Node);
    root->collection = Collection::root();
    nodes.insert(root->collection.id(), root.get());
    treeFetched = false;
    pendingCollectionFetches = 0;
}

void EntityTreeModelPrivate::load()
{
    loadStarted = true;
    const quint64 current = generation;
    // Nothing to list: the tree counts as fetched at once, with an empty list, so that those
    // waiting for the signal are not left waiting.
    if (strategy == EntityTreeModel::FetchNoCollections || !monitor) {
        treeFetched = true;
        Q_EMIT q->collectionTreeFetched({});
        return;
    }
    Collection::List monitored = monitor->collectionsMonitored();
    // An empty list of monitored collections counts as watching everything, as does the root on
    // the list.
    const bool everything = monitor->isAllMonitored() || monitored.isEmpty() || monitored.contains(Collection::root());
    // The invisible fetch is a message list: the items of the watched
    // collections themselves (a folder's list does not show its
    // subfolders' mail), of every collection only when everything is
    // watched.
    const bool recursive = strategy == EntityTreeModel::FetchCollectionsRecursive
        || (strategy == EntityTreeModel::InvisibleCollectionFetch && everything);

    CollectionFetchScope scope;
    scope.setIncludeStatistics(true);
    if (!monitor->isAllMonitored()) {
        const QStringList resources = monitor->resourcesMonitored();
        if (resources.size() == 1) {
            scope.setResource(resources.first());
        }
        scope.setContentMimeTypes(monitor->mimeTypesMonitored());
    }

    // Returns false when the answer belongs to a cleared load. The caller must then leave
    // pendingCollectionFetches alone, since clear() has set it to 0 and a new load may be
    // counting. A failed fetch still returns true, so that the count goes down and the model shows
    // what the other fetches brought.
    auto finishFetch = [this, current](VJob *job) {
        if (current != generation) {
            return false;
        }
        if (job->error()) {
            qCWarning(lcModels) << "Could not list the collections of the model:" << job->errorString();
        } else {
            insertCollections(static_cast<CollectionFetchJob *>(job)->collections());
        }
        return true;
    };
    auto fetchDone = [this] {
        // Each counted fetch ends here once; the last one completes the tree.
        if (--pendingCollectionFetches == 0) {
            treeFetched = true;
            Collection::List all;
            for (Node *node : qAsConst(nodes)) {
                if (node != root.get()) {
                    all.append(node->collection);
                }
            }
            // The lookup is a hash without a useful order, so the list is sorted before it is
            // handed out.
            std::sort(all.begin(), all.end());
            Q_EMIT q->collectionTreeFetched(all);
            // queueFill() holds back until treeFetched is set, so fills queued while the
            // collections came in get their start here.
            startFills();
        }
    };

    if (everything) {
        auto *job = new CollectionFetchJob(
            Collection::root(), recursive ? CollectionFetchJob::Recursive : CollectionFetchJob::FirstLevel, q);
        job->setFetchScope(scope);
        ++pendingCollectionFetches;
        QObject::connect(job, &VJob::result, q, [finishFetch, fetchDone](VJob *j) {
            if (finishFetch(j)) {
                fetchDone();
            }
        });
        return;
    }

    // The watched collections are the top; their subtrees follow them,
    // asked for once the tops are in.
    for (const Collection &collection : qAsConst(monitored)) {
        // Recorded before the fetch answers, because insertCollections() uses it to put these
        // collections under the root even if their real parent is listed too.
        tops.insert(collection.id());
    }
    auto *job = new CollectionFetchJob(monitored, q);
    job->setFetchScope(scope);
    ++pendingCollectionFetches;
    QObject::connect(job, &VJob::result, q, [this, finishFetch, fetchDone, monitored, scope, recursive](VJob *j) {
        if (!finishFetch(j)) {
            return;
        }
        if (recursive && !j->error()) {
            for (const Collection &collection : monitored) {
                auto *below = new CollectionFetchJob(collection, CollectionFetchJob::Recursive, q);
                below->setFetchScope(scope);
                // Counted before the fetchDone() at the end of this handler, so the count cannot
                // reach 0 early. With two watched collections it goes from 1 to 3, then to 2, and
                // reaches 0 after both subtrees have answered.
                ++pendingCollectionFetches;
                QObject::connect(below, &VJob::result, q, [finishFetch, fetchDone](VJob *b) {
                    if (finishFetch(b)) {
                        fetchDone();
                    }
                });
            }
        }
        fetchDone();
    });
}

void EntityTreeModelPrivate::insertCollections(const Collection::List &collections)
{
    for (const Collection &collection : collections) {
        // The same collection can come from overlapping subtrees or again after a move; the first
        // node stays.
        if (nodes.contains(collection.id())) {
            continue;
        }
        Node *parent = nullptr;
        if (tops.contains(collection.id())) {
            parent = root.get();
        } else {
            // Looks among the nodes made so far, so a parent has to come before its children in
            // the list to be found.
            parent = nodes.value(collection.parentCollection().id());
        }
        // A collection whose parent is not listed (filtered away) is shown
        // at the top rather than not at all.
        addNode(parent ? parent : root.get(), collection, true);
    }
}

// Decides whether a collection is ever read; queueFill() and canFetchMore() both rely on it.
bool EntityTreeModelPrivate::wantsItems(const Node *node) const
{
    if (node == root.get()) {
        return false;
    }
    // NoItemPopulation does not apply to the invisible fetch, where items are the only rows there
    // are.
    if (strategy != EntityTreeModel::InvisibleCollectionFetch && population == EntityTreeModel::NoItemPopulation) {
        return false;
    }
    // A collection that can only hold collections has no items to read.
    const QStringList types = node->collection.contentMimeTypes();
    // No content types at all counts as able to hold items. A list with just the collection type
    // gives false; the collection type next to another type gives true.
    return types.isEmpty() || !(types.size() == 1 && types.first() == Collection::mimeType());
}

// Appends the collection as the last child of parent and decides how its items come. With loaded
// true the collection existed before and may need a read; with false it is new and counts as
// populated from the start. Under lazy population a loaded one stays NotPopulated until
// fetchMore().
Node *EntityTreeModelPrivate::addNode(Node *parent, const Collection &collection, bool loaded)
{
    auto node = std::make_unique<Node>();
    node->collection = collection;
    node->parent = parent;
    Node *added = node.get();
    // Tops are already on the monitor's list, so only collections found below them are added.
    if (watchesSubtrees() && !tops.contains(collection.id())) {
        watch(collection);
        // Changes in it until now were not told to the monitor: its read
        // has them.
        loaded = true;
    }
    if (showsCollections()) {
        // The new row lies between the collections and the items. With 2 collections and 5 items
        // it becomes row 2, and the items move from rows 2 to 6 to rows 3 to 7.
        const int row = int(parent->children.size());
        q->beginInsertRows(indexOf(parent), row, row);
        parent->children.push_back(std::move(node));
        // Entered before endInsertRows(), whose signal lets views call back and look the
        // collection up.
        nodes.insert(collection.id(), added);
        q->endInsertRows();
    } else {
        parent->children.push_back(std::move(node));
        nodes.insert(collection.id(), added);
    }
    if (!wantsItems(added) || !loaded) {
        // A new collection's items, if any, come by the notices that
        // follow its own.
        added->population = Node::Populated;
    } else if (strategy == EntityTreeModel::InvisibleCollectionFetch
               || population == EntityTreeModel::ImmediatePopulation) {
        // Comes after the row exists, because queueFill() emits dataChanged for it.
        queueFill(added);
    }
    return added;
}

// True when the caller named collections to watch and their subtrees are shown as well; the
// monitor then has to be told of each collection below the tops.
bool EntityTreeModelPrivate::watchesSubtrees() const
{
    return !tops.isEmpty() && strategy == EntityTreeModel::FetchCollectionsRecursive;
}

void EntityTreeModelPrivate::watch(const Collection &collection)
{
    if (monitor && !watched.contains(collection.id())) {
        // Remembers what the model added, so that unwatch() can take back exactly that.
        watched.insert(collection.id());
        monitor->setCollectionMonitored(collection, true);
    }
}

void EntityTreeModelPrivate::unwatch(Collection::Id id)
{
    // Only what the model added itself: the caller's list stays as given.
    if (watched.remove(id) && monitor) {
        monitor->setCollectionMonitored(Collection(id), false);
    }
}

// Takes the subtree out of the lookups, the fills and the monitor's list, but leaves the nodes
// themselves for the caller to erase. With hidden collections the items are in the root's list, so
// they are not covered here and removeNode() removes them first.
void EntityTreeModelPrivate::forgetSubtree(Node *node)
{
    for (const auto &child : node->children) {
        forgetSubtree(child.get());
    }
    dropFill(node->collection.id());
    unwatch(node->collection.id());
    nodes.remove(node->collection.id());
    for (const Item &item : qAsConst(node->items)) {
        places.remove(item.id());
    }
}

void EntityTreeModelPrivate::removeNode(Node *node)
{
    if (!node || node == root.get()) {
        return;
    }
    Node *parent = node->parent;
    // Found before anything changes, since both the signal and the erase need the old row.
    const int row = rowOf(node);
    if (showsCollections()) {
        q->beginRemoveRows(indexOf(parent), row, row);
        forgetSubtree(node);
        // Frees the node and everything below it; forgetSubtree() has to run before this, while
        // the pointers still lead somewhere.
        parent->children.erase(parent->children.begin() + row);
        q->endRemoveRows();
    } else {
        // The items of the subtree are rows of the root: they go first.
        QSet<Collection::Id> gone;
        // Walks the subtree with its own stack and collects the ids of the node and all its
        // descendants.
        std::vector<const Node *> pending{node};
        while (!pending.empty()) {
            const Node *n = pending.back();
            pending.pop_back();
            gone.insert(n->collection.id());
            for (const auto &child : n->children) {
                pending.push_back(child.get());
            }
        }
        QVector<int> rows;
        for (int i = 0; i < root->items.size(); ++i) {
            // Matches by the parent stored in the item, so that parent must be kept right when an
            // item moves; onItemsMoved() sets it.
            if (gone.contains(root->items.at(i).parentCollection().id())) {
                rows.append(i);
            }
        }
        removeRows(root.get(), rows);
        forgetSubtree(node);
        parent->children.erase(parent->children.begin() + row);
    }
    // Fills dropped with the subtree may have freed running slots for those still queued.
    startFills();
}

// Fills.

Fill *EntityTreeModelPrivate::fillOf(Collection::Id id) const
{
    return fills.value(id);
}

// Queues one read per collection: once the state has left NotPopulated, further calls do nothing.
// With first set, the fill goes ahead of those already waiting, which fetchMore() uses for a
// folder being opened.
void EntityTreeModelPrivate::queueFill(Node *node, bool first)
{
    if (node->population != Node::NotPopulated || !wantsItems(node)) {
        return;
    }
    node->population = Node::Populating;
    auto *fill = new Fill;
    fill->collectionId = node->collection.id();
    fill->serial = s_nextFillSerial++;
    fills.insert(fill->collectionId, fill);
    if (first) {
        fillQueue.prepend(fill->collectionId);
    } else {
        fillQueue.append(fill->collectionId);
    }
    // FetchStateRole now answers FetchingState for this row.
    emitCollectionChanged(node);
    // Before the tree is complete the fill just waits; the last collection fetch starts it.
    if (treeFetched) {
        startFills();
    }
}

void EntityTreeModelPrivate::startFills()
{
    while (runningFills < kRunningFills && !fillQueue.isEmpty()) {
        Fill *fill = fillOf(fillQueue.takeFirst());
        // A queued id may have lost its fill meanwhile, or the fill may be running already; such
        // ids are skipped without taking a slot.
        if (!fill || fill->started) {
            continue;
        }
        fill->started = true;
        ++runningFills;
        // From here until takePosition() or dropFill() counts it down, take() holds notices back.
        ++fillsWithoutPosition;
        startRead(fill);
    }
}

// One fetch on one snapshot. Its batches are taken as they come; the job
// keeps none of them, so a large folder is held once, as rows.
void EntityTreeModelPrivate::startRead(Fill *fill)
{
    auto *job = new ItemFetchJob(Collection(fill->collectionId), q);
    job->setFetchScope(monitor ? monitor->itemFetchScope() : ItemFetchScope());
    job->setBatchSize(kBatchSize);
    job->setKeepItems(false);
    // The handlers capture the id and serial and look the fill up again, because the Fill can be
    // deleted while the job is still reading.
    const Collection::Id id = fill->collectionId;
    const quint64 serial = fill->serial;
    QObject::connect(job, &ItemFetchJob::itemsReceived, q, [this, id, serial, job](const Item::List &items) {
        Fill *f = fillOf(id);
        if (!f || f->serial != serial) {
            return;
        }
        // Has to happen before the first batch is queued, since pump() compares shown items with
        // this position.
        if (f->position < 0) {
            takePosition(f, job->journalPosition());
        }
        takeBatch(f, items);
    });
    QObject::connect(job, &VJob::result, q, [this, id, serial](VJob *j) {
        Fill *f = fillOf(id);
        if (!f || f->serial != serial) {
            return;
        }
        // fillFailed() deletes the fill, so nothing may use it afterwards.
        if (j->error()) {
            fillFailed(f, j->errorString());
            return;
        }
        // A read that found no items delivers no batch, so its position is taken from the finished
        // job.
        if (f->position < 0) {
            takePosition(f, static_cast<ItemFetchJob *>(j)->journalPosition());
        }
        // Rows may still wait in ready at this point; then pump() completes the fill after the
        // last of them.
        f->read = true;
        finishFillIfDone(f);
    });
}

void EntityTreeModelPrivate::takePosition(Fill *fill, qint64 position)
{
    // Raised to at least 0, because a negative position means it is not known yet and would be
    // counted down a second time.
    fill->position = qMax<qint64>(position, 0);
    if (Node *node = nodes.value(fill->collectionId)) {
        // Kept on the node as well, since the fill goes away when it is done and readHolds() still
        // needs the position for later notices.
        node->readAt = fill->position;
    }
    --fillsWithoutPosition;
    scheduleRelease();
}

void EntityTreeModelPrivate::takeBatch(Fill *fill, const Item::List &items)
{
    for (const Item &item : items) {
        fill->ready.push_back(item);
    }
    if (fill->ready.empty()) {
        return;
    }
    // Made on first use. Only this method puts items into ready, so pump() can restart the timer
    // without checking that it exists.
    if (!pumpTimer) {
        pumpTimer = new QTimer(q);
        pumpTimer->setSingleShot(true);
        // An interval of 0 lets pending events run between two rounds of row insertion.
        pumpTimer->setInterval(0);
        QObject::connect(pumpTimer, &QTimer::timeout, q, [this] {
            pump();
        });
    }
    // Batches that arrive before the timer fires share one round.
    if (!pumpTimer->isActive()) {
        pumpTimer->start();
    }
}

void EntityTreeModelPrivate::pump()
{
    // Shared by all fills of this round. With 1500 items ready in one and 900 in the other, the
    // first gets 1500 rows, the second 500, and 400 wait for the next round.
    int budget = kRowsPerTurn;
    // A copy of the ids, because finishing a fill removes it from the hash and may start another
    // one.
    const QList<Collection::Id> ids = fills.keys();
    for (Collection::Id id : ids) {
        Fill *fill = fillOf(id);
        Node *node = nodes.value(id);
        if (!fill || !node || fill->ready.empty()) {
            continue;
        }
        if (budget > 0) {
            Item::List batch;
            while (budget > 0 && !fill->ready.empty()) {
                const Item &item = fill->ready.front();
                // Newer than the read: a notice after it brought the item,
                // or took it away.
                const auto place = places.constFind(item.id());
                // With a read at 100, a row already shown from a notice at 103 is left alone, and
                // one shown from 90 is replaced. Items skipped here do not use up the budget.
                if (!fill->gone.contains(item.id()) && (place == places.cend() || place->position < fill->position)) {
                    batch.append(item);
                    --budget;
                }
                fill->ready.pop_front();
            }
            // The items were read as of the fill's position, so that is what their places record,
            // whatever the time they are shown.
            placeItems(hostOf(node), batch, fill->position);
        }
        // Placing rows runs the slots of connected views, so the fill is looked up again rather
        // than trusting the pointer from before.
        if (Fill *f = fillOf(id)) {
            finishFillIfDone(f);
        }
    }
    for (Fill *fill : qAsConst(fills)) {
        // One fill with items left is enough to ask for another round.
        if (!fill->ready.empty()) {
            pumpTimer->start();
            break;
        }
    }
}

void EntityTreeModelPrivate::fillFailed(Fill *fill, const QString &error)
{
    // Most often the collection was removed meanwhile, which its notice
    // tells; what was read so far stays.
    qCDebug(lcModels) << "Stopped reading the items of collection" << fill->collectionId << ":" << error;
    // Copied first, as dropFill() deletes the fill the id is read from.
    const Collection::Id id = fill->collectionId;
    dropFill(id);
    if (Node *node = nodes.value(id)) {
        // Counts as populated after a failure too, so the collection is not queued again and
        // isFullyPopulated() can become true.
        node->population = Node::Populated;
        emitCollectionChanged(node);
    }
    startFills();
}

// Called both when the read reports and after each round of pump(), as either can be the last to
// finish. Deletes the fill when it is done, so callers must not use the pointer afterwards.
void EntityTreeModelPrivate::finishFillIfDone(Fill *fill)
{
    // Both conditions are needed: an empty ready may just mean that the next batch has not
    // arrived.
    if (!fill->read || !fill->ready.empty()) {
        return;
    }
    const Collection::Id id = fill->collectionId;
    dropFill(id);
    if (Node *node = nodes.value(id)) {
        node->population = Node::Populated;
        emitCollectionChanged(node);
    }
    Q_EMIT q->collectionPopulated(id);
    // The slot is free now, so the next queued fill can start.
    startFills();
}

// The one place where a single fill ends, whether done, failed or removed with its collection. An
// id without a fill is ignored.
void EntityTreeModelPrivate::dropFill(Collection::Id id)
{
    Fill *fill = fills.take(id);
    if (!fill) {
        return;
    }
    // A fill still in the queue was never counted, so the counters stay as they are for it.
    if (fill->started) {
        --runningFills;
        if (fill->position < 0) {
            --fillsWithoutPosition;
            // This may have been the last fill without a position, in which case the held notices
            // can go on.
            scheduleRelease();
        }
    }
    fillQueue.removeAll(id);
    // The job may still be reading; its answers find no fill of its serial.
    delete fill;
}

// Rows.

Node *EntityTreeModelPrivate::acceptingNode(Collection::Id collectionId) const
{
    // Null tells the handlers not to add rows for this collection. A folder not yet opened under
    // lazy population is one such case: the read made on opening it will include the change.
    Node *node = nodes.value(collectionId);
    if (!node || node == root.get() || node->population == Node::NotPopulated) {
        return nullptr;
    }
    // Its read starts later and has what the notice tells.
    const Fill *fill = fillOf(collectionId);
    if (fill && !fill->started) {
        return nullptr;
    }
    return node;
}

// Whether the node's read already includes the current notice. With readAt 120, a notice ending at
// 118 is included and one ending at 121 is not. A notice without a position has last below 0 and
// counts as not included.
bool EntityTreeModelPrivate::readHolds(const Node *node) const
{
    return node && notice.last >= 0 && notice.last <= node->readAt;
}

// The same comparison for a single shown item, against the position of the state its row shows.
bool EntityTreeModelPrivate::shownHolds(const Internal::ItemPlace &place) const
{
    return place.host && notice.last >= 0 && notice.last <= place.position;
}

// Brings the items into host's rows with the state known at position. Items already there are
// replaced in place, those shown under another node leave it first, and the rest are appended in
// one insertion. Callers must have sorted out stale items beforehand, since nothing is compared
// here.
void EntityTreeModelPrivate::placeItems(Node *host, const Item::List &items, qint64 position)
{
    if (items.isEmpty()) {
        return;
    }
    QHash<Item::Id, Item> changes;
    QSet<Item::Id> elsewhere;
    Item::List added;
    added.reserve(items.size());
    for (const Item &item : items) {
        const Node *shownIn = places.value(item.id()).host;
        if (shownIn == host) {
            changes.insert(item.id(), item);
        } else {
            if (shownIn) {
                elsewhere.insert(item.id());
            }
            added.append(item);
        }
    }
    if (!changes.isEmpty()) {
        QVector<int> rows;
        // Stops as soon as all changed items are found, so a small change near the start does not
        // scan the whole folder.
        for (int i = 0; i < host->items.size() && rows.size() < changes.size(); ++i) {
            const auto found = changes.constFind(host->items.at(i).id());
            if (found != changes.constEnd()) {
                host->items[i] = found.value();
                places[found.key()].position = position;
                rows.append(i);
            }
        }
        emitItemsChanged(host, rows);
    }
    if (!elsewhere.isEmpty()) {
        // Leaving the old host before the insertion keeps the rule that an item has one row and
        // one place.
        removeItems(elsewhere);
    }
    if (added.isEmpty()) {
        return;
    }
    const int offset = showsCollections() ? int(host->children.size()) : 0;
    // With 2 collections and 10 items under host, 3 added items become rows 12 to 14.
    const int first = offset + host->items.size();
    q->beginInsertRows(indexOf(host), first, first + added.size() - 1);
    host->items.append(added);
    for (const Item &item : qAsConst(added)) {
        // Written before endInsertRows(), so that slots called by it can already find the new
        // items.
        places.insert(item.id(), {host, position});
    }
    q->endInsertRows();
}

// Applies the current notice to items that now belong to node. With a null node no row is added,
// but an item still shown somewhere is refreshed where it is.
void EntityTreeModelPrivate::upsertItems(Node *node, const Item::List &items)
{
    Node *host = node ? hostOf(node) : nullptr;
    QHash<Node *, Item::List> byHost;
    for (const Item &item : items) {
        const Internal::ItemPlace place = places.value(item.id());
        // The row shows this state or a newer one already.
        if (shownHolds(place)) {
            continue;
        }
        // Same host, or no new host known: the row stays under its node and just takes the new
        // content.
        if (place.host && (place.host == host || !host)) {
            byHost[place.host].append(item);
        } else if (host && !readHolds(node)) {
            // The node's read, if newer, has the item, or a later notice
            // brings it.
            if (Fill *fill = fillOf(node->collection.id())) {
                // An item that left and came back during the read must lose its mark, or pump()
                // would go on treating it as gone.
                fill->gone.remove(item.id());
            }
            byHost[host].append(item);
        }
    }
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        // The notice's last position becomes the state of these rows, which later reads and
        // notices are compared with.
        placeItems(it.key(), it.value(), notice.last);
    }
}

// Removes the rows whatever their position; removeShown() is the variant that spares newer ones.
// Ids not shown are passed over. Grouping by host means each list is scanned once, however many
// items leave it.
void EntityTreeModelPrivate::removeItems(const QSet<Item::Id> &ids)
{
    QHash<Node *, QSet<Item::Id>> byHost;
    for (Item::Id id : ids) {
        if (Node *host = places.value(id).host) {
            byHost[host].insert(id);
        }
    }
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        Node *host = it.key();
        QVector<int> rows;
        for (int i = 0; i < host->items.size(); ++i) {
            if (it.value().contains(host->items.at(i).id())) {
                rows.append(i);
            }
        }
        removeRows(host, rows);
    }
}

void EntityTreeModelPrivate::markGone(Node *node, const QSet<Item::Id> &ids)
{
    Fill *fill = node ? fillOf(node->collection.id()) : nullptr;
    // A read newer than the notice does not hold them there (or holds them
    // back again, rightly).
    if (!fill || readHolds(node)) {
        return;
    }
    fill->gone.unite(ids);
}

// Removes the items whose rows are older than the current notice; a row from a newer read or
// notice stays.
void EntityTreeModelPrivate::removeShown(const QSet<Item::Id> &ids)
{
    QSet<Item::Id> older;
    for (Item::Id id : ids) {
        const Internal::ItemPlace place = places.value(id);
        if (place.host && !shownHolds(place)) {
            older.insert(id);
        }
    }
    if (!older.isEmpty()) {
        removeItems(older);
    }
}

void EntityTreeModelPrivate::removeRows(Node *host, QVector<int> rows)
{
    const QVector<QPair<int, int>> runs = runsOf(std::move(rows));
    const int offset = showsCollections() ? int(host->children.size()) : 0;
    // Can be reused for all runs, because removing rows below the parent does not move the parent
    // itself.
    const QModelIndex parent = indexOf(host);
    // From the last run back, so the rows of the others stay where they are.
    for (int r = runs.size() - 1; r >= 0; --r) {
        // For rows 1, 2 and 5 this removes 5 first and then 1 to 2, each as one announced range.
        const int first = runs.at(r).first;
        const int last = runs.at(r).second;
        q->beginRemoveRows(parent, offset + first, offset + last);
        for (int i = first; i <= last; ++i) {
            // The ids are read from the list, so the places have to go before the items are
            // erased.
            places.remove(host->items.at(i).id());
        }
        // The end of an erase is exclusive, hence the + 1 after the inclusive last row.
        host->items.erase(host->items.begin() + first, host->items.begin() + last + 1);
        q->endRemoveRows();
    }
}

void EntityTreeModelPrivate::emitItemsChanged(Node *host, QVector<int> rows)
{
    const QVector<QPair<int, int>> runs = runsOf(std::move(rows));
    const int offset = showsCollections() ? int(host->children.size()) : 0;
    // The last column is inclusive, so a whole row is reported as changed.
    const int lastColumn = q->columnCount() - 1;
    for (const auto &run : runs) {
        Q_EMIT q->dataChanged(q->createIndex(offset + run.first, 0, host),
                              q->createIndex(offset + run.second, lastColumn, host));
    }
}

void EntityTreeModelPrivate::emitCollectionChanged(Node *node)
{
    // Hidden collections and the root have no row to report.
    if (!showsCollections() || node == root.get()) {
        return;
    }
    const int row = rowOf(node);
    Q_EMIT q->dataChanged(q->createIndex(row, 0, node->parent),
                          q->createIndex(row, q->columnCount() - 1, node->parent));
}

// Notices.

void EntityTreeModelPrivate::take(std::function<void()> apply)
{
    // Read while the signal is being delivered and stored with the call, so a notice released
    // later is still compared by its own position.
    const MonitorPrivate::NoticeSpan span = MonitorPrivate::currentNotice(monitor);
    // The second condition matters after the last position is known but before the release has
    // run: a new notice must queue behind the held ones instead of overtaking them.
    if (fillsWithoutPosition > 0 || !held.empty()) {
        held.push_back({span, std::move(apply)});
        return;
    }
    notice = span;
    apply();
    // Reset, so that work outside a notice is not compared with an old position.
    notice = {};
}

// From the event loop: a fill learns its position (or goes) in the middle
// of other work, which a notice must not run into.
void EntityTreeModelPrivate::scheduleRelease()
{
    // Nothing to do when a release is on its way, no notice waits, or another fill still lacks its
    // position; that fill will call this again.
    if (releaseScheduled || held.empty() || fillsWithoutPosition > 0) {
        return;
    }
    releaseScheduled = true;
    const quint64 current = generation;
    QMetaObject::invokeMethod(
        q,
        [this, current] {
            releaseScheduled = false;
            // After clear() the notices this release was meant for are gone.
            if (current == generation) {
                releaseHeld();
            }
        },
        Qt::QueuedConnection);
}

void EntityTreeModelPrivate::releaseHeld()
{
    // A notice may start a fill, which holds the rest again.
    while (!held.empty() && fillsWithoutPosition == 0) {
        // Moved out and taken off the queue before it runs, because applying it can run slots that
        // empty or extend the queue.
        Internal::HeldNotice next = std::move(held.front());
        held.pop_front();
        notice = next.span;
        next.apply();
        notice = {};
    }
}

void EntityTreeModelPrivate::onItemsAdded(const Item::List &items, const Collection &collection)
{
    // Additions to a collection that is unknown, unopened or still queued are ignored.
    if (Node *node = acceptingNode(collection.id())) {
        upsertItems(node, items);
    }
}

void EntityTreeModelPrivate::onItemChanged(const Item &item, const QSet<QByteArray> &parts)
{
    // Flag changes come once more, batched.
    if (parts.size() == 1 && parts.contains(QByteArrayLiteral("FLAGS"))) {
        return;
    }
    // If the item's collection takes no notices the node is null, and a row shown elsewhere is
    // still brought up to date.
    upsertItems(acceptingNode(item.parentCollection().id()), {item});
}

void EntityTreeModelPrivate::onItemsFlagsChanged(const Item::List &items)
{
    // Grouped by where the items are now, as they were read.
    QHash<Collection::Id, Item::List> byCollection;
    for (const Item &item : items) {
        byCollection[item.parentCollection().id()].append(item);
    }
    for (auto it = byCollection.cbegin(); it != byCollection.cend(); ++it) {
        upsertItems(acceptingNode(it.key()), it.value());
    }
}

void EntityTreeModelPrivate::onItemsMoved(const Item::List &items, const Collection &source,
                                          const Collection &destination)
{
    QSet<Item::Id> ids;
    for (const Item &item : items) {
        ids.insert(item.id());
    }
    // Marked in the source even when the destination is not shown; otherwise the rest of the
    // source's read could bring the items back there. markGone() accepts a null node.
    markGone(nodes.value(source.id()), ids);
    Node *node = acceptingNode(destination.id());
    if (node && !readHolds(node)) {
        Item::List moved;
        moved.reserve(items.size());
        for (Item item : items) {
            // The items are copied to set their new parent, which ParentCollectionRole and the
            // removal of a hidden collection go by.
            item.setParentCollection(destination);
            moved.append(item);
        }
        upsertItems(node, moved);
        return;
    }
    // Not shown where they went, or the destination's read has them there
    // already: they leave where an older state shows them.
    removeShown(ids);
}

void EntityTreeModelPrivate::onItemsRemoved(const Item::List &items)
{
    QHash<Collection::Id, QSet<Item::Id>> byCollection;
    QSet<Item::Id> ids;
    for (const Item &item : items) {
        ids.insert(item.id());
        byCollection[item.parentCollection().id()].insert(item.id());
    }
    for (auto it = byCollection.cbegin(); it != byCollection.cend(); ++it) {
        // The marks come before the rows are removed, so that a read in progress cannot add the
        // items again afterwards.
        markGone(nodes.value(it.key()), it.value());
    }
    removeShown(ids);
}

// The node a collection with this parent belongs under, or null when the
// model does not show such a collection.
static Node *parentNodeFor(const EntityTreeModelPrivate *d, Collection::Id parentId)
{
    if (d->strategy == EntityTreeModel::FetchNoCollections) {
        return nullptr;
    }
    const bool firstLevel = d->strategy == EntityTreeModel::FetchFirstLevelChildCollections;
    if (d->tops.isEmpty()) {
        // With everything watched, a child of the root goes to the top. Deeper ones need a listed
        // parent, and the first level strategy does not show them at all.
        if (parentId == Collection::root().id()) {
            return d->root.get();
        }
        return firstLevel ? nullptr : d->nodes.value(parentId);
    }
    // With named tops, another collection directly below the root is not one of them and stays
    // out. The first level strategy shows nothing below the tops either.
    if (firstLevel || parentId == Collection::root().id()) {
        return nullptr;
    }
    return d->nodes.value(parentId);
}

void EntityTreeModelPrivate::onCollectionAdded(const Collection &collection, const Collection &parent)
{
    // Without a complete tree there is no settled parent to put it under, and a collection the
    // listing already brought must not get a second row.
    if (!treeFetched || nodes.contains(collection.id())) {
        return;
    }
    if (Node *node = parentNodeFor(this, parent.id())) {
        addNode(node, collection, false);
    }
}

void EntityTreeModelPrivate::onCollectionChanged(const Collection &collection)
{
    Node *node = nodes.value(collection.id());
    if (!node || node == root.get()) {
        // Not seen yet: shown now if the model shows its place.
        if (treeFetched && !node) {
            if (Node *parent = parentNodeFor(this, collection.parentCollection().id())) {
                addNode(parent, collection, false);
            }
        }
        return;
    }
    // Saved before the collection is replaced: a count below 0 means the new one brings no
    // statistics, and the known numbers are put back so that the counts do not vanish from the
    // row.
    const CollectionStatistics statistics = node->collection.statistics();
    node->collection = collection;
    if (collection.statistics().count() < 0) {
        node->collection.setStatistics(statistics);
    }
    emitCollectionChanged(node);
}

// Sorts out four cases: a top keeps its row, a collection new to the model is added with its
// subtree, one that moved out of view is removed, and one shown before and after is moved with its
// node, so its items need no new read.
void EntityTreeModelPrivate::onCollectionMoved(const Collection &collection, const Collection &source,
                                               const Collection &destination)
{
    Q_UNUSED(source)
    if (!treeFetched) {
        return;
    }
    Node *node = nodes.value(collection.id());
    Node *target = parentNodeFor(this, destination.id());
    if (node && tops.contains(collection.id())) {
        // A top stays a top wherever it goes.
        node->collection = collection;
        emitCollectionChanged(node);
        return;
    }
    if (!node) {
        if (!target) {
            return;
        }
        // Moved in: read like a loaded one, with its subtree.
        addNode(target, collection, true);
        // Just the strategies that show or use deeper levels ask for the subtree.
        if (strategy == EntityTreeModel::FetchCollectionsRecursive
            || (strategy == EntityTreeModel::InvisibleCollectionFetch && tops.isEmpty())) {
            auto *job = new CollectionFetchJob(collection, CollectionFetchJob::Recursive, q);
            job->fetchScope().setIncludeStatistics(true);
            const quint64 current = generation;
            QObject::connect(job, &VJob::result, q, [this, current](VJob *j) {
                if (current == generation && !j->error()) {
                    // The moved collection already has its node and is skipped if listed again;
                    // the others find their parents below it. This fetch is not counted as
                    // pending, as the tree is complete by now.
                    insertCollections(static_cast<CollectionFetchJob *>(j)->collections());
                }
            });
        }
        return;
    }
    if (!target) {
        // Moved to a place the model does not show, so it leaves together with its subtree.
        removeNode(node);
        return;
    }
    Node *from = node->parent;
    // Climbs from the target to the root; meeting the node on the way would make it its own
    // ancestor and cut the subtree off the tree.
    for (Node *n = target; n; n = n->parent) {
        if (n == node) {
            return; // into its own subtree: the store never does that
        }
    }
    node->collection = collection;
    // Same parent, so no row moves. Returning here also ensures that the two child lists below are
    // different ones.
    if (from == target) {
        emitCollectionChanged(node);
        return;
    }
    const int row = rowOf(node);
    if (showsCollections()) {
        const int destinationRow = int(target->children.size());
        // The destination row is the one after the target's last collection, in front of its
        // items.
        q->beginMoveRows(indexOf(from), row, row, indexOf(target), destinationRow);
        // Leaves an empty pointer in the old slot until the erase on the next line, so row still
        // points at the right entry.
        target->children.push_back(std::move(from->children[std::size_t(row)]));
        from->children.erase(from->children.begin() + row);
        // Set before endMoveRows(), since views then ask for indexes, which are worked out from
        // the parent.
        node->parent = target;
        q->endMoveRows();
    } else {
        // Hidden collections have no rows, and their items stay rows of the root, so the node
        // changes its parent without signals.
        target->children.push_back(std::move(from->children[std::size_t(row)]));
        from->children.erase(from->children.begin() + row);
        node->parent = target;
    }
}

void EntityTreeModelPrivate::onCollectionRemoved(const Collection &collection)
{
    Node *node = nodes.value(collection.id());
    if (node && node != root.get()) {
        removeNode(node);
    }
}

void EntityTreeModelPrivate::onStatisticsChanged(Collection::Id id, const CollectionStatistics &statistics)
{
    Node *node = nodes.value(id);
    if (!node || node == root.get()) {
        return;
    }
    node->collection.setStatistics(statistics);
    emitCollectionChanged(node);
}

void EntityTreeModelPrivate::onResyncNeeded()
{
    // Before the first load there is nothing out of date; that load will read the present state.
    if (!loadStarted) {
        return;
    }
    q->beginResetModel();
    clear();
    q->endResetModel();
    // Runs at once rather than queued, so collections are asked for again without waiting a turn.
    load();
}

// The model.

EntityTreeModel::EntityTreeModel(Monitor *monitor, QObject *parent)
    : QAbstractItemModel(parent)
    , d(new EntityTreeModelPrivate(this))
{
    // The initialiser of the static runs once per process, however many models are made.
    static const bool registered = [] {
        qRegisterMetaType<Orvel::Collection::List>();
        qRegisterMetaType<Orvel::Collection::Id>("Orvel::Collection::Id");
        return true;
    }();
    Q_UNUSED(registered)
    d->monitor = monitor;
    if (monitor) {
        // Every notice goes through take(), in the order the monitor tells
        // them, so that one held back is never overtaken.
        connect(monitor, &Monitor::itemsAdded, this, [this](const Item::List &items, const Collection &collection) {
            // The arguments are captured by value, because a held notice runs after the signal's
            // own references are gone.
            d->take([this, items, collection] {
                d->onItemsAdded(items, collection);
            });
        });
        connect(monitor, &Monitor::itemChanged, this, [this](const Item &item, const QSet<QByteArray> &parts) {
            d->take([this, item, parts] {
                d->onItemChanged(item, parts);
            });
        });
        connect(monitor, &Monitor::itemsFlagsChanged, this, [this](const Item::List &items) {
            d->take([this, items] {
                d->onItemsFlagsChanged(items);
            });
        });
        connect(monitor, &Monitor::itemsMoved, this,
                [this](const Item::List &items, const Collection &source, const Collection &destination) {
                    d->take([this, items, source, destination] {
                        d->onItemsMoved(items, source, destination);
                    });
                });
        connect(monitor, &Monitor::itemsRemoved, this, [this](const Item::List &items) {
            d->take([this, items] {
                d->onItemsRemoved(items);
            });
        });
        connect(monitor, &Monitor::collectionAdded, this,
                [this](const Collection &collection, const Collection &parent) {
                    d->take([this, collection, parent] {
                        d->onCollectionAdded(collection, parent);
                    });
                });
        connect(monitor, &Monitor::collectionChanged, this, [this](const Collection &collection) {
            d->take([this, collection] {
                d->onCollectionChanged(collection);
            });
        });
        connect(monitor, &Monitor::collectionMoved, this,
                [this](const Collection &collection, const Collection &source, const Collection &destination) {
                    d->take([this, collection, source, destination] {
                        d->onCollectionMoved(collection, source, destination);
                    });
                });
        connect(monitor, &Monitor::collectionRemoved, this, [this](const Collection &collection) {
            d->take([this, collection] {
                d->onCollectionRemoved(collection);
            });
        });
        connect(monitor, &Monitor::collectionStatisticsChanged, this,
                [this](Collection::Id id, const CollectionStatistics &statistics) {
                    d->take([this, id, statistics] {
                        d->onStatisticsChanged(id, statistics);
                    });
                });
        // Does not go through take(): clear() throws the held notices away, so there is nothing to
        // wait for.
        connect(monitor, &Monitor::resyncNeeded, this, [this] {
            d->onResyncNeeded();
        });
    }
    d->scheduleLoad();
}

EntityTreeModel::~EntityTreeModel() = default;

Monitor *EntityTreeModel::monitor() const
{
    return d->monitor;
}

void EntityTreeModel::setCollectionFetchStrategy(CollectionFetchStrategy strategy)
{
    if (strategy == d->strategy) {
        return;
    }
    // The load queued by the constructor has not run yet and will read the new value, so no reset
    // is needed.
    if (!d->loadStarted) {
        d->strategy = strategy;
        return;
    }
    beginResetModel();
    d->clear();
    d->strategy = strategy;
    endResetModel();
    // Queued, so changing both strategies one after the other ends in one load.
    d->scheduleLoad();
}

EntityTreeModel::CollectionFetchStrategy EntityTreeModel::collectionFetchStrategy() const
{
    return d->strategy;
}

void EntityTreeModel::setItemPopulationStrategy(ItemPopulationStrategy strategy)
{
    if (strategy == d->population) {
        return;
    }
    if (!d->loadStarted) {
        d->population = strategy;
        return;
    }
    beginResetModel();
    d->clear();
    d->population = strategy;
    endResetModel();
    d->scheduleLoad();
}

EntityTreeModel::ItemPopulationStrategy EntityTreeModel::itemPopulationStrategy() const
{
    return d->population;
}

bool EntityTreeModel::isCollectionTreeFetched() const
{
    return d->treeFetched;
}

// False for an unknown id. True also for a collection that has no items to read, or whose read
// failed.
bool EntityTreeModel::isCollectionPopulated(Collection::Id id) const
{
    const Node *node = d->nodes.value(id);
    return node && node->population == Node::Populated;
}

bool EntityTreeModel::isFullyPopulated() const
{
    if (!d->treeFetched || !d->fills.isEmpty()) {
        return false;
    }
    for (const Node *node : qAsConst(d->nodes)) {
        // The root stays NotPopulated but wants no items, so it does not count. Under lazy
        // population folders nobody opened are left out too, and only running or queued fills make
        // the answer false.
        if (node->population != Node::Populated && d->wantsItems(node) && d->population != LazyPopulation) {
            return false;
        }
    }
    return true;
}

// The proxies between model and the entity model at the bottom, nearest
// to the entity model first.
// A model of the client's own that lists collections under CollectionRole
// (a folder list built without an entity model): searched row by row.
static QModelIndex indexByCollectionRole(const QAbstractItemModel *model, Collection::Id id)
{
    // The list serves as a stack of parents still to search, starting with the top level. Only
    // rows the model has now are looked at; nothing is fetched.
    QVector<QModelIndex> parents{QModelIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeLast();
        for (int row = 0, rows = model->rowCount(parent); row < rows; ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QVariant value = index.data(EntityTreeModel::CollectionRole);
            if (value.canConvert<Collection>() && value.value<Collection>().id() == id) {
                return index;
            }
            if (model->hasChildren(index)) {
                parents.append(index);
            }
        }
    }
    return QModelIndex();
}

static const EntityTreeModel *entityModelBelow(const QAbstractItemModel *model,
                                               QVector<const QAbstractProxyModel *> *chain)
{
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model)) {
        // The walk goes from the top proxy down, so prepending gives the order in which
        // mapFromSource() has to be applied on the way back up.
        chain->prepend(proxy);
        model = proxy->sourceModel();
    }
    // Null when the bottom is another kind of model, or when a proxy has no source.
    return qobject_cast<const EntityTreeModel *>(model);
}

QModelIndex EntityTreeModel::modelIndexForCollection(const QAbstractItemModel *model, const Collection &collection)
{
    QVector<const QAbstractProxyModel *> chain;
    const EntityTreeModel *entities = entityModelBelow(model, &chain);
    if (!collection.isValid() || !model) {
        return QModelIndex();
    }
    if (!entities) {
        return indexByCollectionRole(model, collection.id());
    }
    const Node *node = entities->d->nodes.value(collection.id());
    QModelIndex index = node ? entities->d->indexOf(node) : QModelIndex();
    for (const QAbstractProxyModel *proxy : qAsConst(chain)) {
        // An index becomes invalid when a proxy filters the row out; asking the proxies above it
        // is pointless then.
        if (!index.isValid()) {
            break;
        }
        index = proxy->mapFromSource(index);
    }
    return index;
}

QModelIndexList EntityTreeModel::modelIndexesForItem(const QAbstractItemModel *model, const Item &item)
{
    QVector<const QAbstractProxyModel *> chain;
    const EntityTreeModel *entities = entityModelBelow(model, &chain);
    // Unlike the lookup for collections there is no search by role here: without an entity model
    // at the bottom the list is empty.
    if (!entities || !item.isValid()) {
        return {};
    }
    QModelIndex index = entities->d->indexOfItem(item.id());
    for (const QAbstractProxyModel *proxy : qAsConst(chain)) {
        if (!index.isValid()) {
            break;
        }
        index = proxy->mapFromSource(index);
    }
    if (!index.isValid()) {
        return {};
    }
    // An item has one place in the model, so the list holds at most one index.
    return {index};
}

QModelIndex EntityTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent)) {
        return QModelIndex();
    }
    Node *node = d->nodeOf(parent);
    if (!node || row >= rowCount(parent)) {
        return QModelIndex();
    }
    // Stores the parent's node and not the row's own. nodeOf(), parent() and data() all depend on
    // this, as items have no node to point to.
    return createIndex(row, column, node);
}

QModelIndex EntityTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.model() != this) {
        return QModelIndex();
    }
    const auto *node = static_cast<const Node *>(child.internalPointer());
    // The stored pointer is the parent already, so its index is the answer; for the root that is
    // an invalid index.
    return d->indexOf(node);
}

int EntityTreeModel::rowCount(const QModelIndex &parent) const
{
    const Node *node = d->nodeOf(parent);
    // An item row or a column other than 0 has no node and so no rows below it.
    if (!node) {
        return 0;
    }
    const int collections = d->showsCollections() ? int(node->children.size()) : 0;
    return collections + node->items.size();
}

int EntityTreeModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    // Collections and items share one set of columns, so the wider of the two header groups
    // decides.
    return std::max(entityColumnCount(CollectionTreeHeaders), entityColumnCount(ItemListHeaders));
}

bool EntityTreeModel::hasChildren(const QModelIndex &parent) const
{
    // A folder not yet read under lazy population has no rows but must still offer to open, or its
    // items could not be fetched.
    return rowCount(parent) > 0 || canFetchMore(parent);
}

QVariant EntityTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this) {
        return QVariant();
    }
    const auto *parent = static_cast<const Node *>(index.internalPointer());
    const int collections = d->showsCollections() ? int(parent->children.size()) : 0;
    // Rows below the collection count are collections and the rest are items, numbered from 0
    // again after subtracting that count.
    if (index.row() < collections) {
        const Node *node = parent->children[std::size_t(index.row())].get();
        const Collection &collection = node->collection;
        switch (role) {
        case CollectionRole:
            return QVariant::fromValue(collection);
        case CollectionIdRole:
            return collection.id();
        case MimeTypeRole:
            return Collection::mimeType();
        case RemoteIdRole:
            return collection.remoteId();
        case ParentCollectionRole:
            return QVariant::fromValue(parent->collection);
        case UnreadCountRole:
            return collection.statistics().unreadCount();
        case ItemCountRole:
            return collection.statistics().count();
        case IsPopulatedRole:
            return node->population == Node::Populated;
        case FetchStateRole:
            return int(node->population == Node::Populating ? FetchingState : IdleState);
        case RightsRole:
            return int(collection.rights());
        case DisplayNameRole:
            return displayName(collection);
        // Roles that belong to items get an invalid value and do not reach entityData(). The same
        // is done for the collection roles on items below: flags(), mimeData() and
        // canDropMimeData() tell the two kinds apart by whether CollectionRole is valid.
        case ItemIdRole:
        case ItemRole:
        case FlagsRole:
        case SizeRole:
        case ModificationTimeRole:
        case LoadedPartsRole:
        case AvailablePartsRole:
            return QVariant();
        default:
            return entityData(collection, index.column(), role);
        }
    }
    const int row = index.row() - collections;
    if (row >= parent->items.size()) {
        return QVariant();
    }
    const Item &item = parent->items.at(row);
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case ItemIdRole:
        return item.id();
    case MimeTypeRole:
        return item.mimeType();
    case RemoteIdRole:
        return item.remoteId();
    case ParentCollectionRole: {
        // The collection as the model knows it, with name and rights.
        const Node *node = d->nodes.value(item.parentCollection().id());
        return QVariant::fromValue(node ? node->collection : item.parentCollection());
    }
    case FlagsRole:
        return QVariant::fromValue(item.flags());
    case SizeRole:
        return item.size();
    case ModificationTimeRole:
        return item.modificationTime();
    case LoadedPartsRole:
        return QVariant::fromValue(item.loadedPayloadParts());
    case AvailablePartsRole:
        return QVariant::fromValue(item.payloadParts());
    case DisplayNameRole:
        return itemText(item);
    case CollectionRole:
    case CollectionIdRole:
    case UnreadCountRole:
    case ItemCountRole:
    case IsPopulatedRole:
    case FetchStateRole:
    case RightsRole:
        return QVariant();
    default:
        return entityData(item, index.column(), role);
    }
}

bool EntityTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 0) {
        return false;
    }
    // An item row has no value under CollectionRole, so this becomes a default collection and
    // fails the validity check below.
    const Collection collection = index.data(CollectionRole).value<Collection>();
    const QString name = value.toString().trimmed();
    if (!collection.isValid() || name.isEmpty() || name == collection.name()
        || !(collection.rights() & Collection::CanChangeCollection)) {
        return false;
    }
    // Carries the id and the new name and none of the other values the model happens to hold.
    Collection renamed(collection.id());
    renamed.setName(name);
    auto *job = new CollectionModifyJob(renamed, this);
    connect(job, &VJob::result, this, [](VJob *j) {
        if (j->error()) {
            qCWarning(lcModels) << "Could not rename the collection:" << j->errorString();
        }
    });
    // True means the job was started. The row shows the new name when the monitor's notice reaches
    // onCollectionChanged(); after a failure it simply keeps the old one.
    return true;
}

QVariant EntityTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A role of group * HeaderGroupRoleOffset + Qt::DisplayRole gives back that group here and
    // Qt::DisplayRole as the remainder below. A plain role gives group 0.
    const int group = role / HeaderGroupRoleOffset;
    if (role < 0 || group > ItemListHeaders) {
        return QVariant();
    }
    return entityHeaderData(section, orientation, role % HeaderGroupRoleOffset, HeaderGroup(group));
}

Qt::ItemFlags EntityTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const QVariant collection = index.data(CollectionRole);
    if (!collection.isValid()) {
        // Lets views skip the question whether an item can be opened.
        return flags | Qt::ItemNeverHasChildren;
    }
    const Collection::Rights rights = collection.value<Collection>().rights();
    if (index.column() == 0 && (rights & Collection::CanChangeCollection)) {
        flags |= Qt::ItemIsEditable;
    }
    // Either right makes the row a possible target; canDropMimeData() then checks the one that the
    // dragged entities need.
    if (rights & (Collection::CanCreateItem | Collection::CanCreateCollection)) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

bool EntityTreeModel::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid() || d->population != LazyPopulation || d->strategy == InvisibleCollectionFetch) {
        return false;
    }
    const Node *node = d->nodeOf(parent);
    // False as soon as a read is queued, running or done, so a view may ask repeatedly without
    // starting a second one.
    return node && node->population == Node::NotPopulated && d->wantsItems(node);
}

void EntityTreeModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    d->queueFill(d->nodeOf(parent), true);
}

QStringList EntityTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *EntityTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<QString> seen;
    for (const QModelIndex &index : indexes) {
        // A view passes one index per selected cell, so column 0 stands for the row.
        if (index.model() != this || index.column() != 0) {
            continue;
        }
        const QVariant collection = index.data(CollectionRole);
        const QUrl url = collection.isValid() ? collectionUrl(collection.value<Collection>())
                                              : itemUrl(index.data(ItemRole).value<Item>());
        if (!seen.contains(url.toString())) {
            seen.insert(url.toString());
            urls.append(url);
        }
    }
    // The caller takes ownership, as is the rule for mimeData() in Qt.
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Accepts or refuses the drop as a whole: one entity that may not go there refuses the others with
// it.
bool EntityTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                      const QModelIndex &parent) const
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    if ((action != Qt::MoveAction && action != Qt::CopyAction) || !parent.isValid() || parent.model() != this) {
        return false;
    }
    const QVariant target = parent.data(CollectionRole);
    if (!target.isValid()) {
        return false;
    }
    const Collection destination = target.value<Collection>();
    DraggedEntities dragged;
    if (!readDragged(data, &dragged)) {
        return false;
    }
    // What the model knows of the rights is checked here; the jobs check
    // them again in the store, which has the last word.
    if (!dragged.items.isEmpty() && !(destination.rights() & Collection::CanCreateItem)) {
        return false;
    }
    for (const Item &item : qAsConst(dragged.items)) {
        // A copy leaves the source as it is, so neither its rights nor its identity matter.
        if (action == Qt::CopyAction) {
            continue;
        }
        const Collection::Id from = item.parentCollection().id();
        if (from == destination.id()) {
            return false;
        }
        // A source collection the model does not know passes here and is left to the job.
        if (const Node *source = d->nodes.value(from)) {
            if (source == d->root.get() || !(source->collection.rights() & Collection::CanDeleteItem)) {
                return false;
            }
        }
    }
    if (!dragged.collections.isEmpty() && !(destination.rights() & Collection::CanCreateCollection)) {
        return false;
    }
    const Node *destinationNode = d->nodes.value(destination.id());
    for (const Collection &collection : qAsConst(dragged.collections)) {
        // Neither onto itself nor into its own subtree.
        for (const Node *n = destinationNode; n; n = n->parent) {
            if (n->collection.id() == collection.id()) {
                return false;
            }
        }
        // Without a node neither the name nor the rights are known, so the checks below are
        // skipped for this collection.
        const Node *node = d->nodes.value(collection.id());
        if (!node) {
            continue;
        }
        // A move also needs a new parent and the right to delete at the old place; a copy needs
        // neither.
        if (action == Qt::MoveAction
            && (node->parent == destinationNode || !(node->collection.rights() & Collection::CanDeleteCollection))) {
            return false;
        }
        // A name occurs once among siblings.
        if (destinationNode) {
            for (const auto &child : destinationNode->children) {
                // Applies to copies as well, so copying a collection beside itself is refused.
                if (child->collection.name() == node->collection.name()) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool EntityTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    // Checked again here, because a caller may drop without having asked before.
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    DraggedEntities dragged;
    readDragged(data, &dragged);
    const Collection destination = parent.data(CollectionRole).value<Collection>();
    const bool move = action == Qt::MoveAction;
    // The jobs belong to the model and delete themselves once done; the
    // rows follow from the notices of what they stored.
    auto report = [](const char *what) {
        // Captures just the pointer, which is enough because the texts passed in are string
        // literals and outlive the jobs.
        return [what](VJob *j) {
            if (j->error()) {
                qCWarning(lcModels) << what << j->errorString();
            }
        };
    };
    if (!dragged.items.isEmpty()) {
        // All items go in one job, while each collection below gets its own, so one collection can
        // fail without the others.
        VJob *job = move ? static_cast<VJob *>(new ItemMoveJob(dragged.items, destination, this))
                         : static_cast<VJob *>(new ItemCopyJob(dragged.items, destination, this));
        connect(job, &VJob::result, this,
                report(move ? "Could not move the dropped items:" : "Could not copy the dropped items:"));
    }
    for (const Collection &collection : qAsConst(dragged.collections)) {
        VJob *job = move ? static_cast<VJob *>(new CollectionMoveJob(collection, destination, this))
                         : static_cast<VJob *>(new CollectionCopyJob(collection, destination, this));
        connect(job, &VJob::result, this,
                report(move ? "Could not move the dropped folder:" : "Could not copy the dropped folder:"));
    }
    // True says the jobs were started; a failure later on shows up in the log and not in this
    // result.
    return true;
}

Qt::DropActions EntityTreeModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions EntityTreeModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

QVariant EntityTreeModel::entityData(const Item &item, int column, int role) const
{
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)) {
        return itemText(item);
    }
    return QVariant();
}

QVariant EntityTreeModel::entityData(const Collection &collection, int column, int role) const
{
    if (column != 0) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayName(collection);
    // Editing starts from the real name and not from the display name, since the real name is what
    // setData() compares with and changes.
    case Qt::EditRole:
        return collection.name();
    case Qt::DecorationRole: {
        const auto *display = collection.attribute<EntityDisplayAttribute>();
        // A collection without an icon name of its own gets the theme's folder icon.
        const QString icon = display && !display->iconName().isEmpty() ? display->iconName() : QStringLiteral("folder");
        return QIcon::fromTheme(icon);
    }
    default:
        return QVariant();
    }
}

QVariant EntityTreeModel::entityHeaderData(int section, Qt::Orientation orientation, int role,
                                           HeaderGroup headerGroup) const
{
    Q_UNUSED(headerGroup)
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return i18nc("@title:column, name of a folder or of an item in it", "Name");
    }
    // Other requests get Qt's default, which for the display role is the section number counted
    // from 1.
    return QAbstractItemModel::headerData(section, orientation, role);
}

int EntityTreeModel::entityColumnCount(HeaderGroup headerGroup) const
{
    Q_UNUSED(headerGroup)
    return 1;
}

} // namespace Orvel
