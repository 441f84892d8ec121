// Small helpers shared by the attribute tests.
#pragma once

#include <QByteArray>

// Bytes from hex written for reading: blanks and "|" between groups are
// skipped, so a form can be laid out field by field.
inline QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}
