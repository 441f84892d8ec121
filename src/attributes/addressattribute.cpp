// The envelope attribute and its data-stream form (stream version 11).
#include "addressattribute.h"

#include <QDataStream>

#include "attributestream_p.h"

namespace Orvel {

// Keeps the envelope fields behind a private pointer and converts them to bytes and back. The
// accessors store and return values unchecked, while cloning, storing and comparing each list the
// fields by hand. A new field therefore has to be added to all of those, or it is silently lost or
// ignored.
class AddressAttributePrivate
{
public:
    bool deliveryStatusNotification = false;
    QString from;
    QStringList to;
    QStringList cc;
    QStringList bcc;
};

AddressAttribute::AddressAttribute(const QString &from, const QStringList &to, const QStringList &cc,
                                   const QStringList &bcc, bool deliveryStatusNotification)
    : d(new AddressAttributePrivate)
{
    d->deliveryStatusNotification = deliveryStatusNotification;
    d->from = from;
    d->to = to;
    d->cc = cc;
    d->bcc = bcc;
}

// Defaulted here because unique_ptr can delete the private class only where its definition is
// complete.
AddressAttribute::~AddressAttribute() = default;

// Stored attributes are matched to this class by this name, so changing it would orphan existing
// data.
QByteArray AddressAttribute::type() const
{
    static const QByteArray name("AddressAttribute");
    return name;
}

AddressAttribute *AddressAttribute::clone() const
{
    return new AddressAttribute(d->from, d->to, d->cc, d->bcc, d->deliveryStatusNotification);
}

// Field order is the format, and deserialize() reads in the same order. A default envelope takes
// 17 bytes: 4 for the sender, 4 for each list count, 1 for the flag.
QByteArray AddressAttribute::serialized() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_5);
    out << d->from << d->to << d->cc << d->bcc << d->deliveryStatusNotification;
    return data;
}

// Overwrites the fields in place and reports no failure: empty input leaves sender and lists empty
// and the flag unchanged.
void AddressAttribute::deserialize(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_4_5);
    in >> d->from;
    AttributeStream::readStringList(in, d->to);
    AttributeStream::readStringList(in, d->cc);
    AttributeStream::readStringList(in, d->bcc);
    // Older forms end after bcc; the flag then keeps its value.
    if (!in.atEnd()) {
        in >> d->deliveryStatusNotification;
    }
}

QString AddressAttribute::from() const
{
    return d->from;
}

void AddressAttribute::setFrom(const QString &from)
{
    d->from = from;
}

QStringList AddressAttribute::to() const
{
    return d->to;
}

void AddressAttribute::setTo(const QStringList &to)
{
    d->to = to;
}

QStringList AddressAttribute::cc() const
{
    return d->cc;
}

void AddressAttribute::setCc(const QStringList &cc)
{
    d->cc = cc;
}

QStringList AddressAttribute::bcc() const
{
    return d->bcc;
}

void AddressAttribute::setBcc(const QStringList &bcc)
{
    d->bcc = bcc;
}

bool AddressAttribute::deliveryStatusNotification() const
{
    return d->deliveryStatusNotification;
}

void AddressAttribute::setDeliveryStatusNotification(bool requested)
{
    d->deliveryStatusNotification = requested;
}

bool AddressAttribute::operator==(const AddressAttribute &other) const
{
    return d->deliveryStatusNotification == other.d->deliveryStatusNotification && d->bcc == other.d->bcc
        && d->to == other.d->to && d->cc == other.d->cc && d->from == other.d->from;
}

} // namespace Orvel
