// Orvel::ItemFetchJob: reads items of a collection, or given items, with
// what its fetch scope asks for. Reads only; never changes the store.
#pragma once

#include <memory>

#include "collection.h"
#include "item.h"
#include "itemfetchscope.h"
#include "job.h"

namespace Orvel {

class ItemFetchJobPrivate;

class ORVELSTORAGE_EXPORT ItemFetchJob : public Job
{
    Q_OBJECT
public:
    // Every item of the collection, in the order they were created.
    explicit ItemFetchJob(const Collection &collection, QObject *parent = nullptr);
    // The given items (by id), in the order given. A missing one fails the
    // job with ItemNotFound.
    explicit ItemFetchJob(const Item &item, QObject *parent = nullptr);
    explicit ItemFetchJob(const Item::List &items, QObject *parent = nullptr);
    ~ItemFetchJob() override;

    ItemFetchScope &fetchScope();
    void setFetchScope(const ItemFetchScope &scope);

    // The items read, once the job has reported.
    Item::List items() const;

Q_SIGNALS:
    // Emitted once, before result(), with every item read.
    void itemsReceived(const Orvel::Item::List &items);

protected:
    void doStart() override;

private:
    friend class ItemFetchJobPrivate;
    std::unique_ptr<ItemFetchJobPrivate> d;
};

} // namespace Orvel
