// Orvel::Monitor: reports changes of the store as signals, whichever process
// made them. Items are delivered as read with itemFetchScope(). With no
// filter set, everything is monitored.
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
    void itemAdded(const Orvel::Item &item, const Orvel::Collection &collection);
    // parts: the names of what changed ("FLAGS", attribute type names,
    // "PLD:RFC822" for the payload, "REMOTEID").
    void itemChanged(const Orvel::Item &item, const QSet<QByteArray> &parts);
    void itemsFlagsChanged(const Orvel::Item::List &items, const QSet<QByteArray> &addedFlags,
                           const QSet<QByteArray> &removedFlags);
    void itemMoved(const Orvel::Item &item, const Orvel::Collection &source, const Orvel::Collection &destination);
    void itemRemoved(const Orvel::Item &item);
    void collectionAdded(const Orvel::Collection &collection, const Orvel::Collection &parent);
    void collectionChanged(const Orvel::Collection &collection);
    void collectionRemoved(const Orvel::Collection &collection);
    void collectionStatisticsChanged(Orvel::Collection::Id id, const Orvel::CollectionStatistics &statistics);

private:
    friend class MonitorPrivate;
    std::unique_ptr<MonitorPrivate> d;
};

} // namespace Orvel
