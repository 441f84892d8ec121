// Tests for TransportAttribute: its decimal form, reading other bytes, clones.
#include <QTest>

#include <limits>
#include <memory>

#include <OrvelVellum/transportattribute.h>

using Orvel::TransportAttribute;

// Checks that a transport attribute stores its id as plain decimal text and that reading anything
// else gives 0. One table runs ids through writing and reading, the other feeds in bytes that
// serialized() would not produce. Both start the reading attribute at 7, an id no row expects, so
// a read that changed nothing would fail.
class TransportAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formRoundTrips_data();
    void formRoundTrips();
    void deserializeReadsDecimalOrZero_data();
    void deserializeReadsDecimalOrZero();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void TransportAttributeTest::formRoundTrips_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("default, no transport") << -1 << QByteArray("-1");
    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("plain") << 42 << QByteArray("42");
    // Both ends of the int range must survive the trip; the rows below in the other table go one
    // step past them.
    QTest::newRow("largest") << std::numeric_limits<int>::max() << QByteArray("2147483647");
    QTest::newRow("smallest") << std::numeric_limits<int>::min() << QByteArray("-2147483648");
}

void TransportAttributeTest::formRoundTrips()
{
    QFETCH(int, id);
    QFETCH(QByteArray, form);

    QCOMPARE(TransportAttribute(id).serialized(), form);
    TransportAttribute read(7);
    read.deserialize(form);
    QCOMPARE(read.transportId(), id);
}

void TransportAttributeTest::deserializeReadsDecimalOrZero_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<int>("id");

    // Surrounding blanks are tolerated, but trailing letters make the whole number fail instead of
    // giving 12.
    QTest::newRow("blanks around digits") << QByteArray(" 42 ") << 42;
    QTest::newRow("letters") << QByteArray("abc") << 0;
    QTest::newRow("digits then letters") << QByteArray("12abc") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("beyond int range") << QByteArray("2147483648") << 0;
    // Base 10 is fixed; a base guessed from the prefix would give 16.
    QTest::newRow("hexadecimal") << QByteArray("0x10") << 0;
    QTest::newRow("below int range") << QByteArray("-2147483649") << 0;
    // The length of 4 counts the NUL, at which a plain C string would end. The literal is split
    // because \07 would be read as a single octal escape.
    QTest::newRow("NUL after the digits") << QByteArray("42\0"
                                                        "7",
                                                        4)
                                          << 0;
}

void TransportAttributeTest::deserializeReadsDecimalOrZero()
{
    QFETCH(QByteArray, form);
    QFETCH(int, id);

    TransportAttribute attribute(7);
    attribute.deserialize(form);
    QCOMPARE(attribute.transportId(), id);
}

void TransportAttributeTest::cloneIsIndependentOfOriginal()
{
    TransportAttribute original(5);
    std::unique_ptr<TransportAttribute> copy(original.clone());
    QCOMPARE(copy->transportId(), 5);
    // Changing the copy to 9 must leave the original at 5.
    copy->setTransportId(9);
    QCOMPARE(original.transportId(), 5);
}

void TransportAttributeTest::typeIsTheSameInEveryState()
{
    QCOMPARE(TransportAttribute().type(), QByteArray("TransportAttribute"));
    QCOMPARE(TransportAttribute(12).type(), QByteArray("TransportAttribute"));
}

QTEST_GUILESS_MAIN(TransportAttributeTest)
#include "transportattributetest.moc"
