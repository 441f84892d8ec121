// VLocalizedString: a text marked for translation, its %1..%9 arguments and,
// for plural texts, the count. Translated through gettext when turned into a
// QString, so the language in effect at toString() time wins.
#pragma once

#include "orveldesktop_export.h"

#include <QChar>
#include <QSharedDataPointer>
#include <QString>

class VLocalizedStringPrivate;

class ORVELDESKTOP_EXPORT VLocalizedString
{
public:
    VLocalizedString();
    VLocalizedString(const VLocalizedString &other);
    VLocalizedString &operator=(const VLocalizedString &other);
    ~VLocalizedString();

    // Builds a text of the given gettext domain (null: the program's default
    // domain). context and plural may be null. The texts are copied.
    static VLocalizedString create(const char *domain, const char *context, const char *singular, const char *plural);

    bool isEmpty() const;

    // Call after changing LANGUAGE (or the locale) at run time: gettext keeps
    // handing out the texts it already looked up until it is told.
    static void refreshLanguage();

    // Each subs() fills the next placeholder: the first call %1, the next %2.
    // The first integer argument of a plural text is its count.
    VLocalizedString subs(int value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(uint value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(long value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(ulong value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(qlonglong value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(qulonglong value, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(double value, int fieldWidth = 0, char format = 'g', int precision = -1,
                          QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(QChar value, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(const QString &value, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(const char *value, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    // The argument is translated when this string is.
    VLocalizedString subs(const VLocalizedString &value, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;

    // The translated text with its placeholders filled in. Placeholders
    // without an argument stay as they are; an argument's own text is never
    // scanned for placeholders.
    QString toString() const;

private:
    VLocalizedString addArgument(const QString &text, int fieldWidth, QChar fillChar) const;
    VLocalizedString addCount(qlonglong count) const;
    QSharedDataPointer<VLocalizedStringPrivate> d;
};

#ifdef TRANSLATION_DOMAIN
#define ORVEL_I18N_DOMAIN TRANSLATION_DOMAIN
#else
#define ORVEL_I18N_DOMAIN nullptr
#endif

// The text in the domain of the file including this header (TRANSLATION_DOMAIN);
// without one, the program's default gettext domain.
inline VLocalizedString vli18n(const char *text)
{
    return VLocalizedString::create(ORVEL_I18N_DOMAIN, nullptr, text, nullptr);
}

inline VLocalizedString vli18nc(const char *context, const char *text)
{
    return VLocalizedString::create(ORVEL_I18N_DOMAIN, context, text, nullptr);
}

inline VLocalizedString vli18np(const char *singular, const char *plural)
{
    return VLocalizedString::create(ORVEL_I18N_DOMAIN, nullptr, singular, plural);
}

inline VLocalizedString vli18ncp(const char *context, const char *singular, const char *plural)
{
    return VLocalizedString::create(ORVEL_I18N_DOMAIN, context, singular, plural);
}
