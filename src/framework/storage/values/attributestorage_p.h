// The attribute set that items and collections share: owned attributes by
// type name, in insertion order, plus the change record the store saves from.
// Copying clones every attribute, so detached copies never share one.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QSharedDataPointer>

#include <memory>
#include <utility>
#include <vector>

#include "attribute.h"

namespace Orvel {
namespace Internal {

class AttributeStorage
{
public:
    AttributeStorage() = default;
    AttributeStorage(const AttributeStorage &other);
    AttributeStorage &operator=(const AttributeStorage &other) = delete;

    bool contains(const QByteArray &type) const;
    bool owns(const Attribute *attribute) const;
    Attribute *find(const QByteArray &type) const;
    Attribute::List list() const;

    void add(Attribute *attribute);
    void remove(const QByteArray &type);
    void clear();
    void markModified(const QByteArray &type);

    QSet<QByteArray> modified() const;
    QSet<QByteArray> removed() const;
    void clearChanges();

private:
    std::vector<std::unique_ptr<Attribute>> m_attributes;
    QSet<QByteArray> m_modified;
    QSet<QByteArray> m_removed;
};

// The two operations of an item or collection whose order against the
// copy-on-write detach matters; `data` is its shared private record, which
// holds an AttributeStorage named `attributes`.

// Adds an attribute the holder takes over. Ownership is checked before
// detaching: after the detach this copy holds a clone of an attribute it
// already owned, and the original stays with the other copies.
template<typename Data>
void addOwnedAttribute(QSharedDataPointer<Data> &data, Attribute *attribute)
{
    if (!attribute) {
        return;
    }
    if (std::as_const(data)->attributes.owns(attribute)) {
        data->attributes.markModified(attribute->type());
        return;
    }
    data->attributes.add(attribute);
}

// The modifiable attribute of a type; looking for an absent one does not
// detach the holder.
template<typename Data>
Attribute *modifiableAttribute(QSharedDataPointer<Data> &data, const QByteArray &type)
{
    if (!std::as_const(data)->attributes.contains(type)) {
        return nullptr;
    }
    return data->attributes.find(type);
}

} // namespace Internal
} // namespace Orvel
