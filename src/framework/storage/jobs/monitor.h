// Orvel::Monitor: reports changes of the store as signals, whichever process
// made them, in the order they were committed. Items are delivered as read
// with itemFetchScope() (all monitors of a process share one read of each
// change, so an item may carry more than the scope asked for). With no
// filter set, everything is monitored. A monitor lives in the
// application's main thread.
//
// Added, moved and removed items come twice: one signal per item and one
// per batch (itemsAdded() and the like); connect to whichever suits. When
// the monitor cannot tell everything that happened (notices were lost, or
// reading the changed items failed) it says so with resyncNeeded() instead
// of leaving a gap.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

#include "collection.h"
#include "collectionstatistics.h"
#include "item.h"
#include "itemfetchscope.h"
#include "orvelstorage_export.h"

namespace Orvel {

class MonitorPrivate;
class Session;

class ORVELSTORAGE_EXPORT Monitor : public QObject
{
    Q_OBJECT
public:
    explicit Monitor(QObject *parent = nullptr);
    ~Monitor() override;

    // Changes of items in the collection, and of the collection and its
    // children. Collection::root() stands for everything.
    void setCollectionMonitored(const Collection &collection, bool monitored = true);
    void setItemMonitored(const Item &item, bool monitored = true);
    void setResourceMonitored(const QString &resource, bool monitored = true);
    void setMimeTypeMonitored(const QString &mimeType, bool monitored = true);
    void setAllMonitored(bool monitored = true);
    // Changes made by jobs of this session are not reported.
    void ignoreSession(Session *session);

    Collection::List collectionsMonitored() const;
    QStringList resourcesMonitored() const;
    QStringList mimeTypesMonitored() const;
    bool isAllMonitored() const;

    // The scope with which items are read before they are reported. Changes
    // made through the returned reference apply to the next report.
    ItemFetchScope &itemFetchScope();
    void setItemFetchScope(const ItemFetchScope &scope);

Q_SIGNALS:
    // collection: where the item was added; the item is read as it is when
    // the notice is handled (it may have moved on since).
    void itemAdded(const Orvel::Item &item, const Orvel::Collection &collection);
    void itemsAdded(const Orvel::Item::List &items, const Orvel::Collection &collection);
    // parts: the names of what changed ("FLAGS", attribute type names,
    // "PLD:RFC822" for the payload, "REMOTEID"). A change of flags comes
    // as itemChanged() with "FLAGS" for each item and as one
    // itemsFlagsChanged() for the batch.
    void itemChanged(const Orvel::Item &item, const QSet<QByteArray> &parts);
    void itemsFlagsChanged(const Orvel::Item::List &items, const QSet<QByteArray> &addedFlags,
                           const QSet<QByteArray> &removedFlags);
    void itemMoved(const Orvel::Item &item, const Orvel::Collection &source, const Orvel::Collection &destination);
    void itemsMoved(const Orvel::Item::List &items, const Orvel::Collection &source,
                    const Orvel::Collection &destination);
    // Removed items carry what is left to tell: id, remote id, mime type and
    // the collection they were in.
    void itemRemoved(const Orvel::Item &item);
    void itemsRemoved(const Orvel::Item::List &items);
    void collectionAdded(const Orvel::Collection &collection, const Orvel::Collection &parent);
    void collectionChanged(const Orvel::Collection &collection);
    void collectionMoved(const Orvel::Collection &collection, const Orvel::Collection &source,
                         const Orvel::Collection &destination);
    void collectionRemoved(const Orvel::Collection &collection);
    void collectionStatisticsChanged(Orvel::Collection::Id id, const Orvel::CollectionStatistics &statistics);
    // Changes were lost: what was read before may be out of date in ways no
    // signal told. Read again what is shown; the notices that follow are
    // newer than the loss.
    void resyncNeeded();

private:
    friend class MonitorPrivate;
    std::unique_ptr<MonitorPrivate> d;
};

} // namespace Orvel
