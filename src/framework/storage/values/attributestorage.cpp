// Owned attribute set of items and collections; see attributestorage_p.h.
#include "attributestorage_p.h"

#include <algorithm>

namespace Orvel {
namespace Internal {

// Keeps the attributes in a vector of owning pointers and records, in two sets of type names, what
// is to be written and what is to be deleted. Adding, removing and clearing update that record
// themselves, but a change made through a pointer from find() or list() stays unrecorded until
// markModified() is called. No type name is in both sets, because entering it in one takes it out
// of the other. A copy takes over the record along with the clones.
AttributeStorage::AttributeStorage(const AttributeStorage &other)
    : m_modified(other.m_modified)
    , m_removed(other.m_removed)
{
    m_attributes.reserve(other.m_attributes.size());
    for (const auto &attribute : other.m_attributes) {
        m_attributes.emplace_back(attribute->clone());
    }
}

bool AttributeStorage::contains(const QByteArray &type) const
{
    return find(type) != nullptr;
}

bool AttributeStorage::owns(const Attribute *attribute) const
{
    return std::any_of(m_attributes.cbegin(), m_attributes.cend(), [attribute](const auto &a) {
        return a.get() == attribute;
    });
}

Attribute *AttributeStorage::find(const QByteArray &type) const
{
    for (const auto &attribute : m_attributes) {
        if (attribute->type() == type) {
            return attribute.get();
        }
    }
    return nullptr;
}

Attribute::List AttributeStorage::list() const
{
    Attribute::List result;
    result.reserve(int(m_attributes.size()));
    for (const auto &attribute : m_attributes) {
        result.append(attribute.get());
    }
    return result;
}

void AttributeStorage::add(Attribute *attribute)
{
    if (!attribute) {
        return;
    }
    const QByteArray type = attribute->type();
    if (owns(attribute)) {
        // Adding an attribute the set already owns must not delete it.
        markModified(type);
        return;
    }
    std::unique_ptr<Attribute> owned(attribute);
    auto it = std::find_if(m_attributes.begin(), m_attributes.end(), [&type](const auto &a) {
        return a->type() == type;
    });
    // A replacement keeps the position of the old attribute, which is deleted here, so pointers to
    // it handed out earlier become invalid.
    if (it != m_attributes.end()) {
        *it = std::move(owned);
    } else {
        m_attributes.push_back(std::move(owned));
    }
    markModified(type);
}

void AttributeStorage::remove(const QByteArray &type)
{
    auto it = std::remove_if(m_attributes.begin(), m_attributes.end(), [&type](const auto &a) {
        return a->type() == type;
    });
    m_attributes.erase(it, m_attributes.end());
    // The removal is recorded even when no such attribute was held. Removing a type and adding it
    // again leaves it only in m_modified.
    m_modified.remove(type);
    m_removed.insert(type);
}

void AttributeStorage::clear()
{
    // Calling remove() here would erase from the vector while it is being walked.
    for (const auto &attribute : m_attributes) {
        const QByteArray type = attribute->type();
        m_modified.remove(type);
        m_removed.insert(type);
    }
    m_attributes.clear();
}

void AttributeStorage::markModified(const QByteArray &type)
{
    m_removed.remove(type);
    m_modified.insert(type);
}

QSet<QByteArray> AttributeStorage::modified() const
{
    return m_modified;
}

QSet<QByteArray> AttributeStorage::removed() const
{
    return m_removed;
}

void AttributeStorage::clearChanges()
{
    m_modified.clear();
    m_removed.clear();
}

} // namespace Internal
} // namespace Orvel
