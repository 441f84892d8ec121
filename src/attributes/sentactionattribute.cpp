// The sent-action attribute; its persisted form is a list of one-entry maps
// (type number as text to value) in the data-stream format of version 12.
#include "sentactionattribute.h"

#include <QDataStream>
#include <QSharedData>

#include "attributestream_p.h"

namespace Orvel {

class SentActionAttribute::Action::Private : public QSharedData
{
public:
    Type type = Invalid;
    QVariant value;
};

SentActionAttribute::Action::Action()
    : d(new Private)
{
}

SentActionAttribute::Action::Action(Type type, const QVariant &value)
    : d(new Private)
{
    d->type = type;
    d->value = value;
}

SentActionAttribute::Action::Action(const Action &other) = default;

SentActionAttribute::Action &SentActionAttribute::Action::operator=(const Action &other) = default;

SentActionAttribute::Action::~Action() = default;

SentActionAttribute::Action::Type SentActionAttribute::Action::type() const
{
    return d->type;
}

QVariant SentActionAttribute::Action::value() const
{
    return d->value;
}

bool SentActionAttribute::Action::operator==(const Action &other) const
{
    return d->type == other.d->type && d->value == other.d->value;
}

class SentActionAttributePrivate
{
public:
    SentActionAttribute::Action::List actions;
};

SentActionAttribute::SentActionAttribute()
    : d(new SentActionAttributePrivate)
{
}

SentActionAttribute::~SentActionAttribute() = default;

QByteArray SentActionAttribute::type() const
{
    static const QByteArray name("SentActionAttribute");
    return name;
}

SentActionAttribute *SentActionAttribute::clone() const
{
    auto *copy = new SentActionAttribute;
    copy->d->actions = d->actions;
    return copy;
}

QByteArray SentActionAttribute::serialized() const
{
    QVariantList list;
    list.reserve(d->actions.size());
    for (const Action &action : qAsConst(d->actions)) {
        QVariantMap map;
        map.insert(QString::number(int(action.type())), action.value());
        list.append(map);
    }

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << list;
    return data;
}

void SentActionAttribute::deserialize(const QByteArray &data)
{
    d->actions.clear();

    QDataStream in(data);
    in.setVersion(QDataStream::Qt_4_6);
    QVariantList list;
    // A damaged form reads as an empty list.
    AttributeStream::readVariantList(in, list);

    for (const QVariant &element : qAsConst(list)) {
        // An element that is not a map contributes nothing. Entries come in
        // ascending key order ("10" before "2"); a key that is not a number
        // gives type 0.
        const QVariantMap map = element.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            d->actions.append(Action(static_cast<Action::Type>(it.key().toInt()), it.value()));
        }
    }
}

void SentActionAttribute::addAction(Action::Type type, const QVariant &value)
{
    d->actions.append(Action(type, value));
}

SentActionAttribute::Action::List SentActionAttribute::actions() const
{
    return d->actions;
}

} // namespace Orvel
