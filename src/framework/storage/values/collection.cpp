// Collections as shared values; attributes live in the shared attribute set.
#include "collection.h"

#include <QDebug>
#include <QHash>

#include "attributestorage_p.h"

namespace Orvel {

// Implements a value type whose copies share one CollectionPrivate until one of them is changed.
// Const members read the shared record through d; in non-const members, access through d first
// gives this copy a record of its own if others still use it, using the copy constructor below.
// Attribute calls go on to the AttributeStorage inside the record, which also tracks what has to
// be saved. Comparison, ordering and hashing look at the id alone, so two copies with different
// names or attributes still count as equal.
class CollectionPrivate : public QSharedData
{
public:
    Collection::Id id = -1;
    QString name;
    QString remoteId;
    QString resource;
    QStringList contentMimeTypes;
    Collection::Rights rights = Collection::ReadOnly;
    bool rightsStated = false;
    CollectionStatistics statistics;
    // Held by pointer: a collection cannot contain a complete Collection.
    std::unique_ptr<Collection> parent;
    Internal::AttributeStorage attributes;

    CollectionPrivate() = default;
    // Runs on each detach, so a new field must be added to this list or it falls back to its
    // default at the first change of a shared copy. The unique_ptr parent rules out a defaulted
    // constructor. The parent is copied as a Collection and shares its record with the original,
    // whereas attributes are cloned.
    CollectionPrivate(const CollectionPrivate &other)
        : QSharedData(other)
        , id(other.id)
        , name(other.name)
        , remoteId(other.remoteId)
        , resource(other.resource)
        , contentMimeTypes(other.contentMimeTypes)
        , rights(other.rights)
        , rightsStated(other.rightsStated)
        , statistics(other.statistics)
        , parent(other.parent ? new Collection(*other.parent) : nullptr)
        , attributes(other.attributes)
    {
    }
};

Collection::Collection()
    : d(new CollectionPrivate)
{
}

Collection::Collection(Id id)
    : d(new CollectionPrivate)
{
    d->id = id;
}

Collection::Collection(const Collection &other) = default;
Collection &Collection::operator=(const Collection &other) = default;
Collection::~Collection() = default;

Collection Collection::root()
{
    return Collection(0);
}

QString Collection::mimeType()
{
    return QStringLiteral("inode/directory");
}

Collection::Id Collection::id() const
{
    return d->id;
}

void Collection::setId(Id id)
{
    d->id = id;
}

bool Collection::isValid() const
{
    // The root, id 0, is valid; the default id -1 is not.
    return d->id >= 0;
}

QString Collection::name() const
{
    return d->name;
}

void Collection::setName(const QString &name)
{
    d->name = name;
}

QString Collection::remoteId() const
{
    return d->remoteId;
}

void Collection::setRemoteId(const QString &remoteId)
{
    d->remoteId = remoteId;
}

Collection Collection::parentCollection() const
{
    return d->parent ? *d->parent : Collection();
}

void Collection::setParentCollection(const Collection &parent)
{
    // Stores a snapshot: later changes to the caller's object do not show up here.
    d->parent.reset(new Collection(parent));
}

QString Collection::resource() const
{
    return d->resource;
}

void Collection::setResource(const QString &resource)
{
    d->resource = resource;
}

QStringList Collection::contentMimeTypes() const
{
    return d->contentMimeTypes;
}

void Collection::setContentMimeTypes(const QStringList &mimeTypes)
{
    d->contentMimeTypes = mimeTypes;
}

Collection::Rights Collection::rights() const
{
    return d->rights;
}

void Collection::setRights(Rights rights)
{
    d->rights = rights;
    // Setting ReadOnly leaves the rights equal to their default, so only this flag tells that call
    // from no call at all.
    d->rightsStated = true;
}

bool Collection::hasStatedRights() const
{
    return d->rightsStated;
}

CollectionStatistics Collection::statistics() const
{
    return d->statistics;
}

void Collection::setStatistics(const CollectionStatistics &statistics)
{
    d->statistics = statistics;
}

void Collection::addAttribute(Attribute *attribute)
{
    Internal::addOwnedAttribute(d, attribute);
}

void Collection::removeAttribute(const QByteArray &type)
{
    // Detaches even when the type is absent, since the removal is recorded either way.
    d->attributes.remove(type);
}

bool Collection::hasAttribute(const QByteArray &type) const
{
    return d->attributes.contains(type);
}

Attribute::List Collection::attributes() const
{
    return d->attributes.list();
}

void Collection::clearAttributes()
{
    d->attributes.clear();
}

Attribute *Collection::attribute(const QByteArray &type)
{
    // A detach here replaces the attributes with clones, so a pointer obtained earlier may belong
    // to the record of another copy.
    return Internal::modifiableAttribute(d, type);
}

const Attribute *Collection::attribute(const QByteArray &type) const
{
    return d->attributes.find(type);
}

void Collection::markAttributeModified(const QByteArray &type)
{
    d->attributes.markModified(type);
}

QSet<QByteArray> Collection::modifiedAttributeTypes() const
{
    return d->attributes.modified();
}

QSet<QByteArray> Collection::removedAttributeTypes() const
{
    return d->attributes.removed();
}

void Collection::clearChanges()
{
    d->attributes.clearChanges();
}

bool Collection::operator==(const Collection &other) const
{
    return d->id == other.d->id;
}

bool Collection::operator!=(const Collection &other) const
{
    return d->id != other.d->id;
}

bool Collection::operator<(const Collection &other) const
{
    return d->id < other.d->id;
}

uint qHash(const Collection &collection, uint seed)
{
    // The leading :: is needed, because inside Orvel the plain name finds this overload first and
    // an id does not convert to a Collection.
    return ::qHash(collection.id(), seed);
}

QDebug operator<<(QDebug debug, const Collection &collection)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Collection(" << collection.id() << ", " << collection.name() << ", " << collection.resource()
                    << ')';
    return debug;
}

} // namespace Orvel
