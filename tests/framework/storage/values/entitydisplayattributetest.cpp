// Tests EntityDisplayAttribute: the versioned persisted form round-trips,
// malformed data changes nothing, and newer forms with more fields still read.
#include "attributefactory.h"
#include "entitydisplayattribute.h"

#include <QDataStream>
#include <QTest>

#include <memory>

using namespace Orvel;

namespace {
QByteArray streamed(quint8 version, const QString &displayName, const QString &iconName)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << version << displayName << iconName << QString() << QColor();
    return data;
}
} // namespace

class EntityDisplayAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsEveryField_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QString>("activeIconName");
        QTest::addColumn<QColor>("background");
        QTest::newRow("default") << QString() << QString() << QString() << QColor();
        QTest::newRow("all set") << QStringLiteral("Posteingang") << QStringLiteral("mail-folder-inbox")
                                 << QStringLiteral("mail-folder-open") << QColor(10, 20, 30);
        QTest::newRow("non-ascii") << QStringLiteral("Entwürfe ✉") << QStringLiteral("document-properties")
                                   << QString() << QColor(Qt::red);
    }

    void roundTripKeepsEveryField()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, iconName);
        QFETCH(QString, activeIconName);
        QFETCH(QColor, background);
        EntityDisplayAttribute attribute;
        attribute.setDisplayName(displayName);
        attribute.setIconName(iconName);
        attribute.setActiveIconName(activeIconName);
        attribute.setBackgroundColor(background);

        std::unique_ptr<Attribute> read(
            AttributeFactory::self()->createAttribute(attribute.type(), attribute.serialized()));
        auto *display = dynamic_cast<EntityDisplayAttribute *>(read.get());
        QVERIFY(display);
        QCOMPARE(display->displayName(), displayName);
        QCOMPARE(display->iconName(), iconName);
        QCOMPARE(display->activeIconName(), activeIconName);
        QCOMPARE(display->backgroundColor(), background);
        QCOMPARE(display->serialized(), attribute.serialized());
    }

    void malformedDataChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << QByteArray("inbox");
        QTest::newRow("truncated") << streamed(1, QStringLiteral("Papierkorb"), QStringLiteral("user-trash")).left(9);
        QTest::newRow("version 0") << streamed(0, QStringLiteral("Papierkorb"), QStringLiteral("user-trash"));
    }

    void malformedDataChangesNothing()
    {
        QFETCH(QByteArray, data);
        EntityDisplayAttribute attribute;
        attribute.setDisplayName(QStringLiteral("kept"));
        attribute.setIconName(QStringLiteral("folder"));
        attribute.deserialize(data);
        QCOMPARE(attribute.displayName(), QStringLiteral("kept"));
        QCOMPARE(attribute.iconName(), QStringLiteral("folder"));
    }

    void newerFormWithMoreFieldsStillReads()
    {
        QByteArray data = streamed(2, QStringLiteral("Vorlagen"), QStringLiteral("document-new"));
        QDataStream tail(&data, QIODevice::WriteOnly | QIODevice::Append);
        tail.setVersion(QDataStream::Qt_5_15);
        tail << QStringLiteral("a field of a later version") << qint32(7);

        EntityDisplayAttribute attribute;
        attribute.deserialize(data);
        QCOMPARE(attribute.displayName(), QStringLiteral("Vorlagen"));
        QCOMPARE(attribute.iconName(), QStringLiteral("document-new"));
    }

    void cloneIsIndependent()
    {
        EntityDisplayAttribute original;
        original.setIconName(QStringLiteral("user-trash"));
        std::unique_ptr<EntityDisplayAttribute> copy(original.clone());
        copy->setIconName(QStringLiteral("folder"));
        copy->setDisplayName(QStringLiteral("Papierkorb"));
        QCOMPARE(original.iconName(), QStringLiteral("user-trash"));
        QVERIFY(original.displayName().isEmpty());
    }
};

QTEST_GUILESS_MAIN(EntityDisplayAttributeTest)
#include "entitydisplayattributetest.moc"
