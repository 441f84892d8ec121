// The payload wrapper module of itempayloadtest: see foreignpayload.cpp.
#pragma once

namespace Orvel {
namespace Internal {
class PayloadBase;
}
} // namespace Orvel

// A Payload<QSharedPointer<Vellum::Message>> made in another module; the
// caller owns it.
__attribute__((visibility("default"))) Orvel::Internal::PayloadBase *makeForeignMessagePayload();
