// SpecialCollectionAttribute: marks a collection as the special folder of one
// kind (its collection type, e.g. "inbox"). A plain value; touches nothing.
#pragma once

#include <QByteArray>

#include "attribute.h"
#include "orvelstorage_export.h"

#include <memory>

namespace Orvel {

class SpecialCollectionAttributePrivate;

class ORVELSTORAGE_EXPORT SpecialCollectionAttribute : public Attribute
{
public:
    explicit SpecialCollectionAttribute(const QByteArray &collectionType = QByteArray());
    ~SpecialCollectionAttribute() override;

    SpecialCollectionAttribute(const SpecialCollectionAttribute &) = delete;
    SpecialCollectionAttribute &operator=(const SpecialCollectionAttribute &) = delete;

    // "SpecialCollectionAttribute", whatever the state.
    QByteArray type() const override;
    SpecialCollectionAttribute *clone() const override;
    // The persisted form is the collection type's bytes, unchanged.
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    QByteArray collectionType() const;
    void setCollectionType(const QByteArray &collectionType);

private:
    std::unique_ptr<SpecialCollectionAttributePrivate> d;
};

} // namespace Orvel
