// Bounded readers for the data-stream forms of the attributes; see
// attributestream_p.h. Pure functions over a stream: they touch nothing else.
#include "attributestream_p.h"

#include <QByteArrayList>
#include <QIODevice>
#include <QMultiHash>
#include <QMultiMap>

namespace Orvel {
namespace AttributeStream {
namespace {

// Each nesting level costs only nine bytes of input, so without a cap a few
// kilobytes of nested lists would exhaust the stack.
constexpr int MaxNestingDepth = 32;

// The status rules of the stream's own container readers: a container starts
// reading on a clean status (outside transactions) and an earlier failure is
// put back afterwards.
class StatusKeeper
{
public:
    explicit StatusKeeper(QDataStream &in)
        : m_in(in)
        , m_oldStatus(in.status())
    {
        if (!in.device() || !in.device()->isTransactionStarted()) {
            in.resetStatus();
        }
    }
    ~StatusKeeper()
    {
        if (m_oldStatus != QDataStream::Ok) {
            m_in.resetStatus();
            m_in.setStatus(m_oldStatus);
        }
    }
    StatusKeeper(const StatusKeeper &) = delete;
    StatusKeeper &operator=(const StatusKeeper &) = delete;

private:
    QDataStream &m_in;
    const QDataStream::Status m_oldStatus;
};

// A list-like container, grown element by element. Every element that reads
// successfully consumes at least four bytes, so a huge stored count ends at
// the first element past the data instead of being reserved up front.
template<typename Container, typename ReadElement>
void readSequence(QDataStream &in, Container &container, ReadElement readElement)
{
    const StatusKeeper keeper(in);
    container.clear();
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count; ++i) {
        typename Container::value_type element;
        readElement(in, element);
        if (in.status() != QDataStream::Ok) {
            container.clear();
            break;
        }
        container.append(element);
    }
}

// A map or hash; repeated keys are all kept, as the stream's reader does.
template<typename Multi, typename ReadValue>
void readAssociative(QDataStream &in, Multi &container, ReadValue readValue)
{
    const StatusKeeper keeper(in);
    container.clear();
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        in >> key;
        readValue(in, value);
        if (in.status() != QDataStream::Ok) {
            container.clear();
            break;
        }
        container.insert(key, value);
    }
}

// The meta-type id of a stored variant type id. Streams before the Qt 5
// format number the types the Qt 4 way; the mapping is the stream's own.
int metaTypeOfStreamId(quint32 id, int version)
{
    if (id >= quint32(QVariant::UserType)) {
        return QMetaType::User;
    }
    if (version < QDataStream::Qt_5_0) {
        if (id == 127) {
            return QMetaType::User;
        }
        if (id >= 128) {
            return int(id - 97);
        }
        if (id == 75) {
            return QMetaType::QSizePolicy;
        }
        if (id > 75 && id <= 86) {
            return int(id - 1);
        }
    }
    return int(id);
}

// Types whose stream readers consume a bounded amount of memory for any input
// and need no application object.
bool isPlainValueType(int metaType)
{
    switch (metaType) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QBitArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return true;
    default:
        return false;
    }
}

// Names of user types are short; a longer stored name is damage.
constexpr int MaxTypeNameLength = 128;

