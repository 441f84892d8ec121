// Tests for the registration of the mail attributes at load: the order, the
// prototypes the factory clones, and the two classes left unregistered.
#include <QTest>

#include <functional>
#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/mdnstateattribute.h>
#include <OrvelVellum/messagefolderattribute.h>
#include <OrvelVellum/newmailnotifierattribute.h>
#include <OrvelVellum/pop3resourceattribute.h>
#include <OrvelVellum/sentactionattribute.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/item.h>

using namespace Orvel;

namespace {
// The order of the entries matters: the first test compares this list element by element with the
// order in which the factory reports the types.
const QList<QByteArray> registeredMailTypes{
    "MDNStateAttribute", "AddressAttribute",    "MESSAGEFOLDER",          "DispatchModeAttribute",
    "ErrorAttribute",    "SentActionAttribute", "SentBehaviourAttribute", "TransportAttribute",
};
// Names that must be absent from the factory. The first test looks for them as well, so
// registering one of them would make it fail.
const QList<QByteArray> unregisteredMailTypes{"newmailnotifierattribute", "pop3resourceattribute"};

// Gives false for a null pointer as well as for another class, since dynamic_cast returns null in
// both cases. Each instantiation is a plain function that the table below can store.
template<typename T>
bool isA(const Attribute *attribute)
{
    return dynamic_cast<const T *>(attribute) != nullptr;
}

// Whether an attribute is of the mail class that owns the type name.
bool isMailClassFor(const QByteArray &type, const Attribute *attribute)
{
    // Built once, on the first call. It covers the eight registered names and the two unregistered
    // ones, so the same check can confirm a mail class or rule it out.
    static const QHash<QByteArray, std::function<bool(const Attribute *)>> checks{
        {"MDNStateAttribute", isA<MDNStateAttribute>},
        {"AddressAttribute", isA<AddressAttribute>},
        {"MESSAGEFOLDER", isA<MessageFolderAttribute>},
        {"DispatchModeAttribute", isA<DispatchModeAttribute>},
        {"ErrorAttribute", isA<ErrorAttribute>},
        {"SentActionAttribute", isA<SentActionAttribute>},
        {"SentBehaviourAttribute", isA<SentBehaviourAttribute>},
        {"TransportAttribute", isA<TransportAttribute>},
        {"newmailnotifierattribute", isA<NewMailNotifierAttribute>},
        {"pop3resourceattribute", isA<Pop3ResourceAttribute>},
    };
    // The type must be one of the keys above. For another name value() returns an empty
    // std::function, and calling that throws std::bad_function_call.
    return checks.value(type)(attribute);
}
} // namespace

// Drives the process-wide AttributeFactory and checks what it hands out. No slot registers
// anything: the types are expected to be present once the libraries are loaded. Created attributes
// are checked by class, by type name and by their serialized bytes, and the last two tests look
// them up through an Item.
class AttributeRegistrarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eightClassesAreRegisteredInLoadOrder();
    void prototypesAreInDefaultState_data();
    void prototypesAreInDefaultState();
    void storedDataComesBackAsMailClass_data();
    void storedDataComesBackAsMailClass();
    void fieldsMissingFromFormKeepPrototypeDefaults();
    void createdAttributesDoNotShareThePrototype();
    void unregisteredTypesStayGenericAndKeepBytes_data();
    void unregisteredTypesStayGenericAndKeepBytes();
    void typedLookupOfUnregisteredClassWarnsAndGivesNull();
    void typedLookupAddsDefaultTransportOnlyWhenAsked();
};

// Filters the factory's list down to the ten known names and keeps its order. Nothing is
// deduplicated, so a type listed twice fails the comparison just as a missing, reordered or
// unexpected one does.
void AttributeRegistrarTest::eightClassesAreRegisteredInLoadOrder()
{
    // Other libraries register their own types too; only ours are looked at.
    QList<QByteArray> mailTypes;
    const QList<QByteArray> registered = AttributeFactory::self()->registeredTypes();
    for (const QByteArray &type : registered) {
        if (registeredMailTypes.contains(type) || unregisteredMailTypes.contains(type)) {
            mailTypes.append(type);
        }
    }
    QCOMPARE(mailTypes, registeredMailTypes);
}

