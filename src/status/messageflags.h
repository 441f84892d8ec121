// The names of the storage flags a mail item carries, and the helper that
// derives them from a parsed message. The names never change: stored items
// and peers compare against these exact bytes.
#pragma once

#include "orvelvellum_export.h"

namespace Vellum {
class Message;
}

namespace Orvel {
class Item;

namespace MessageFlags {
// System flags.
ORVELVELLUM_EXPORT extern const char Seen[];
ORVELVELLUM_EXPORT extern const char Deleted[];
ORVELVELLUM_EXPORT extern const char Answered[];
ORVELVELLUM_EXPORT extern const char Flagged[];
// Keywords of this library.
ORVELVELLUM_EXPORT extern const char HasError[];
ORVELVELLUM_EXPORT extern const char HasAttachment[];
ORVELVELLUM_EXPORT extern const char HasInvitation[];
ORVELVELLUM_EXPORT extern const char Sent[];
ORVELVELLUM_EXPORT extern const char Queued[];
ORVELVELLUM_EXPORT extern const char Replied[];
ORVELVELLUM_EXPORT extern const char Forwarded[];
ORVELVELLUM_EXPORT extern const char ToAct[];
ORVELVELLUM_EXPORT extern const char Watched[];
ORVELVELLUM_EXPORT extern const char Ignored[];
ORVELVELLUM_EXPORT extern const char Signed[];
ORVELVELLUM_EXPORT extern const char Encrypted[];
ORVELVELLUM_EXPORT extern const char Spam[];
ORVELVELLUM_EXPORT extern const char Ham[];

// Adds to item the flags that follow from the content of message (signed,
// encrypted, invitation, attachment); never removes one.
ORVELVELLUM_EXPORT void copyMessageFlags(Vellum::Message &message, Orvel::Item &item);
} // namespace MessageFlags

} // namespace Orvel
