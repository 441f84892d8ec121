// The names of the payload parts a caller can ask the store to fetch for a
// mail item.
#pragma once

#include "orvelvellum_export.h"

namespace Orvel {
namespace MessagePart {
// The envelope: what a message list needs to show a row.
ORVELVELLUM_EXPORT extern const char Envelope[];
// The complete message.
ORVELVELLUM_EXPORT extern const char Body[];
// The message header alone.
ORVELVELLUM_EXPORT extern const char Header[];
} // namespace MessagePart
} // namespace Orvel
