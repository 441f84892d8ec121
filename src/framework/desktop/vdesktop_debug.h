// The desktop seam's logging category, "log_orvel_desktop" (warnings shown).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVELDESKTOP_LOG)
