// Base of every attribute that items and collections carry: a typed value
// identified by its type name and stored as an opaque byte string. Holds no
// state of its own; subclasses keep theirs.
#pragma once

#include <QByteArray>
#include <QVector>

#include "orvelstorage_export.h"

namespace Orvel {

class ORVELSTORAGE_EXPORT Attribute
{
public:
    using List = QVector<Attribute *>;

    // The declaration order is the virtual-table order that subclasses in
    // other libraries are built against; do not reorder.
    virtual QByteArray type() const = 0;
    virtual ~Attribute();
    virtual Attribute *clone() const = 0;
    virtual QByteArray serialized() const = 0;
    virtual void deserialize(const QByteArray &data) = 0;

protected:
    Attribute();
    Attribute(const Attribute &other);

private:
    Attribute &operator=(const Attribute &other) = delete;
};

namespace Internal {

// Writes the warning for an attribute whose type name matches but whose class
// does not (it was read before its class was registered).
ORVELSTORAGE_EXPORT void warnAttributeClassMismatch(const QByteArray &type);

// The type name of an attribute class, taken from a temporary default-
// constructed object (every attribute class has a default constructor).
template<typename T>
inline QByteArray attributeTypeName()
{
    const T probe;
    return probe.type();
}

// The attribute as a T, or null (with the warning) when it is of another class.
template<typename T, typename A>
inline T *attributeCast(A *attribute, const QByteArray &type)
{
    if (!attribute) {
        return nullptr;
    }
    T *cast = dynamic_cast<T *>(attribute);
    if (!cast) {
        warnAttributeClassMismatch(type);
    }
    return cast;
}

} // namespace Internal

} // namespace Orvel
