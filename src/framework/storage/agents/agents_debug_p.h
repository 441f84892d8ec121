// The storage seam's logging category as the agent classes use it.
#ifndef ORVEL_AGENTS_DEBUG_P_H
#define ORVEL_AGENTS_DEBUG_P_H

#include <QLoggingCategory>

namespace Orvel {
const QLoggingCategory &agentsLog();
}

#endif
