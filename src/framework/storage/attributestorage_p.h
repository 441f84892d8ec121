// The attribute set that items and collections share: owned attributes by
// type name, in insertion order, plus the change record the store saves from.
// Copying clones every attribute, so detached copies never share one.
#pragma once

#include <QByteArray>
#include <QSet>

#include <memory>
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

} // namespace Internal
} // namespace Orvel
