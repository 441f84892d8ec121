// ItemStoreAccess: how the store sets the bookkeeping of an Item that only
// it may set (revision, modification time, storage collection, payload
// parts). Private to the storage seam.
#pragma once

#include "item.h"

namespace Orvel {
namespace Internal {

class ItemStoreAccess
{
public:
    static void setStoredState(Item &item, Collection::Id storageCollectionId, int revision,
                               const QDateTime &modificationTime)
    {
        item.setStorageCollectionId(storageCollectionId);
        item.setRevision(revision);
        if (modificationTime.isValid()) {
            item.setModificationTime(modificationTime);
        }
    }
    static void setRevision(Item &item, int revision) { item.setRevision(revision); }
    static void setStorageCollectionId(Item &item, Collection::Id id) { item.setStorageCollectionId(id); }
    static void setPayloadParts(Item &item, const QSet<QByteArray> &parts) { item.setPayloadParts(parts); }
    static void setLoadedPayloadParts(Item &item, const QSet<QByteArray> &parts) { item.setLoadedPayloadParts(parts); }
};

} // namespace Internal
} // namespace Orvel
