// Items as shared values. The payload is one wrapper filed under its pointer
// kind and element meta-type id; copies of an item clone the wrapper, which
// shares the pointee. A message given as bytes stays bytes until a typed
// reader first asks for it: a large fetch of headers then costs their bytes,
// not their parsed form. Parsing and encoding messages is the registered
// codec's (itempayloadinternals_p.h); this file never touches a message.
#include "item.h"

#include <QDebug>
#include <QMetaType>
#include <QMutex>

#include <algorithm>
#include <atomic>

#include "attributestorage_p.h"

namespace Orvel {

namespace Internal {

// The bytes of a message, parsed into one QSharedPointer message payload on
// the first typed read. Shared by every copy of the item, so all of them see
// the same message object, exactly as with a payload set parsed. Item values
// may be read from several threads at once: the parse runs once.
class PendingMessage
{
public:
    explicit PendingMessage(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    // Null while no codec is registered; a later read, once one is, parses.
    PayloadBase *payload()
    {
        const MessagePayloadCodec *codec = messagePayloadCodec();
        if (!codec) {
            return nullptr;
        }
        // Parsed once, whichever thread asks first. (Not std::call_once:
        // glibc's wakes possible waiters with a system call on every first
        // run, which a fetch of many headers would pay per item.)
        if (!m_parsed.load(std::memory_order_acquire)) {
            QMutexLocker lock(&m_parsing);
            if (!m_parsed.load(std::memory_order_relaxed)) {
                m_payload.reset(codec->parse(m_bytes));
                m_parsed.store(true, std::memory_order_release);
            }
        }
        return m_payload.get();
    }

    // What the store is to keep. Until somebody holds the message nobody can
    // have changed it, and an unchanged message encodes to its bytes.
    QByteArray data()
    {
        if (!m_parsed.load(std::memory_order_acquire)) {
            return m_bytes;
        }
        return messagePayloadCodec()->encode(m_payload.get());
    }

private:
    const QByteArray m_bytes;
    QBasicMutex m_parsing;
    std::atomic<bool> m_parsed{false};
    std::unique_ptr<PayloadBase> m_payload;
};

} // namespace Internal

class ItemPrivate : public QSharedData
{
public:
    Item::Id id = -1;
    QString remoteId;
    QString mimeType;
    Item::Flags flags;
    Item::Flags addedFlags;
    Item::Flags removedFlags;
    Internal::AttributeStorage attributes;
    qint64 size = 0;
    int revision = -1;
    QDateTime modificationTime;
    Collection parent;
    Collection::Id storageCollectionId = -1;
    QSet<QByteArray> payloadParts;
    QSet<QByteArray> loadedPayloadParts;
    int payloadSharedPointerId = 0;
    int payloadMetaTypeId = 0;
    // At most one of the two is set.
    std::unique_ptr<Internal::PayloadBase> payload;
    std::shared_ptr<Internal::PendingMessage> pending;

