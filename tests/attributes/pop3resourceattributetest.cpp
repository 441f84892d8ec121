// Tests for Pop3ResourceAttribute: its data-stream string form, short and
// hostile forms, clones.
#include <QTest>

#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/pop3resourceattribute.h>

using Orvel::Pop3ResourceAttribute;

// Checks an account name stored as QDataStream writes a QString: a four-byte big-endian byte
// count, then UTF-16 units. The first table fixes the exact bytes and reads them back. The second
// feeds counts that do not fit the bytes behind them and expects the old name to be replaced by an
// empty one. Null and empty names differ in storage but are equal when compared.
class Pop3ResourceAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formRoundTrips_data();
    void formRoundTrips();
    void shortOrDamagedFormGivesEmptyName_data();
    void shortOrDamagedFormGivesEmptyName();
    void equalityComparesNames();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void Pop3ResourceAttributeTest::formRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("form");

    // The count ffffffff marks a null string, whereas an empty one has the count 0.
    QTest::newRow("default, null") << QString() << hexBytes("ffffffff");
    QTest::newRow("empty") << QStringLiteral("") << hexBytes("00000000");
    // The count is in bytes, not characters: one letter takes two bytes, so the count is 2.
    QTest::newRow("one letter") << QStringLiteral("a") << hexBytes("00000002 0061");
    // "Bü€" with U+00FC and U+20AC.
    QTest::newRow("non-ASCII") << QString::fromUtf8("B\xc3\xbc\xe2\x82\xac") << hexBytes("00000006 0042 00fc 20ac");
}

void Pop3ResourceAttributeTest::formRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, form);

    Pop3ResourceAttribute written;
    written.setPop3AccountName(name);
    QCOMPARE(written.serialized().toHex(), form.toHex());

    Pop3ResourceAttribute read;
    read.setPop3AccountName(QStringLiteral("before"));
    read.deserialize(form);
    QCOMPARE(read.pop3AccountName(), name);
    // QString's == treats null and empty as equal, so whether the name is null has to be compared
    // separately.
    QCOMPARE(read.pop3AccountName().isNull(), name.isNull());
}

void Pop3ResourceAttributeTest::shortOrDamagedFormGivesEmptyName_data()
{
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut inside the count") << hexBytes("0000");
    // The count promises four bytes, two characters, but only one character follows. That "a" must
    // not be kept as a partial name.
    QTest::newRow("cut inside the characters") << hexBytes("00000004 0061");
    // Three bytes cannot be a whole number of two-byte units, so the form is refused although all
    // counted bytes are present.
    QTest::newRow("odd byte count") << hexBytes("00000003 006100");
    QTest::newRow("count claims 2 GB") << hexBytes("7ffffffe 0061");
    // One below the null marker ffffffff, so this has to be handled as a huge count with only two
    // bytes behind it.
    QTest::newRow("count claims 4 GB") << hexBytes("fffffffe 0061");
}

void Pop3ResourceAttributeTest::shortOrDamagedFormGivesEmptyName()
{
    QFETCH(QByteArray, form);

    Pop3ResourceAttribute attribute;
    attribute.setPop3AccountName(QStringLiteral("before"));
    attribute.deserialize(form);
    // Accepts a null as well as an empty name; what matters is that "before" is gone.
    QVERIFY(attribute.pop3AccountName().isEmpty());
}

void Pop3ResourceAttributeTest::equalityComparesNames()
{
    Pop3ResourceAttribute nullName;
    Pop3ResourceAttribute emptyName;
    emptyName.setPop3AccountName(QStringLiteral(""));
    Pop3ResourceAttribute named;
    named.setPop3AccountName(QStringLiteral("work"));
    QVERIFY(nullName == emptyName);
    QVERIFY(!(nullName == named));
}

void Pop3ResourceAttributeTest::cloneIsIndependentOfOriginal()
{
    Pop3ResourceAttribute original;
    original.setPop3AccountName(QStringLiteral("home"));
    std::unique_ptr<Pop3ResourceAttribute> copy(original.clone());
    QCOMPARE(copy->pop3AccountName(), QStringLiteral("home"));
    copy->setPop3AccountName(QStringLiteral("work"));
    QCOMPARE(original.pop3AccountName(), QStringLiteral("home"));
}

void Pop3ResourceAttributeTest::typeIsTheSameInEveryState()
{
    Pop3ResourceAttribute named;
    named.setPop3AccountName(QStringLiteral("x"));
    QCOMPARE(Pop3ResourceAttribute().type(), QByteArray("pop3resourceattribute"));
    QCOMPARE(named.type(), QByteArray("pop3resourceattribute"));
}

QTEST_GUILESS_MAIN(Pop3ResourceAttributeTest)
#include "pop3resourceattributetest.moc"
