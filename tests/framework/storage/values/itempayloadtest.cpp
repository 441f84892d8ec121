// The typed payload of items: a message held by QSharedPointer is seen and
// shared, a std::shared_ptr one is invisible, missing payloads throw, and
// wrappers from other modules are recognised by their class name. A payload
// given as bytes behaves like one given parsed.
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "foreignpayload.h"
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

using Orvel::Item;
using MessagePtr = QSharedPointer<Vellum::Message>;
using StdMessagePtr = std::shared_ptr<Vellum::Message>;
using Orvel::Internal::Payload;
using Orvel::Internal::PayloadBase;

namespace {

// Tests compare this byte for byte and also look for "Hello" and "Body line", so a change to the
// text has to be carried into them.
const QByteArray sampleMessage = QByteArrayLiteral("From: Ann <ann@example.org>\n"
                                                   "To: bob@example.org\n"
                                                   "Subject: Hello\n"
                                                   "Message-ID: <1@example.org>\n"
                                                   "\n"
                                                   "Body line\n");

// A wrapper of another class that claims a payload class name; a cast must
// not accept it.
class ForeignWrapper : public PayloadBase
{
public:
    // Stores the pointer, not the characters, and clone() passes the same pointer on. The name
    // must therefore outlive the wrapper and its clones, as a string literal does.
    ForeignWrapper(const char *name)
        : m_name(name)
    {
    }
    PayloadBase *clone() const override { return new ForeignWrapper(m_name); }
    const char *typeName() const override { return m_name; }

private:
    const char *m_name;
};

// The id belongs to the plain pointer Vellum::Message*, not to a smart pointer class. That is why
// tests for both pointer kinds expect this same number in the exception.
int messageMetaTypeId()
{
    return Orvel::Internal::elementMetaTypeId<Vellum::Message>();
}

} // namespace

