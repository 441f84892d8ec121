// Monitor: takes the change notices the store thread reads from the journal
// after every commit (of this process or another), filters them, reads the
// changed items with the monitor's scope, and emits the signals in the order
// the changes were committed.
#include "monitor.h"

#include "collectionstatisticsjob.h"
#include "itemfetchjob.h"
#include "item_p.h"
#include "itemfetchjob_p.h"
#include "session.h"
#include "storeserver_p.h"

#include <QMetaMethod>

#include <deque>

namespace Orvel {

using Internal::ChangeEntry;

class MonitorPrivate
{
public:
    explicit MonitorPrivate(Monitor *monitor)
        : q(monitor)
    {
    }

    bool monitorsEverything() const
    {
        return all || collections.contains(0)
            || (collections.isEmpty() && items.isEmpty() && resources.isEmpty() && mimeTypes.isEmpty());
    }


    // A first look without the items: may this notice concern us?
    bool mayConcern(const ChangeEntry &e) const
    {
        if (ignoredSessions.contains(e.session)) {
            return false;
        }
        if (monitorsEverything() || resources.contains(e.resource)) {
            return true;
        }
        if (isItemKindStatic(e.kind)) {
            if (collections.contains(e.collectionId) || collections.contains(e.targetId) || !mimeTypes.isEmpty()) {
                return true;
            }
            for (qint64 id : e.ids) {
                if (items.contains(id)) {
                    return true;
                }
            }
            return false;
        }
        return collections.contains(e.collectionId) || (!e.ids.isEmpty() && collections.contains(e.ids.first()));
    }

    bool concernsItem(const ChangeEntry &e, qint64 id, const QString &mimeType) const
    {
        return monitorsEverything() || resources.contains(e.resource) || collections.contains(e.collectionId)
            || collections.contains(e.targetId) || items.contains(id) || mimeTypes.contains(mimeType);
    }

    void take(const QVector<ChangeEntry> &entries)
    {
        for (const ChangeEntry &entry : entries) {
            if (!mayConcern(entry)) {
                continue;
            }
            // A burst of like changes (an import creating one item per job)
            // becomes one read and one round of signals.
            if (!queue.empty() && canMerge(queue.back(), entry)) {
                ChangeEntry &last = queue.back();
                last.ids += entry.ids;
                last.remoteIds += entry.remoteIds;
                last.mimeTypesOrNames += entry.mimeTypesOrNames;
                continue;
            }
            queue.push_back(entry);
        }
        processNext();
    }

    static bool canMerge(const ChangeEntry &a, const ChangeEntry &b)
    {
        return isItemKindStatic(a.kind) && a.kind == b.kind && a.collectionId == b.collectionId && a.targetId == b.targetId
            && a.resource == b.resource && a.session == b.session && a.parts == b.parts && a.addedFlags == b.addedFlags
            && a.removedFlags == b.removedFlags && a.ids.size() + b.ids.size() <= 1000;
    }

    static bool isItemKindStatic(int kind)
    {
        return kind >= ChangeEntry::ItemsAdded && kind <= ChangeEntry::ItemsRemoved;
    }

    // One notice at a time, so that signals keep the order of the commits.
    void processNext()
    {
        while (!busy && !queue.empty()) {
            const ChangeEntry entry = queue.front();
            queue.pop_front();
            process(entry);
        }
    }

    void process(const ChangeEntry &e)
    {
        switch (e.kind) {
        case ChangeEntry::ItemsAdded:
        case ChangeEntry::ItemsChanged:
        case ChangeEntry::ItemsFlagsChanged:
        case ChangeEntry::ItemsMoved:
            fetchItems(e);
            return;
        case ChangeEntry::ItemsRemoved:
            emitRemoved(e);
            updateStatistics(e);
            return;
        case ChangeEntry::CollectionAdded:
        case ChangeEntry::CollectionChanged:
            emitCollection(e);
            return;
        case ChangeEntry::CollectionRemoved:
            for (int i = 0; i < e.ids.size(); ++i) {
                Collection collection(e.ids.at(i));
                collection.setRemoteId(e.remoteIds.value(i));
                collection.setName(e.mimeTypesOrNames.value(i));
                collection.setResource(e.resource);
                collection.setParentCollection(e.collectionId == 0 ? Collection::root() : Collection(e.collectionId));
                collection.clearChanges();
                Q_EMIT q->collectionRemoved(collection);
            }
            return;
        default:
            return;
        }
    }

