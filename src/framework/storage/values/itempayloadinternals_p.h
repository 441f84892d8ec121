// Typed payload machinery behind Item::setPayload/hasPayload/payload: the
// payload wrappers, the shared-pointer kinds, the element meta types and the
// payload exception. Included by item.h; not for direct use.
#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QSharedPointer>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "orvelstorage_export.h"

namespace Vellum {
class Message;
}

namespace Orvel {

// Thrown when a payload is read that the item does not hold in the requested
// form. (-1, -1): the item has no payload at all; otherwise the pointer kind
// and element meta-type id that were asked for.
class ORVELSTORAGE_EXPORT PayloadException : public std::exception
{
public:
    PayloadException(int sharedPointerId, int metaTypeId);
    ~PayloadException() override;

    int sharedPointerId() const;
    int metaTypeId() const;
    const char *what() const noexcept override;

private:
    int m_sharedPointerId;
    int m_metaTypeId;
    std::string m_what;
};

namespace Internal {

// Pointer kinds, as numbers stored beside each payload.
enum SharedPointerKind {
    QSharedPointerKind = 2,
    StdSharedPointerKind = 3,
};

// Type-erased holder of one payload. Virtual order: destructor, clone,
// typeName; wrappers built in other modules rely on it.
class ORVELSTORAGE_EXPORT PayloadBase
{
public:
    virtual ~PayloadBase();
    virtual PayloadBase *clone() const = 0;
    // Run-time type name of the concrete wrapper class.
    virtual const char *typeName() const = 0;

protected:
    PayloadBase() = default;
    PayloadBase(const PayloadBase &) = default;
    PayloadBase &operator=(const PayloadBase &) = delete;
};

// Holds one shared pointer. clone() shares the pointee; nothing is copied.
template<typename T>
class Payload : public PayloadBase
{
public:
    explicit Payload(const T &p)
        : payload(p)
    {
    }

    PayloadBase *clone() const override { return new Payload<T>(payload); }

    const char *typeName() const override { return typeid(Payload<T>).name(); }

    T payload;
};

// The dynamic cast first; then, for a wrapper built by another module whose
// run-time type information is a separate copy, the class names compared.
template<typename T>
inline Payload<T> *payloadCast(PayloadBase *base)
{
    if (auto *p = dynamic_cast<Payload<T> *>(base)) {
        return p;
    }
    if (!base) {
        return nullptr;
    }
    if (std::strcmp(base->typeName(), typeid(Payload<T>).name()) == 0) {
        return static_cast<Payload<T> *>(base);
    }
    return nullptr;
}

// Element types that may be held as payloads. A specialisation provides the
// meta-type name of the element pointer and the one process-wide integer that
// caches its id (0 = not yet registered).
template<typename E>
struct PayloadElement;

template<>
struct ORVELSTORAGE_EXPORT PayloadElement<Vellum::Message> {
    static constexpr const char *pointerTypeName() { return "Vellum::Message*"; }
    static QBasicAtomicInt &metaTypeIdStore();
};

// Registers a normalised pointer type name as a pointer-sized, movable type
// declared as a meta type, and returns its id. Registering the same name
// again returns the same id.
ORVELSTORAGE_EXPORT int registerPointerMetaType(const char *typeName);

template<typename E>
inline int elementMetaTypeId()
{
    QBasicAtomicInt &store = PayloadElement<E>::metaTypeIdStore();
    if (const int id = store.loadAcquire()) {
        return id;
    }
    // Two threads may both get here; both receive the same id.
    const int id = registerPointerMetaType(PayloadElement<E>::pointerTypeName());
    store.storeRelease(id);
    return id;
}

// What a payload type means to the item: its pointer kind, its element and
// the other kind of pointer to the same element.
template<typename T>
struct PayloadTrait;

template<typename E>
struct PayloadTrait<QSharedPointer<E>> {
    using ElementType = E;
    using OtherPointer = std::shared_ptr<E>;
    static constexpr int sharedPointerId = QSharedPointerKind;
    static int elementMetaTypeId() { return Internal::elementMetaTypeId<E>(); }
};

template<typename E>
struct PayloadTrait<std::shared_ptr<E>> {
    using ElementType = E;
    using OtherPointer = QSharedPointer<E>;
    static constexpr int sharedPointerId = StdSharedPointerKind;
    static int elementMetaTypeId() { return Internal::elementMetaTypeId<E>(); }
};

// How a message payload becomes bytes for the store and bytes become a
// message again. The storage seam holds messages without parsing them; the
// MIME seam registers its codec when it is loaded, so that a program that
// never reads a message as one does not load the MIME library. Until one is
// registered, a message given as bytes stays bytes: it is stored and read
// back as it came, and only a typed read of it fails.
struct MessagePayloadCodec {
    // A QSharedPointer payload of the message the bytes hold; never null.
    PayloadBase *(*parse)(const QByteArray &bytes);
    // The bytes of the message held by a payload of either pointer kind,
    // filed under the message element type; empty for a null pointer.
    QByteArray (*encode)(PayloadBase *payload);
};

// Called once per process by the module that knows messages; codec must
// outlive every item.
ORVELSTORAGE_EXPORT void registerMessagePayloadCodec(const MessagePayloadCodec *codec);
// Null while no codec is registered.
ORVELSTORAGE_EXPORT const MessagePayloadCodec *messagePayloadCodec();

} // namespace Internal
} // namespace Orvel
