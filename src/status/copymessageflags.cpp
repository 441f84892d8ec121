// Derives storage flags of a mail item from its parsed message. Only adds
// flags: it never clears one and never writes to storage.
#include "messageflags.h"

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumMime/vellumutil.h>
#include <OrvelVellumStorage/item.h>

namespace Orvel {
namespace MessageFlags {

void copyMessageFlags(Vellum::Message &message, Orvel::Item &item)
{
    if (Vellum::isSigned(&message)) {
        item.setFlag(QByteArray(Signed));
    }
    if (Vellum::isEncrypted(&message)) {
        item.setFlag(QByteArray(Encrypted));
    }
    if (Vellum::hasInvitation(&message)) {
        item.setFlag(QByteArray(HasInvitation));
    }
    if (Vellum::hasAttachment(&message)) {
        item.setFlag(QByteArray(HasAttachment));
    }
}

} // namespace MessageFlags
} // namespace Orvel
