// The transport seam's logging category, "log_orvel_transport" (warnings shown).
#ifndef ORVEL_TRANSPORT_DEBUG_H
#define ORVEL_TRANSPORT_DEBUG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVELTRANSPORT_LOG)

#endif
