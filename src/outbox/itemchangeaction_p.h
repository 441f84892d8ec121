// ItemChangeAction: a filter action whose change of an item is a modified
// copy, stored without touching the message. Knowing that, a
// FilterActionJob stores the copies of all accepted items with one modify
// job in its transaction rather than one job per item; the outcome is the
// same (all or none, the first failure being the job's). Internal.
#pragma once

#include "filteraction.h"
#include <OrvelVellumStorage/item.h>

namespace Orvel {

class ItemChangeAction : public FilterAction
{
public:
    // The item as it is to be stored; the item passed in is not changed.
    virtual Item changedItem(const Item &item) = 0;
    // One modify job for changedItem(item).
    Job *createItemJob(const Item &item, FilterActionJob *parent) override;

    // The modify job that stores changed items, created with parent as its
    // parent. The copies were read without their message, and none of them
    // changes it, so the stored messages are never touched.
    static Job *storeChanges(const Item::List &changed, FilterActionJob *parent);
};

} // namespace Orvel
