// The decimal text forms of the transport and sent-behaviour attributes: a
// number with optional white space around it, read as 0 when it is anything
// else. Pure functions over bytes.
#pragma once

#include <QByteArray>

#include <limits>
#include <type_traits>

namespace Orvel {

// The bytes as a decimal Integer, or 0 when they are not one in its range.
// The text conversion stops at the first NUL byte, so a form holding one would
// otherwise be read from its head alone; such a form is not a number.
template<typename Integer>
Integer decimalOrZero(const QByteArray &bytes)
{
    static_assert(std::is_integral<Integer>::value && std::is_signed<Integer>::value && sizeof(Integer) <= 8,
                  "a signed integer of at most 64 bits");
    if (bytes.contains('\0')) {
        return 0;
    }
    bool ok = false;
    const qlonglong value = bytes.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max()) {
        return 0;
    }
    return Integer(value);
}

} // namespace Orvel
