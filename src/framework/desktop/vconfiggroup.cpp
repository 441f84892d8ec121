// VConfigGroup: converts typed values to and from the text stored in a
// VSharedConfig. A value that does not parse reads as the caller's default.
#include "vconfiggroup.h"

#include "vdesktop_debug.h"

#include <QLocale>

#include <optional>

// Turns typed reads and writes into raw byte entries of one named group in a shared configuration.
// Each read goes through raw(), which keeps an absent key apart from one stored as empty, and then
// converts the bytes; the number and truth-value overloads warn and return the caller's default
// when that fails. Writes format the value and hand it to write(). Copies of a group point at the
// same configuration, and a group without one reads defaults and ignores writes.
class VConfigGroupPrivate
{
public:
    VSharedConfigPtr config;
    QString name;

    // The stored text, or nothing when the key is absent (or the group invalid).
    std::optional<QByteArray> raw(const QString &key) const
    {
        if (!config) {
            return std::nullopt;
        }
        bool found = false;
        const QByteArray value = config->rawEntry(name, key, &found);
        // The found flag decides, not the length: an entry stored as "" comes back as a present
        // value of no bytes, so a string read gives "" instead of the default.
        return found ? std::optional<QByteArray>(value) : std::nullopt;
    }

    void write(const QString &key, const QByteArray &value)
    {
        if (config) {
            config->setRawEntry(name, key, value);
        }
    }

    void reportUnparsable(const QString &key, const QByteArray &value, const char *type) const
    {
        // Callers get here only after raw() returned a value, so config is not null. The single
        // arg() call fills all places in one pass, so a "%2" inside the stored value is not
        // replaced in turn.
        qCWarning(ORVELDESKTOP_LOG).noquote()
            << QStringLiteral("The value \"%1\" of %2 in group %3 of %4 is not a valid %5; using the default")
                   .arg(QString::fromUtf8(value), key, name, config->filePath(), QLatin1String(type));
    }
};

namespace {
QByteArray joinList(const QStringList &list)
{
    QByteArray out;
    for (int i = 0; i < list.size(); ++i) {
        if (i) {
            out += ',';
        }
        const QByteArray element = list.at(i).toUtf8();
        for (char c : element) {
            // Testing single bytes is enough: in UTF-8 the bytes of a multi-byte character are all
            // above 127 and cannot match either sign.
            if (c == '\\' || c == ',') {
                out += '\\';
            }
            out += c;
        }
    }
    return out;
}

QStringList splitList(const QByteArray &text)
{
    QStringList list;
    // Without this return the append after the loop would turn empty text into a list of one empty
    // string.
    if (text.isEmpty()) {
        return list;
    }
    QByteArray element;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A backslash makes the next byte literal, so a\,b,c splits into "a,b" and "c". A lone
        // backslash at the very end has nothing to escape and is kept as it is.
        if (c == '\\' && i + 1 < text.size()) {
            element += text.at(++i);
        } else if (c == ',') {
            list.append(QString::fromUtf8(element));
            element.clear();
        } else {
            element += c;
        }
    }
    // The last element has no comma behind it and is added here; "a," therefore gives "a" and an
    // empty string.
    list.append(QString::fromUtf8(element));
    return list;
}
} // namespace

VConfigGroup::VConfigGroup()
    : d(new VConfigGroupPrivate)
{
}

VConfigGroup::VConfigGroup(const VSharedConfigPtr &config, const QString &name)
    : d(new VConfigGroupPrivate)
{
    d->config = config;
    d->name = name;
}

VConfigGroup::VConfigGroup(const VConfigGroup &other)
    : d(new VConfigGroupPrivate(*other.d))
{
}

VConfigGroup &VConfigGroup::operator=(const VConfigGroup &other)
{
    *d = *other.d;
    return *this;
}

VConfigGroup::~VConfigGroup() = default;

bool VConfigGroup::isValid() const
{
    return !d->config.isNull();
}

QString VConfigGroup::name() const
{
    return d->name;
}

VSharedConfigPtr VConfigGroup::config() const
{
    return d->config;
}

bool VConfigGroup::exists() const
{
    return d->config && d->config->hasGroup(d->name);
}