    void fetchItems(const ChangeEntry &e)
    {
        Item::List wanted;
        wanted.reserve(e.ids.size());
        for (qint64 id : e.ids) {
            wanted.append(Item(id));
        }
        busy = true;
        // Owned by the monitor; deletes itself after reporting.
        auto *job = new ItemFetchJob(wanted, q);
        job->setFetchScope(scope);
        // The notice may be older than the items: some may be gone again,
        // and a payload we cannot deliver must not hide the change.
        job->fetchScope().setIgnoreRetrievalErrors(true);
        ItemFetchJobPrivate::get(job)->skipMissing = true;
        QObject::connect(job, &VJob::result, q, [this, e](VJob *j) {
            busy = false;
            if (!j->error()) {
                emitItems(e, static_cast<ItemFetchJob *>(j)->items());
            }
            if (!updateStatistics(e)) {
                processNext();
            }
        });
    }

    void emitItems(const ChangeEntry &e, const Item::List &fetched)
    {
        Item::List accepted;
        for (const Item &item : fetched) {
            if (concernsItem(e, item.id(), item.mimeType())) {
                accepted.append(item);
            }
        }
        // An item deleted before we could read it is still reported as added
        // or moved (by its id), so that its removal, which follows, pairs up.
        if ((e.kind == ChangeEntry::ItemsAdded || e.kind == ChangeEntry::ItemsMoved) && fetched.size() < e.ids.size()) {
            QSet<qint64> found;
            for (const Item &item : fetched) {
                found.insert(item.id());
            }
            const qint64 parent = e.kind == ChangeEntry::ItemsMoved ? e.targetId : e.collectionId;
            for (qint64 id : e.ids) {
                if (!found.contains(id) && concernsItem(e, id, QString())) {
                    Item gone(id);
                    gone.setParentCollection(Collection(parent));
                    Internal::ItemStoreAccess::setStorageCollectionId(gone, parent);
                    gone.clearChanges();
                    accepted.append(gone);
                }
            }
        }
        if (accepted.isEmpty()) {
            return;
        }
        const Collection source = e.collectionId == 0 ? Collection::root() : Collection(e.collectionId);
        switch (e.kind) {
        case ChangeEntry::ItemsAdded:
            for (const Item &item : qAsConst(accepted)) {
                const Collection parent = item.parentCollection().isValid() ? item.parentCollection() : source;
                Q_EMIT q->itemAdded(item, parent);
            }
            break;
        case ChangeEntry::ItemsChanged:
            for (const Item &item : qAsConst(accepted)) {
                Q_EMIT q->itemChanged(item, e.parts);
            }
            break;
        case ChangeEntry::ItemsFlagsChanged:
            Q_EMIT q->itemsFlagsChanged(accepted, e.addedFlags, e.removedFlags);
            break;
        case ChangeEntry::ItemsMoved:
            for (const Item &item : qAsConst(accepted)) {
                Q_EMIT q->itemMoved(item, source, Collection(e.targetId));
            }
            break;
        default:
            break;
        }
    }

    void emitRemoved(const ChangeEntry &e)
    {
        for (int i = 0; i < e.ids.size(); ++i) {
            const QString mimeType = e.mimeTypesOrNames.value(i);
            if (!concernsItem(e, e.ids.at(i), mimeType)) {
                continue;
            }
            Item item(e.ids.at(i));
            item.setRemoteId(e.remoteIds.value(i));
            item.setMimeType(mimeType);
            item.setParentCollection(Collection(e.collectionId));
            Internal::ItemStoreAccess::setStorageCollectionId(item, e.collectionId);
            item.clearChanges();
            Q_EMIT q->itemRemoved(item);
        }
    }

    void emitCollection(const ChangeEntry &e)
    {
        const Internal::CollectionRecord record = Internal::unpackCollection(e.snapshot);
        if (record.id < 0) {
            return;
        }
        const Collection collection = Internal::collectionFromRecord(record);
        if (!mimeTypes.isEmpty() && !monitorsEverything() && !resources.contains(e.resource) && !collections.contains(e.collectionId)
            && !collections.contains(collection.id()) && !acceptsContent(collection)) {
            return;
        }
        if (e.kind == ChangeEntry::CollectionAdded) {
            Q_EMIT q->collectionAdded(collection, e.collectionId == 0 ? Collection::root() : Collection(e.collectionId));
        } else {
            Q_EMIT q->collectionChanged(collection);
        }
    }

    bool acceptsContent(const Collection &collection) const
    {
        const QStringList types = collection.contentMimeTypes();
        for (const QString &type : types) {
            if (mimeTypes.contains(type)) {
                return true;
            }
        }
        return false;
    }