// Pairs each registered type with the bytes its untouched prototype must serialize to. Some forms
// are plain text, such as "-1" for the transport, and others are binary, such as the null sender,
// three empty lists and cleared flag of the addresses.
void AttributeRegistrarTest::prototypesAreInDefaultState_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("defaultForm");

    QTest::newRow("MDN state") << QByteArray("MDNStateAttribute") << QByteArray("U");
    QTest::newRow("addresses") << QByteArray("AddressAttribute")
                               << hexBytes("ffffffff | 00000000 | 00000000 | 00000000 | 00");
    QTest::newRow("message folder") << QByteArray("MESSAGEFOLDER") << QByteArray("inbound");
    QTest::newRow("dispatch mode") << QByteArray("DispatchModeAttribute") << QByteArray("immediately");
    // The default error serializes to no bytes at all, so an empty result is correct here and not
    // a sign of a failed call.
    QTest::newRow("error") << QByteArray("ErrorAttribute") << QByteArray();
    QTest::newRow("sent actions") << QByteArray("SentActionAttribute") << hexBytes("00000000");
    QTest::newRow("sent behaviour") << QByteArray("SentBehaviourAttribute") << QByteArray("moveToDefault");
    QTest::newRow("transport") << QByteArray("TransportAttribute") << QByteArray("-1");
}

void AttributeRegistrarTest::prototypesAreInDefaultState()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, defaultForm);

    // A clone of the prototype, untouched by any stored form.
    std::unique_ptr<Attribute> attribute(AttributeFactory::self()->createAttribute(type));
    // This also catches a null result, for which the check returns false, before the next line
    // dereferences the pointer.
    QVERIFY(isMailClassFor(type, attribute.get()));
    QCOMPARE(attribute->serialized().toHex(), defaultForm.toHex());
}

// Each value differs from the default form of its type in the table above. An attribute that
// ignored its data would serialize back to the default and fail.
void AttributeRegistrarTest::storedDataComesBackAsMailClass_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("MDN state") << QByteArray("MDNStateAttribute") << QByteArray("R");
    QTest::newRow("addresses") << QByteArray("AddressAttribute")
                               << hexBytes("00000002 0061 | 00000001 00000002 0062 | 00000000 | 00000000 | 01");
    QTest::newRow("message folder") << QByteArray("MESSAGEFOLDER") << QByteArray("outbound");
    QTest::newRow("dispatch mode") << QByteArray("DispatchModeAttribute") << QByteArray("never");
    QTest::newRow("error") << QByteArray("ErrorAttribute") << QByteArray("refused");
    QTest::newRow("sent actions")
        << QByteArray("SentActionAttribute")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000004 00 0000000000000005");
    QTest::newRow("sent behaviour") << QByteArray("SentBehaviourAttribute") << QByteArray("moveTo4,silent");
    QTest::newRow("transport") << QByteArray("TransportAttribute") << QByteArray("42");
}

void AttributeRegistrarTest::storedDataComesBackAsMailClass()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);

    // The two-argument call fills the new attribute from the data. Comparing its serialized bytes
    // with the input then tests reading and writing together.
    std::unique_ptr<Attribute> attribute(AttributeFactory::self()->createAttribute(type, data));
    QVERIFY(attribute);
    QCOMPARE(attribute->type(), type);
    // The type name alone would not prove much, because an unregistered type also keeps its name
    // while being a generic attribute. The class check tells the two apart.
    QVERIFY(isMailClassFor(type, attribute.get()));
    QCOMPARE(attribute->serialized().toHex(), data.toHex());
}

// Stored data may hold fewer fields than the class has. A field with no data must then show the
// default that the clone brought from its prototype.
void AttributeRegistrarTest::fieldsMissingFromFormKeepPrototypeDefaults()
{
    AttributeFactory *factory = AttributeFactory::self();

    // The form stops after the empty bcc list, with no flag byte. The sender "a" is read, and the
    // notification flag stays false.
    std::unique_ptr<Attribute> address(
        factory->createAttribute("AddressAttribute", hexBytes("00000002 0061 | 00000000 | 00000000 | 00000000")));
    auto *addressAttribute = dynamic_cast<AddressAttribute *>(address.get());
    QVERIFY(addressAttribute);
    QCOMPARE(addressAttribute->from(), QStringLiteral("a"));
    QVERIFY(!addressAttribute->deliveryStatusNotification());

    // The text "delete" lacks the ",silent" suffix that appears in the stored form
    // "moveTo4,silent", so the action is read and the silent flag keeps its default of false.
    std::unique_ptr<Attribute> behaviour(factory->createAttribute("SentBehaviourAttribute", "delete"));
    auto *behaviourAttribute = dynamic_cast<SentBehaviourAttribute *>(behaviour.get());
    QVERIFY(behaviourAttribute);
    QCOMPARE(behaviourAttribute->sentBehaviour(), SentBehaviourAttribute::Delete);
    QVERIFY(!behaviourAttribute->sendSilently());

    // No data is passed, so the id is the prototype's own -1.
    std::unique_ptr<Attribute> transport(factory->createAttribute("TransportAttribute"));
    auto *transportAttribute = dynamic_cast<TransportAttribute *>(transport.get());
    QVERIFY(transportAttribute);
    QCOMPARE(transportAttribute->transportId(), -1);
}

