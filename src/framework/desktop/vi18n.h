// The i18n family: translate a text and fill its %1..%9 placeholders in one
// call, returning a QString. Built on VLocalizedString.
#pragma once

#include "vlocalizedstring.h"

namespace VI18nDetail {
template<typename... Args>
inline QString substitute(VLocalizedString text, const Args &...args)
{
    ((text = text.subs(args)), ...);
    return text.toString();
}
} // namespace VI18nDetail

template<typename... Args>
inline QString i18n(const char *text, const Args &...args)
{
    return VI18nDetail::substitute(vli18n(text), args...);
}

template<typename... Args>
inline QString i18nc(const char *context, const char *text, const Args &...args)
{
    return VI18nDetail::substitute(vli18nc(context, text), args...);
}

// The first argument is the count that picks the plural form; it also fills %1.
template<typename... Args>
inline QString i18np(const char *singular, const char *plural, const Args &...args)
{
    return VI18nDetail::substitute(vli18np(singular, plural), args...);
}

template<typename... Args>
inline QString i18ncp(const char *context, const char *singular, const char *plural, const Args &...args)
{
    return VI18nDetail::substitute(vli18ncp(context, singular, plural), args...);
}

// Marks a text and its context for extraction without translating it, for
// tables of texts translated later with i18nc(context, text). Expands to
// the two literals.
#define VI18NC_NOOP(context, text) context, text
