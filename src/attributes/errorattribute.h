// The text of the last error met while sending a message.
#pragma once

#include <QString>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

// Holds one error text behind a private object and converts it to bytes and back through the
// Attribute interface.
class ErrorAttributePrivate;

class ORVELVELLUM_EXPORT ErrorAttribute : public Attribute
{
public:
    explicit ErrorAttribute(const QString &message = QString());
    ~ErrorAttribute() override;

    QByteArray type() const override;
    ErrorAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    QString message() const;
    void setMessage(const QString &message);

private:
    // With copying disabled, clone() builds a new object from the text.
    ErrorAttribute(const ErrorAttribute &) = delete;
    ErrorAttribute &operator=(const ErrorAttribute &) = delete;

    // The type is incomplete here, so the destructor has to be defined where it is complete.
    std::unique_ptr<ErrorAttributePrivate> d;
};

} // namespace Orvel
