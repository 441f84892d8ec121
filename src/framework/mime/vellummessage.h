// An RFC 5322 message: a top-level MIME entity with accessors for the
// envelope headers. Mail items carry it as QSharedPointer<Message>.
#pragma once

#include "orvelmime_export.h"
#include "vellumcontent.h"
#include "vellumheaders.h"

#include <QSharedPointer>
#include <QString>

namespace Vellum {

class ORVELMIME_EXPORT Message : public Content
{
public:
    using Ptr = QSharedPointer<Message>;

    Message();
    ~Message() override;

    // Each accessor returns the header, or null when it is absent and create
    // is false; with create an absent header is added empty.
    Headers::Subject *subject(bool create = true);
    Headers::From *from(bool create = true);
    Headers::Sender *sender(bool create = true);
    Headers::ReplyTo *replyTo(bool create = true);
    Headers::To *to(bool create = true);
    Headers::Cc *cc(bool create = true);
    Headers::Bcc *bcc(bool create = true);
    Headers::Date *date(bool create = true);
    Headers::MessageID *messageID(bool create = true);
    Headers::InReplyTo *inReplyTo(bool create = true);
    Headers::References *references(bool create = true);
    Headers::Organization *organization(bool create = true);

    // "message/rfc822", the mime type of mail items.
    static QString mimeType();
};

namespace Internal {

// Gives the storage seam the codec of message payloads, once per process
// (vellumpayloadcodec.cpp). Every file that includes this header calls it
// from a static initialiser, so a program that reads items' messages as
// messages loads this library and the codec with it, even when it calls
// nothing else here.
ORVELMIME_EXPORT bool ensurePayloadCodec();
inline const bool s_payloadCodecEnsured = ensurePayloadCodec();

} // namespace Internal

} // namespace Vellum
