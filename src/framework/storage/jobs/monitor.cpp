// Monitor: the filters that decide which notices concern it, and the
// signals for them. The notices and the items they name come from the
// process's ChangeReader, which reads each change once for all monitors.
#include "monitor.h"

#include "changereader_p.h"
#include "item_p.h"
#include "monitor_p.h"
#include "session.h"
#include "storerecords_p.h"

#include <QMetaMethod>

namespace Orvel {

using Internal::ChangeEntry;

namespace {

// Sorts the change entries of the ChangeReader by a monitor's filters and turns the accepted ones
// into signals. interest() judges an entry by session, resource and ids alone, before items are at
// hand; deliver() takes the entry with the items read for it, checks each item again now that its
// mime type is known, and emits. For items the filters are alternatives, so one match is enough,
// and a monitor without filters hears of everything except ignored sessions. The constructor
// registers the private object with the reader and the destructor takes it out again.
bool isItemKind(int kind)
{
    return kind >= ChangeEntry::ItemsAdded && kind <= ChangeEntry::ItemsRemoved;
}

// Entries name the root by id 0, which is mapped to Collection::root() here.
Collection collectionOrRoot(qint64 id)
{
    return id == 0 ? Collection::root() : Collection(id);
}

} // namespace

MonitorPrivate::MonitorPrivate(Monitor *monitor)
    : q(monitor)
{
}

bool MonitorPrivate::monitorsResourceOf(const ChangeEntry &e) const
{
    // A move into another resource concerns both: the one it left and the
    // one it reached.
    return resources.contains(e.resource) || (!e.sourceResource.isEmpty() && resources.contains(e.sourceResource));
}

bool MonitorPrivate::monitorsEverything() const
{
    // Watching the root, id 0, counts as watching everything, and so does having no filter at all.
    // The first filter therefore narrows the monitor to its own matches, and removing the last one
    // widens it again.
    return all || collections.contains(0)
        || (collections.isEmpty() && items.isEmpty() && resources.isEmpty() && mimeTypes.isEmpty());
}

// A first look without the items.
MonitorPrivate::Interest MonitorPrivate::interest(const ChangeEntry &e) const
{
    // Tested first, so an ignored session stays silent even when everything is monitored or its
    // resource is.
    if (ignoredSessions.contains(e.session)) {
        return Interest::None;
    }
    if (monitorsEverything() || monitorsResourceOf(e)) {
        return Interest::AllItems;
    }
    // isItemKind() compares a range, so the item kinds have to stay consecutive in ChangeEntry,
    // from ItemsAdded to ItemsRemoved.
    if (isItemKind(e.kind)) {
        // A mime type filter asks for all the items, whatever their types: the types are compared
        // later, item by item, in concernsItem(). An id of 0 cannot match here, as a watched root
        // has already been answered by monitorsEverything().
        if (collections.contains(e.collectionId) || collections.contains(e.targetId) || !mimeTypes.isEmpty()) {
            return Interest::AllItems;
        }
        // One watched id is enough: with ids 4, 7 and 9 and only item 7 watched the answer is
        // SomeItems, and wantsItem() tells which of them it is.
        for (qint64 id : e.ids) {
            if (items.contains(id)) {
                return Interest::SomeItems;
            }
        }
        return Interest::None;
    }
    // For these kinds collectionId is the parent (for a move, the old one) and the first id is the
    // collection itself. Watching a collection thus also brings notices about its direct children.
    if (collections.contains(e.collectionId) || (!e.ids.isEmpty() && collections.contains(e.ids.first()))
        || (e.kind == ChangeEntry::CollectionMoved && collections.contains(e.targetId))) {
        return Interest::AllItems;
    }
    return Interest::None;
}

MonitorPrivate::NoticeSpan MonitorPrivate::currentNotice(const Monitor *monitor)
{
    return monitor ? monitor->d->notice : NoticeSpan();
}

bool MonitorPrivate::wantsItem(qint64 id) const
{
    return items.contains(id);
}

bool MonitorPrivate::concernsItem(const ChangeEntry &e, qint64 id, const QString &mimeType) const
{
    // Any single match accepts the item. A monitor set to item 7 and to the type message/rfc822
    // takes item 7 whatever its type, and every other item of that type.
    return monitorsEverything() || monitorsResourceOf(e) || collections.contains(e.collectionId)
        || collections.contains(e.targetId) || items.contains(id) || mimeTypes.contains(mimeType);
}

bool MonitorPrivate::listensForStatistics() const
{
    // The signal is looked up once, but the connection is tested on each call, so a receiver that
    // connects later is noticed.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Monitor::collectionStatisticsChanged);
    return q->isSignalConnected(signal);
}

void MonitorPrivate::deliver(const ChangeEntry &e, const Item::List &fetched)
{
    switch (e.kind) {
    case ChangeEntry::ItemsAdded:
    case ChangeEntry::ItemsChanged:
    case ChangeEntry::ItemsFlagsChanged:
    case ChangeEntry::ItemsMoved: {
        const Item::List accepted = acceptedItems(e, fetched);
        if (!accepted.isEmpty()) {
            deliverItems(e, accepted);
        }
        return;
    }
    // Removed items can no longer be read, so deliverRemoved() builds them from the entry and
    // fetched is not used.
    case ChangeEntry::ItemsRemoved:
        deliverRemoved(e);
        return;
    case ChangeEntry::CollectionAdded:
    case ChangeEntry::CollectionChanged:
    case ChangeEntry::CollectionMoved:
        deliverCollection(e);
        return;
    case ChangeEntry::CollectionRemoved:
        // ids, remoteIds and mimeTypesOrNames run in parallel. For collections the last holds
        // names, for removed items mime types. value(i) gives an empty string where a list is
        // shorter, while at(i) is bounded by the loop.
        for (int i = 0; i < e.ids.size(); ++i) {
            Collection collection(e.ids.at(i));
            collection.setRemoteId(e.remoteIds.value(i));
            collection.setName(e.mimeTypesOrNames.value(i));
            collection.setResource(e.resource);
            collection.setParentCollection(collectionOrRoot(e.collectionId));
            collection.clearChanges();
            Q_EMIT q->collectionRemoved(collection);
        }
        return;
    default:
        return;
    }
}

Item::List MonitorPrivate::acceptedItems(const ChangeEntry &e, const Item::List &fetched) const
{
    Item::List accepted;
    // Checked again per item, because interest() answered for the entry as a whole and the reader
    // serves other monitors with the same read.
    for (const Item &item : fetched) {
        if (concernsItem(e, item.id(), item.mimeType())) {
            accepted.append(item);
        }
    }
    // An item deleted before it could be read is still reported as added
    // or moved (by its id), so that its removal, which follows, pairs up.
    if ((e.kind == ChangeEntry::ItemsAdded || e.kind == ChangeEntry::ItemsMoved) && fetched.size() < e.ids.size()) {
        // found is built from what was read, not from what was accepted. With ids 4, 7 and 9 and
        // items 4 and 9 fetched, only 7 can become a bare item here; a 9 that the filters rejected
        // is in found and stays out.
        QSet<qint64> found;
        for (const Item &item : fetched) {
            found.insert(item.id());
        }
        // The place this entry put the item in: the target for a move, the collection itself for
        // an addition.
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
    return accepted;
}

// Needs a non-empty list, since accepted.first() is read below; deliver() sees to that. The
// signals for single items go out before the one for the batch, so a receiver connected to both
// kinds meets each item twice.
void MonitorPrivate::deliverItems(const ChangeEntry &e, const Item::List &accepted)
{
    const Collection source = collectionOrRoot(e.collectionId);
    switch (e.kind) {
    case ChangeEntry::ItemsAdded: {
        // The items' own parent carries what the scope asked for of it
        // (ancestors), unless the item has moved on since.
        const Collection first = accepted.first().parentCollection();
        // Decided by the first item for the batch signal. If the items were added to collection 12
        // and the first has since moved to 15, the ids differ and source, which carries just the
        // id 12, is used.
        const Collection parent = first.id() == e.collectionId ? first : source;
        for (const Item &item : accepted) {
            // Compared anew for each item, as the items of one batch may have moved on separately.
            const Collection own = item.parentCollection();
            Q_EMIT q->itemAdded(item, own.id() == e.collectionId ? own : source);
        }
        Q_EMIT q->itemsAdded(accepted, parent);
        break;
    }
    case ChangeEntry::ItemsChanged:
        for (const Item &item : accepted) {
            Q_EMIT q->itemChanged(item, e.parts);
        }
        break;
    case ChangeEntry::ItemsFlagsChanged: {
        // A flag change also goes out as itemChanged() with FLAGS as its only part, so a receiver
        // that listens to itemChanged() alone does not miss it.
        static const QSet<QByteArray> flagsPart{QByteArrayLiteral("FLAGS")};
        for (const Item &item : accepted) {
            Q_EMIT q->itemChanged(item, flagsPart);
        }
        Q_EMIT q->itemsFlagsChanged(accepted, e.addedFlags, e.removedFlags);
        break;
    }
    case ChangeEntry::ItemsMoved: {
        const Collection destination = collectionOrRoot(e.targetId);
        for (const Item &item : accepted) {
            Q_EMIT q->itemMoved(item, source, destination);
        }
        Q_EMIT q->itemsMoved(accepted, source, destination);
        break;
    }
    default:
        break;
    }
}

void MonitorPrivate::deliverRemoved(const ChangeEntry &e)
{
    Item::List removed;
    for (int i = 0; i < e.ids.size(); ++i) {
        // The entry keeps the mime type of each removed item, so the type filter works here
        // although the item is gone.
        const QString mimeType = e.mimeTypesOrNames.value(i);
        if (!concernsItem(e, e.ids.at(i), mimeType)) {
            continue;
        }
        Item item(e.ids.at(i));
        item.setRemoteId(e.remoteIds.value(i));
        item.setMimeType(mimeType);
        item.setParentCollection(Collection(e.collectionId));
        Internal::ItemStoreAccess::setStorageCollectionId(item, e.collectionId);
        // Comes after the setters, so that the values copied from the entry do not stay behind as
        // changes to the item.
        item.clearChanges();
        removed.append(item);
    }
    if (removed.isEmpty()) {
        return;
    }
    // The whole list is built before the first signal, so the single signals and the batch signal
    // cover the same items.
    for (const Item &item : qAsConst(removed)) {
        Q_EMIT q->itemRemoved(item);
    }
    Q_EMIT q->itemsRemoved(removed);
}

void MonitorPrivate::deliverCollection(const ChangeEntry &e)
{
    const Internal::CollectionRecord record = Internal::unpackCollection(e.snapshot);
    // Without a collection in the snapshot there is nothing to pass on, and the entry is dropped
    // without a signal.
    if (record.id < 0) {
        return;
    }
    Collection collection = Internal::collectionFromRecord(record);
    if (!mimeTypes.isEmpty() && !monitorsEverything() && !monitorsResourceOf(e) && !collections.contains(e.collectionId)
        && !collections.contains(e.targetId) && !collections.contains(collection.id()) && !acceptsContent(collection)) {
        return;
    }
    switch (e.kind) {
    case ChangeEntry::CollectionAdded:
        Q_EMIT q->collectionAdded(collection, collectionOrRoot(e.collectionId));
        break;
    case ChangeEntry::CollectionMoved: {
        // The destination is what the move made of it, whatever the stored
        // state says of its parent.
        const Collection destination = collectionOrRoot(e.targetId);
        collection.setParentCollection(destination);
        collection.clearChanges();
        Q_EMIT q->collectionMoved(collection, collectionOrRoot(e.collectionId), destination);
        break;
    }
    // CollectionChanged, the one other kind that deliver() sends here.
    default:
        Q_EMIT q->collectionChanged(collection);
        break;
    }
}

bool MonitorPrivate::acceptsContent(const Collection &collection) const
{
    const QStringList types = collection.contentMimeTypes();
    // One common type is enough; a collection that lists no content types is not accepted.
    for (const QString &type : types) {
        if (mimeTypes.contains(type)) {
            return true;
        }
    }
    return false;
}

void MonitorPrivate::deliverStatistics(qint64 collectionId, const CollectionStatistics &statistics)
{
    Q_EMIT q->collectionStatisticsChanged(collectionId, statistics);
}

void MonitorPrivate::deliverResync()
{
    Q_EMIT q->resyncNeeded();
}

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
        // Registered under the name as the signal's signature spells it, because queued
        // connections look up argument types by that name.
        qRegisterMetaType<Orvel::Collection::Id>("Orvel::Collection::Id");
        return true;
    }();
    Q_UNUSED(registered)
    Internal::ChangeReader::instance()->addMonitor(d.get());
}

