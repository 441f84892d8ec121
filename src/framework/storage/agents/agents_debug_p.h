// The storage seam's logging category as the agent classes use it.
#pragma once

#include <QLoggingCategory>

namespace Orvel {
const QLoggingCategory &agentsLog();
}
