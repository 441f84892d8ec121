// The new-mail notifier attribute; its persisted form is one data-stream bool.
#include "newmailnotifierattribute.h"

#include <QDataStream>

namespace Orvel {

// Keeps one flag and streams it to and from bytes; equality looks at that flag alone. A new
// attribute does not ignore new mail.
class NewMailNotifierAttributePrivate
{
public:
    bool ignoreNewMail = false;
};

NewMailNotifierAttribute::NewMailNotifierAttribute()
    : d(new NewMailNotifierAttributePrivate)
{
}

NewMailNotifierAttribute::~NewMailNotifierAttribute() = default;

QByteArray NewMailNotifierAttribute::type() const
{
    static const QByteArray name("newmailnotifierattribute");
    return name;
}

NewMailNotifierAttribute *NewMailNotifierAttribute::clone() const
{
    // The copy constructor is deleted, so the flag is carried over by hand to a default object.
    auto *copy = new NewMailNotifierAttribute;
    copy->setIgnoreNewMail(d->ignoreNewMail);
    return copy;
}

QByteArray NewMailNotifierAttribute::serialized() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // A bool takes one byte in the stream: true gives 0x01 and false 0x00, so the form is not
    // empty even for false.
    out << d->ignoreNewMail;
    return data;
}

void NewMailNotifierAttribute::deserialize(const QByteArray &data)
{
    // Any non-zero first byte is true; no byte at all is false.
    QDataStream in(data);
    in >> d->ignoreNewMail;
}

bool NewMailNotifierAttribute::ignoreNewMail() const
{
    return d->ignoreNewMail;
}

void NewMailNotifierAttribute::setIgnoreNewMail(bool ignore)
{
    d->ignoreNewMail = ignore;
}

bool NewMailNotifierAttribute::operator==(const NewMailNotifierAttribute &other) const
{
    return d->ignoreNewMail == other.d->ignoreNewMail;
}

} // namespace Orvel
