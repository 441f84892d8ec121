// The state of an ItemFetchJob; the monitor reads through it too.
#pragma once

#include "collection.h"
#include "item.h"
#include "itemfetchscope.h"

namespace Orvel {

class ItemFetchJob;

class ItemFetchJobPrivate
{
public:
    static ItemFetchJobPrivate *get(ItemFetchJob *job);

    Collection collection;
    bool byCollection = false;
    Item::List requested;
    ItemFetchScope scope;
    Item::List items;
    // Items deleted meanwhile are left out instead of failing the fetch
    // (the monitor reads items that may be gone by the time it asks).
    bool skipMissing = false;
};

} // namespace Orvel
