// The typed payload of items: a message held by QSharedPointer is seen and
// shared, a std::shared_ptr one is invisible, missing payloads throw, and
// wrappers from other modules are recognised by their class name.
#include <QTest>

#include "item.h"
#include "vellummessage.h"

using Orvel::Item;
using MessagePtr = QSharedPointer<Vellum::Message>;
using StdMessagePtr = std::shared_ptr<Vellum::Message>;
using Orvel::Internal::Payload;
using Orvel::Internal::PayloadBase;

namespace {

// Checks how an Item stores, hands out, replaces and serialises a message payload, without opening
// a store. Typed access goes through a Payload wrapper, which payloadCast accepts by its class
// name, so the tests cover that cast and clone directly as well as through Item. Messages held by
// QSharedPointer are the kind typed readers ask for; those held by std::shared_ptr serve as the
// contrasting kind. The sample text feeds the tests that go from raw bytes to a message and back.
const QByteArray sampleMessage = QByteArrayLiteral(
    "From: Ann <ann@example.org>\n"
    "To: bob@example.org\n"
    "Subject: Hello\n"
    "Message-ID: <1@example.org>\n"
    "\n"
    "Body line\n");

// Stands for a Payload<T> built by another module whose type information the
// dynamic cast does not match: only the reported class name connects the two.
// The test only compares addresses; it never reads through the accepted cast.
class ForeignWrapper : public PayloadBase
{
public:
    // Keeps only the pointer, so the name must outlive the wrapper and its clones. String literals
    // and the names returned by typeid both do.
    ForeignWrapper(const char *name)
        : m_name(name)
    {
    }
    PayloadBase *clone() const override
    {
        return new ForeignWrapper(m_name);
    }
    const char *typeName() const override
    {
        return m_name;
    }

private:
    const char *m_name;
};

// Fetches the meta type id registered for the message class; the tests compare it with Qt's
// registry and with the id carried by PayloadException.
int messageMetaTypeId()
{
    return Orvel::Internal::elementMetaTypeId<Vellum::Message>();
}

} // namespace

class ItemPayloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elementTypeIsRegisteredAsAPointerMetaType()
    {
        const int id = messageMetaTypeId();
        QVERIFY(id != QMetaType::UnknownType);
        // A second request must return the first id rather than register the type again.
        QCOMPARE(messageMetaTypeId(), id);
        QCOMPARE(QMetaType::type("Vellum::Message*"), id);
        QCOMPARE(QByteArray(QMetaType::typeName(id)), QByteArray("Vellum::Message*"));
        // The id stands for the pointer type, so its size is that of a pointer, for example 8
        // bytes on a 64-bit platform, and not that of a message.
        QCOMPARE(QMetaType::sizeOf(id), int(sizeof(void *)));
        const QMetaType::TypeFlags flags = QMetaType::typeFlags(id);
        QVERIFY(flags.testFlag(QMetaType::MovableType));
        QVERIFY(flags.testFlag(QMetaType::WasDeclaredAsMetaType));
    }

    void storedMessageComesBackAsTheSameObject()
    {
        MessagePtr message(new Vellum::Message);
        Item item;
        item.setPayload(message);

        QVERIFY(item.hasPayload());
        QVERIFY(item.hasPayload<MessagePtr>());
        const MessagePtr back = item.payload<MessagePtr>();
        QCOMPARE(back.data(), message.data());

        // Copies of the item share the message; nothing is copied.
        const Item copy = item;
        // A second copy is changed after copying, to show that a new flag on one item does not
        // make it clone the message it shares with the others.
        Item detached = item;
        detached.setFlag("\\Seen");
        QCOMPARE(copy.payload<MessagePtr>().data(), message.data());
        QCOMPARE(detached.payload<MessagePtr>().data(), message.data());
    }

    void messageOutlivesTheItem()
    {
        // The weak pointer watches the message without keeping it alive. Ownership then passes
        // along a chain: from the local pointer to the item, from the item to held, and the
        // message must die exactly when held lets go.
        QWeakPointer<Vellum::Message> watch;
        MessagePtr held;
        {
            Item item;
            {
                MessagePtr message(new Vellum::Message);
                watch = message;
                item.setPayload(message);
            }
            // The local pointer is gone here, so only the item can be keeping the message alive.
            QVERIFY(!watch.isNull());
            held = item.payload<MessagePtr>();
        }
        // The item is gone too; held is now the last owner.
        QVERIFY(!watch.isNull());
        held.reset();
        QVERIFY(watch.isNull());
    }

    void itemWithoutPayloadThrowsMinusOne()
    {
        const Item item;
        QVERIFY(!item.hasPayload());
        QVERIFY(!item.hasPayload<MessagePtr>());
        try {
            item.payload<MessagePtr>();
            // Reached only if payload() returned normally, so a missing exception fails the test
            // instead of passing silently.
            QFAIL("no exception");
        } catch (const Orvel::PayloadException &e) {
            // With nothing stored there is no pointer kind and no element type to report, and both
            // ids are -1.
            QCOMPARE(e.sharedPointerId(), -1);
            QCOMPARE(e.metaTypeId(), -1);
            QVERIFY(qstrlen(e.what()) > 0);
        }
    }

    void stdSharedPointerPayloadIsInvisible()
    {
        StdMessagePtr message = std::make_shared<Vellum::Message>();
        Item item;
        item.setPayload(message);

        QVERIFY(item.hasPayload());
        // The payload is present and readable through its own pointer type; only the request for
        // the other pointer type fails.
        QVERIFY(item.hasPayload<StdMessagePtr>());
        QCOMPARE(item.payload<StdMessagePtr>().get(), message.get());
        QVERIFY(!item.hasPayload<MessagePtr>());
        try {
            item.payload<MessagePtr>();
            QFAIL("no exception");
        } catch (const Orvel::PayloadException &e) {
            // The ids describe what the item holds, not what was asked for: the same request on an
            // empty item gives -1 and -1, while here it gives 2 and the message's meta type. A
            // caller can thus tell a wrong pointer kind from a missing payload.
            QCOMPARE(e.sharedPointerId(), 2);
            QCOMPARE(e.metaTypeId(), messageMetaTypeId());
        }
    }

    void newPayloadReplacesTheOldOne()
    {
        Item item;
        item.setPayload(std::make_shared<Vellum::Message>());
        MessagePtr message(new Vellum::Message);
        // The second payload has another pointer kind than the first, so the old wrapper must go
        // as a whole; the item must not answer to both types.
        item.setPayload(message);
        QVERIFY(item.hasPayload<MessagePtr>());
        QVERIFY(!item.hasPayload<StdMessagePtr>());

        item.clearPayload();
        QVERIFY(!item.hasPayload());
        QVERIFY(!item.hasPayload<MessagePtr>());
    }

    void payloadCastAcceptsOnlyMatchingWrappers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("accepted");
        // 0: Payload<QSharedPointer>; 1: null; 2: foreign wrapper reporting the
        // same class name; 3: foreign wrapper with another name; 4: the other
        // pointer kind's wrapper.
        QTest::newRow("same class") << 0 << true;
        // Kind 1 has no case in the switch below, so the wrapper stays null and the cast is given
        // a null pointer, which it must turn into null.
        QTest::newRow("null") << 1 << false;
        QTest::newRow("same name from another module") << 2 << true;
        QTest::newRow("wrong type name") << 3 << false;
        QTest::newRow("other pointer kind") << 4 << false;
    }

    void payloadCastAcceptsOnlyMatchingWrappers()
    {
        QFETCH(int, kind);
        QFETCH(bool, accepted);
        std::unique_ptr<PayloadBase> wrapper;
        switch (kind) {
        case 0:
            wrapper.reset(new Payload<MessagePtr>(MessagePtr(new Vellum::Message)));
            break;
        case 2:
            // The name is taken from typeid of the real wrapper, so it matches whatever spelling
            // the compiler in use produces.
            wrapper.reset(new ForeignWrapper(typeid(Payload<MessagePtr>).name()));
            break;
        case 3:
            wrapper.reset(new ForeignWrapper("N5Orvel8Internal7PayloadI14SomethingElseEE"));
            break;
        case 4:
            wrapper.reset(new Payload<StdMessagePtr>(std::make_shared<Vellum::Message>()));
            break;
        }
        auto *cast = Orvel::Internal::payloadCast<MessagePtr>(wrapper.get());
        QCOMPARE(cast != nullptr, accepted);
        if (cast) {
            // An accepted cast must lead back to the very wrapper passed in. Both sides are
            // compared as PayloadBase pointers because QCOMPARE needs equal types.
            QCOMPARE(static_cast<PayloadBase *>(cast), wrapper.get());
        }
    }

    void wrapperCloneSharesTheMessage()
    {
        MessagePtr message(new Vellum::Message);
        const Payload<MessagePtr> wrapper(message);
        std::unique_ptr<PayloadBase> clone(wrapper.clone());
        // QCOMPARE leaves the test on a mismatch, so the static_cast on the next line is reached
        // only when the clone reports the same class.
        QCOMPARE(QByteArray(clone->typeName()), QByteArray(wrapper.typeName()));
        // Cloning makes a new wrapper around the same message: the address held by the clone
        // equals the original one.
        QCOMPARE(static_cast<Payload<MessagePtr> *>(clone.get())->payload.data(), message.data());
    }

    void dataRoundTripsThroughAMessage_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("message") << sampleMessage;
        QTest::newRow("crlf and no body") << QByteArray("Subject: x\r\nTo: a@b\r\n\r\n");
        // The explicit length is needed because the data begins with a zero byte; without it
        // QByteArray would stop there and the row would test empty data.
        QTest::newRow("not a message") << QByteArray("\x00\xff garbage without headers", 24);
    }

    void dataRoundTripsThroughAMessage()
    {
        QFETCH(QByteArray, data);
        Item item;
        item.setPayloadFromData(data);
        QVERIFY(item.hasPayload<MessagePtr>());
        // Even bytes that are no message must yield a non-null pointer, so readers can dereference
        // what they get.
        QVERIFY(item.payload<MessagePtr>());
        // The bytes must come back exactly, with their line endings and zero bytes, and not as a
        // tidied form of the message.
        QCOMPARE(item.payloadData(), data);
    }

    void parsedPayloadIsReadable()
    {
        Item item;
        item.setPayloadFromData(sampleMessage);
        // The test never parses anything itself, so setPayloadFromData has to leave the message
        // with its headers ready to read.
        QCOMPARE(item.payload<MessagePtr>()->subject()->asUnicodeString(), QStringLiteral("Hello"));
    }

    void payloadDataOfOtherKindsAndNoPayload()
    {
        // Unlike the typed payload(), which throws on an empty item, payloadData() answers with
        // empty bytes.
        QVERIFY(Item().payloadData().isEmpty());

        auto message = std::make_shared<Vellum::Message>();
        message->setContent(sampleMessage);
        Item item;
        item.setPayload(message);
        // Invisible to typed readers, but the store still keeps the bytes.
        QCOMPARE(item.payloadData(), sampleMessage);

        Item nullMessage;
        nullMessage.setPayload(MessagePtr());
        // A null pointer still counts as a payload of its type, so hasPayload alone does not
        // promise a message; its data is simply empty.
        QVERIFY(nullMessage.hasPayload<MessagePtr>());
        QVERIFY(nullMessage.payloadData().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ItemPayloadTest)
#include "itempayloadtest.moc"
