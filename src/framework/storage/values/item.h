// An item of the store as a value: id, mime type, flags, owned attributes,
// payload and the bookkeeping the store needs to save it. Implicitly shared;
// copies share the payload object. Equality by id.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QSet>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

#include <memory>

#include "attribute.h"
#include "collection.h"
#include "itempayloadinternals_p.h"
#include "orvelstorage_export.h"

class QDebug;

namespace Orvel {

class ItemPrivate;
namespace Internal {
class ItemStoreAccess;
}

class ORVELSTORAGE_EXPORT Item
{
public:
    using Id = qint64;
    using List = QVector<Item>;
    using Flag = QByteArray;
    using Flags = QSet<QByteArray>;

    // Option of the modifying typed lookup attribute<T>(option). The fixed
    // underlying type makes every int a valid value, so that "any other
    // option" below is well defined.
    enum CreateOption : int {
        AddIfMissing = 0,
        DontCreate = 1,
    };

    // An invalid item (id -1).
    Item();
    explicit Item(Id id);
    Item(const Item &other);
    Item &operator=(const Item &other);
    ~Item();

    Id id() const;
    void setId(Id id);
    bool isValid() const;

    QString remoteId() const;
    void setRemoteId(const QString &remoteId);

    QString mimeType() const;
    void setMimeType(const QString &mimeType);

    // Flags. Changes are only stored by a modify job.
    Flags flags() const;
    void setFlags(const Flags &flags);
    bool hasFlag(const QByteArray &flag) const;
    void setFlag(const QByteArray &flag);
    void clearFlag(const QByteArray &flag);
    void clearFlags();
    // Net changes since the item was loaded or its changes were cleared: a
    // flag set and cleared again appears in neither.
    Flags addedFlags() const;
    Flags removedFlags() const;

    // Attributes by type name. addAttribute takes ownership and replaces (and
    // deletes) an attribute of the same type name; null is ignored.
    void addAttribute(Attribute *attribute);
    void removeAttribute(const QByteArray &type);
    bool hasAttribute(const QByteArray &type) const;
    Attribute::List attributes() const;
    void clearAttributes();
    // Null when absent. The non-const form returns the attribute of this copy.
    Attribute *attribute(const QByteArray &type);
    const Attribute *attribute(const QByteArray &type) const;
    // Records that the attribute must be written when the item is saved.
    void markAttributeModified(const QByteArray &type);
    QSet<QByteArray> modifiedAttributeTypes() const;
    QSet<QByteArray> removedAttributeTypes() const;

    // Forgets the recorded flag and attribute changes (after load or save).
    void clearChanges();

    // Size in bytes; 0 when not set.
    qint64 size() const;
    void setSize(qint64 size);

    // The store's revision of the item, for conflict checks; -1 when unknown.
    int revision() const;

    QDateTime modificationTime() const;

    Collection parentCollection() const;
    void setParentCollection(const Collection &parent);

    // Id of the collection that physically stores the item; -1 when unknown.
    Collection::Id storageCollectionId() const;

    // Payload parts the store holds for the item, and those loaded into this copy.
    QSet<QByteArray> payloadParts() const;
    QSet<QByteArray> loadedPayloadParts() const;

    // Whether the item holds a payload of any type.
    bool hasPayload() const;
    void clearPayload();

    // The payload as bytes for the store: the encoded message when the item
    // holds a message (under either kind of shared pointer), else empty.
    QByteArray payloadData() const;
    // Holds the bytes as a QSharedPointer message payload, parsed on the first
    // typed read (all copies then share that one message). Parsing is total:
    // any bytes give a message, empty bytes an empty one.
    void setPayloadFromData(const QByteArray &data);

    template<typename T>
    void setPayload(const T &p)
    {
        using Trait = Internal::PayloadTrait<T>;
        std::unique_ptr<Internal::PayloadBase> wrapper(new Internal::Payload<T>(p));
        setPayloadBaseV2(Trait::sharedPointerId, Trait::elementMetaTypeId(), wrapper);
        // The item normally takes the wrapper; if it did not, wrapper frees it.
    }

    template<typename T>
    bool hasPayload() const
    {
        using Trait = Internal::PayloadTrait<T>;
        if (!hasPayload()) {
            return false;
        }
        const int metaTypeId = Trait::elementMetaTypeId();
        if (!ensureMetaTypeId(metaTypeId)) {
            return false;
        }
        if (Internal::payloadCast<T>(payloadBaseV2(Trait::sharedPointerId, metaTypeId))) {
            return true;
        }
        return tryToClone<T>(nullptr);
    }

