// EntityDisplayAttribute: display name and icons of an entity, persisted as a
// versioned data stream. Registered with the attribute factory at load.
#include "entitydisplayattribute.h"

#include "attributefactory.h"

#include <QDataStream>

#include <algorithm>

namespace Orvel {

namespace {
constexpr quint8 formatVersion = 1;

// The background colour in the stream form of a QColor (Qt 5.15), so that
// programs that read the field as a QColor keep working: the colour model,
// then alpha and three channels of 16 bits each and a padding word. Only the
// RGB model is understood; any other is kept as it was read.
struct StreamedColor {
    enum Model : qint8 { Invalid = 0, Rgb = 1 };
    qint8 model = Invalid;
    quint16 fields[5] = {0xffff, 0, 0, 0, 0};
};

QDataStream &operator<<(QDataStream &stream, const StreamedColor &color)
{
    stream << color.model;
    for (quint16 field : color.fields) {
        stream << field;
    }
    return stream;
}

QDataStream &operator>>(QDataStream &stream, StreamedColor &color)
{
    stream >> color.model;
    for (quint16 &field : color.fields) {
        stream >> field;
    }
    return stream;
}
} // namespace

class EntityDisplayAttributePrivate
{
public:
    QString displayName;
    QString iconName;
    QString activeIconName;
    StreamedColor backgroundColor;
};

EntityDisplayAttribute::EntityDisplayAttribute()
    : d(std::make_unique<EntityDisplayAttributePrivate>())
{
}

EntityDisplayAttribute::~EntityDisplayAttribute() = default;

QByteArray EntityDisplayAttribute::type() const
{
    static const QByteArray name("EntityDisplayAttribute");
    return name;
}

EntityDisplayAttribute *EntityDisplayAttribute::clone() const
{
    auto *copy = new EntityDisplayAttribute;
    *copy->d = *d;
    return copy;
}

QByteArray EntityDisplayAttribute::serialized() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << formatVersion << d->displayName << d->iconName << d->activeIconName << d->backgroundColor;
    return data;
}

void EntityDisplayAttribute::deserialize(const QByteArray &data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint8 version = 0;
    EntityDisplayAttributePrivate read;
    stream >> version >> read.displayName >> read.iconName >> read.activeIconName >> read.backgroundColor;
    // Version 0 was never written; anything newer starts with our fields.
    if (stream.status() != QDataStream::Ok || version < 1) {
        return;
    }
    *d = read;
}

QString EntityDisplayAttribute::displayName() const
{
    return d->displayName;
}

void EntityDisplayAttribute::setDisplayName(const QString &name)
{
    d->displayName = name;
}

QString EntityDisplayAttribute::iconName() const
{
    return d->iconName;
}

void EntityDisplayAttribute::setIconName(const QString &name)
{
    d->iconName = name;
}

QString EntityDisplayAttribute::activeIconName() const
{
    return d->activeIconName;
}

void EntityDisplayAttribute::setActiveIconName(const QString &name)
{
    d->activeIconName = name;
}

QString EntityDisplayAttribute::backgroundColor() const
{
    const StreamedColor &color = d->backgroundColor;
    if (color.model != StreamedColor::Rgb) {
        return QString();
    }
    // An 8-bit channel c is streamed as c * 0x101.
    const int alpha = color.fields[0] >> 8;
    QString name = QStringLiteral("#");
    if (alpha != 0xff) {
        name += QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0'));
    }
    for (int channel = 1; channel <= 3; ++channel) {
        name += QStringLiteral("%1").arg(color.fields[channel] >> 8, 2, 16, QLatin1Char('0'));
    }
    return name;
}

bool EntityDisplayAttribute::setBackgroundColor(const QString &color)
{
    if (color.isEmpty()) {
        d->backgroundColor = StreamedColor();
        return true;
    }
    if (!color.startsWith(QLatin1Char('#')) || (color.size() != 7 && color.size() != 9)) {
        return false;
    }
    const QStringRef digits = color.midRef(1);
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
    if (!allHex) {
        return false;
    }
    const quint32 value = digits.toUInt(nullptr, 16);
    StreamedColor parsed;
    parsed.model = StreamedColor::Rgb;
    const quint32 alpha = color.size() == 9 ? value >> 24 : 0xff;
    parsed.fields[0] = quint16(alpha * 0x101);
    parsed.fields[1] = quint16(((value >> 16) & 0xff) * 0x101);
    parsed.fields[2] = quint16(((value >> 8) & 0xff) * 0x101);
    parsed.fields[3] = quint16((value & 0xff) * 0x101);
    d->backgroundColor = parsed;
    return true;
}

namespace {
const bool registered = [] {
    AttributeFactory::self()->registerAttribute(std::make_unique<EntityDisplayAttribute>());
    return true;
}();
} // namespace

} // namespace Orvel
