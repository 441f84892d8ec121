// A collection (folder) of the store as a value: id, names, resource, rights,
// statistics and owned attributes. Implicitly shared; equality by id.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QSet>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "attribute.h"
#include "collectionstatistics.h"
#include "orvelstorage_export.h"

class QDebug;

namespace Orvel {

class CollectionPrivate;

namespace Internal {
class CollectionStoreAccess;
}

class ORVELSTORAGE_EXPORT Collection
{
public:
    using Id = qint64;
    using List = QVector<Collection>;

    // Rights are stored as these numbers; deleting items is the value 4.
    enum Right {
        ReadOnly = 0x0,
        CanChangeItem = 0x1,
        CanCreateItem = 0x2,
        CanDeleteItem = 0x4,
        CanChangeCollection = 0x8,
        CanCreateCollection = 0x10,
        CanDeleteCollection = 0x20,
        AllRights = CanChangeItem | CanCreateItem | CanDeleteItem | CanChangeCollection | CanCreateCollection
            | CanDeleteCollection,
    };
    Q_DECLARE_FLAGS(Rights, Right)

    // Option of the modifying typed lookup attribute<T>(option). The fixed
    // underlying type makes every int a valid value, so that "any other
    // option" below is well defined.
    enum CreateOption : int {
        AddIfMissing = 0,
        DontCreate = 1,
    };

    // An invalid collection (id -1).
    Collection();
    explicit Collection(Id id);
    Collection(const Collection &other);
    Collection &operator=(const Collection &other);
    ~Collection();

    // The root of the collection tree, id 0.
    static Collection root();
    // Mime type that stands for "holds collections".
    static QString mimeType();

    Id id() const;
    void setId(Id id);
    bool isValid() const;

    QString name() const;
    void setName(const QString &name);

    QString remoteId() const;
    void setRemoteId(const QString &remoteId);

    Collection parentCollection() const;
    void setParentCollection(const Collection &parent);

    // Identifier of the resource agent that owns the collection.
    QString resource() const;
    void setResource(const QString &resource);

    QStringList contentMimeTypes() const;
    void setContentMimeTypes(const QStringList &mimeTypes);

    // ReadOnly unless set; the store sets the real rights when it loads one.
    // A collection created without rights set gets all of them; a change
    // of a collection whose rights were not set keeps the stored ones.
    Rights rights() const;
    void setRights(Rights rights);

    CollectionStatistics statistics() const;
    void setStatistics(const CollectionStatistics &statistics);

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

    // Records that the attribute must be written when the collection is saved
    // (also when it is absent, so that the store drops it).
    void markAttributeModified(const QByteArray &type);
    // Changes since the collection was loaded or the changes were cleared:
    // type names to write, and type names to delete from the store.
    QSet<QByteArray> modifiedAttributeTypes() const;
    QSet<QByteArray> removedAttributeTypes() const;
    void clearChanges();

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

    // The same as on Item: when absent, AddIfMissing adds a
    // default-constructed T (owned by the collection) and returns it; any
    // other option returns null and changes nothing. An attribute handed
    // out for changing is marked modified, so that saving writes it.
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

    bool operator==(const Collection &other) const;
    bool operator!=(const Collection &other) const;
    // Orders by id, for sorted containers.
    bool operator<(const Collection &other) const;

private:
    // Whether setRights() was called (Internal::CollectionStoreAccess,
    // collection_p.h): ReadOnly set on purpose is not "rights left alone".
    friend class Internal::CollectionStoreAccess;
    bool hasStatedRights() const;

    QSharedDataPointer<CollectionPrivate> d;
};

ORVELSTORAGE_EXPORT uint qHash(const Collection &collection, uint seed = 0);
// "Collection(id, "name", resource)", for debug output.
ORVELSTORAGE_EXPORT QDebug operator<<(QDebug debug, const Collection &collection);

} // namespace Orvel

Q_DECLARE_OPERATORS_FOR_FLAGS(Orvel::Collection::Rights)
Q_DECLARE_METATYPE(Orvel::Collection)
Q_DECLARE_METATYPE(Orvel::Collection::List)
