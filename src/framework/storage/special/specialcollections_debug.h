// Logging of the special-collections layer of the storage seam, under the
// storage seam's category name "log_orvel_storage".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVELSPECIALCOLLECTIONS_LOG)
