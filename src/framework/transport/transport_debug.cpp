// The transport seam's logging category; debug lines are off unless enabled.
#include "transport_debug.h"

Q_LOGGING_CATEGORY(ORVELTRANSPORT_LOG, "log_orvel_transport", QtInfoMsg)
