// SpecialCollectionAttribute: the collection type a special folder is marked
// with, persisted as its bytes. Registered with the attribute factory at load.
#include "specialcollectionattribute.h"

#include "attributefactory.h"

namespace Orvel {

class SpecialCollectionAttributePrivate
{
public:
    QByteArray collectionType;
};

SpecialCollectionAttribute::SpecialCollectionAttribute(const QByteArray &collectionType)
    : d(std::make_unique<SpecialCollectionAttributePrivate>())
{
    d->collectionType = collectionType;
}

SpecialCollectionAttribute::~SpecialCollectionAttribute() = default;

QByteArray SpecialCollectionAttribute::type() const
{
    static const QByteArray name("SpecialCollectionAttribute");
    return name;
}

SpecialCollectionAttribute *SpecialCollectionAttribute::clone() const
{
    return new SpecialCollectionAttribute(d->collectionType);
}

QByteArray SpecialCollectionAttribute::serialized() const
{
    return d->collectionType;
}

void SpecialCollectionAttribute::deserialize(const QByteArray &data)
{
    d->collectionType = data;
}

QByteArray SpecialCollectionAttribute::collectionType() const
{
    return d->collectionType;
}

void SpecialCollectionAttribute::setCollectionType(const QByteArray &collectionType)
{
    d->collectionType = collectionType;
}

namespace {
// Stored markers must come back as this class, so the prototype is in place
// before any store is read.
const bool registered = [] {
    AttributeFactory::self()->registerAttribute(std::make_unique<SpecialCollectionAttribute>());
    return true;
}();
} // namespace

} // namespace Orvel
