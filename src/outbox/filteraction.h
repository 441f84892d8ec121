// FilterAction: the per-item strategy of a FilterActionJob. It says what to
// fetch of each item, which items it acts on, and creates the storage job
// that changes one item. It holds no state of its own; subclasses may.
#pragma once

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/itemfetchscope.h>

namespace Orvel {

class FilterActionJob;
class Item;
class Job;

class ORVELVELLUM_EXPORT FilterAction
{
public:
    FilterAction();
    FilterAction(const FilterAction &other);
    FilterAction &operator=(const FilterAction &other);
    // Virtual: the job owns its action and deletes it through this pointer.
    virtual ~FilterAction();

    // What a FilterActionJob over a folder fetches of each item. Items given
    // to the job directly are used as they are.
    virtual ItemFetchScope requiredFetchScope() = 0;
    // Whether the item is to be changed.
    virtual bool acceptsItem(const Item &item) = 0;
    // The job that changes this item, created with parent as its parent so
    // that it runs in the filter action job's transaction. The item passed
    // in is not changed.
    virtual Job *createItemJob(const Item &item, FilterActionJob *parent) = 0;
};

} // namespace Orvel
