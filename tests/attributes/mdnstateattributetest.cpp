// Tests for MDNStateAttribute: the letter of each state, bytes kept as
// stored, the state read from the first byte, equality by state, clones.
#include <QTest>

#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/mdnstateattribute.h>

using Orvel::MDNStateAttribute;

namespace {
// Checks an attribute that keeps raw bytes and derives its state from the first of them. The
// tables hold states as plain ints, since some rows need numbers outside the enum, and this helper
// casts them. One pair of slots goes from state to letter, the other from stored bytes to state
// with the bytes unchanged. Equality and cloning follow that split: the first looks at the state,
// the second keeps the bytes.
MDNStateAttribute::MDNSentState state(int number)
{
    return static_cast<MDNStateAttribute::MDNSentState>(number);
}
} // namespace

class MDNStateAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateStoresItsLetter_data();
    void stateStoresItsLetter();
    void storedBytesPassThroughAndGiveState_data();
    void storedBytesPassThroughAndGiveState();
    void equalityComparesStatesNotBytes();
    void cloneKeepsBytesAndIsIndependent();
    void typeIsTheSameInEveryState();
};

void MDNStateAttributeTest::stateStoresItsLetter_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<int>("readBack");

    // A letter's position is its state number, so "R" is 3 and "E" is 8. The loop stops at 9 to
    // leave out the terminating NUL; a new state needs both a letter and a higher bound.
    const char letters[] = "UNIRDFPXE";
    for (int number = 0; number < 9; ++number) {
        QTest::addRow("state %d", number) << number << QByteArray(1, letters[number]) << number;
    }
    // Numbers just past either end are stored as "U" and read back as 0, which is why the table
    // has a separate readBack column.
    QTest::newRow("9 is outside") << 9 << QByteArray("U") << 0;
    QTest::newRow("-1 is outside") << -1 << QByteArray("U") << 0;
}

void MDNStateAttributeTest::stateStoresItsLetter()
{
    QFETCH(int, number);
    QFETCH(QByteArray, letter);
    QFETCH(int, readBack);

    const MDNStateAttribute constructed(state(number));
    QCOMPARE(constructed.serialized(), letter);
    QCOMPARE(int(constructed.mdnState()), readBack);

    // Starting from "R", only the row for state 3 could pass if the setter did nothing.
    MDNStateAttribute set(QByteArray("R"));
    set.setMDNState(state(number));
    QCOMPARE(set.serialized(), letter);
    QCOMPARE(int(set.mdnState()), readBack);
}

void MDNStateAttributeTest::storedBytesPassThroughAndGiveState_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("number");

    QTest::newRow("default letter") << QByteArray("U") << 0;
    QTest::newRow("letter and a second byte") << QByteArray("R!") << 3;
    QTest::newRow("lower case") << QByteArray("r") << 0;
    QTest::newRow("unknown letter") << QByteArray("Q") << 0;
    // Empty input gives state 0 but stays empty when written; it is not filled in with "U".
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("failed, with binary tail") << hexBytes("45 00 ff") << 8;
}

void MDNStateAttributeTest::storedBytesPassThroughAndGiveState()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);

    MDNStateAttribute read;
    read.deserialize(bytes);
    QCOMPARE(read.serialized(), bytes);
    QCOMPARE(int(read.mdnState()), number);

    const MDNStateAttribute constructed(bytes);
    QCOMPARE(constructed.serialized(), bytes);
    QCOMPARE(int(constructed.mdnState()), number);
}

void MDNStateAttributeTest::equalityComparesStatesNotBytes()
{
    // "Q" is unknown and falls back to state 0, the state of "U", so the two are equal although
    // their bytes differ.
    QVERIFY(MDNStateAttribute(QByteArray("Q")) == MDNStateAttribute(QByteArray("U")));
    QVERIFY(MDNStateAttribute(QByteArray("R")) == MDNStateAttribute(MDNStateAttribute::MDNDisplayed));
    QVERIFY(!(MDNStateAttribute(QByteArray("R")) == MDNStateAttribute(QByteArray("D"))));
}

void MDNStateAttributeTest::cloneKeepsBytesAndIsIndependent()
{
    MDNStateAttribute original(QByteArray("Qx"));
    std::unique_ptr<MDNStateAttribute> copy(original.clone());
    QCOMPARE(copy->serialized(), QByteArray("Qx"));
    // Setting a state replaces all the bytes, not just the first: "Qx" becomes "X" and the tail is
    // gone.
    copy->setMDNState(MDNStateAttribute::MDNDenied);
    QCOMPARE(original.serialized(), QByteArray("Qx"));
    QCOMPARE(copy->serialized(), QByteArray("X"));
}

void MDNStateAttributeTest::typeIsTheSameInEveryState()
{
    QCOMPARE(MDNStateAttribute().type(), QByteArray("MDNStateAttribute"));
    QCOMPARE(MDNStateAttribute(QByteArray("anything")).type(), QByteArray("MDNStateAttribute"));
}

QTEST_GUILESS_MAIN(MDNStateAttributeTest)
#include "mdnstateattributetest.moc"