QString VConfigGroup::readEntry(const QString &key, const QString &defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    return raw ? QString::fromUtf8(*raw) : defaultValue;
}

QString VConfigGroup::readEntry(const QString &key, const char *defaultValue) const
{
    // The explicit QString selects the QString overload; passing the pointer on would call this
    // method again without end.
    return readEntry(key, QString::fromUtf8(defaultValue));
}

int VConfigGroup::readEntry(const QString &key, int defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    if (!raw) {
        return defaultValue;
    }
    bool ok = false;
    // Spaces around the number are accepted, but the rest must be a whole decimal number that fits
    // an int: "12px" and "3000000000" both give the default.
    const int value = raw->trimmed().toInt(&ok);
    if (!ok) {
        d->reportUnparsable(key, *raw, "whole number");
        return defaultValue;
    }
    return value;
}

bool VConfigGroup::readEntry(const QString &key, bool defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    if (!raw) {
        return defaultValue;
    }
    // Trimming and lower-casing come first, so " Yes" counts as true. Any word outside the two
    // lists, such as "2" or empty text, is reported and gives the default.
    const QByteArray word = raw->trimmed().toLower();
    if (word == "true" || word == "1" || word == "yes" || word == "on") {
        return true;
    }
    if (word == "false" || word == "0" || word == "no" || word == "off") {
        return false;
    }
    d->reportUnparsable(key, *raw, "truth value");
    return defaultValue;
}

qint64 VConfigGroup::readEntry(const QString &key, qint64 defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    if (!raw) {
        return defaultValue;
    }
    bool ok = false;
    // The wider type accepts values such as 3000000000 that the int overload rejects.
    const qint64 value = raw->trimmed().toLongLong(&ok);
    if (!ok) {
        d->reportUnparsable(key, *raw, "whole number");
        return defaultValue;
    }
    return value;
}

double VConfigGroup::readEntry(const QString &key, double defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    if (!raw) {
        return defaultValue;
    }
    bool ok = false;
    // QByteArray parses in the C locale whatever the user's settings: "1.5" is read, "1,5" gives
    // the default.
    const double value = raw->trimmed().toDouble(&ok);
    if (!ok) {
        d->reportUnparsable(key, *raw, "number");
        return defaultValue;
    }
    return value;
}

QStringList VConfigGroup::readEntry(const QString &key, const QStringList &defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    // A key stored with empty text yields an empty list; only an absent key yields the default.
    return raw ? splitList(*raw) : defaultValue;
}

QByteArray VConfigGroup::readEntry(const QString &key, const QByteArray &defaultValue) const
{
    const std::optional<QByteArray> raw = d->raw(key);
    return raw ? *raw : defaultValue;
}

void VConfigGroup::writeEntry(const QString &key, const QString &value)
{
    d->write(key, value.toUtf8());
}

void VConfigGroup::writeEntry(const QString &key, const char *value)
{
    // Without this overload a string literal would convert to bool and be stored as "true". A null
    // pointer is written as empty text.
    d->write(key, QByteArray(value));
}

void VConfigGroup::writeEntry(const QString &key, int value)
{
    d->write(key, QByteArray::number(value));
}

void VConfigGroup::writeEntry(const QString &key, bool value)
{
    d->write(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

void VConfigGroup::writeEntry(const QString &key, qint64 value)
{
    d->write(key, QByteArray::number(value));
}

void VConfigGroup::writeEntry(const QString &key, double value)
{
    // The shortest text that reads back as the same double.
    d->write(key, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void VConfigGroup::writeEntry(const QString &key, const QStringList &value)
{
    d->write(key, joinList(value));
}

void VConfigGroup::writeEntry(const QString &key, const QByteArray &value)
{
    d->write(key, value);
}

bool VConfigGroup::hasKey(const QString &key) const
{
    return d->config && d->config->hasRawEntry(d->name, key);
}

void VConfigGroup::deleteEntry(const QString &key)
{
    if (d->config) {
        d->config->deleteRawEntry(d->name, key);
    }
}

QStringList VConfigGroup::keyList() const
{
    return d->config ? d->config->keyList(d->name) : QStringList();
}

bool VConfigGroup::sync()
{
    // A group without a configuration reports failure here, whereas its write methods do nothing
    // silently.
    return d->config ? d->config->sync() : false;
}
