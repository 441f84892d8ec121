// Tests for MessageFolderAttribute: its two words, exact matching, copies.
#include <QTest>

#include <memory>

#include <OrvelVellum/messagefolderattribute.h>

using Orvel::MessageFolderAttribute;

// Checks a yes/no flag that is stored as one of two words. Writing picks the word from the flag;
// reading sets the flag only for the exact word "outbound" and clears it for the other forms in
// the table. The remaining slots make sure that clones and copies can change without touching
// their source, and that the type name stays fixed.
class MessageFolderAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serializedGivesWord();
    void deserializeIsOutboundOnlyForExactWord_data();
    void deserializeIsOutboundOnlyForExactWord();
    void copiesAreIndependent();
    void typeIsTheSameInEveryState();
};

void MessageFolderAttributeTest::serializedGivesWord()
{
    MessageFolderAttribute attribute;
    QCOMPARE(attribute.serialized(), QByteArray("inbound"));
    attribute.setOutboundFolder(true);
    QCOMPARE(attribute.serialized(), QByteArray("outbound"));
}

void MessageFolderAttributeTest::deserializeIsOutboundOnlyForExactWord_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("outbound");

    // Rows that start true show that the flag is cleared by reading; rows that start false show
    // whether the form is taken for the outbound word.
    QTest::newRow("outbound") << false << QByteArray("outbound") << true;
    QTest::newRow("inbound") << true << QByteArray("inbound") << false;
    QTest::newRow("empty") << true << QByteArray() << false;
    QTest::newRow("upper case") << false << QByteArray("OUTBOUND") << false;
    QTest::newRow("trailing blank") << true << QByteArray("outbound ") << false;
    QTest::newRow("other word") << true << QByteArray("sent") << false;
    // The length 9 covers eight letters and the NUL. Without it the array would end at the NUL and
    // hold the matching word.
    QTest::newRow("NUL after the word") << false << QByteArray("outbound\0", 9) << false;
}

void MessageFolderAttributeTest::deserializeIsOutboundOnlyForExactWord()
{
    QFETCH(bool, before);
    QFETCH(QByteArray, form);
    QFETCH(bool, outbound);

    MessageFolderAttribute attribute;
    attribute.setOutboundFolder(before);
    attribute.deserialize(form);
    QCOMPARE(attribute.isOutboundFolder(), outbound);
}

void MessageFolderAttributeTest::copiesAreIndependent()
{
    MessageFolderAttribute original;
    original.setOutboundFolder(true);

    std::unique_ptr<MessageFolderAttribute> clone(original.clone());
    MessageFolderAttribute copy(original);
    QVERIFY(clone->isOutboundFolder());
    QVERIFY(copy.isOutboundFolder());

    // Both copies are changed before the original is checked, so state shared with either one
    // would be noticed.
    clone->setOutboundFolder(false);
    copy.setOutboundFolder(false);
    QVERIFY(original.isOutboundFolder());
}

void MessageFolderAttributeTest::typeIsTheSameInEveryState()
{
    MessageFolderAttribute outbound;
    outbound.setOutboundFolder(true);
    QCOMPARE(MessageFolderAttribute().type(), QByteArray("MESSAGEFOLDER"));
    QCOMPARE(outbound.type(), QByteArray("MESSAGEFOLDER"));
}

QTEST_GUILESS_MAIN(MessageFolderAttributeTest)
#include "messagefolderattributetest.moc"
