// VIO::convertSize: picks the unit and formats the number with QLocale().
#include "vioformat.h"

#include "vi18n.h"

#include <QLocale>

namespace VIO {
QString convertSize(quint64 size)
{
    const QLocale locale;
    if (size < 1024) {
        return i18n("%1 B", locale.toString(size));
    }
    // The unit is chosen by the rounded value, so 1048575 bytes read
    // "1.0 MiB" and never "1024.0 KiB".
    double value = double(size) / 1024.0;
    int unit = 0;
    while (unit < 5 && qRound64(value * 10.0) >= 1024 * 10) {
        value /= 1024.0;
        ++unit;
    }
    const QString number = locale.toString(value, 'f', 1);
    switch (unit) {
    case 0:
        return i18n("%1 KiB", number);
    case 1:
        return i18n("%1 MiB", number);
    case 2:
        return i18n("%1 GiB", number);
    case 3:
        return i18n("%1 TiB", number);
    case 4:
        return i18n("%1 PiB", number);
    default:
        return i18n("%1 EiB", number);
    }
}
} // namespace VIO
