// Tests SpecialCollectionAttribute: its persisted form is the collection
// type's bytes, and stored markers come back as this class.
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>

#include <QTest>

#include <memory>

using namespace Orvel;

// Works on attribute objects in memory only, so it sets up no store fixture and runs without a GUI
// application.
class SpecialCollectionAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void persistedFormIsTheTypeBytes_data()
    {
        QTest::addColumn<QByteArray>("collectionType");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("hyphenated") << QByteArray("sent-mail");
        QTest::newRow("case kept") << QByteArray("Inbox");
        // The explicit length 4 keeps the bytes after the zero: built from the literal alone, the
        // array would end after "a" and the row would test one byte instead of four.
        QTest::newRow("any bytes") << QByteArray("a\0b\xff", 4);
    }

    void persistedFormIsTheTypeBytes()
    {
        QFETCH(QByteArray, collectionType);
        SpecialCollectionAttribute attribute(collectionType);
        QCOMPARE(attribute.serialized(), collectionType);

        // Starts from an attribute built without a type, so the value compared below can only come
        // from deserialize().
        SpecialCollectionAttribute read;
        read.deserialize(attribute.serialized());
        QCOMPARE(read.collectionType(), collectionType);
        QCOMPARE(read.type(), QByteArray("SpecialCollectionAttribute"));
    }

    void cloneIsIndependent()
    {
        SpecialCollectionAttribute original("trash");
        // The caller owns what clone() returns, hence the unique_ptr.
        std::unique_ptr<SpecialCollectionAttribute> copy(original.clone());
        copy->setCollectionType("drafts");
        QCOMPARE(original.collectionType(), QByteArray("trash"));
        QCOMPARE(copy->collectionType(), QByteArray("drafts"));
    }

    void storedMarkerComesBackAsThisClass()
    {
        std::unique_ptr<Attribute> read(
            AttributeFactory::self()->createAttribute("SpecialCollectionAttribute", "outbox"));
        // The cast gives null when the factory builds some other attribute class for this type
        // name, so the check has to come before the pointer is used.
        auto *marker = dynamic_cast<SpecialCollectionAttribute *>(read.get());
        QVERIFY(marker);
        QCOMPARE(marker->collectionType(), QByteArray("outbox"));
    }
};

QTEST_GUILESS_MAIN(SpecialCollectionAttributeTest)
#include "specialcollectionattributetest.moc"
