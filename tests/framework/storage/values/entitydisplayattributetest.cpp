// Tests EntityDisplayAttribute: the versioned persisted form round-trips,
// malformed data changes nothing, newer forms with more fields still read, and
// the colour is stored as QColor streams it.
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>

#include <QColor>
#include <QDataStream>
#include <QTest>

#include <memory>

using namespace Orvel;

namespace {
// Writes the persisted layout by hand: version byte, display name, icon name, active icon name,
// colour. The last two are left null and invalid. Doing this without serialized() lets a test
// choose the version and cut or extend the bytes.
QByteArray streamed(quint8 version, const QString &displayName, const QString &iconName)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // The encoding of streamed types depends on the stream version. Fixing it keeps the bytes the
    // same whichever Qt runs the test.
    stream.setVersion(QDataStream::Qt_5_15);
    stream << version << displayName << iconName << QString() << QColor();
    return data;
}
} // namespace

// Where a test checks the stored form, it goes through bytes built with QDataStream, so a writer
// and a reader that are wrong in the same way do not hide each other.
class EntityDisplayAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsEveryField_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QString>("activeIconName");
        QTest::addColumn<QString>("background");
        QTest::newRow("default") << QString() << QString() << QString() << QString();
        QTest::newRow("all set") << QStringLiteral("Posteingang") << QStringLiteral("mail-folder-inbox")
                                 << QStringLiteral("mail-folder-open") << QStringLiteral("#0a141e");
        QTest::newRow("non-ascii") << QStringLiteral("Entwürfe ✉") << QStringLiteral("document-properties") << QString()
                                   << QStringLiteral("#80ff0000");
    }

    void roundTripKeepsEveryField()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, iconName);
        QFETCH(QString, activeIconName);
        QFETCH(QString, background);
        EntityDisplayAttribute attribute;
        attribute.setDisplayName(displayName);
        attribute.setIconName(iconName);
        attribute.setActiveIconName(activeIconName);
        // The default row passes a null name. It must be accepted and read back as no colour.
        QVERIFY(attribute.setBackgroundColor(background));

        // Nothing here registers the type, so the factory has to know it already. Otherwise it
        // would return the generic attribute and the cast below would give null.
        std::unique_ptr<Attribute> read(
            AttributeFactory::self()->createAttribute(attribute.type(), attribute.serialized()));
        auto *display = dynamic_cast<EntityDisplayAttribute *>(read.get());
        QVERIFY(display);
        QCOMPARE(display->displayName(), displayName);
        QCOMPARE(display->iconName(), iconName);
        QCOMPARE(display->activeIconName(), activeIconName);
        QCOMPARE(display->backgroundColor(), background);
        // Comparing the bytes as well catches state that survives in the getters but is written
        // differently the second time.
        QCOMPARE(display->serialized(), attribute.serialized());
    }

    // Readers that take the field as a QColor see the same colour, and a
    // colour streamed by QColor in any model survives a read and a write.
    void colourIsStoredAsQColorStreamsIt_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << QColor() << QString();
        // The name holds the channels as two hex digits each: 10, 20, 30 become 0a, 14, 1e.
        QTest::newRow("opaque") << QColor(10, 20, 30) << QStringLiteral("#0a141e");
        // Alpha comes first when the colour is not opaque: 128 is 80, followed by ff0000.
        QTest::newRow("translucent") << QColor(255, 0, 0, 128) << QStringLiteral("#80ff0000");
        // A colour in another model has no name here, so backgroundColor() is empty, yet its bytes
        // must still come back unchanged. The attribute therefore cannot keep the name alone.
        QTest::newRow("other model") << QColor::fromHsv(120, 200, 100) << QString();
    }

    void colourIsStoredAsQColorStreamsIt()
    {
        QFETCH(QColor, color);
        QFETCH(QString, name);
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        // The cast matters: a plain 1 would be streamed as a four-byte int and shift the fields
        // after it.
        stream << quint8(1) << QStringLiteral("Gesendet") << QString() << QString() << color;

        EntityDisplayAttribute attribute;
        attribute.deserialize(data);
        QCOMPARE(attribute.displayName(), QStringLiteral("Gesendet"));
        QCOMPARE(attribute.backgroundColor(), name);
        QCOMPARE(attribute.serialized(), data);
        // Rows without a name have nothing to pass to the setter. For the others, setting the
        // colour by name must give the same bytes as streaming the QColor.
        if (!name.isEmpty()) {
            EntityDisplayAttribute named;
            named.setDisplayName(QStringLiteral("Gesendet"));
            // Upper case, such as "#0A141E", must be accepted and stored no differently.
            QVERIFY(named.setBackgroundColor(name.toUpper()));
            QCOMPARE(named.serialized(), data);
        }
    }

    void unknownColourNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        // QColor itself would understand this name and the short form below, so the setter has to
        // be stricter than QColor's own parsing.
        QTest::newRow("svg name") << QStringLiteral("red");
        QTest::newRow("no hash") << QStringLiteral("0a141e");
        QTest::newRow("short form") << QStringLiteral("#abc");
        QTest::newRow("not hex") << QStringLiteral("#0a141g");
        // The length is right and number parsers commonly accept a leading plus, so a length check
        // followed by a conversion would let this through.
        QTest::newRow("sign") << QStringLiteral("#+a141e");
        // Nine digits are a form QColor reads as three per channel, so this is another name that
        // must not be left to its parser.
        QTest::newRow("too long") << QStringLiteral("#0a141e0a1");
    }

    void unknownColourNamesAreRefused()
    {
        QFETCH(QString, name);
        EntityDisplayAttribute attribute;
        // A valid colour is set first to show that a refused name leaves the old one in place and
        // does not clear it.
        QVERIFY(attribute.setBackgroundColor(QStringLiteral("#102030")));
        QVERIFY(!attribute.setBackgroundColor(name));
        QCOMPARE(attribute.backgroundColor(), QStringLiteral("#102030"));
    }

    void malformedDataChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        // The first byte, 'i', is 105 and so passes as a version above 0. The next four, "nbox",
        // are then read as a string length far beyond the end of the data, and the read fails
        // there.
        QTest::newRow("plain text") << QByteArray("inbox");
        // Nine bytes are the version, the four-byte length and two UTF-16 characters, so the data
        // ends inside the display name.
        QTest::newRow("truncated") << streamed(1, QStringLiteral("Papierkorb"), QStringLiteral("user-trash")).left(9);
        // The fields are complete and well formed, which leaves the version as the only reason to
        // reject them.
        QTest::newRow("version 0") << streamed(0, QStringLiteral("Papierkorb"), QStringLiteral("user-trash"));
    }

    void malformedDataChangesNothing()
    {
        QFETCH(QByteArray, data);
        EntityDisplayAttribute attribute;
        // Both fields get a value first, so that a read which assigns some fields before it fails
        // would show up.
        attribute.setDisplayName(QStringLiteral("kept"));
        attribute.setIconName(QStringLiteral("folder"));
        attribute.deserialize(data);
        QCOMPARE(attribute.displayName(), QStringLiteral("kept"));
        QCOMPARE(attribute.iconName(), QStringLiteral("folder"));
    }

    void newerFormWithMoreFieldsStillReads()
    {
        QByteArray data = streamed(2, QStringLiteral("Vorlagen"), QStringLiteral("document-new"));
        // Append makes the stream write behind the existing fields. Without it, writing would
        // begin at the start of the array and overwrite them.
        QDataStream tail(&data, QIODevice::WriteOnly | QIODevice::Append);
        tail.setVersion(QDataStream::Qt_5_15);
        tail << QStringLiteral("a field of a later version") << qint32(7);

        EntityDisplayAttribute attribute;
        attribute.deserialize(data);
        // The known fields must be taken although the version is 2 and bytes remain unread at the
        // end.
        QCOMPARE(attribute.displayName(), QStringLiteral("Vorlagen"));
        QCOMPARE(attribute.iconName(), QStringLiteral("document-new"));
    }

    void cloneIsIndependent()
    {
        EntityDisplayAttribute original;
        original.setIconName(QStringLiteral("user-trash"));
        std::unique_ptr<EntityDisplayAttribute> copy(original.clone());
        // Changes one field that the original has set and one that it has not, so both kinds are
        // checked for sharing.
        copy->setIconName(QStringLiteral("folder"));
        copy->setDisplayName(QStringLiteral("Papierkorb"));
        QCOMPARE(original.iconName(), QStringLiteral("user-trash"));
        QVERIFY(original.displayName().isEmpty());
    }
};

QTEST_GUILESS_MAIN(EntityDisplayAttributeTest)
#include "entitydisplayattributetest.moc"