    template<typename T>
    T payload() const
    {
        using Trait = Internal::PayloadTrait<T>;
        if (!hasPayload()) {
            throwPayloadException(-1, -1);
        }
        const int metaTypeId = Trait::elementMetaTypeId();
        if (!ensureMetaTypeId(metaTypeId)) {
            throwPayloadException(Trait::sharedPointerId, metaTypeId);
        }
        if (const auto *p = Internal::payloadCast<T>(payloadBaseV2(Trait::sharedPointerId, metaTypeId))) {
            return p->payload;
        }
        T converted;
        if (tryToClone<T>(&converted)) {
            return converted;
        }
        throwPayloadException(Trait::sharedPointerId, metaTypeId);
    }

    template<typename T>
    bool hasAttribute() const
    {
        return hasAttribute(Internal::attributeTypeName<T>());
    }

    template<typename T>
    void removeAttribute()
    {
        removeAttribute(Internal::attributeTypeName<T>());
    }

    template<typename T>
    const T *attribute() const
    {
        const QByteArray type = Internal::attributeTypeName<T>();
        if (!hasAttribute(type)) {
            return nullptr;
        }
        return Internal::attributeCast<const T>(attribute(type), type);
    }

    // The same as on Collection: when absent, AddIfMissing adds a
    // default-constructed T (owned by the item) and returns it; any other
    // option returns null and changes nothing. An attribute handed out for
    // changing is marked modified, so that saving writes it.
    template<typename T>
    T *attribute(CreateOption option)
    {
        const QByteArray type = Internal::attributeTypeName<T>();
        if (hasAttribute(type)) {
            markAttributeModified(type);
            return Internal::attributeCast<T>(attribute(type), type);
        }
        if (option != AddIfMissing) {
            return nullptr;
        }
        T *created = new T;
        addAttribute(created);
        return created;
    }

    bool operator==(const Item &other) const;
    bool operator!=(const Item &other) const;
    // Orders by id, for sorted containers.
    bool operator<(const Item &other) const;

private:
    // The store's bookkeeping: set by the store only (through
    // Internal::ItemStoreAccess, item_p.h).
    friend class Internal::ItemStoreAccess;
    void setRevision(int revision);
    void setModificationTime(const QDateTime &time);
    void setStorageCollectionId(Collection::Id id);
    void setPayloadParts(const QSet<QByteArray> &parts);
    void setLoadedPayloadParts(const QSet<QByteArray> &parts);

    // A payload is filed under its pointer kind and element meta-type id.
    bool ensureMetaTypeId(int metaTypeId) const;
    Internal::PayloadBase *payloadBaseV2(int sharedPointerId, int metaTypeId) const;
    // Takes the wrapper out of p when it accepts it; a new payload replaces
    // whatever the item held.
    void setPayloadBaseV2(int sharedPointerId, int metaTypeId, std::unique_ptr<Internal::PayloadBase> &p);
    [[noreturn]] void throwPayloadException(int sharedPointerId, int metaTypeId) const;

    // The conversion path from the other kind of shared pointer. A pointee
    // owned by one kind cannot be shared by the other, so this never converts:
    // a payload held under the other kind is invisible to T.
    template<typename T>
    bool tryToClone(T *converted) const
    {
        Q_UNUSED(converted)
        using Other = typename Internal::PayloadTrait<T>::OtherPointer;
        using OtherTrait = Internal::PayloadTrait<Other>;
        const int metaTypeId = OtherTrait::elementMetaTypeId();
        const auto *other = Internal::payloadCast<Other>(payloadBaseV2(OtherTrait::sharedPointerId, metaTypeId));
        Q_UNUSED(other)
        return false;
    }

    QSharedDataPointer<ItemPrivate> d;
};

ORVELSTORAGE_EXPORT uint qHash(const Item &item, uint seed = 0);
// "Item(id, mime type, collection, flags)", for debug output.
ORVELSTORAGE_EXPORT QDebug operator<<(QDebug debug, const Item &item);

} // namespace Orvel

// One shared pointer: containers move items as bytes. A list of a million
// fetched items then grows without touching (and missing the cache on)
// every item's data each time it is reallocated.
Q_DECLARE_TYPEINFO(Orvel::Item, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(Orvel::Item)
Q_DECLARE_METATYPE(Orvel::Item::List)
