// Out-of-line parts of the payload machinery: the exception, the wrapper
// base, the process-wide meta-type ids of payload element pointers and the
// registered message codec.
#include "itempayloadinternals_p.h"

#include <QMetaObject>
#include <QMetaType>

#include <atomic>

namespace Orvel {

namespace {

std::string payloadExceptionText(int sharedPointerId, int metaTypeId)
{
    if (sharedPointerId == -1 && metaTypeId == -1) {
        return "The item holds no payload";
    }
    const char *name = QMetaType::typeName(metaTypeId);
    return "The item holds no payload of pointer kind " + std::to_string(sharedPointerId) + " to "
        + (name ? name : "meta type " + std::to_string(metaTypeId));
}

} // namespace

PayloadException::PayloadException(int sharedPointerId, int metaTypeId)
    : m_sharedPointerId(sharedPointerId)
    , m_metaTypeId(metaTypeId)
    , m_what(payloadExceptionText(sharedPointerId, metaTypeId))
{
}

PayloadException::~PayloadException() = default;

int PayloadException::sharedPointerId() const
{
    return m_sharedPointerId;
}

int PayloadException::metaTypeId() const
{
    return m_metaTypeId;
}

const char *PayloadException::what() const noexcept
{
    return m_what.c_str();
}

namespace Internal {

PayloadBase::~PayloadBase() = default;

QBasicAtomicInt &PayloadElement<Vellum::Message>::metaTypeIdStore()
{
    static QBasicAtomicInt id = Q_BASIC_ATOMIC_INITIALIZER(0);
    return id;
}

namespace {

// A registered pointer needs neither construction nor destruction work; these
// only copy or zero the pointer value.
void destructPointer(void *)
{
}

void *constructPointer(void *where, const void *copy)
{
    *static_cast<void **>(where) = copy ? *static_cast<void *const *>(copy) : nullptr;
    return where;
}

} // namespace

int registerPointerMetaType(const char *typeName)
{
    const QByteArray normalized = QMetaObject::normalizedType(typeName);
    return QMetaType::registerNormalizedType(normalized, destructPointer, constructPointer, int(sizeof(void *)),
                                             QMetaType::MovableType | QMetaType::WasDeclaredAsMetaType, nullptr);
}

namespace {

// Constant-initialised: registration may run from another library's static
// initialisers, before any of this library's dynamic ones.
std::atomic<const MessagePayloadCodec *> s_messageCodec{nullptr};

} // namespace

void registerMessagePayloadCodec(const MessagePayloadCodec *codec)
{
    s_messageCodec.store(codec, std::memory_order_release);
}

const MessagePayloadCodec *messagePayloadCodec()
{
    return s_messageCodec.load(std::memory_order_acquire);
}

} // namespace Internal
} // namespace Orvel