    ItemPrivate() = default;
    ItemPrivate(const ItemPrivate &other)
        : QSharedData(other)
        , id(other.id)
        , remoteId(other.remoteId)
        , mimeType(other.mimeType)
        , flags(other.flags)
        , addedFlags(other.addedFlags)
        , removedFlags(other.removedFlags)
        , attributes(other.attributes)
        , size(other.size)
        , revision(other.revision)
        , modificationTime(other.modificationTime)
        , parent(other.parent)
        , storageCollectionId(other.storageCollectionId)
        , payloadParts(other.payloadParts)
        , loadedPayloadParts(other.loadedPayloadParts)
        , payloadSharedPointerId(other.payloadSharedPointerId)
        , payloadMetaTypeId(other.payloadMetaTypeId)
        , payload(other.payload ? other.payload->clone() : nullptr)
        , pending(other.pending)
    {
    }
};

Item::Item()
    : d(new ItemPrivate)
{
}

Item::Item(Id id)
    : d(new ItemPrivate)
{
    d->id = id;
}

Item::Item(const Item &other) = default;
Item &Item::operator=(const Item &other) = default;
Item::~Item() = default;

Item::Id Item::id() const
{
    return d->id;
}

void Item::setId(Id id)
{
    d->id = id;
}

bool Item::isValid() const
{
    return d->id >= 0;
}

QString Item::remoteId() const
{
    return d->remoteId;
}

void Item::setRemoteId(const QString &remoteId)
{
    d->remoteId = remoteId;
}

QString Item::mimeType() const
{
    return d->mimeType;
}

void Item::setMimeType(const QString &mimeType)
{
    d->mimeType = mimeType;
}

Item::Flags Item::flags() const
{
    return d->flags;
}

void Item::setFlags(const Flags &flags)
{
    // From no flags, with none removed since the changes were last cleared,
    // every flag is an addition: the set is taken as it is and stays shared
    // with its other holders (a fetch gives all items with the same flags
    // one set).
    if (std::as_const(d)->flags.isEmpty() && std::as_const(d)->removedFlags.isEmpty()) {
        if (!flags.isEmpty()) {
            d->flags = flags;
            d->addedFlags = flags;
        }
        return;
    }
    // Expressed as single changes so that the added/removed record stays net.
    const Flags current = std::as_const(d)->flags;
    for (const QByteArray &flag : current) {
        if (!flags.contains(flag)) {
            clearFlag(flag);
        }
    }
    for (const QByteArray &flag : flags) {
        setFlag(flag);
    }
}

bool Item::hasFlag(const QByteArray &flag) const
{
    return d->flags.contains(flag);
}

void Item::setFlag(const QByteArray &flag)
{
    if (std::as_const(d)->flags.contains(flag)) {
        return;
    }
    d->flags.insert(flag);
    if (!d->removedFlags.remove(flag)) {
        d->addedFlags.insert(flag);
    }
}

void Item::clearFlag(const QByteArray &flag)
{
    if (!std::as_const(d)->flags.contains(flag)) {
        return;
    }
    d->flags.remove(flag);
    if (!d->addedFlags.remove(flag)) {
        d->removedFlags.insert(flag);
    }
}

void Item::clearFlags()
{
    setFlags(Flags());
}

Item::Flags Item::addedFlags() const
{
    return d->addedFlags;
}

Item::Flags Item::removedFlags() const
{
    return d->removedFlags;
}

void Item::addAttribute(Attribute *attribute)
{
    Internal::addOwnedAttribute(d, attribute);
}

void Item::removeAttribute(const QByteArray &type)
{
    d->attributes.remove(type);
}

bool Item::hasAttribute(const QByteArray &type) const
{
    return d->attributes.contains(type);
}

Attribute::List Item::attributes() const
{
    return d->attributes.list();
}

void Item::clearAttributes()
{
    d->attributes.clear();
}

Attribute *Item::attribute(const QByteArray &type)
{
    return Internal::modifiableAttribute(d, type);
}

const Attribute *Item::attribute(const QByteArray &type) const
{
    return d->attributes.find(type);
}

void Item::markAttributeModified(const QByteArray &type)
{
    d->attributes.markModified(type);
}

QSet<QByteArray> Item::modifiedAttributeTypes() const
{
    return d->attributes.modified();
}

QSet<QByteArray> Item::removedAttributeTypes() const
{
    return d->attributes.removed();
}

void Item::clearChanges()
{
    d->addedFlags.clear();
    d->removedFlags.clear();
    d->attributes.clearChanges();
}

qint64 Item::size() const
{
    return d->size;
}

void Item::setSize(qint64 size)
{
    d->size = size;
}

int Item::revision() const
{
    return d->revision;
}

void Item::setRevision(int revision)
{
    d->revision = revision;
}

QDateTime Item::modificationTime() const
{
    return d->modificationTime;
}

void Item::setModificationTime(const QDateTime &time)
{
    d->modificationTime = time;
}

Collection Item::parentCollection() const
{
    return d->parent;
}

void Item::setParentCollection(const Collection &parent)
{
    d->parent = parent;
}

Collection::Id Item::storageCollectionId() const
{
    return d->storageCollectionId;
}

void Item::setStorageCollectionId(Collection::Id id)
{
    d->storageCollectionId = id;
}

QSet<QByteArray> Item::payloadParts() const
{
    return d->payloadParts;
}

void Item::setPayloadParts(const QSet<QByteArray> &parts)
{
    d->payloadParts = parts;
}

QSet<QByteArray> Item::loadedPayloadParts() const
{
    return d->loadedPayloadParts;
}

void Item::setLoadedPayloadParts(const QSet<QByteArray> &parts)
{
    d->loadedPayloadParts = parts;
}

bool Item::hasPayload() const
{
    return d->payload != nullptr || d->pending != nullptr;
}

void Item::clearPayload()
{
    if (!hasPayload()) {
        return;
    }
    d->payload.reset();
    d->pending.reset();
    d->payloadSharedPointerId = 0;
    d->payloadMetaTypeId = 0;
}

QByteArray Item::payloadData() const
{
    if (d->pending) {
        return d->pending->data();
    }
    // Both kinds are written: the store must not drop a message just because
    // typed readers only see one kind. A message payload set as one means
    // its module is loaded, and with it the codec.
    const Internal::MessagePayloadCodec *codec = Internal::messagePayloadCodec();
    if (!d->payload || !codec || d->payloadMetaTypeId != Internal::elementMetaTypeId<Vellum::Message>()
        || (d->payloadSharedPointerId != Internal::QSharedPointerKind
            && d->payloadSharedPointerId != Internal::StdSharedPointerKind)) {
        return QByteArray();
    }
    return codec->encode(d->payload.get());
}

void Item::setPayloadFromData(const QByteArray &data)
{
    d->payload.reset();
    d->pending = std::make_shared<Internal::PendingMessage>(data);
    d->payloadSharedPointerId = Internal::QSharedPointerKind;
    d->payloadMetaTypeId = Internal::elementMetaTypeId<Vellum::Message>();
}

bool Item::operator==(const Item &other) const
{
    return d->id == other.d->id;
}

bool Item::operator!=(const Item &other) const
{
    return d->id != other.d->id;
}

bool Item::operator<(const Item &other) const
{
    return d->id < other.d->id;
}

bool Item::ensureMetaTypeId(int metaTypeId) const
{
    return metaTypeId != QMetaType::UnknownType && QMetaType::isRegistered(metaTypeId);
}

Internal::PayloadBase *Item::payloadBaseV2(int sharedPointerId, int metaTypeId) const
{
    if (!hasPayload() || d->payloadSharedPointerId != sharedPointerId || d->payloadMetaTypeId != metaTypeId) {
        return nullptr;
    }
    return d->payload ? d->payload.get() : d->pending->payload();
}

void Item::setPayloadBaseV2(int sharedPointerId, int metaTypeId, std::unique_ptr<Internal::PayloadBase> &p)
{
    if (!p) {
        return;
    }
    // One payload per item: a new one replaces whatever kind was held.
    d->payload = std::move(p);
    d->pending.reset();
    d->payloadSharedPointerId = sharedPointerId;
    d->payloadMetaTypeId = metaTypeId;
}

void Item::throwPayloadException(int sharedPointerId, int metaTypeId) const
{
    throw PayloadException(sharedPointerId, metaTypeId);
}

uint qHash(const Item &item, uint seed)
{
    return ::qHash(item.id(), seed);
}

QDebug operator<<(QDebug debug, const Item &item)
{
    QDebugStateSaver saver(debug);
    QList<QByteArray> flags = item.flags().values();
    std::sort(flags.begin(), flags.end());
    debug.nospace() << "Item(" << item.id() << ", " << item.mimeType() << ", collection "
                    << item.parentCollection().id() << ", flags " << flags << ')';
    return debug;
}

} // namespace Orvel
