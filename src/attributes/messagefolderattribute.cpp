// The message-folder attribute; its persisted form is "outbound" or "inbound".
#include "messagefolderattribute.h"

namespace Orvel {

namespace {
// Keeps one outbound flag and writes it as one of two words. Reading compares against the outbound
// word alone, so a new attribute and one read from empty bytes both count as inbound.
const char outboundForm[] = "outbound";
const char inboundForm[] = "inbound";
} // namespace

class MessageFolderAttributePrivate
{
public:
    bool isOutboundFolder = false;
};

MessageFolderAttribute::MessageFolderAttribute()
    : d(new MessageFolderAttributePrivate)
{
}

// Gives the copy a private object of its own, so later changes to one attribute do not reach the
// other.
MessageFolderAttribute::MessageFolderAttribute(const MessageFolderAttribute &other)
    : Attribute(other)
    , d(new MessageFolderAttributePrivate(*other.d))
{
}

MessageFolderAttribute::~MessageFolderAttribute() = default;

QByteArray MessageFolderAttribute::type() const
{
    static const QByteArray name("MESSAGEFOLDER");
    return name;
}

MessageFolderAttribute *MessageFolderAttribute::clone() const
{
    // Goes through the copy constructor, so whatever the base class copies is carried along with
    // the flag.
    return new MessageFolderAttribute(*this);
}

QByteArray MessageFolderAttribute::serialized() const
{
    return QByteArray(d->isOutboundFolder ? outboundForm : inboundForm);
}

void MessageFolderAttribute::deserialize(const QByteArray &data)
{
    // Exact match only: anything else, "inbound" included, is inbound.
    d->isOutboundFolder = data == outboundForm;
}

bool MessageFolderAttribute::isOutboundFolder() const
{
    return d->isOutboundFolder;
}

void MessageFolderAttribute::setOutboundFolder(bool outbound)
{
    d->isOutboundFolder = outbound;
}

} // namespace Orvel
