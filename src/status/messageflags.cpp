// The storage flag names, exported as data: arrays in the library's
// read-only section, so every user compares against the same bytes.
#include "messageflags.h"

namespace Orvel {
namespace MessageFlags {
const char Seen[] = "\\SEEN";
const char Deleted[] = "\\DELETED";
const char Answered[] = "\\ANSWERED";
const char Flagged[] = "\\FLAGGED";
const char HasError[] = "$ERROR";
const char HasAttachment[] = "$ATTACHMENT";
const char HasInvitation[] = "$INVITATION";
const char Sent[] = "$SENT";
const char Queued[] = "$QUEUED";
const char Replied[] = "$REPLIED";
const char Forwarded[] = "$FORWARDED";
const char ToAct[] = "$TODO";
const char Watched[] = "$WATCHED";
const char Ignored[] = "$IGNORED";
const char Signed[] = "$SIGNED";
const char Encrypted[] = "$ENCRYPTED";
const char Spam[] = "$JUNK";
const char Ham[] = "$NOTJUNK";
} // namespace MessageFlags
} // namespace Orvel
