// The state of the message disposition notification (MDN) sent for a
// message, stored as one letter. The stored bytes are kept as they are; the
// state is read from their first byte whenever it is asked for.
#pragma once

#include <QByteArray>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class MDNStateAttributePrivate;

class ORVELVELLUM_EXPORT MDNStateAttribute : public Attribute
{
public:
    // Letters U N I R D F P X E, in this order. A fixed underlying type, so
    // that any number is a valid value (those outside 0 to 8 store "U").
    enum MDNSentState : int {
        MDNStateUnknown = 0,
        MDNNone = 1,
        MDNIgnore = 2,
        MDNDisplayed = 3,
        MDNDeleted = 4,
        MDNDispatched = 5,
        MDNProcessed = 6,
        MDNDenied = 7,
        MDNFailed = 8,
    };

    explicit MDNStateAttribute(MDNSentState state = MDNStateUnknown);
    // Keeps the bytes exactly, unchecked.
    explicit MDNStateAttribute(const QByteArray &stateData);
    ~MDNStateAttribute() override;

    QByteArray type() const override;
    MDNStateAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    MDNSentState mdnState() const;
    void setMDNState(MDNSentState state);

    // Compares the states, not the bytes: "Q" equals "U".
    bool operator==(const MDNStateAttribute &other) const;

private:
    MDNStateAttribute(const MDNStateAttribute &) = delete;
    MDNStateAttribute &operator=(const MDNStateAttribute &) = delete;

    std::unique_ptr<MDNStateAttributePrivate> d;
};

} // namespace Orvel
