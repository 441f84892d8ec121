// EntityDisplayAttribute: display name and icons of an entity, persisted as a
// versioned data stream. Registered with the attribute factory at load.
#include "entitydisplayattribute.h"

#include "attributefactory.h"

#include <QDataStream>

namespace Orvel {

namespace {
constexpr quint8 formatVersion = 1;
}

class EntityDisplayAttributePrivate
{
public:
    QString displayName;
    QString iconName;
    QString activeIconName;
    QColor backgroundColor;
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
    stream << formatVersion << d->displayName << d->iconName << d->activeIconName
           << d->backgroundColor;
    return data;
}

void EntityDisplayAttribute::deserialize(const QByteArray &data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint8 version = 0;
    EntityDisplayAttributePrivate read;
    stream >> version >> read.displayName >> read.iconName >> read.activeIconName
        >> read.backgroundColor;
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

QColor EntityDisplayAttribute::backgroundColor() const
{
    return d->backgroundColor;
}

void EntityDisplayAttribute::setBackgroundColor(const QColor &color)
{
    d->backgroundColor = color;
}

namespace {
const bool registered = [] {
    AttributeFactory::self()->registerAttribute(std::make_unique<EntityDisplayAttribute>());
    return true;
}();
} // namespace

} // namespace Orvel
