// The attribute factory: prototypes cloned then deserialized, replacement on
// re-registration, and the generic attribute for unregistered type names.
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "testattribute.h"
#include <OrvelVellumStorage/attributefactory.h>

using Orvel::Attribute;
using Orvel::AttributeFactory;

namespace {

// A second registrable class with a type name chosen per test, so tests do not
// see each other's prototypes in the process-wide factory.
class NamedAttribute : public TestAttribute
{
public:
    // Passes empty data to the base, so bytes found in an instance later came from deserialize()
    // or setData(), not from construction.
    NamedAttribute(const QByteArray &type, const QByteArray &tag)
        : TestAttribute(QByteArray(), tag)
        , m_type(type)
    {
    }
    QByteArray type() const override { return m_type; }
    // TestAttribute::clone() would return a plain TestAttribute whose type() is "TestAttribute".
    // The override keeps both the class and the chosen name, which the casts to NamedAttribute
    // below depend on.
    NamedAttribute *clone() const override
    {
        auto *copy = new NamedAttribute(m_type, tag());
        // The constructor takes no data, so the bytes are carried over separately. The destruction
        // flag is left behind on purpose of watchDestruction(): a dying clone must not report the
        // death of the original.
        copy->setData(data());
        return copy;
    }

private:
    QByteArray m_type;
};

} // namespace

