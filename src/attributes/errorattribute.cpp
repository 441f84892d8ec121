// The error attribute; its persisted form is the message in UTF-8.
#include "errorattribute.h"

namespace Orvel {

class ErrorAttributePrivate
{
public:
    QString message;
};

ErrorAttribute::ErrorAttribute(const QString &message)
    : d(new ErrorAttributePrivate)
{
    d->message = message;
}

ErrorAttribute::~ErrorAttribute() = default;

QByteArray ErrorAttribute::type() const
{
    static const QByteArray name("ErrorAttribute");
    return name;
}

ErrorAttribute *ErrorAttribute::clone() const
{
    return new ErrorAttribute(d->message);
}

QByteArray ErrorAttribute::serialized() const
{
    return d->message.toUtf8();
}

void ErrorAttribute::deserialize(const QByteArray &data)
{
    // Decoded to its last byte: the QByteArray overload of fromUtf8() stops at
    // the first NUL, which would drop the rest of a stored message. A null
    // form stays a null message.
    d->message = data.isNull() ? QString() : QString::fromUtf8(data.constData(), data.size());
}

QString ErrorAttribute::message() const
{
    return d->message;
}

void ErrorAttribute::setMessage(const QString &message)
{
    d->message = message;
}

} // namespace Orvel
