// The mail library's one logging category, "log_orvel_mime". Debug lines are
// off unless enabled from outside; info and above are shown.
#pragma once

#include <QLoggingCategory>

#include "orvelvellum_export.h"

ORVELVELLUM_EXPORT Q_DECLARE_LOGGING_CATEGORY(ORVELMIME_LOG)
