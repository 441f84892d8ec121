// The POP3 account attribute; its persisted form is one data-stream QString.
#include "pop3resourceattribute.h"

#include <QDataStream>

namespace Orvel {

class Pop3ResourceAttributePrivate
{
public:
    QString accountName;
};

Pop3ResourceAttribute::Pop3ResourceAttribute()
    : d(new Pop3ResourceAttributePrivate)
{
}

Pop3ResourceAttribute::~Pop3ResourceAttribute() = default;

QByteArray Pop3ResourceAttribute::type() const
{
    static const QByteArray name("pop3resourceattribute");
    return name;
}

Pop3ResourceAttribute *Pop3ResourceAttribute::clone() const
{
    auto *copy = new Pop3ResourceAttribute;
    copy->setPop3AccountName(d->accountName);
    return copy;
}

QByteArray Pop3ResourceAttribute::serialized() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << d->accountName;
    return data;
}

void Pop3ResourceAttribute::deserialize(const QByteArray &data)
{
    // The stream reads strings in bounded steps, so a length prefix larger
    // than the data costs nothing; too short a form gives an empty name.
    QDataStream in(data);
    QString name;
    in >> name;
    d->accountName = name;
}

QString Pop3ResourceAttribute::pop3AccountName() const
{
    return d->accountName;
}

void Pop3ResourceAttribute::setPop3AccountName(const QString &name)
{
    d->accountName = name;
}

bool Pop3ResourceAttribute::operator==(const Pop3ResourceAttribute &other) const
{
    return d->accountName == other.d->accountName;
}

} // namespace Orvel
