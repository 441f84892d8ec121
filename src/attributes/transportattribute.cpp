// The transport attribute; its persisted form is the id in decimal ASCII.
#include "transportattribute.h"

#include "decimalform_p.h"

namespace Orvel {

class TransportAttributePrivate
{
public:
    int id = -1;
};

TransportAttribute::TransportAttribute(int id)
    : d(new TransportAttributePrivate)
{
    d->id = id;
}

TransportAttribute::~TransportAttribute() = default;

QByteArray TransportAttribute::type() const
{
    static const QByteArray name("TransportAttribute");
    return name;
}

TransportAttribute *TransportAttribute::clone() const
{
    return new TransportAttribute(d->id);
}

QByteArray TransportAttribute::serialized() const
{
    return QByteArray::number(d->id);
}

void TransportAttribute::deserialize(const QByteArray &data)
{
    // Anything that is not an int in decimal reads as 0.
    d->id = decimalOrZero<int>(data);
}

int TransportAttribute::transportId() const
{
    return d->id;
}

void TransportAttribute::setTransportId(int id)
{
    d->id = id;
}

} // namespace Orvel
