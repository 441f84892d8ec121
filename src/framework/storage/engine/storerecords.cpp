// Conversions between the value classes and the store's plain records. Runs
// on the caller's thread: attributes serialize and messages encode here, so
// that the store thread never touches an object of the caller.
#include "storerecords_p.h"

#include "attributefactory.h"
#include "collection.h"
#include "collection_p.h"
#include "item.h"
#include "item_p.h"

#include <QDataStream>
#include <QDateTime>

#include <algorithm>
#include <functional>

namespace Orvel {
namespace Internal {

const char PartFull[] = "RFC822";
const char PartHeader[] = "HEAD";
const char PartEnvelope[] = "ENVELOPE";

QByteArray joinFlags(const QVector<QByteArray> &flags)
{
    QVector<QByteArray> sorted = flags;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray joined;
    for (const QByteArray &flag : qAsConst(sorted)) {
        if (!joined.isEmpty()) {
            joined += ' ';
        }
        joined += flag;
    }
    return joined;
}

QVector<QByteArray> splitFlags(const QByteArray &joined)
{
    QVector<QByteArray> flags;
    if (joined.isEmpty()) {
        return flags;
    }
    const QList<QByteArray> parts = joined.split(' ');
    for (const QByteArray &part : parts) {
        if (!part.isEmpty()) {
            flags.append(part);
        }
    }
    return flags;
}

bool isStorableFlag(const QByteArray &flag)
{
    if (flag.isEmpty()) {
        return false;
    }
    return std::none_of(flag.begin(), flag.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

void splitMessage(const QByteArray &message, QByteArray *header, QByteArray *body)
{
    // The header ends at the first empty line; both line-end styles occur.
    int end = -1;
    if (message.startsWith("\r\n")) {
        end = 2;
    } else if (message.startsWith('\n')) {
        end = 1;
    } else {
        const int crlf = message.indexOf("\r\n\r\n");
        const int lf = message.indexOf("\n\n");
        if (crlf >= 0 && (lf < 0 || crlf < lf)) {
            end = crlf + 4;
        } else if (lf >= 0) {
            end = lf + 2;
        }
    }
    if (end < 0) {
        *header = message;
        body->clear();
        return;
    }
    *header = message.left(end);
    *body = message.mid(end);
}

QByteArray packCollection(const CollectionRecord &r)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << r.id << r.parentId << r.name << r.remoteId << r.resource << r.contentMimeTypes << qint32(r.rights)
        << qint32(r.attributes.size());
    for (const AttributeRecord &a : r.attributes) {
        out << a.type << a.value;
    }
    return bytes;
}

CollectionRecord unpackCollection(const QByteArray &bytes)
{
    CollectionRecord r;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    qint32 rights = 0;
    qint32 count = 0;
    in >> r.id >> r.parentId >> r.name >> r.remoteId >> r.resource;
    // Qt's list reader reserves whatever count the bytes claim; a damaged
    // snapshot must not make a monitor allocate gigabytes. Every string
    // takes at least four bytes, so a count beyond that is a lie.
    quint32 mimeTypes = 0;
    in >> mimeTypes;
    if (in.status() != QDataStream::Ok || mimeTypes > quint32(bytes.size()) / 4) {
        return CollectionRecord();
    }
    for (quint32 i = 0; i < mimeTypes && in.status() == QDataStream::Ok; ++i) {
        QString mimeType;
        in >> mimeType;
        r.contentMimeTypes.append(mimeType);
    }
    in >> rights >> count;
    r.rights = rights;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        AttributeRecord a;
        in >> a.type >> a.value;
        if (in.status() == QDataStream::Ok) {
            r.attributes.append(a);
        }
    }
    if (in.status() != QDataStream::Ok) {
        return CollectionRecord();
    }
    return r;
}

ItemRecord itemToRecord(const Item &item, bool withPayload)
{
    ItemRecord r;
    r.id = item.id();
    r.collectionId = item.storageCollectionId();
    r.remoteId = item.remoteId();
    r.mimeType = item.mimeType();
    const Item::Flags flags = item.flags();
    r.flags = QVector<QByteArray>(flags.begin(), flags.end());
    r.revision = item.revision();
    r.size = item.size();
    const Attribute::List attributes = item.attributes();
    for (const Attribute *attribute : attributes) {
        r.attributes.append({attribute->type(), attribute->serialized()});
    }
    if (withPayload && item.hasPayload()) {
        r.payload = item.payloadData();
        r.payloadLoaded = true;
        // Read with a header part only: the message lacks its body.
        const QSet<QByteArray> loaded = item.loadedPayloadParts();
        r.headerOnly = !loaded.isEmpty() && !loaded.contains(PartFull);
    }
    return r;
}

namespace {

Collection parentFromId(qint64 parentId)
{
    return parentId == 0 ? Collection::root() : Collection(parentId);
}

// ancestors[index] with its own ancestors (the following entries) as parents.
Collection chainFrom(const std::vector<CollectionRecord> &ancestors, std::size_t index)
{
    Collection collection = collectionFromRecord(ancestors[index]);
    if (index + 1 < ancestors.size()) {
        collection.setParentCollection(chainFrom(ancestors, index + 1));
    }
    return collection;
}

void addAttributes(const QVector<AttributeRecord> &records, const std::function<void(Attribute *)> &add)
{
    AttributeFactory *factory = AttributeFactory::self();
    for (const AttributeRecord &a : records) {
        add(factory->createAttribute(a.type, a.value));
    }
}

} // namespace

Item itemFromRecord(const ItemRecord &r, ItemRecordContext *context)
{
    // Every item with a stored message holds the same part names.
    static const QSet<QByteArray> storedParts{PartFull, PartHeader, PartEnvelope};
    Item item(r.id);
    item.setRemoteId(r.remoteId);
    item.setMimeType(r.mimeType);
    if (context) {
        // Records of one read share their flag vectors while a set repeats
        // (and all empty ones share the same data): a vector whose data is
        // the last one's holds the same flags.
        if (r.flags.constData() != context->lastFlags.constData()) {
            auto flags = context->flagSets.constFind(r.flags);
            if (flags == context->flagSets.constEnd()) {
                flags = context->flagSets.insert(r.flags, Item::Flags(r.flags.begin(), r.flags.end()));
            }
            context->lastFlags = r.flags;
            context->lastFlagSet = flags.value();
        }
        item.setFlags(context->lastFlagSet);
    } else {
        item.setFlags(Item::Flags(r.flags.begin(), r.flags.end()));
    }
    ItemStoreAccess::setStoredState(item, r.collectionId, r.revision, QDateTime::fromMSecsSinceEpoch(r.mtime, Qt::UTC));
    item.setSize(r.size);
    // Within one read the same collection id stands for the same parent
    // (with the same ancestors): the items share one value of it.
    const auto makeParent = [&r] {
        return !r.ancestors || r.ancestors->empty() ? parentFromId(r.collectionId) : chainFrom(*r.ancestors, 0);
    };
    if (context) {
        auto parent = context->parents.constFind(r.collectionId);
        if (parent == context->parents.constEnd()) {
            parent = context->parents.insert(r.collectionId, makeParent());
        }
        item.setParentCollection(parent.value());
    } else {
        item.setParentCollection(makeParent());
    }
    addAttributes(r.attributes, [&item](Attribute *a) {
        item.addAttribute(a);
    });
    if (r.payloadStored) {
        ItemStoreAccess::setPayloadParts(item, storedParts);
    }
    if (r.payloadLoaded) {
        item.setPayloadFromData(r.payload);
        ItemStoreAccess::setLoadedPayloadParts(item, r.loadedParts);
    }
    item.clearChanges();
    return item;
}

CollectionRecord collectionToRecord(const Collection &collection)
{
    CollectionRecord r;
    r.id = collection.id();
    r.parentId = collection.parentCollection().id();
    r.name = collection.name();
    r.remoteId = collection.remoteId();
    r.resource = collection.resource();
    r.contentMimeTypes = collection.contentMimeTypes();
    r.rights = int(collection.rights());
    r.rightsStated = CollectionStoreAccess::hasStatedRights(collection);
    const Attribute::List attributes = collection.attributes();
    for (const Attribute *attribute : attributes) {
        r.attributes.append({attribute->type(), attribute->serialized()});
    }
    return r;
}

Collection collectionFromRecord(const CollectionRecord &r)
{
    Collection collection(r.id);
    collection.setName(r.name);
    collection.setRemoteId(r.remoteId);
    collection.setResource(r.resource);
    collection.setContentMimeTypes(r.contentMimeTypes);
    collection.setRights(Collection::Rights(r.rights));
    if (!r.ancestors.empty()) {
        collection.setParentCollection(chainFrom(r.ancestors, 0));
    } else if (r.parentId >= 0) {
        collection.setParentCollection(parentFromId(r.parentId));
    }
    addAttributes(r.attributes, [&collection](Attribute *a) {
        collection.addAttribute(a);
    });
    if (r.hasStatistics) {
        CollectionStatistics statistics;
        statistics.setCount(r.count);
        statistics.setUnreadCount(r.unreadCount);
        statistics.setSize(r.size);
        collection.setStatistics(statistics);
    }
    collection.clearChanges();
    return collection;
}

} // namespace Internal
} // namespace Orvel
