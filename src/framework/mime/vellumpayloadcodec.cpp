// The message codec of the storage seam's items, registered when this
// library is loaded (see ensurePayloadCodec() in vellummessage.h): items turn
// stored bytes into Vellum::Message payloads and messages back into bytes
// through it. Touches no store.
#include "vellummessage.h"

#include <OrvelVellumStorage/itempayloadinternals_p.h>

#include <memory>

namespace Vellum {

namespace {

using Orvel::Internal::Payload;
using Orvel::Internal::PayloadBase;
using Orvel::Internal::payloadCast;

PayloadBase *parseMessage(const QByteArray &bytes)
{
    Message::Ptr message(new Message);
    message->setContent(bytes);
    message->parse();
    return new Payload<Message::Ptr>(message);
}

QByteArray encodeMessage(PayloadBase *payload)
{
    if (const auto *p = payloadCast<Message::Ptr>(payload)) {
        return p->payload ? p->payload->encodedContent(false) : QByteArray();
    }
    if (const auto *p = payloadCast<std::shared_ptr<Message>>(payload)) {
        return p->payload ? p->payload->encodedContent(false) : QByteArray();
    }
    return QByteArray();
}

const Orvel::Internal::MessagePayloadCodec s_codec = {parseMessage, encodeMessage};

} // namespace

bool Internal::ensurePayloadCodec()
{
    if (!Orvel::Internal::messagePayloadCodec()) {
        Orvel::Internal::registerMessagePayloadCodec(&s_codec);
    }
    return true;
}

} // namespace Vellum
