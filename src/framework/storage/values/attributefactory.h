// The process-wide registry of attribute prototypes. Creates attributes from
// stored type names and bytes: a clone of the registered prototype, or a
// generic attribute that keeps the type name and bytes exactly.
#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

#include "orvelstorage_export.h"

namespace Orvel {

class Attribute;
class AttributeFactoryPrivate;

class ORVELSTORAGE_EXPORT AttributeFactory
{
public:
    // Created on first use, lives until the process ends. Thread-safe.
    static AttributeFactory *self();

    ~AttributeFactory();

    // Takes ownership. A prototype of the same type name registered earlier
    // is replaced (and deleted); the type keeps its place in registeredTypes().
    // A null prototype is ignored.
    void registerAttribute(std::unique_ptr<Attribute> prototype);

    // A new attribute owned by the caller: a clone of the prototype for a
    // registered type name, else a generic attribute of that type name whose
    // serialized() returns exactly the bytes given to deserialize().
    Attribute *createAttribute(const QByteArray &type) const;
    // As above, then deserialize(data) on the new attribute.
    Attribute *createAttribute(const QByteArray &type, const QByteArray &data) const;

    bool isRegistered(const QByteArray &type) const;
    // Type names in the order of their first registration.
    QList<QByteArray> registeredTypes() const;

private:
    AttributeFactory();
    AttributeFactory(const AttributeFactory &) = delete;
    AttributeFactory &operator=(const AttributeFactory &) = delete;

    std::unique_ptr<AttributeFactoryPrivate> d;
};

} // namespace Orvel
