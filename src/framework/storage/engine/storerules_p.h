// The rules every store backend applies the same way, whatever holds the
// data: what a collection accepts, which flags can be stored, and the texts
// of the recurring failures. Pure functions; used on the store thread.
#pragma once

#include <QLoggingCategory>

#include "storebackend_p.h"

Q_DECLARE_LOGGING_CATEGORY(ORVELSTORAGE_LOG)

namespace Orvel {
namespace Internal {

// Throws InvalidInput when the collection may not hold items of mimeType.
void checkCollectionAccepts(const CollectionRecord &collection, const QString &mimeType);
// What a collection's rights govern (Collection::Right), checked by every
// write before it writes anything:
// - items: CanCreateItem of the collection they are stored, copied or
//   moved into; CanChangeItem of the one holding them for any change
//   (flags included); CanDeleteItem of the one they are deleted or moved
//   out of.
// - collections: CanCreateCollection of the parent a collection is
//   created, copied or moved under (the root allows it to everyone: the
//   top level belongs to the resources); CanChangeCollection of the
//   collection itself for its name, remote id, mime types and attributes;
//   CanDeleteCollection of the collection itself (and of every collection
//   of its subtree) to delete it or move it away from its parent.
// A collection's rights themselves can always be set (a resource states
// what its server allows, and a folder made read-only must be able to
// become writable again).
enum class Access {
    CreateItem,
    ChangeItem,
    DeleteItem,
    MoveItemOut,
    CreateCollection,
    ChangeCollection,
    DeleteCollection,
    MoveCollectionOut,
};
// Throws AccessDenied, naming the collection and what was refused, when
// its rights do not allow access.
void checkAccess(const CollectionRecord &collection, Access access);
// Throws InvalidInput for stated rights with bits no Collection::Right
// names.
void checkRights(const CollectionRecord &collection);
// Throws InvalidInput for the first flag that cannot be stored.
void checkFlags(const QVector<QByteArray> &flags);
// The time a write stamps on what it changes, in ms since the epoch (UTC).
qint64 nowMs();

} // namespace Internal
} // namespace Orvel
