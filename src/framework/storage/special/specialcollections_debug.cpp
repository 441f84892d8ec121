// The special-collections logging category; debug lines off unless enabled.
#include "specialcollections_debug.h"

Q_LOGGING_CATEGORY(ORVELSPECIALCOLLECTIONS_LOG, "log_orvel_storage", QtInfoMsg)
