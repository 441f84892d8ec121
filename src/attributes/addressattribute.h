// The envelope of an outgoing message: sender, recipients and whether a
// delivery status notification is requested. Kept apart from the message's
// own headers; the addresses are stored as given, never parsed.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class AddressAttributePrivate;

class ORVELVELLUM_EXPORT AddressAttribute : public Attribute
{
public:
    explicit AddressAttribute(const QString &from = QString(), const QStringList &to = QStringList(),
                              const QStringList &cc = QStringList(), const QStringList &bcc = QStringList(),
                              bool deliveryStatusNotification = false);
    ~AddressAttribute() override;

    QByteArray type() const override;
    AddressAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    QString from() const;
    void setFrom(const QString &from);
    QStringList to() const;
    void setTo(const QStringList &to);
    QStringList cc() const;
    void setCc(const QStringList &cc);
    QStringList bcc() const;
    void setBcc(const QStringList &bcc);
    bool deliveryStatusNotification() const;
    void setDeliveryStatusNotification(bool requested);

    // Lists compare element by element in order; a null and an empty sender
    // are equal.
    bool operator==(const AddressAttribute &other) const;

private:
    AddressAttribute(const AddressAttribute &) = delete;
    AddressAttribute &operator=(const AddressAttribute &) = delete;

    std::unique_ptr<AddressAttributePrivate> d;
};

} // namespace Orvel
