// The payload part names; stored fetch scopes and the store compare these bytes.
#include "messagepart.h"

namespace Orvel {
namespace MessagePart {
const char Envelope[] = "ENVELOPE";
const char Body[] = "RFC822";
const char Header[] = "HEAD";
} // namespace MessagePart
} // namespace Orvel
