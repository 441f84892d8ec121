/*
 * Defines the mail library's logging category that its header declares.
 */
#include "orvelmime_debug.h"

Q_LOGGING_CATEGORY(ORVELMIME_LOG, "log_orvel_mime", QtInfoMsg)
