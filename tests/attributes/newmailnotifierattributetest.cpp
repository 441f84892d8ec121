// Tests for NewMailNotifierAttribute: its one-byte form, other bytes, clones.
#include <QTest>

#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/newmailnotifierattribute.h>

using Orvel::NewMailNotifierAttribute;

// Checks a flag that is stored as a single byte, 00 or 01. Reading looks at the first byte only,
// takes a nonzero value as true and takes empty input as false. Reading is therefore wider than
// writing: 02 is accepted as true, but a true flag is written as 01. Equality, cloning and the
// type name are checked on attributes built in their own slots.
class NewMailNotifierAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serializedGivesOneByte_data();
    void serializedGivesOneByte();
    void deserializeReadsFirstByte_data();
    void deserializeReadsFirstByte();
    void equalityComparesFlags();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void NewMailNotifierAttributeTest::serializedGivesOneByte_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<QByteArray>("form");

    // The byte has the value zero; it is not the character "0", which would be 30 in hex.
    QTest::newRow("default") << false << hexBytes("00");
    QTest::newRow("ignore") << true << hexBytes("01");
}

void NewMailNotifierAttributeTest::serializedGivesOneByte()
{
    QFETCH(bool, ignore);
    QFETCH(QByteArray, form);

    NewMailNotifierAttribute attribute;
    attribute.setIgnoreNewMail(ignore);
    // Compared as hex so that a failure prints readable digits instead of control characters.
    QCOMPARE(attribute.serialized().toHex(), form.toHex());
}

void NewMailNotifierAttributeTest::deserializeReadsFirstByte_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("ignore");

    // In every row the starting flag is the opposite of the expected one, so a deserialize that
    // leaves the flag alone fails each time.
    QTest::newRow("00") << true << hexBytes("00") << false;
    QTest::newRow("01") << false << hexBytes("01") << true;
    QTest::newRow("02 is true too") << false << hexBytes("02") << true;
    QTest::newRow("empty is false") << true << QByteArray() << false;
    // The second byte is 00, so a reader that used the last byte would give false here.
    QTest::newRow("extra bytes ignored") << false << hexBytes("01 00") << true;
}

void NewMailNotifierAttributeTest::deserializeReadsFirstByte()
{
    QFETCH(bool, before);
    QFETCH(QByteArray, form);
    QFETCH(bool, ignore);

    NewMailNotifierAttribute attribute;
    attribute.setIgnoreNewMail(before);
    attribute.deserialize(form);
    QCOMPARE(attribute.ignoreNewMail(), ignore);
}

void NewMailNotifierAttributeTest::equalityComparesFlags()
{
    NewMailNotifierAttribute one;
    NewMailNotifierAttribute other;
    QVERIFY(one == other);
    other.setIgnoreNewMail(true);
    // Negates == instead of using !=, so the test needs only the one operator.
    QVERIFY(!(one == other));
}

void NewMailNotifierAttributeTest::cloneIsIndependentOfOriginal()
{
    NewMailNotifierAttribute original;
    original.setIgnoreNewMail(true);
    std::unique_ptr<NewMailNotifierAttribute> copy(original.clone());
    QVERIFY(copy->ignoreNewMail());
    copy->setIgnoreNewMail(false);
    QVERIFY(original.ignoreNewMail());
}

void NewMailNotifierAttributeTest::typeIsTheSameInEveryState()
{
    NewMailNotifierAttribute set;
    set.setIgnoreNewMail(true);
    QCOMPARE(NewMailNotifierAttribute().type(), QByteArray("newmailnotifierattribute"));
    QCOMPARE(set.type(), QByteArray("newmailnotifierattribute"));
}

QTEST_GUILESS_MAIN(NewMailNotifierAttributeTest)
#include "newmailnotifierattributetest.moc"