    // Counts again the collections a change of items touched, when anyone
    // listens for it. Returns whether counting is under way (the monitor is
    // busy until it is done).
    bool updateStatistics(const ChangeEntry &e)
    {
        static const QMetaMethod signal = QMetaMethod::fromSignal(&Monitor::collectionStatisticsChanged);
        if (!q->isSignalConnected(signal)) {
            return false;
        }
        QVector<qint64> touched{e.collectionId};
        if (e.targetId >= 0 && e.targetId != e.collectionId) {
            touched.append(e.targetId);
        }
        pendingStatistics += touched.size();
        busy = true;
        for (qint64 id : qAsConst(touched)) {
            auto *job = new CollectionStatisticsJob(Collection(id), q);
            QObject::connect(job, &VJob::result, q, [this, id](VJob *j) {
                if (!j->error()) {
                    Q_EMIT q->collectionStatisticsChanged(id, static_cast<CollectionStatisticsJob *>(j)->statistics());
                }
                if (--pendingStatistics == 0) {
                    busy = false;
                    processNext();
                }
            });
        }
        return true;
    }

    Monitor *q;
    QSet<qint64> collections;
    QSet<qint64> items;
    QSet<QString> resources;
    QSet<QString> mimeTypes;
    QSet<QByteArray> ignoredSessions;
    bool all = false;
    ItemFetchScope scope;
    std::deque<ChangeEntry> queue;
    // A read for the notice in front is under way; later notices wait.
    bool busy = false;
    int pendingStatistics = 0;
};

Monitor::Monitor(QObject *parent)
    : QObject(parent)
    , d(new MonitorPrivate(this))
{
    // The signals' argument types, for queued connections and signal spies.
    static const bool registered = [] {
        qRegisterMetaType<Orvel::Item>();
        qRegisterMetaType<Orvel::Item::List>();
        qRegisterMetaType<Orvel::Collection>();
        qRegisterMetaType<Orvel::CollectionStatistics>();
        qRegisterMetaType<QSet<QByteArray>>();
        qRegisterMetaType<Orvel::Collection::Id>("Orvel::Collection::Id");
        return true;
    }();
    Q_UNUSED(registered)
    Internal::StoreServer *server = Internal::StoreServer::instance();
    connect(server, &Internal::StoreServer::changesCommitted, this, [this](const QVector<ChangeEntry> &entries) {
        d->take(entries);
    });
    server->addMonitor();
}

Monitor::~Monitor()
{
    Internal::StoreServer::instance()->removeMonitor();
}

void Monitor::setCollectionMonitored(const Collection &collection, bool monitored)
{
    if (monitored) {
        d->collections.insert(collection.id());
    } else {
        d->collections.remove(collection.id());
    }
}

void Monitor::setItemMonitored(const Item &item, bool monitored)
{
    if (monitored) {
        d->items.insert(item.id());
    } else {
        d->items.remove(item.id());
    }
}

void Monitor::setResourceMonitored(const QString &resource, bool monitored)
{
    if (monitored) {
        d->resources.insert(resource);
    } else {
        d->resources.remove(resource);
    }
}

void Monitor::setMimeTypeMonitored(const QString &mimeType, bool monitored)
{
    if (monitored) {
        d->mimeTypes.insert(mimeType);
    } else {
        d->mimeTypes.remove(mimeType);
    }
}

void Monitor::setAllMonitored(bool monitored)
{
    d->all = monitored;
}

void Monitor::ignoreSession(Session *session)
{
    if (session) {
        d->ignoredSessions.insert(session->sessionId());
    }
}

Collection::List Monitor::collectionsMonitored() const
{
    Collection::List list;
    for (qint64 id : qAsConst(d->collections)) {
        list.append(id == 0 ? Collection::root() : Collection(id));
    }
    std::sort(list.begin(), list.end());
    return list;
}

QStringList Monitor::resourcesMonitored() const
{
    QStringList list(d->resources.begin(), d->resources.end());
    list.sort();
    return list;
}

QStringList Monitor::mimeTypesMonitored() const
{
    QStringList list(d->mimeTypes.begin(), d->mimeTypes.end());
    list.sort();
    return list;
}

bool Monitor::isAllMonitored() const
{
    return d->all;
}

ItemFetchScope &Monitor::itemFetchScope()
{
    return d->scope;
}

void Monitor::setItemFetchScope(const ItemFetchScope &scope)
{
    d->scope = scope;
}

} // namespace Orvel