// Prototypes stay in the process-wide factory after the test that registered them, so a new test
// needs type names no other test uses.
class AttributeFactoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selfIsOneFactory()
    {
        QVERIFY(AttributeFactory::self());
        QCOMPARE(AttributeFactory::self(), AttributeFactory::self());
    }

    void unregisteredTypeKeepsNameAndBytesExactly_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray("nobody.registered") << QByteArray();
        QTest::newRow("text") << QByteArray("newmailnotifierattribute") << QByteArray("true");
        QTest::newRow("binary with nul and high bytes")
            << QByteArray("Mixed.Case") << QByteArray::fromHex("00000004ff00fe7f0a0d00");
        QTest::newRow("empty type name") << QByteArray() << QByteArray("x");
    }

    void unregisteredTypeKeepsNameAndBytesExactly()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, data);
        // If the name were registered, createAttribute() would clone that prototype and the checks
        // below would no longer exercise the generic attribute.
        QVERIFY(!AttributeFactory::self()->isRegistered(type));

        std::unique_ptr<Attribute> attribute(AttributeFactory::self()->createAttribute(type, data));
        QVERIFY(attribute);
        QCOMPARE(attribute->type(), type);
        QCOMPARE(attribute->serialized(), data);

        std::unique_ptr<Attribute> copy(attribute->clone());
        // Overwriting the original after cloning exposes shared state: a clone that shared its
        // bytes would now also read "overwritten".
        attribute->deserialize(QByteArray("overwritten"));
        QCOMPARE(copy->type(), type);
        QCOMPARE(copy->serialized(), data);
        QCOMPARE(attribute->serialized(), QByteArray("overwritten"));
    }

    void unregisteredTypeWithoutDataStartsEmpty()
    {
        std::unique_ptr<Attribute> attribute(AttributeFactory::self()->createAttribute("also.nobody"));
        QCOMPARE(attribute->type(), QByteArray("also.nobody"));
        QVERIFY(attribute->serialized().isEmpty());
    }

    // Fields that deserialize() leaves alone keep the prototype's values.
    void registeredTypeIsAClonedPrototypeThenDeserialized()
    {
        auto *prototype = new NamedAttribute("factory.cloned", "from prototype");
        // The factory owns the prototype from here on. The raw pointer stays usable below because
        // nothing registers "factory.cloned" again.
        AttributeFactory::self()->registerAttribute(std::unique_ptr<Attribute>(prototype));
        QVERIFY(AttributeFactory::self()->isRegistered("factory.cloned"));

        std::unique_ptr<Attribute> created(AttributeFactory::self()->createAttribute("factory.cloned", "stored"));
        auto *typed = dynamic_cast<NamedAttribute *>(created.get());
        QVERIFY(typed);
        QVERIFY(typed != prototype);
        // The tag can only have come through clone(), because deserialize() sets the data alone.
        // The data check after it covers the second step, and the last one shows that the
        // prototype was not written to.
        QCOMPARE(typed->tag(), QByteArray("from prototype"));
        QCOMPARE(typed->data(), QByteArray("stored"));
        QCOMPARE(prototype->data(), QByteArray());
    }

    void registeringAgainReplacesThePrototypeInPlace()
    {
        auto *first = new NamedAttribute("factory.replaced", "first");
        // The flag is held by a shared pointer of its own, so it can still be read once the
        // attribute is gone.
        const QSharedPointer<bool> firstDestroyed = watchDestruction(first);
        AttributeFactory::self()->registerAttribute(std::unique_ptr<Attribute>(first));
        // A later neighbour gives the position check its force. If replacing meant removing and
        // appending, "factory.replaced" would move behind "factory.after".
        AttributeFactory::self()->registerAttribute(std::make_unique<NamedAttribute>("factory.after", "x"));
        const int position = AttributeFactory::self()->registeredTypes().indexOf("factory.replaced");

        AttributeFactory::self()->registerAttribute(std::make_unique<NamedAttribute>("factory.replaced", "second"));
        // The old prototype is already destroyed when registerAttribute() returns, so first must
        // not be used from here on.
        QVERIFY(*firstDestroyed);
        QCOMPARE(AttributeFactory::self()->registeredTypes().indexOf("factory.replaced"), position);
        QCOMPARE(AttributeFactory::self()->registeredTypes().count("factory.replaced"), 1);
        QVERIFY(AttributeFactory::self()->registeredTypes().indexOf("factory.after") > position);

        std::unique_ptr<Attribute> created(AttributeFactory::self()->createAttribute("factory.replaced"));
        QCOMPARE(static_cast<NamedAttribute *>(created.get())->tag(), QByteArray("second"));
    }

    void nullPrototypeIsIgnored()
    {
        const QList<QByteArray> before = AttributeFactory::self()->registeredTypes();
        // The null pointer becomes an empty unique_ptr. The list of types before and after must
        // match, so no entry with an empty name may appear either.
        AttributeFactory::self()->registerAttribute(nullptr);
        QCOMPARE(AttributeFactory::self()->registeredTypes(), before);
    }

    void concurrentRegistrationAndCreationAgree()
    {
        constexpr int threadCount = 8;
        std::atomic<int> wrongClass{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([t, &wrongClass] {
                // Each thread works on its own name, so the threads contend for the factory's
                // common registry and not for one prototype. Round 0 adds the type and the other
                // 199 replace it.
                const QByteArray type = "factory.thread." + QByteArray::number(t);
                for (int round = 0; round < 200; ++round) {
                    AttributeFactory::self()->registerAttribute(std::make_unique<NamedAttribute>(type, "t"));
                    std::unique_ptr<Attribute> created(AttributeFactory::self()->createAttribute(type, "d"));
                    // Failures are counted because QCOMPARE would only return from the lambda. A
                    // null result counts too: the cast gives null and the || stops before created
                    // is dereferenced.
                    if (!dynamic_cast<NamedAttribute *>(created.get()) || created->serialized() != "d") {
                        ++wrongClass;
                    }
                }
            });
        }
        for (auto &thread : threads) {
            // The lambdas refer to wrongClass on this stack frame, so all threads must end before
            // the count is read and the frame is left.
            thread.join();
        }
        QCOMPARE(wrongClass.load(), 0);
        for (int t = 0; t < threadCount; ++t) {
            // The 200 registrations of a name must leave a single entry in the list.
            QCOMPARE(AttributeFactory::self()->registeredTypes().count("factory.thread." + QByteArray::number(t)), 1);
        }
    }
};

QTEST_GUILESS_MAIN(AttributeFactoryTest)
#include "attributefactorytest.moc"
