// Names the mail transport that is to send an outgoing message, by its
// numeric id; -1 means no transport has been chosen.
#pragma once

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class TransportAttributePrivate;

class ORVELVELLUM_EXPORT TransportAttribute : public Attribute
{
public:
    explicit TransportAttribute(int id = -1);
    ~TransportAttribute() override;

    QByteArray type() const override;
    TransportAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    int transportId() const;
    void setTransportId(int id);

private:
    TransportAttribute(const TransportAttribute &) = delete;
    TransportAttribute &operator=(const TransportAttribute &) = delete;

    std::unique_ptr<TransportAttributePrivate> d;
};

} // namespace Orvel
