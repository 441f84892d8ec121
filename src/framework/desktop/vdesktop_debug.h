// The desktop seam's logging category, "log_orvel_desktop" (warnings shown).
#ifndef ORVEL_VDESKTOP_DEBUG_H
#define ORVEL_VDESKTOP_DEBUG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVELDESKTOP_LOG)

#endif
