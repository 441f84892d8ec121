// The state of an EntityTreeModel: the collection nodes, the items shown
// under them, the fills that read a collection's items in batches, and the
// handlers of the monitor's notices.
//
// Invariants: every item shown is in exactly one host's items and in
// places under its id, with the journal position of the state it shows; a
// node is in nodes under its collection id for as long as it is in the
// tree.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "entitytreemodel.h"
#include "monitor_p.h"

class QTimer;

namespace Orvel {

class Job;

namespace Internal {

struct Fill;

struct ModelNode {
    enum Population {
        NotPopulated,
        Populating,
        Populated,
    };

    Collection collection;
    ModelNode *parent = nullptr;
    std::vector<std::unique_ptr<ModelNode>> children;
    // The items shown as rows of this node (in the invisible fetch, those
    // of every collection, under the root).
    Item::List items;
    Population population = NotPopulated;
    // The journal position of the read of its items (-1: not read yet):
    // a notice up to it is in that read.
    qint64 readAt = -1;
};

// Where a shown item is, and the journal position of the state shown (of
// the read or the notice that brought it).
struct ItemPlace {
    ModelNode *host = nullptr;
    qint64 position = -1;
};

// A notice held back while a fill's read has no journal position yet.
struct HeldNotice {
    MonitorPrivate::NoticeSpan span;
    std::function<void()> apply;
};

} // namespace Internal

class EntityTreeModelPrivate
{
public:
    using Node = Internal::ModelNode;

    explicit EntityTreeModelPrivate(EntityTreeModel *model);
    ~EntityTreeModelPrivate();

    static EntityTreeModelPrivate *get(const EntityTreeModel *model) { return model->d.get(); }

    // Rows of a collection index (or of the root) that are child
    // collections; its item rows follow them. For the proxies of this seam.
    int shownCollectionCount(const QModelIndex &parent) const;

    bool showsCollections() const;
    Node *nodeOf(const QModelIndex &parent) const;
    Node *hostOf(Node *node) const;
    int rowOf(const Node *node) const;
    QModelIndex indexOf(const Node *node) const;
    QModelIndex indexOfItem(Item::Id id) const;
    int itemRow(const Node *host, Item::Id id) const;

    // Loading.
    void scheduleLoad();
    void load();
    void clear();
    void insertCollections(const Collection::List &collections);
    // loaded: listed by a fetch (its items are read as the strategy
    // says), else new (it has none yet).
    Node *addNode(Node *parent, const Collection &collection, bool loaded);
    void removeNode(Node *node);
    void forgetSubtree(Node *node);
    bool wantsItems(const Node *node) const;

    // Fills: reading a collection's items.
    void queueFill(Node *node, bool first = false);
    void startFills();
    void startRead(Internal::Fill *fill);
    void takeBatch(Internal::Fill *fill, const Item::List &items);
    // The read's journal position is known: the notices held for it go on.
    void takePosition(Internal::Fill *fill, qint64 position);
    void pump();
    void fillFailed(Internal::Fill *fill, const QString &error);
    void finishFillIfDone(Internal::Fill *fill);
    void dropFill(Collection::Id id);
    Internal::Fill *fillOf(Collection::Id id) const;

    // Rows. Items already shown in host are changed in place (by id),
    // those shown elsewhere moved here, new ones appended; all of them then
    // show the state at position.
    void placeItems(Node *host, const Item::List &items, qint64 position);
    // What a notice brings for items of node (null: only those shown):
    // left out where the node's read or the shown state is newer.
    void upsertItems(Node *node, const Item::List &items);
    void removeItems(const QSet<Item::Id> &ids);
    // A notice took these items out of node: its fill must not bring back
    // what it read before the notice.
    void markGone(Node *node, const QSet<Item::Id> &ids);
    // Removes the rows of the ids whose shown state is older than the
    // notice being applied.
    void removeShown(const QSet<Item::Id> &ids);
    void removeRows(Node *host, QVector<int> rows);
    void emitItemsChanged(Node *host, QVector<int> rows);
    void emitCollectionChanged(Node *node);
    // Where items of this collection go: its node when their rows are
    // shown or being read, else null.
    Node *acceptingNode(Collection::Id collectionId) const;

    // Notices. Each goes through take(), which applies it at once or holds
    // it (in arrival order) while a fill's read has no journal position.
    void take(std::function<void()> apply);
    void scheduleRelease();
    void releaseHeld();
    // Whether the node's read, or the shown state of an item, already holds
    // the notice being applied.
    bool readHolds(const Node *node) const;
    bool shownHolds(const Internal::ItemPlace &place) const;
    // Recursive watching: the monitor tells the changes of the collections
    // it watches and their direct children only, so the model watches the
    // subtrees below the given collections itself.
    bool watchesSubtrees() const;
    void watch(const Collection &collection);
    void unwatch(Collection::Id id);
    void onItemsAdded(const Item::List &items, const Collection &collection);
    void onItemChanged(const Item &item, const QSet<QByteArray> &parts);
    void onItemsFlagsChanged(const Item::List &items);
    void onItemsMoved(const Item::List &items, const Collection &source, const Collection &destination);
    void onItemsRemoved(const Item::List &items);
    void onCollectionAdded(const Collection &collection, const Collection &parent);
    void onCollectionChanged(const Collection &collection);
    void onCollectionMoved(const Collection &collection, const Collection &source, const Collection &destination);
    void onCollectionRemoved(const Collection &collection);
    void onStatisticsChanged(Collection::Id id, const CollectionStatistics &statistics);
    void onResyncNeeded();

    EntityTreeModel *q;
    QPointer<Monitor> monitor;
    EntityTreeModel::CollectionFetchStrategy strategy = EntityTreeModel::FetchCollectionsRecursive;
    EntityTreeModel::ItemPopulationStrategy population = EntityTreeModel::ImmediatePopulation;

    std::unique_ptr<Node> root;
    QHash<Collection::Id, Node *> nodes;
    QHash<Item::Id, Internal::ItemPlace> places;
    // Ids of the collections given as the top of the tree (empty: the
    // root's children).
    QSet<Collection::Id> tops;
    bool loadScheduled = false;
    bool loadStarted = false;
    bool treeFetched = false;
    // Bumped by every reload, so that answers of jobs started before it
    // are dropped.
    quint64 generation = 0;
    int pendingCollectionFetches = 0;

    QHash<Collection::Id, Internal::Fill *> fills;
    QVector<Collection::Id> fillQueue;
    int runningFills = 0;
    // Started fills whose read has no journal position yet; while there are
    // any, notices are held.
    int fillsWithoutPosition = 0;
    std::deque<Internal::HeldNotice> held;
    bool releaseScheduled = false;
    // The span of the notice being applied.
    MonitorPrivate::NoticeSpan notice;
    // Collections the model added to the monitor's watch list.
    QSet<Collection::Id> watched;
    QTimer *pumpTimer = nullptr;
};

} // namespace Orvel
