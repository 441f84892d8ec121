// FilterActionJob: applies one FilterAction to one item, to a list of items,
// or to every item of a folder, in a single storage transaction. It changes
// only what the action's per-item jobs change; a failing one rolls all of
// them back and becomes the job's result.
#pragma once

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/transactionsequence.h>

namespace Orvel {

class FilterAction;
class FilterActionJobPrivate;

class ORVELVELLUM_EXPORT FilterActionJob : public TransactionSequence
{
    Q_OBJECT
public:
    // Each constructor takes ownership of the action (created on the heap,
    // one per job) and deletes it with the job. The job starts by itself
    // from the event loop.

    // Acts on this item, as given (nothing is fetched).
    FilterActionJob(const Item &item, FilterAction *action, QObject *parent = nullptr);
    // Acts on these items, as given (nothing is fetched).
    FilterActionJob(const Item::List &items, FilterAction *action, QObject *parent = nullptr);
    // Fetches every item of the folder with the action's fetch scope first.
    FilterActionJob(const Collection &collection, FilterAction *action, QObject *parent = nullptr);
    ~FilterActionJob() override;

protected:
    void doStart() override;

private:
    friend class FilterActionJobPrivate;
    std::unique_ptr<FilterActionJobPrivate> d;
};

} // namespace Orvel
