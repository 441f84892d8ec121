// The state of a FilterActionJob: what it traverses and the action it owns.
#pragma once

#include <memory>

#include "filteraction.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemfetchscope.h>

class VJob;

namespace Orvel {

class FilterActionJob;

class FilterActionJobPrivate
{
public:
    FilterActionJobPrivate(FilterActionJob *job, FilterAction *filterAction);

    // Replaces the items by what the folder fetch returned and traverses them.
    void fetchResult(VJob *job);
    // Creates the per-item jobs of the accepted items and commits.
    void traverseItems();

    FilterActionJob *const q;
    // Invalid unless the folder constructor was used.
    Collection collection;
    Item::List items;
    std::unique_ptr<FilterAction> action;
    ItemFetchScope fetchScope;
};

} // namespace Orvel
