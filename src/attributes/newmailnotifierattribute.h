// Whether a new-mail notifier is to ignore new mail in a folder. Not
// registered by the library: a program that reads it back registers it.
#pragma once

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class NewMailNotifierAttributePrivate;

class ORVELVELLUM_EXPORT NewMailNotifierAttribute : public Attribute
{
public:
    NewMailNotifierAttribute();
    ~NewMailNotifierAttribute() override;

    QByteArray type() const override;
    NewMailNotifierAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    bool ignoreNewMail() const;
    void setIgnoreNewMail(bool ignore);

    bool operator==(const NewMailNotifierAttribute &other) const;

private:
    NewMailNotifierAttribute(const NewMailNotifierAttribute &) = delete;
    NewMailNotifierAttribute &operator=(const NewMailNotifierAttribute &) = delete;

    std::unique_ptr<NewMailNotifierAttributePrivate> d;
};

} // namespace Orvel
