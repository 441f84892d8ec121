// The desktop seam's logging category; debug lines are off unless enabled.
#include "vdesktop_debug.h"

Q_LOGGING_CATEGORY(ORVELDESKTOP_LOG, "log_orvel_desktop", QtInfoMsg)
