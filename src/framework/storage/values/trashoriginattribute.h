// TrashOriginAttribute: marks an item or collection as moved to a trash
// folder and remembers the collection it came from, so that restoring it
// can put it back there. A plain value; touches nothing.
#pragma once

#include <QByteArray>

#include "attribute.h"
#include "collection.h"
#include "orvelstorage_export.h"

namespace Orvel {

class ORVELSTORAGE_EXPORT TrashOriginAttribute : public Attribute
{
public:
    explicit TrashOriginAttribute(Collection::Id origin = -1);
    ~TrashOriginAttribute() override;

    // "TrashOrigin", whatever the state.
    QByteArray type() const override;
    TrashOriginAttribute *clone() const override;
    // The origin's id in decimal ASCII.
    QByteArray serialized() const override;
    // Anything but a decimal id reads as no origin (-1).
    void deserialize(const QByteArray &data) override;

    // The collection the entity was in (for a collection: its parent)
    // before it went to the trash; -1 when unknown.
    Collection::Id origin() const;
    void setOrigin(Collection::Id origin);

private:
    Collection::Id m_origin;
};

} // namespace Orvel
