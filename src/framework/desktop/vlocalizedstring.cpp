// VLocalizedString: gettext lookup (domain binding, message contexts, plural
// forms) and single-pass %1..%9 substitution. Reads only the catalogs.
#include "vlocalizedstring.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <libintl.h>
#include <mutex>

namespace {
// gettext joins a message context and its text with EOT.
constexpr char ContextSeparator = '\004';

QByteArray localeDirectory()
{
    const QByteArray fromEnvironment = qgetenv("ORVEL_LOCALEDIR");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
#ifdef ORVEL_LOCALEDIR_FROM_LIBDIR
    // The catalogs beside the library as loaded, so that an install moved
    // to another prefix is still translated.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&localeDirectory), &info) && info.dli_fname) {
        const QByteArray libraryDir = QFile::encodeName(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath());
        const QByteArray relocated = libraryDir + '/' + ORVEL_LOCALEDIR_FROM_LIBDIR;
        if (QFileInfo::exists(QFile::decodeName(relocated))) {
            return relocated;
        }
    }
#endif
    return QByteArrayLiteral(ORVEL_INSTALL_LOCALEDIR);
}

// Binds each domain once to its catalog directory in UTF-8. gettext keeps
// bindings process-wide, so the set of bound domains is too.
void ensureDomainBound(const char *domain)
{
    static std::once_flag localeOnce;
    std::call_once(localeOnce, [] {
        // Without a locale of its own the program is in "C", where gettext
        // ignores LANGUAGE and LANG; take the environment's for messages and
        // characters. Numbers and dates stay as the program had them, so its
        // own printf() and strtod() keep working. Qt applications have set
        // the whole locale already.
        const char *current = std::setlocale(LC_MESSAGES, nullptr);
        if (!current || std::strcmp(current, "C") == 0) {
            std::setlocale(LC_MESSAGES, "");
            const char *ctype = std::setlocale(LC_CTYPE, nullptr);
            if (!ctype || std::strcmp(ctype, "C") == 0) {
                std::setlocale(LC_CTYPE, "");
            }
        }
    });
    if (!domain) {
        return;
    }
    static std::mutex mutex;
    static QSet<QByteArray> bound;
    const std::lock_guard<std::mutex> lock(mutex);
    const QByteArray name(domain);
    if (bound.contains(name)) {
        return;
    }
    bindtextdomain(domain, localeDirectory().constData());
    bind_textdomain_codeset(domain, "UTF-8");
    bound.insert(name);
}

// Looks the text up; falls back to the original (singular for a count of 1,
// plural otherwise) when the catalog has no translation.
QString translate(const char *domain, const char *context, const char *singular, const char *plural,
                  unsigned long count)
{
    // The empty msgid names the catalog header; it is never a text to show.
    if (!singular || !*singular) {
        return QString();
    }
    ensureDomainBound(domain);
    QByteArray key;
    const char *msgid = singular;
    if (context) {
        key = QByteArray(context) + ContextSeparator + singular;
        msgid = key.constData();
    }
    const char *found;
    if (plural) {
        found = domain ? dngettext(domain, msgid, plural, count) : ngettext(msgid, plural, count);
    } else {
        found = domain ? dgettext(domain, msgid) : gettext(msgid);
    }
    // Untranslated: gettext hands back the very pointer it was given.
    if (found == msgid) {
        found = singular;
    }
    return QString::fromUtf8(found);
}
} // namespace

class VLocalizedStringPrivate : public QSharedData
{
public:
    // Copies, so a string never points into a buffer its creator has freed.
    // A null array stands for "none".
    QByteArray domain;
    QByteArray context;
    QByteArray singular;
    QByteArray plural;
    // Arguments either are plain text or are translated late.
    struct Argument {
        QString text;
        bool localized = false;
        VLocalizedString nested;
        int fieldWidth = 0;
        QChar fillChar;
    };
    QList<Argument> arguments;
    bool hasCount = false;
    qlonglong count = 0;
};

