// EntityDisplayAttribute: how a collection or item is shown (display name,
// icon, icon while active, background colour). A plain value; touches nothing.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include "attribute.h"
#include "orvelstorage_export.h"

#include <memory>

namespace Orvel {

class EntityDisplayAttributePrivate;

class ORVELSTORAGE_EXPORT EntityDisplayAttribute : public Attribute
{
public:
    EntityDisplayAttribute();
    ~EntityDisplayAttribute() override;

    EntityDisplayAttribute(const EntityDisplayAttribute &) = delete;
    EntityDisplayAttribute &operator=(const EntityDisplayAttribute &) = delete;

    // "EntityDisplayAttribute", whatever the state.
    QByteArray type() const override;
    EntityDisplayAttribute *clone() const override;
    // A data stream (Qt 5.15 format) of a version byte followed by the fields.
    // Later versions only append fields, so older readers keep working.
    QByteArray serialized() const override;
    // Malformed data leaves every field as it was.
    void deserialize(const QByteArray &data) override;

    QString displayName() const;
    void setDisplayName(const QString &name);
    QString iconName() const;
    void setIconName(const QString &name);
    QString activeIconName() const;
    void setActiveIconName(const QString &name);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

private:
    std::unique_ptr<EntityDisplayAttributePrivate> d;
};

} // namespace Orvel