Monitor::~Monitor()
{
    // Runs before the members are destroyed, so the reader lets go of the private object while it
    // still exists.
    Internal::ChangeReader::instance()->removeMonitor(d.get());
}

void Monitor::setCollectionMonitored(const Collection &collection, bool monitored)
{
    if (monitored) {
        // Matched by exact id: items in subcollections do not count, except under the root, whose
        // id 0 stands for everything.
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
    // Switching this off leaves the other filters as they are; with none set the monitor still
    // hears of everything.
    d->all = monitored;
}

void Monitor::ignoreSession(Session *session)
{
    if (session) {
        // Kept by id and not by pointer, so the filter still holds after the session object is
        // deleted. A null session changes nothing.
        d->ignoredSessions.insert(session->sessionId());
    }
}

Collection::List Monitor::collectionsMonitored() const
{
    Collection::List list;
    for (qint64 id : qAsConst(d->collections)) {
        list.append(id == 0 ? Collection::root() : Collection(id));
    }
    // A QSet has no fixed order; sorting makes the result the same for the same filters.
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
    // Changes through this reference act on the monitor's own scope at once, with no setter call.
    // The reference is good only as long as the monitor lives.
    return d->scope;
}

void Monitor::setItemFetchScope(const ItemFetchScope &scope)
{
    d->scope = scope;
}

} // namespace Orvel
