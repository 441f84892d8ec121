// CollectionStoreAccess: what the store reads of a Collection that is no
// public API. Private to the storage seam.
#pragma once

#include "collection.h"

namespace Orvel {
namespace Internal {

class CollectionStoreAccess
{
public:
    // Whether the caller set the rights (ReadOnly included) or left them.
    static bool hasStatedRights(const Collection &collection) { return collection.hasStatedRights(); }
};

} // namespace Internal
} // namespace Orvel
