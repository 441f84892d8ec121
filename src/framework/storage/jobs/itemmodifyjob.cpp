// ItemModifyJob: turns the caller's items into changes (flag changes,
// attributes to set and drop, remote id, message unless ignored) and hands
// them to the store's modify operation; all items or none.
#include "itemmodifyjob.h"

#include "item_p.h"
#include "job_p.h"
#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

#include <memory>

namespace Orvel {

class ItemModifyJobPrivate : public JobPrivate
{
public:
    Item::List items;
    bool ignorePayload = false;
    bool revisionCheck = true;
};

namespace {

QVector<QByteArray> toVector(const QSet<QByteArray> &set)
{
    return QVector<QByteArray>(set.begin(), set.end());
}

} // namespace

ItemModifyJob::ItemModifyJob(const Item &item, QObject *parent)
    : Job(*new ItemModifyJobPrivate, parent)
{
    Q_D(ItemModifyJob);
    d->items.append(item);
}

ItemModifyJob::ItemModifyJob(const Item::List &items, QObject *parent)
    : Job(*new ItemModifyJobPrivate, parent)
{
    Q_D(ItemModifyJob);
    d->items = items;
}

ItemModifyJob::~ItemModifyJob() = default;

void ItemModifyJob::setIgnorePayload(bool ignore)
{
    Q_D(ItemModifyJob);
    d->ignorePayload = ignore;
}

bool ItemModifyJob::ignorePayload() const
{
    Q_D(const ItemModifyJob);
    return d->ignorePayload;
}

void ItemModifyJob::disableRevisionCheck()
{
    Q_D(ItemModifyJob);
    d->revisionCheck = false;
}

Item ItemModifyJob::item() const
{
    Q_D(const ItemModifyJob);
    return d->items.value(0);
}

Item::List ItemModifyJob::items() const
{
    Q_D(const ItemModifyJob);
    return d->items;
}

void ItemModifyJob::doStart()
{
    using namespace Internal;
    Q_D(ItemModifyJob);
    if (d->items.isEmpty()) {
        d->reportLater();
        return;
    }
    auto changes = std::make_shared<QVector<ItemChange>>();
    changes->reserve(d->items.size());
    for (const Item &item : qAsConst(d->items)) {
        if (!item.isValid()) {
            d->reportLater(ItemNotFound, i18n("Cannot change an item that has no id"));
            return;
        }
        ItemChange change;
        change.record = itemToRecord(item, !d->ignorePayload);
        change.addedFlags = toVector(item.addedFlags());
        change.removedFlags = toVector(item.removedFlags());
        QSet<QByteArray> drop = item.removedAttributeTypes();
        const QSet<QByteArray> modified = item.modifiedAttributeTypes();
        for (const QByteArray &type : modified) {
            if (!item.hasAttribute(type)) {
                drop.insert(type);
            }
        }
        change.dropAttributes = toVector(drop);
        changes->append(change);
    }
    auto results = std::make_shared<QVector<ItemModifyResult>>();
    const bool revisionCheck = d->revisionCheck;
    d->runStoreWork(
        true,
        [changes, results, revisionCheck](StoreBackend &store) {
            *results = store.modifyItems(*changes, revisionCheck);
        },
        // Holding the changes here as well lets the last reference, and so
        // freeing them, fall to this thread rather than the store's.
        [this, results, changes] {
            Q_D(ItemModifyJob);
            // The items of a batch mostly end in the same flags and time:
            // one shared set and one time serve each run of equal ones.
            QVector<QByteArray> lastFlags;
            Item::Flags flags;
            qint64 lastMtime = -1;
            QDateTime mtime;
            for (int i = 0; i < d->items.size() && i < results->size(); ++i) {
                const ItemModifyResult &result = results->at(i);
                Item &item = d->items[i];
                if (i == 0 || result.flags != lastFlags) {
                    lastFlags = result.flags;
                    flags = Item::Flags(result.flags.begin(), result.flags.end());
                }
                if (result.mtime != lastMtime) {
                    lastMtime = result.mtime;
                    mtime = result.mtime >= 0 ? QDateTime::fromMSecsSinceEpoch(result.mtime, Qt::UTC) : QDateTime();
                }
                item.setFlags(flags);
                item.setSize(result.size);
                ItemStoreAccess::setStoredState(item, result.collectionId, result.revision, mtime);
                item.clearChanges();
            }
        });
}

} // namespace Orvel
