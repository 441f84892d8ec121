// Message: the envelope accessors of a top-level entity.
#include "vellummessage.h"

namespace Vellum {

// Reaches the envelope headers by type: each accessor hands its header class and the create flag
// to the header template inherited from Content, so no header pointer is cached here. The header
// stays owned by the message, so callers must not delete it.
Message::Message() = default;
Message::~Message() = default;

Headers::Subject *Message::subject(bool create)
{
    return header<Headers::Subject>(create);
}

Headers::From *Message::from(bool create)
{
    return header<Headers::From>(create);
}

Headers::Sender *Message::sender(bool create)
{
    return header<Headers::Sender>(create);
}

Headers::ReplyTo *Message::replyTo(bool create)
{
    return header<Headers::ReplyTo>(create);
}

Headers::To *Message::to(bool create)
{
    return header<Headers::To>(create);
}

Headers::Cc *Message::cc(bool create)
{
    return header<Headers::Cc>(create);
}

Headers::Bcc *Message::bcc(bool create)
{
    return header<Headers::Bcc>(create);
}

Headers::Date *Message::date(bool create)
{
    return header<Headers::Date>(create);
}

// Creating the header does not make an identifier; it stays empty until generate() or
// setIdentifier() fills it.
Headers::MessageID *Message::messageID(bool create)
{
    return header<Headers::MessageID>(create);
}

Headers::InReplyTo *Message::inReplyTo(bool create)
{
    return header<Headers::InReplyTo>(create);
}

Headers::References *Message::references(bool create)
{
    return header<Headers::References>(create);
}

Headers::Organization *Message::organization(bool create)
{
    return header<Headers::Organization>(create);
}

// A constant for the message as a whole, unrelated to its Content-Type: a text/html message still
// gives message/rfc822 here.
QString Message::mimeType()
{
    return QStringLiteral("message/rfc822");
}

} // namespace Vellum
