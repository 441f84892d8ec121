// ItemFetchJob: turns its scope into load options, reads on the store thread
// and builds the items on the caller's thread, batch by batch. The records
// of a batch are freed as soon as its items exist; the store thread reads
// ahead by a few batches only (BatchChannel).
#include "itemfetchjob.h"
#include "itemfetchjob_p.h"

#include "storebackend_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QSemaphore>

#include <memory>

namespace Orvel {
namespace Internal {

// The hand-over of one collection read from the store thread to the job's
// thread. The store thread holds at most kWindow batches that the job has
// not taken yet; it stops reading once the job is gone or killed.
class BatchChannel : public std::enable_shared_from_this<BatchChannel>
{
public:
    static constexpr int kWindow = 4;

    explicit BatchChannel(ItemFetchJob *job)
        : receiver(new QObject)
    {
        // Lives in the job's thread, outside the job: the store thread posts
        // to it while the job may be going away. Deleted with the channel,
        // which the store thread may be the last to let go of.
        target = job;
    }
    ~BatchChannel() { receiver->deleteLater(); }

    // Store thread: waits for room in the window. Never while a caller is
    // blocked on the store thread (it could be the job's thread).
    void waitForRoom()
    {
        while (!window.tryAcquire(1, 20)) {
            if (cancelled.loadAcquire() || StoreServer::instance()->hasBlockedCaller()) {
                return;
            }
        }
    }

    void send(ItemRecords &batch)
    {
        if (cancelled.loadAcquire()) {
            throw StoreException{Job::UserCanceled, i18n("The operation was cancelled")};
        }
        waitForRoom();
        auto records = std::make_shared<ItemRecords>(std::move(batch));
        // The posted call holds the channel: it runs (or is dropped with the
        // receiver) before the channel can go.
        std::shared_ptr<BatchChannel> self = shared_from_this();
        QMetaObject::invokeMethod(
            receiver,
            [self, records] {
                if (self->target && !self->cancelled.loadAcquire()) {
                    // Written before the first batch was sent (the post
                    // orders it before this read).
                    ItemFetchJobPrivate *d = ItemFetchJobPrivate::get(self->target.data());
                    d->journalPosition = self->journalPosition;
                    d->deliver(*records);
                }
                records->clear();
                self->window.release();
            },
            Qt::QueuedConnection);
    }

    void cancel()
    {
        cancelled.storeRelease(1);
        window.release(kWindow);
    }

    QObject *receiver;
    // Used on the job's thread only.
    QPointer<ItemFetchJob> target;
    QSemaphore window{kWindow};
    QAtomicInt cancelled{0};
    qint64 journalPosition = -1;
};

} // namespace Internal

ItemFetchJob::ItemFetchJob(const Collection &collection, QObject *parent)
    : Job(*new ItemFetchJobPrivate, parent)
{
    Q_D(ItemFetchJob);
    d->collection = collection;
    d->byCollection = true;
}

ItemFetchJob::ItemFetchJob(const Item &item, QObject *parent)
    : Job(*new ItemFetchJobPrivate, parent)
{
    Q_D(ItemFetchJob);
    d->requested.append(item);
}

ItemFetchJob::ItemFetchJob(const Item::List &items, QObject *parent)
    : Job(*new ItemFetchJobPrivate, parent)
{
    Q_D(ItemFetchJob);
    d->requested = items;
}

ItemFetchJob::~ItemFetchJob()
{
    Q_D(ItemFetchJob);
    if (d->channel) {
        d->channel->cancel();
    }
}

void ItemFetchJob::setSkipMissing(bool skip)
{
    Q_D(ItemFetchJob);
    d->skipMissing = skip;
}

bool ItemFetchJob::skipsMissing() const
{
    Q_D(const ItemFetchJob);
    return d->skipMissing;
}

ItemFetchJobPrivate *ItemFetchJobPrivate::get(ItemFetchJob *job)
{
    return job->d_func();
}

ItemFetchScope &ItemFetchJob::fetchScope()
{
    Q_D(ItemFetchJob);
    return d->scope;
}

void ItemFetchJob::setFetchScope(const ItemFetchScope &scope)
{
    Q_D(ItemFetchJob);
    d->scope = scope;
}

void ItemFetchJob::setBatchSize(int size)
{
    Q_D(ItemFetchJob);
    d->batchSize = qMax(1, size);
}

int ItemFetchJob::batchSize() const
{
    Q_D(const ItemFetchJob);
    return d->batchSize;
}

void ItemFetchJob::setKeepItems(bool keep)
{
    Q_D(ItemFetchJob);
    d->keepItems = keep;
}

bool ItemFetchJob::keepsItems() const
{
    Q_D(const ItemFetchJob);
    return d->keepItems;
}

Item::List ItemFetchJob::items() const
{
    Q_D(const ItemFetchJob);
    return d->items;
}

qint64 ItemFetchJob::journalPosition() const
{
    Q_D(const ItemFetchJob);
    return d->journalPosition;
}

void ItemFetchJobPrivate::deliver(Internal::ItemRecords &records)
{
    Q_Q(ItemFetchJob);
    QPointer<ItemFetchJob> guard(q);
    while (!records.empty() && guard && !killed) {
        Item::List batch;
        const int n = qMin<int>(batchSize, int(records.size()));
        batch.reserve(n);
        // Each record goes once its item exists (the item shares the message
        // bytes), so a large fetch never holds both for all items.
        for (int i = 0; i < n; ++i) {
            batch.append(Internal::itemFromRecord(records.front(), &context));
            records.pop_front();
        }
        if (keepItems) {
            items += batch;
        }
        Q_EMIT q->itemsReceived(batch);
    }
}

bool ItemFetchJob::doKill()
{
    Q_D(ItemFetchJob);
    if (d->channel) {
        d->channel->cancel();
    }
    return Job::doKill();
}

void ItemFetchJob::doStart()
{
    using namespace Internal;
    Q_D(ItemFetchJob);
    const ItemLoadOptions options = ItemLoadOptions::fromScope(d->scope);
    if (d->byCollection) {
        if (!d->collection.isValid()) {
            d->reportLater(CollectionNotFound, i18n("Cannot read the items of a collection that has no id"));
            return;
        }
        const qint64 collectionId = d->collection.id();
        const int batchSize = d->batchSize;
        d->channel = std::make_shared<BatchChannel>(this);
        std::shared_ptr<BatchChannel> channel = d->channel;
        d->runStoreWork(
            false,
            [channel, collectionId, options, batchSize](StoreBackend &store) {
                // Read first: the transaction's snapshot starts here.
                channel->journalPosition = store.journalPosition();
                store.fetchCollectionItems(collectionId, options, batchSize, [&channel](ItemRecords &batch) {
                    channel->send(batch);
                });
            },
            [this, channel] {
                d_func()->journalPosition = channel->journalPosition;
            });
        return;
    }
    QVector<qint64> ids;
    if (!d->itemIdsToWorkOn(d->requested, i18n("Cannot read an item that has no id"), &ids)) {
        return;
    }
    const bool skipMissing = d->skipMissing;
    auto records = std::make_shared<ItemRecords>();
    auto position = std::make_shared<qint64>(-1);
    d->runStoreWork(
        false,
        [records, position, ids, options, skipMissing](StoreBackend &store) {
            *position = store.journalPosition();
            *records = store.fetchItems(ids, options, skipMissing);
        },
        [this, records, position] {
            Q_D(ItemFetchJob);
            d->journalPosition = *position;
            d->deliver(*records);
        });
}

} // namespace Orvel
