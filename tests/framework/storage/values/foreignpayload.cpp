// A module of its own that builds a message payload wrapper, so that the
// wrapper's class and run-time type information are this module's copies.
#include "foreignpayload.h"

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/itempayloadinternals_p.h>

Orvel::Internal::PayloadBase *makeForeignMessagePayload()
{
    return new Orvel::Internal::Payload<QSharedPointer<Vellum::Message>>(
        QSharedPointer<Vellum::Message>(new Vellum::Message));
}