// Sharing is checked by comparing message addresses and content by comparing bytes. Two equal
// messages at different addresses would fail the sharing checks.
class ItemPayloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elementTypeIsRegisteredAsAPointerMetaType()
    {
        const int id = messageMetaTypeId();
        QVERIFY(id != QMetaType::UnknownType);
        QCOMPARE(messageMetaTypeId(), id);
        // Finds a type by name only once it is registered, so this has to follow the call above
        // that obtains the id.
        QCOMPARE(QMetaType::type("Vellum::Message*"), id);
        QCOMPARE(QByteArray(QMetaType::typeName(id)), QByteArray("Vellum::Message*"));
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
        Item detached = item;
        // This write separates the copy's own data from the item's. The message itself must still
        // be the same object afterwards.
        detached.setFlag("\\Seen");
        QCOMPARE(copy.payload<MessagePtr>().data(), message.data());
        QCOMPARE(detached.payload<MessagePtr>().data(), message.data());
    }

    void messageOutlivesTheItem()
    {
        // Watches the message without keeping it alive, so it turns null exactly when the last
        // strong reference goes.
        QWeakPointer<Vellum::Message> watch;
        MessagePtr held;
        {
            Item item;
            {
                // The inner scope drops this reference, so the check right after it shows that the
                // item alone keeps the message alive.
                MessagePtr message(new Vellum::Message);
                watch = message;
                item.setPayload(message);
            }
            QVERIFY(!watch.isNull());
            // Takes a second reference before the item goes out of scope. The message must then
            // survive the item and die with held.reset().
            held = item.payload<MessagePtr>();
        }
        QVERIFY(!watch.isNull());
        held.reset();
        QVERIFY(watch.isNull());
    }

    void itemWithoutPayloadThrowsMinusOne()
    {
        const Item item;
        QVERIFY(!item.hasPayload());
        QVERIFY(!item.hasPayload<MessagePtr>());
        // Caught by hand because the test reads the ids inside the exception. Without a throw,
        // QFAIL ends the test, and an exception of another class would escape the handler.
        try {
            item.payload<MessagePtr>();
            QFAIL("no exception");
        } catch (const Orvel::PayloadException &e) {
            // Both ids are -1 when there is no payload at all, which sets this case apart from a
            // payload of a different pointer kind.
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
        QVERIFY(item.hasPayload<StdMessagePtr>());
        QCOMPARE(item.payload<StdMessagePtr>().get(), message.get());
        // The element type is the same and only the smart pointer differs, yet the lookup must not
        // convert one into the other.
        QVERIFY(!item.hasPayload<MessagePtr>());
        try {
            item.payload<MessagePtr>();
            QFAIL("no exception");
        } catch (const Orvel::PayloadException &e) {
            // A payload is present here, so unlike for an empty item the exception carries a
            // pointer kind and the element's meta type instead of -1.
            QCOMPARE(e.sharedPointerId(), 2);
            QCOMPARE(e.metaTypeId(), messageMetaTypeId());
        }
    }

    void newPayloadReplacesTheOldOne()
    {
        Item item;
        // Starts with the std kind so that the next call changes the kind as well. An item that
        // kept one payload per kind would still report the old one below.
        item.setPayload(std::make_shared<Vellum::Message>());
        MessagePtr message(new Vellum::Message);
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
        // 0: Payload<QSharedPointer>; 1: null; 2: the same wrapper class built
        // by another module; 3: another class with another payload name; 4: the
        // other pointer kind's wrapper.
        QTest::newRow("same class") << 0 << true;
        QTest::newRow("null") << 1 << false;
        QTest::newRow("same name from another module") << 2 << true;
        QTest::newRow("wrong type name") << 3 << false;
        QTest::newRow("other pointer kind") << 4 << false;
    }

    void payloadCastAcceptsOnlyMatchingWrappers()
    {
        QFETCH(int, kind);
        QFETCH(bool, accepted);
        // Kind 1 has no case in the switch, so the wrapper stays null and the cast is tried on a
        // null pointer.
        std::unique_ptr<PayloadBase> wrapper;
        switch (kind) {
        case 0:
            wrapper.reset(new Payload<MessagePtr>(MessagePtr(new Vellum::Message)));
            break;
        case 2:
            // The caller owns the returned wrapper, so the unique_ptr takes it over. Its type
            // information is the other module's copy, which a plain dynamic_cast may fail to
            // match; the class name is what identifies it.
            wrapper.reset(makeForeignMessagePayload());
            break;
        case 3:
            // Accepting this object would mean treating the m_name pointer of a ForeignWrapper as
            // a message pointer.
            wrapper.reset(new ForeignWrapper("N5Orvel8Internal7PayloadI14SomethingElseEE"));
            break;
        case 4:
            wrapper.reset(new Payload<StdMessagePtr>(std::make_shared<Vellum::Message>()));
            break;
        }
        auto *cast = Orvel::Internal::payloadCast<MessagePtr>(wrapper.get());
        QCOMPARE(cast != nullptr, accepted);
        if (cast) {
            // The cast must return the wrapper itself and not a new object. The result is a
            // borrowed pointer, valid only while wrapper lives.
            QCOMPARE(static_cast<PayloadBase *>(cast), wrapper.get());
        }
    }

    void wrapperCloneSharesTheMessage()
    {
        MessagePtr message(new Vellum::Message);
        const Payload<MessagePtr> wrapper(message);
        std::unique_ptr<PayloadBase> clone(wrapper.clone());
        // Converted to QByteArray so that the characters are compared and not the addresses of two
        // C strings.
        QCOMPARE(QByteArray(clone->typeName()), QByteArray(wrapper.typeName()));
        // Cloning copies the smart pointer, so both wrappers refer to one message and a change
        // made through either is seen by both.
        QCOMPARE(static_cast<Payload<MessagePtr> *>(clone.get())->payload.data(), message.data());
    }

    void dataRoundTripsThroughAMessage_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("message") << sampleMessage;
        QTest::newRow("crlf and no body") << QByteArray("Subject: x\r\nTo: a@b\r\n\r\n");
        // The explicit length is needed because the data starts with a NUL, where the constructor
        // would otherwise stop at once and give an empty array.
        QTest::newRow("not a message") << QByteArray("\x00\xff garbage without headers", 24);
    }

    void dataRoundTripsThroughAMessage()
    {
        QFETCH(QByteArray, data);
        Item item;
        item.setPayloadFromData(data);
        QVERIFY(item.hasPayload<MessagePtr>());
        // Even bytes that are no message must give a message object and not a null pointer.
        QVERIFY(item.payload<MessagePtr>());
        // Asked for after the message was read, so neither parsing nor the line endings of the
        // crlf row may alter the bytes.
        QCOMPARE(item.payloadData(), data);
    }

    void parsedPayloadIsReadable()
    {
        Item item;
        item.setPayloadFromData(sampleMessage);
        QCOMPARE(item.payload<MessagePtr>()->subject()->asUnicodeString(), QStringLiteral("Hello"));
    }

    void payloadDataOfOtherKindsAndNoPayload()
    {
        QVERIFY(Item().payloadData().isEmpty());

        auto message = std::make_shared<Vellum::Message>();
        message->setContent(sampleMessage);
        Item item;
        item.setPayload(message);
        // Invisible to typed readers, but the store still keeps the bytes.
        QCOMPARE(item.payloadData(), sampleMessage);

        Item nullMessage;
        nullMessage.setPayload(MessagePtr());
        // A null pointer still counts as a payload of its kind, but it has no bytes to give.
        // hasPayload() alone therefore does not tell a caller that the message can be
        // dereferenced.
        QVERIFY(nullMessage.hasPayload<MessagePtr>());
        QVERIFY(nullMessage.payloadData().isEmpty());
    }

    void bytesPayloadGivesEveryCopyAndThreadOneMessage()
    {
        Item item;
        item.setPayloadFromData(sampleMessage);
        // Copies taken before the first read, one of them detached.
        const Item copy = item;
        Item detached = item;
        // These writes happen before anything was parsed. The detached copy must nevertheless end
        // up with the same message as the others, so the place where the parsed message is kept
        // has to be shared between copies.
        detached.setFlag("\\Seen");
        detached.setId(7);

        constexpr int threadCount = 8;
        // Each thread reads through an Item of its own, so what they contend for is the shared
        // payload and not one Item object. Slot 1 asks for the bytes first and slot 2 parses
        // first, so the plain copy and the detached one take different paths.
        std::vector<Item> readers(threadCount, item);
        readers[1] = copy;
        readers[2] = detached;
        // Sized in advance, so each thread writes to its own element and the vectors need neither
        // a lock nor a reallocation.
        std::vector<Vellum::Message *> seen(threadCount, nullptr);
        std::vector<QByteArray> data(threadCount);
        std::atomic<int> waiting{threadCount};
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            // The index is captured by value because the loop goes on changing i while the thread
            // runs.
            threads.emplace_back([&, i] {
                // All start together, so that the first reads race.
                --waiting;
                // Waits until the counter has fallen from 8 to 0. The counter must start at the
                // number of threads actually created, or they would spin forever.
                while (waiting.load() > 0) {
                    std::this_thread::yield();
                }
                // Half of them ask for the bytes while the others parse.
                if (i % 2) {
                    data[i] = readers[i].payloadData();
                }
                // The temporary smart pointer dies at the end of this statement. The raw address
                // stays valid because the items still hold the message.
                seen[i] = readers[i].payload<MessagePtr>().data();
                if (i % 2 == 0) {
                    data[i] = readers[i].payloadData();
                }
            });
        }
        for (std::thread &t : threads) {
            // seen and data are plain vectors, so they may be read only after all writers have
            // ended.
            t.join();
        }

        // Read through the original item after the race. One address in all slots shows that a
        // single message was kept, even if several threads tried to parse at once.
        const MessagePtr message = item.payload<MessagePtr>();
        QVERIFY(message);
        for (int i = 0; i < threadCount; ++i) {
            QCOMPARE(seen[i], message.data());
            QCOMPARE(data[i], sampleMessage);
        }
        QCOMPARE(copy.payload<MessagePtr>().data(), message.data());
        QCOMPARE(detached.payload<MessagePtr>().data(), message.data());
        QCOMPARE(message->subject()->asUnicodeString(), QStringLiteral("Hello"));
    }

    void bytesPayloadDataIsTheBytesUntilChanged_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("message") << sampleMessage;
        // Two spaces after a colon, a folded line, a header without a space and no final newline
        // are details that rebuilding the message could normalise. An exact match shows that the
        // given bytes are returned.
        QTest::newRow("crlf, folded, no final newline") << QByteArray("subject:  Two\r\n  lines\r\nX-A:b\r\n\r\nbody");
        // The length keeps the bytes behind the first NUL, where the constructor would otherwise
        // stop.
        QTest::newRow("NUL and high bytes") << QByteArray("Subject: \xff\x00\xfe\n\n\x00", 16);
        QTest::newRow("no header") << QByteArray("just text\n");
        QTest::newRow("empty") << QByteArray();
    }

    void bytesPayloadDataIsTheBytesUntilChanged()
    {
        QFETCH(QByteArray, data);
        Item item;
        item.setPayloadFromData(data);
        // Holds for the empty row too: an item given zero bytes has a payload, unlike an item that
        // was given none.
        QVERIFY(item.hasPayload());
        QCOMPARE(item.payloadData(), data);
        const Item copy = item;
        // The read goes through the copy, and the bytes are then checked on both items, since the
        // parsed message is shared.
        QVERIFY(copy.payload<MessagePtr>());
        // Reading alone changes nothing.
        QCOMPARE(item.payloadData(), data);
        QCOMPARE(copy.payloadData(), data);
    }

    void changeToTheReadMessageShowsInTheDataOfEveryCopy()
    {
        Item item;
        item.setPayloadFromData(sampleMessage);
        const Item copy = item;
        const MessagePtr message = item.payload<MessagePtr>();
        // The change is made through the message pointer, so no call on the item announces it.
        // payloadData() must still stop returning the bytes it was given.
        message->subject()->fromUnicodeString(QStringLiteral("Changed"));
        message->assemble();

        // Looks for fragments and not for the whole text, so the test does not fix how the other
        // headers are laid out after assembling.
        for (const Item &i : {item, copy}) {
            const QByteArray data = i.payloadData();
            QVERIFY2(data.contains("Subject: Changed"), data.constData());
            QVERIFY2(!data.contains("Subject: Hello"), data.constData());
            QVERIFY(data.contains("Body line"));
        }
    }

    void bytesPayloadIsInvisibleToTheStdKind_data()
    {
        QTest::addColumn<int>("how");
        // 0: a parsed message; 1: bytes never read; 2: bytes read once.
        QTest::newRow("parsed message") << 0;
        QTest::newRow("bytes") << 1;
        QTest::newRow("bytes already read") << 2;
    }

    void bytesPayloadIsInvisibleToTheStdKind()
    {
        QFETCH(int, how);
        Item item;
        if (how == 0) {
            MessagePtr message(new Vellum::Message);
            message->setContent(sampleMessage);
            item.setPayload(message);
        } else {
            item.setPayloadFromData(sampleMessage);
            // Reading once makes the parsed message exist before the std kind is asked for. It
            // must not become visible to that kind either.
            if (how == 2) {
                QVERIFY(item.payload<MessagePtr>());
            }
        }
        QVERIFY(item.hasPayload());
        QVERIFY(!item.hasPayload<StdMessagePtr>());
        try {
            item.payload<StdMessagePtr>();
            QFAIL("no exception");
        } catch (const Orvel::PayloadException &e) {
            // The exception names the kind that was asked for. What the item holds is a
            // QSharedPointer message or bytes, but the id is that of the std kind.
            QCOMPARE(e.sharedPointerId(), int(Orvel::Internal::StdSharedPointerKind));
            QCOMPARE(e.metaTypeId(), messageMetaTypeId());
        }
        // The failed read leaves the payload as it was.
        QVERIFY(item.hasPayload<MessagePtr>());
        QCOMPARE(item.payloadData(), sampleMessage);
    }

    void newPayloadOrClearingReplacesBytes_data()
    {
        QTest::addColumn<int>("replacement");
        QTest::addColumn<bool>("readFirst");
        // 0: a QSharedPointer message; 1: a std::shared_ptr one; 2: other
        // bytes; 3: clearPayload().
        for (bool readFirst : {false, true}) {
            // Goes into the row names so that the eight rows, four replacements with and without a
            // prior read, can be told apart.
            const char *when = readFirst ? ", after a read" : "";
            QTest::newRow(qPrintable(QStringLiteral("parsed message%1").arg(QLatin1String(when)))) << 0 << readFirst;
            QTest::newRow(qPrintable(QStringLiteral("std message%1").arg(QLatin1String(when)))) << 1 << readFirst;
            QTest::newRow(qPrintable(QStringLiteral("other bytes%1").arg(QLatin1String(when)))) << 2 << readFirst;
            QTest::newRow(qPrintable(QStringLiteral("cleared%1").arg(QLatin1String(when)))) << 3 << readFirst;
        }
    }

    void newPayloadOrClearingReplacesBytes()
    {
        QFETCH(int, replacement);
        QFETCH(bool, readFirst);
        const QByteArray other = QByteArrayLiteral("Subject: Other\n\nOther body\n");
        Item item;
        item.setPayloadFromData(sampleMessage);
        // Shares the bytes with item before anything is read or replaced. The last two checks use
        // it to show that the replacement touched item alone.
        const Item before = item;
        if (readFirst) {
            // Decides whether the payload being replaced is still unread or already has its parsed
            // message, since a leftover of that message must not survive either.
            QVERIFY(item.payload<MessagePtr>());
        }

        MessagePtr parsed(new Vellum::Message);
        parsed->setContent(other);
        switch (replacement) {
        case 0:
            item.setPayload(parsed);
            // Compares addresses: the item must hand out the message it was given and not one
            // parsed again from its bytes.
            QCOMPARE(item.payload<MessagePtr>().data(), parsed.data());
            break;
        case 1: {
            auto message = std::make_shared<Vellum::Message>();
            message->setContent(other);
            item.setPayload(message);
            QVERIFY(item.hasPayload());
            QVERIFY(!item.hasPayload<MessagePtr>());
            QCOMPARE(item.payload<StdMessagePtr>().get(), message.get());
            break;
        }
        case 2:
            item.setPayloadFromData(other);
            // After a prior read, the item already had a parsed message with the subject "Hello".
            // Getting "Other" shows that the new bytes did not leave that one in place.
            QCOMPARE(item.payload<MessagePtr>()->subject()->asUnicodeString(), QStringLiteral("Other"));
            break;
        case 3:
            item.clearPayload();
            QVERIFY(!item.hasPayload());
            QVERIFY(!item.hasPayload<MessagePtr>());
            QVERIFY(item.payloadData().isEmpty());
            break;
        }
        // The cleared case has already checked that its data is empty. The other three must return
        // the new bytes, whichever way they were supplied.
        if (replacement != 3) {
            QCOMPARE(item.payloadData(), other);
        }
        // The copy taken before keeps the first message.
        QCOMPARE(before.payloadData(), sampleMessage);
        // In the rows without a prior read this is the first parse of the old bytes, done after
        // item has moved on to another payload.
        QCOMPARE(before.payload<MessagePtr>()->subject()->asUnicodeString(), QStringLiteral("Hello"));
    }
};

QTEST_GUILESS_MAIN(ItemPayloadTest)
#include "itempayloadtest.moc"
