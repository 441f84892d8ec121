// The storage seam's one logging category, "log_orvel_storage": warnings on,
// debug lines off unless enabled from outside.
#include "agents_debug_p.h"

namespace Orvel {

Q_LOGGING_CATEGORY(agentsLogCategory, "log_orvel_storage", QtInfoMsg)

const QLoggingCategory &agentsLog()
{
    return agentsLogCategory();
}

} // namespace Orvel
