// The state of an EntityTreeModel: the collection nodes, the items shown
// under them, the fills that read a collection's items in batches, and the
// handlers of the monitor's notices.
//
// Invariants: every item shown is in exactly one host's items and in
// itemHosts under its id; a node is in nodes under its collection id for as
// long as it is in the tree.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <memory>
#include <vector>

#include "entitytreemodel.h"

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
};

} // namespace Internal

class EntityTreeModelPrivate
{
public:
    using Node = Internal::ModelNode;

    explicit EntityTreeModelPrivate(EntityTreeModel *model);
    ~EntityTreeModelPrivate();

    static EntityTreeModelPrivate *get(const EntityTreeModel *model)
    {
        return model->d.get();
    }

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
    void startListing(Internal::Fill *fill);
    void requestChunks(Internal::Fill *fill);
    void takeReady(Internal::Fill *fill, const Item::List &items);
    void pump();
    void fillFailed(Internal::Fill *fill, const QString &error);
    void finishFillIfDone(Internal::Fill *fill);
    void dropFill(Collection::Id id);
    Internal::Fill *fillOf(Collection::Id id) const;

    // Rows. Items already shown are changed in place (by id), new ones
    // appended to their host.
    void upsertItems(Node *node, const Item::List &items);
    void appendItems(Node *host, const Item::List &items);
    void removeItems(const QSet<Item::Id> &ids);
    void removeRows(Node *host, QVector<int> rows);
    void emitItemsChanged(Node *host, QVector<int> rows);
    void emitCollectionChanged(Node *node);
    // Where items of this collection go: its node when their rows are
    // shown or being read, else null.
    Node *acceptingNode(Collection::Id collectionId) const;

    // Notices.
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
    QHash<Item::Id, Node *> itemHosts;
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
    QTimer *pumpTimer = nullptr;
};

} // namespace Orvel