// The meta-type id of the variant that starts at the stream's position,
// without consuming anything: the stored type id, mapped, or for a user type
// the type registered under the stored name (as the stream's reader resolves
// it), with whether it came by name. False when the data ends first; User
// when a name is not usable.
bool peekVariantType(QDataStream &in, int &metaType, bool &byName)
{
    byName = false;
    QIODevice *device = in.device();
    const QByteArray head = device ? device->peek(9) : QByteArray();
    if (head.size() < 4) {
        return false;
    }
    QDataStream probe(head);
    probe.setByteOrder(in.byteOrder());
    quint32 streamId = 0;
    probe >> streamId;
    metaType = metaTypeOfStreamId(streamId, in.version());
    if (metaType < QMetaType::User) {
        return true;
    }

    // A user type: null flag, then the type name as a byte array.
    byName = true;
    qint8 isNull = 0;
    quint32 nameLength = 0;
    probe >> isNull >> nameLength;
    if (probe.status() != QDataStream::Ok) {
        return false;
    }
    metaType = QMetaType::User;
    if (nameLength == 0 || nameLength > quint32(MaxTypeNameLength)) {
        return true;
    }
    const QByteArray withName = device->peek(9 + int(nameLength));
    if (withName.size() != 9 + int(nameLength)) {
        return false;
    }
    // The stored name ends with its NUL; the lookup stops at the first one.
    const QByteArray name = withName.mid(9);
    const int resolved = QMetaType::type(name.constData());
    metaType = resolved == QMetaType::UnknownType ? int(QMetaType::User) : resolved;
    return true;
}

void readVariant(QDataStream &in, QVariant &value, int depth)
{
    value = QVariant();
    if (in.version() < QDataStream::Qt_4_2) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    int metaType = QMetaType::UnknownType;
    bool byName = false;
    if (!peekVariantType(in, metaType, byName)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    if (isPlainValueType(metaType)) {
        // The stream's own reader keeps every detail (the null flag too).
        in >> value;
        return;
    }

    const bool isContainer = metaType == QMetaType::QVariantList || metaType == QMetaType::QVariantMap
        || metaType == QMetaType::QVariantHash || metaType == QMetaType::QStringList
        || metaType == QMetaType::QByteArrayList;
    // Containers are only ever stored by id; one named like a container is
    // damage (and would leave its name unread here).
    if (!isContainer || byName || depth >= MaxNestingDepth) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    quint32 consumedId = 0;
    qint8 isNull = 0;
    in >> consumedId >> isNull;
    const auto readNested = [depth](QDataStream &s, QVariant &v) {
        readVariant(s, v, depth + 1);
    };
    bool empty = true;
    switch (metaType) {
    case QMetaType::QVariantList: {
        QVariantList list;
        readSequence(in, list, readNested);
        empty = list.isEmpty();
        value = list;
        break;
    }
    case QMetaType::QVariantMap: {
        QMultiMap<QString, QVariant> map;
        readAssociative(in, map, readNested);
        empty = map.isEmpty();
        value = QVariantMap(map);
        break;
    }
    case QMetaType::QVariantHash: {
        QMultiHash<QString, QVariant> hash;
        readAssociative(in, hash, readNested);
        empty = hash.isEmpty();
        value = QVariantHash(hash);
        break;
    }
    case QMetaType::QStringList: {
        QStringList list;
        readStringList(in, list);
        empty = list.isEmpty();
        value = list;
        break;
    }
    case QMetaType::QByteArrayList: {
        QByteArrayList list;
        readSequence(in, list, [](QDataStream &s, QByteArray &bytes) {
            s >> bytes;
        });
        empty = list.isEmpty();
        value = QVariant::fromValue(list);
        break;
    }
    default:
        Q_UNREACHABLE();
    }
    if (in.status() != QDataStream::Ok) {
        value = QVariant();
    } else if (isNull && empty) {
        // A null container variant (such as QVariant(QVariant::List)) is
        // stored with its null flag set and no elements. Keeping the flag
        // writes the form back byte for byte, as the stream's own reader does.
        // A variant built from a container value is never null, so the flag of
        // a container with elements cannot be kept; it plays no part in
        // comparing values.
        value = QVariant(QVariant::Type(metaType));
    }
}

} // namespace

void readStringList(QDataStream &in, QStringList &list)
{
    readSequence(in, list, [](QDataStream &s, QString &string) {
        s >> string;
    });
}

void readVariantList(QDataStream &in, QVariantList &list)
{
    readSequence(in, list, [](QDataStream &s, QVariant &v) {
        readVariant(s, v, 0);
    });
}

} // namespace AttributeStream
} // namespace Orvel
