// Orvel::ItemFetchJob: reads items of a collection, or given items, with
// what its fetch scope asks for, and hands them over in batches. Reads only;
// never changes the store.
#pragma once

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

    // The most items one itemsReceived() carries; 1000 unless set. Items of
    // a collection are read batch by batch, each handed over as soon as it
    // is read, so the first arrive long before the last are read.
    void setBatchSize(int size);
    int batchSize() const;

    // On (the default), items() holds every item read once the job has
    // reported. Off, the items only reach itemsReceived(), and the job holds
    // no more than a few batches at any time, however large the folder.
    void setKeepItems(bool keep);
    bool keepsItems() const;

    // For a fetch by id: off (the default), an id that is not in the store
    // fails the job with ItemNotFound; on, such ids are left out and the
    // job answers with the items that exist (a model reading rows the user
    // may be deleting meanwhile wants this).
    void setSkipMissing(bool skip);
    bool skipsMissing() const;

    // The items read, once the job has reported.
    Item::List items() const;

    // The change journal's position at the committed state the items were
    // read from, from the first itemsReceived() of a collection's items on
    // and once the job has reported (-1 before): every change after
    // it reaches a Monitor as a notice whose position is greater, every
    // change up to it is in the items. A model joins its first load with
    // the notices that follow by dropping those up to this position.
    qint64 journalPosition() const;

Q_SIGNALS:
    // Emitted per batch, before result(); every item read is in exactly one
    // batch, batches in the order of the items.
    void itemsReceived(const Orvel::Item::List &items);

protected:
    void doStart() override;
    bool doKill() override;

private:
    Q_DECLARE_PRIVATE(ItemFetchJob)
};

} // namespace Orvel
