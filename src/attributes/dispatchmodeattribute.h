// When the mail dispatcher may send an outgoing message: on its own (at once,
// or after a given time) or only once the message is released explicitly.
#pragma once

#include <QDateTime>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class DispatchModeAttributePrivate;

class ORVELVELLUM_EXPORT DispatchModeAttribute : public Attribute
{
public:
    // A fixed underlying type, so that any stored number is a valid value.
    enum DispatchMode : int {
        DispatchAutomatically = 0, // at once, or after sendAfter() when that is valid
        DispatchManually = 1,      // stays in the outbox until released
    };

    explicit DispatchModeAttribute(DispatchMode mode = DispatchAutomatically);
    ~DispatchModeAttribute() override;

    QByteArray type() const override;
    DispatchModeAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    DispatchMode dispatchMode() const;
    void setDispatchMode(DispatchMode mode);
    // Meaningful only in DispatchAutomatically; null when not set.
    QDateTime sendAfter() const;
    void setSendAfter(const QDateTime &date);

private:
    DispatchModeAttribute(const DispatchModeAttribute &) = delete;
    DispatchModeAttribute &operator=(const DispatchModeAttribute &) = delete;

    std::unique_ptr<DispatchModeAttributePrivate> d;
};

} // namespace Orvel
