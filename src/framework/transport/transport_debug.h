// The transport seam's logging category, "log_orvel_transport" (warnings shown).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVELTRANSPORT_LOG)