// The order of steps matters: the first attribute is changed before the second is created. If the
// factory handed out the prototype itself, the second would carry the message "changed".
void AttributeRegistrarTest::createdAttributesDoNotShareThePrototype()
{
    AttributeFactory *factory = AttributeFactory::self();
    std::unique_ptr<Attribute> first(factory->createAttribute("ErrorAttribute", "first"));
    // The cast to a reference throws std::bad_cast if the factory returns another class, which
    // ends the test without a separate check.
    dynamic_cast<ErrorAttribute &>(*first).setMessage(QStringLiteral("changed"));

    std::unique_ptr<Attribute> second(factory->createAttribute("ErrorAttribute"));
    // isNull() is stricter than isEmpty(): the message must never have been set, not just be
    // blank.
    QVERIFY(dynamic_cast<ErrorAttribute &>(*second).message().isNull());
    QCOMPARE(second->serialized(), QByteArray());
}

// The bytes only have to come back unchanged, so they need not be a complete form of either class.
void AttributeRegistrarTest::unregisteredTypesStayGenericAndKeepBytes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("new mail notifier") << QByteArray("newmailnotifierattribute") << hexBytes("02 ff");
    QTest::newRow("POP3 account") << QByteArray("pop3resourceattribute") << hexBytes("00000002 0061 | beef");
}

void AttributeRegistrarTest::unregisteredTypesStayGenericAndKeepBytes()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);

    // Confirms the premise first. If the type were registered, the checks below would be testing a
    // different path.
    QVERIFY(!AttributeFactory::self()->isRegistered(type));
    std::unique_ptr<Attribute> attribute(AttributeFactory::self()->createAttribute(type, data));
    // This has to come before the negated class check, which a null pointer would pass because
    // isMailClassFor() gives false for it.
    QVERIFY(attribute);
    QVERIFY(!isMailClassFor(type, attribute.get()));
    QCOMPARE(attribute->type(), type);
    QCOMPARE(attribute->serialized().toHex(), data.toHex());
}

void AttributeRegistrarTest::typedLookupOfUnregisteredClassWarnsAndGivesNull()
{
    Item item(1);
    // The raw pointer goes straight to the item, without the unique_ptr that the other tests use;
    // the test does not delete it.
    item.addAttribute(AttributeFactory::self()->createAttribute("newmailnotifierattribute", hexBytes("01")));

    // Must come before the lookup that warns. The text has to match exactly, including the space
    // before the full stop, and the test fails if the message never arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         "Found attribute of unknown type \"newmailnotifierattribute\" . Did you "
                         "forget to call AttributeFactory::registerAttribute()?");
    // The cast to a const reference selects the const lookup. The stored object is a generic
    // attribute, so it can't be returned as the mail class and the result is null.
    QCOMPARE(static_cast<const Item &>(item).attribute<NewMailNotifierAttribute>(), nullptr);
    // The attribute is still present by type, and its bytes can be reached by name. A null from
    // the typed lookup therefore does not mean that the item lacks the attribute.
    QVERIFY(item.hasAttribute<NewMailNotifierAttribute>());
    QCOMPARE(item.attribute("newmailnotifierattribute")->serialized(), hexBytes("01"));
}

void AttributeRegistrarTest::typedLookupAddsDefaultTransportOnlyWhenAsked()
{
    Item untouched(1);
    QCOMPARE(untouched.attribute<TransportAttribute>(Item::DontCreate), nullptr);
    // The lookup above must leave the item unchanged: asking with DontCreate neither returns nor
    // adds an attribute.
    QVERIFY(!untouched.hasAttribute<TransportAttribute>());

    Item item(2);
    TransportAttribute *created = item.attribute<TransportAttribute>(Item::AddIfMissing);
    QVERIFY(created);
    QCOMPARE(created->transportId(), -1);
    // Getting the same pointer back shows that the item stored the created attribute itself, not a
    // copy, so changes made through the returned pointer apply to the item.
    QCOMPARE(static_cast<const Item &>(item).attribute<TransportAttribute>(), created);
}

QTEST_GUILESS_MAIN(AttributeRegistrarTest)
#include "attributeregistrartest.moc"
