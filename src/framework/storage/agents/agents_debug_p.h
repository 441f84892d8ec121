// The storage seam's logging category as the agent classes use it.
#pragma once

#include "orvelstorage_export.h"

#include <QLoggingCategory>

namespace Orvel {
// Exported for the bus module.
ORVELSTORAGE_EXPORT const QLoggingCategory &agentsLog();
}
