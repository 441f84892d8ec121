// EntityDisplayAttribute: how a collection or item is shown (display name,
// icon, icon while active, background colour). A plain value; touches nothing.
// The colour is a name, so that the storage seam needs no GUI library.
#pragma once

#include <QByteArray>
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
    // "#rrggbb", or "#aarrggbb" when not opaque (both forms QColor reads);
    // empty when there is none. A colour stored in another colour model reads
    // as empty here but is written back unchanged.
    QString backgroundColor() const;
    // Takes "#rrggbb", "#aarrggbb" (any case), or empty for none. Returns
    // false and keeps the colour for anything else.
    bool setBackgroundColor(const QString &color);

private:
    std::unique_ptr<EntityDisplayAttributePrivate> d;
};

} // namespace Orvel
