// The state of an ItemFetchJob; the monitor reads through it too.
#pragma once

#include "collection.h"
#include "item.h"
#include "itemfetchscope.h"
#include "job_p.h"
#include "storerecords_p.h"

#include <memory>

namespace Orvel {

class ItemFetchJob;

namespace Internal {
class BatchChannel;
}

class ItemFetchJobPrivate : public JobPrivate
{
    Q_DECLARE_PUBLIC(ItemFetchJob)
public:
    static ItemFetchJobPrivate *get(ItemFetchJob *job);

    // Turns records into items and hands them on, batch by batch.
    void deliver(Internal::ItemRecords &records);

    Collection collection;
    bool byCollection = false;
    Item::List requested;
    ItemFetchScope scope;
    Item::List items;
    int batchSize = 1000;
    bool keepItems = true;
    qint64 journalPosition = -1;
    // Items deleted meanwhile are left out instead of failing the fetch
    // (the monitor reads items that may be gone by the time it asks).
    bool skipMissing = false;
    // Shared with the store thread while a collection is read.
    std::shared_ptr<Internal::BatchChannel> channel;
    Internal::ItemRecordContext context;
};

} // namespace Orvel