VLocalizedString::VLocalizedString()
    : d(new VLocalizedStringPrivate)
{
}

VLocalizedString::VLocalizedString(const VLocalizedString &other) = default;
VLocalizedString &VLocalizedString::operator=(const VLocalizedString &other) = default;
VLocalizedString::~VLocalizedString() = default;

VLocalizedString VLocalizedString::create(const char *domain, const char *context, const char *singular,
                                          const char *plural)
{
    VLocalizedString s;
    s.d->domain = QByteArray(domain);
    s.d->context = QByteArray(context);
    s.d->singular = QByteArray(singular);
    s.d->plural = QByteArray(plural);
    return s;
}

void VLocalizedString::refreshLanguage()
{
    // Setting the current default domain again is gettext's way to say that
    // the environment changed; it invalidates every cached lookup.
    textdomain(textdomain(nullptr));
}

bool VLocalizedString::isEmpty() const
{
    return d->singular.isEmpty();
}

VLocalizedString VLocalizedString::addArgument(const QString &text, int fieldWidth, QChar fillChar) const
{
    VLocalizedString s(*this);
    VLocalizedStringPrivate::Argument argument;
    argument.text = text;
    argument.fieldWidth = fieldWidth;
    argument.fillChar = fillChar;
    s.d->arguments.append(argument);
    return s;
}

VLocalizedString VLocalizedString::addCount(qlonglong count) const
{
    if (d->hasCount) {
        return *this;
    }
    VLocalizedString s(*this);
    s.d->hasCount = true;
    s.d->count = count;
    return s;
}

VLocalizedString VLocalizedString::subs(int value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(value).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(uint value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(qlonglong(value)).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(long value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(value).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(ulong value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(qlonglong(value)).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(qlonglong value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(value).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(qulonglong value, int fieldWidth, int base, QChar fillChar) const
{
    return addCount(qlonglong(value)).addArgument(QString::number(value, base), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(double value, int fieldWidth, char format, int precision, QChar fillChar) const
{
    return addArgument(QString::number(value, format, precision), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(QChar value, int fieldWidth, QChar fillChar) const
{
    return addArgument(QString(value), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(const QString &value, int fieldWidth, QChar fillChar) const
{
    return addArgument(value, fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(const char *value, int fieldWidth, QChar fillChar) const
{
    return addArgument(QString::fromUtf8(value), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(const VLocalizedString &value, int fieldWidth, QChar fillChar) const
{
    VLocalizedString s = addArgument(QString(), fieldWidth, fillChar);
    s.d->arguments.last().localized = true;
    s.d->arguments.last().nested = value;
    return s;
}

QString VLocalizedString::toString() const
{
    // Counts beyond what gettext's unsigned long holds pick the "many" form
    // like any other large number; negative counts use their magnitude.
    const qlonglong magnitude = d->count < 0 ? -d->count : d->count;
    const unsigned long count = d->hasCount ? static_cast<unsigned long>(magnitude) : 1;
    const auto orNull = [](const QByteArray &text) {
        return text.isNull() ? nullptr : text.constData();
    };
    const QString pattern =
        translate(orNull(d->domain), orNull(d->context), orNull(d->singular), orNull(d->plural), count);

    QString out;
    out.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int index = pattern.at(i + 1).digitValue();
            if (index >= 1 && index <= d->arguments.size()) {
                const VLocalizedStringPrivate::Argument &argument = d->arguments.at(index - 1);
                const QString text = argument.localized ? argument.nested.toString() : argument.text;
                const int width = qAbs(argument.fieldWidth);
                if (text.size() >= width) {
                    out += text;
                } else if (argument.fieldWidth > 0) {
                    out += QString(width - text.size(), argument.fillChar) + text;
                } else {
                    out += text + QString(width - text.size(), argument.fillChar);
                }
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
