// VIO::convertSize: byte counts as short human-readable, translated text.
#pragma once

#include "orveldesktop_export.h"

#include <QString>

namespace VIO {
// "512 B", "1.5 KiB", "3.2 MiB" ... up to "EiB", in powers of 1024, with one
// decimal in the current QLocale's notation ("1,5 KiB" in German).
ORVELDESKTOP_EXPORT QString convertSize(quint64 size);
} // namespace VIO
