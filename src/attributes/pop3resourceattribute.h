// The name of the POP3 account that a folder's mail came from. Not
// registered by the library: a program that reads it back registers it.
#pragma once

#include <QString>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class Pop3ResourceAttributePrivate;

class ORVELVELLUM_EXPORT Pop3ResourceAttribute : public Attribute
{
public:
    Pop3ResourceAttribute();
    ~Pop3ResourceAttribute() override;

    QByteArray type() const override;
    Pop3ResourceAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    QString pop3AccountName() const;
    void setPop3AccountName(const QString &name);

    // A null and an empty name are equal.
    bool operator==(const Pop3ResourceAttribute &other) const;

private:
    Pop3ResourceAttribute(const Pop3ResourceAttribute &) = delete;
    Pop3ResourceAttribute &operator=(const Pop3ResourceAttribute &) = delete;

    std::unique_ptr<Pop3ResourceAttributePrivate> d;
};

} // namespace Orvel
