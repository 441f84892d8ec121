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
// Throws InvalidInput for the first flag that cannot be stored.
void checkFlags(const QVector<QByteArray> &flags);
// The time a write stamps on what it changes, in ms since the epoch (UTC).
qint64 nowMs();

} // namespace Internal
} // namespace Orvel
