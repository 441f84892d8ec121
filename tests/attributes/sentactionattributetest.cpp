// Tests for SentActionAttribute and its Action values: the data-stream form
// (version 12), the order of actions read back, damaged and hostile forms,
// clones.
#include <QBitArray>
#include <QByteArrayList>
#include <QDataStream>
#include <QRectF>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/sentactionattribute.h>

using Orvel::SentActionAttribute;
using Action = Orvel::SentActionAttribute::Action;

namespace {
// Checks a list of typed actions stored as a QDataStream list of maps, in which an action is one
// entry: its type number as a text key and its value as a QVariant. Tables use plain (int,
// QVariant) pairs; attributeWith builds an attribute from them and pairsOf turns its actions back
// for comparison. The first tables fix exact bytes and round trips, the next one covers unusual
// forms that still read, and the last covers forms that must leave no actions. The remaining slots
// check how actions and attributes compare and copy.
Action::Type actionType(int number)
{
    return static_cast<Action::Type>(number);
}

// Actions as (type, value) pairs, for readable comparisons.
using ActionPairs = QVector<QPair<int, QVariant>>;

// Keeps the order and any repeated types, so comparing pairs also checks both.
ActionPairs pairsOf(const Action::List &actions)
{
    ActionPairs pairs;
    for (const Action &action : actions) {
        pairs.append({int(action.type()), action.value()});
    }
    return pairs;
}

// Adds the pairs in the given order and returns a heap object that the caller must delete; the
// tests hold it in a unique_ptr.
SentActionAttribute *attributeWith(const ActionPairs &pairs)
{
    auto *attribute = new SentActionAttribute;
    for (const auto &pair : pairs) {
        attribute->addAction(actionType(pair.first), pair.second);
    }
    return attribute;
}
} // namespace

// Lets the pairs be a table column. It stands outside the unnamed namespace because the macro
// specialises a global Qt template.
Q_DECLARE_METATYPE(ActionPairs)

class SentActionAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serializedGivesStoredForm_data();
    void serializedGivesStoredForm();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void deserializeReadsActionsInKeyOrder_data();
    void deserializeReadsActionsInKeyOrder();
    void damagedFormLeavesNoActions_data();
    void damagedFormLeavesNoActions();
    void deepNestingReadsAsNoActions();
    void actionsEqualByTypeAndValue_data();
    void actionsEqualByTypeAndValue();
    void actionCopiesShareAndAssignSafely();
    void actionsAreReturnedAsCopy();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void SentActionAttributeTest::serializedGivesStoredForm_data()
{
    QTest::addColumn<ActionPairs>("actions");
    QTest::addColumn<QByteArray>("form");

    // An empty list is still written as a count of zero, not as zero bytes.
    QTest::newRow("no actions") << ActionPairs() << hexBytes("00000000");
    // Read field by field: one list element; a map variant (id 8) that is not null; one entry; the
    // key "1" as two bytes of UTF-16; then a long long variant (id 4), not null, with eight bytes
    // for 5.
    QTest::newRow("type 1, long long 5")
        << ActionPairs{{1, QVariant(qlonglong(5))}}
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000004 00 0000000000000005");
    // The type is stored as text, so 10 becomes the two characters "1" and "0" with a byte count
    // of 4.
    QTest::newRow("type 10, string")
        << ActionPairs{{10, QVariant(QStringLiteral("x"))}}
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000004 0031 0030 | 0000000a 00 00000002 0078");
    QTest::newRow("negative type, byte array")
        << ActionPairs{{-3, QVariant(QByteArray("ab"))}}
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000004 002d 0033 | 0000000c 00 00000002 6162");
    // An invalid variant is written as its null flag and a null string.
    QTest::newRow("type 0, no value") << ActionPairs{
        {0, QVariant()}} << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0030 | 00000000 01 ffffffff");
    // Unlike an invalid variant, a null list keeps its type id 9. Its null flag is 01, and an
    // element count of zero still follows.
    QTest::newRow("type 1, null list")
        << ActionPairs{{1, QVariant(QVariant::List)}}
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000009 01 00000000");
    // Each action gets a map of its own. In a shared map the second entry with key "2" would
    // replace the first.
    QTest::newRow("two actions of one type")
        << ActionPairs{{2, QVariant(7)}, {2, QVariant(true)}}
        << hexBytes("00000002"
                    "| 00000008 00 | 00000001 | 00000002 0032 | 00000002 00 00000007"
                    "| 00000008 00 | 00000001 | 00000002 0032 | 00000001 00 01");
}

void SentActionAttributeTest::serializedGivesStoredForm()
{
    QFETCH(ActionPairs, actions);
    QFETCH(QByteArray, form);

    std::unique_ptr<SentActionAttribute> attribute(attributeWith(actions));
    QCOMPARE(attribute->serialized().toHex(), form.toHex());

    SentActionAttribute read;
    // This action must be gone after reading, because deserialize replaces the list and does not
    // append to it.
    read.addAction(actionType(9), QStringLiteral("stale"));
    read.deserialize(form);
    QCOMPARE(pairsOf(read.actions()), actions);
}

void SentActionAttributeTest::valuesRoundTrip_data()
{
    QTest::addColumn<ActionPairs>("actions");

    QVariant nested = QVariant(QStringLiteral("core"));
    // Each pass wraps the previous value as the first element of a new list, giving 20 lists
    // around the string. This depth must still be read, unlike the extreme one in
    // deepNestingReadsAsNoActions.
    for (int level = 0; level < 20; ++level) {
        nested = QVariantList{nested, level};
    }

    // The types run 3, 1, 2, so a reader that sorted actions by type would fail.
    QTest::newRow("three actions in order") << ActionPairs{{3, 30}, {1, QStringLiteral("one")}, {2, 2.5}};
    // 2 to the power of 63 does not fit a signed 64-bit integer. The fractions 0.5 and -1.25 are
    // exact in binary, so comparing them with == is sound.
    QTest::newRow("numbers") << ActionPairs{{1, uint(7)},
                                            {2, qulonglong(1) << 63},
                                            {3, -1.25},
                                            {4, QVariant::fromValue<float>(0.5f)},
                                            {5, QVariant::fromValue<short>(-2)},
                                            {6, QVariant::fromValue<long>(-5)},
                                            {7, QVariant::fromValue<uchar>(200)},
                                            {8, false}};
    // Covers a null string, a character outside the 16-bit range, which takes two UTF-16 units,
    // and a byte array whose explicit length keeps its leading NUL.
    QTest::newRow("text") << ActionPairs{{1, QString()},
                                         {2, QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80")},
                                         {3, QChar(0x20ac)},
                                         {4, QByteArray("\x00\xff", 2)},
                                         {5, QVariant(QVariant::String)}};
    // Eleven bits do not fill whole bytes, so the bit count itself must survive. The hash has a
    // single entry, so its iteration order cannot change the bytes when it is written a second
    // time.
    QTest::newRow("containers") << ActionPairs{
        {1, QStringList{QStringLiteral("a"), QString()}},
        {2, QVariantList{1, QStringLiteral("b"), QVariantList{}}},
        {3, QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("m"), QVariantMap{}}}},
        {4, QVariantHash{{QStringLiteral("h"), QByteArray("v")}}},
        {5, QVariant::fromValue(QByteArrayList{"x", "y"})},
        {6, QVariant::fromValue(QBitArray(11, true))}};
    // Null containers carry their null flag (01) in the stored form.
    QTest::newRow("null containers") << ActionPairs{{1, QVariant(QVariant::List)},
                                                    {2, QVariant(QVariant::Map)},
                                                    {3, QVariant(QVariant::Hash)},
                                                    {4, QVariant(QVariant::StringList)},
                                                    {5, QVariant(QVariant::Type(QMetaType::QByteArrayList))},
                                                    {6, QVariantList{QVariant(QVariant::List)}}};
    // The time of day carries 120 milliseconds, which must survive storage.
    QTest::newRow("dates, links, ids") << ActionPairs{
        {1, QDate(2024, 3, 5)},
        {2, QTime(14, 30, 5, 120)},
        {3, QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC)},
        {4, QUrl(QStringLiteral("https://example.org/a?b=c"))},
        {5, QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"))}};
    QTest::newRow("geometry") << ActionPairs{{1, QPoint(-1, 2)}, {2, QRectF(0.5, 1, 2, 3)}, {3, QSize(4, 5)}};
    QTest::newRow("nested twenty deep") << ActionPairs{{1, nested}};
}

void SentActionAttributeTest::valuesRoundTrip()
{
    QFETCH(ActionPairs, actions);

    std::unique_ptr<SentActionAttribute> written(attributeWith(actions));
    SentActionAttribute read;
    read.deserialize(written->serialized());
    const ActionPairs readPairs = pairsOf(read.actions());
    // Must come before the loop: on a mismatch QCOMPARE leaves the slot, so at() is never called
    // past the end of the shorter list.
    QCOMPARE(readPairs.size(), actions.size());
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(readPairs.at(i).first, actions.at(i).first);
        // QVariant's == can convert between types, so that an int 1 may equal a bool true.
        // Comparing the type ids shows that the stored type was kept.
        QCOMPARE(readPairs.at(i).second.userType(), actions.at(i).second.userType());
        QCOMPARE(readPairs.at(i).second, actions.at(i).second);
    }
    // Writing the result again also exposes differences that == may hide, such as a lost null
    // flag.
    QCOMPARE(read.serialized(), written->serialized());
}

void SentActionAttributeTest::deserializeReadsActionsInKeyOrder_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<ActionPairs>("actions");

    // Keys are ordered as text, so "10" comes before "2" although the form holds them the other
    // way round. The values are 0x14 = 20 for key 2 and 0x0a = 10 for key 10.
    QTest::newRow("keys 2 and 10 in one map") << hexBytes("00000001 | 00000008 00 | 00000002"
                                                          "| 00000002 0032 | 00000002 00 00000014"
                                                          "| 00000004 0031 0030 | 00000002 00 0000000a")
                                              << ActionPairs{{10, 10}, {2, 20}};
    // The first element is a string variant. It is skipped without an error, and the map after it
    // still gives its action.
    QTest::newRow("element that is not a map")
        << hexBytes("00000002"
                    "| 0000000a 00 00000002 0078"
                    "| 00000008 00 | 00000001 | 00000002 0031 | 00000002 00 00000001")
        << ActionPairs{{1, 1}};
    // The key "ab" does not convert to a number and counts as type 0; the action is kept with its
    // value 3.
    QTest::newRow("key that is not a number")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000004 0061 0062 | 00000002 00 00000003")
        << ActionPairs{{0, 3}};
    QTest::newRow("trailing bytes ignored")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000002 00 00000001 | dead")
        << ActionPairs{{1, 1}};
    // A well-formed map without entries simply adds no action.
    QTest::newRow("empty map") << hexBytes("00000001 | 00000008 00 | 00000000") << ActionPairs();
}

void SentActionAttributeTest::deserializeReadsActionsInKeyOrder()
{
    QFETCH(QByteArray, form);
    QFETCH(ActionPairs, actions);

    SentActionAttribute attribute;
    attribute.deserialize(form);
    QCOMPARE(pairsOf(attribute.actions()), actions);
}

void SentActionAttributeTest::damagedFormLeavesNoActions_data()
{
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("empty") << QByteArray();
    // A long long needs eight bytes, but only two are left.
    QTest::newRow("cut inside a value") << hexBytes(
        "00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000004 00 0000");
    // The first element is complete and valid, yet it must not be kept: a form is read as a whole
    // or not at all.
    QTest::newRow("fewer elements than counted")
        << hexBytes("00000002 | 00000008 00 | 00000001 | 00000002 0031 | 00000002 00 00000001");
    // The whole form is a count with nothing behind it. Reserving room for that count before
    // reading would ask for billions of elements.
    QTest::newRow("list count 4 G") << hexBytes("ffffffff");
    QTest::newRow("list count 2 G") << hexBytes("7fffffff");
    QTest::newRow("map count 4 G") << hexBytes("00000001 | 00000008 00 | ffffffff");
    QTest::newRow("key length 2 GB") << hexBytes("00000001 | 00000008 00 | 00000001 | 7ffffffe 0031");
    // One empty string follows the count, so the first element is there and only the rest are
    // missing.
    QTest::newRow("string list value counting 2 G")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 0000000b 00 7fffffff 00000000");
    QTest::newRow("nested list value counting 2 G")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000009 00 7fffffff 00000000 00");
    // The length claims 0x7fffffff bytes while a single one follows.
    QTest::newRow("byte array value of 2 GB")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 0000000c 00 7fffffff 61");
    // Values that cannot be built safely from stored bytes in every program.
    QTest::newRow("pixmap value") << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000041 00 00");
    QTest::newRow("image value") << hexBytes(
        "00000001 | 00000008 00 | 00000001 | 00000002 0031 | 00000046 00 00000001 89504e47");
    // Here the id 0000007f is followed by the length and bytes of a type name, so what would be
    // built depends on the types registered in the running program.
    QTest::newRow("named user type") << hexBytes(
        "00000001 | 00000008 00 | 00000001 | 00000002 0031 | 0000007f 00 00000008 514f626a6563742a");
    // List values are accepted under their own id, but a container given by name is refused like
    // any other named type.
    QTest::newRow("container stored by name")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031"
                    "| 0000007f 00 0000000d 5156617269616e744c69737400 | 00000000");
    QTest::newRow("type id beyond every type")
        << hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031 | fffffff0 00 00");
}

void SentActionAttributeTest::damagedFormLeavesNoActions()
{
    QFETCH(QByteArray, form);

    SentActionAttribute attribute;
    // Two actions are present beforehand, so a failed read must also clear the old list and not
    // just add nothing.
    attribute.addAction(actionType(1), 5);
    attribute.addAction(actionType(2), QStringLiteral("kept?"));
    attribute.deserialize(form);
    QVERIFY(attribute.actions().isEmpty());
}

void SentActionAttributeTest::deepNestingReadsAsNoActions()
{
    // One action whose value is a list nested 100000 deep: under a megabyte
    // of input that would otherwise recurse once per level.
    QByteArray form = hexBytes("00000001 | 00000008 00 | 00000001 | 00000002 0031");
    // One level takes nine bytes: the list id, a null flag and a count of one. 100000 levels
    // therefore come to 900000 bytes.
    const QByteArray level = hexBytes("00000009 00 00000001");
    form.reserve(form.size() + 100000 * level.size() + 5);
    for (int i = 0; i < 100000; ++i) {
        form += level;
    }
    // The innermost value is a plain int, which makes the form complete. Only its depth is left as
    // a reason to refuse it.
    form += hexBytes("00000002 00 00000001");

    SentActionAttribute attribute;
    attribute.addAction(actionType(1), 5);
    attribute.deserialize(form);
    QVERIFY(attribute.actions().isEmpty());
}

void SentActionAttributeTest::actionsEqualByTypeAndValue_data()
{
    QTest::addColumn<int>("otherType");
    QTest::addColumn<QVariant>("otherValue");
    QTest::addColumn<bool>("equal");

    // The slot compares every row with type 1 and value "v"; the rows after this one change one of
    // the two at a time.
    QTest::newRow("same type and value") << 1 << QVariant(QStringLiteral("v")) << true;
    QTest::newRow("other type") << 2 << QVariant(QStringLiteral("v")) << false;
    QTest::newRow("other value") << 1 << QVariant(QStringLiteral("w")) << false;
    QTest::newRow("no value") << 1 << QVariant() << false;
}

void SentActionAttributeTest::actionsEqualByTypeAndValue()
{
    QFETCH(int, otherType);
    QFETCH(QVariant, otherValue);
    QFETCH(bool, equal);

    const Action one(actionType(1), QStringLiteral("v"));
    const Action other(actionType(otherType), otherValue);
    QCOMPARE(one == other, equal);
    // Checked in both directions, so == must also be symmetric when one side has no value.
    QCOMPARE(other == one, equal);
}

void SentActionAttributeTest::actionCopiesShareAndAssignSafely()
{
    // A default action has type 0 and an invalid value, the same pair as in the "type 0, no value"
    // row above.
    const Action empty;
    QCOMPARE(int(empty.type()), 0);
    QVERIFY(!empty.value().isValid());

    Action action(actionType(4), 44);
    Action copy(action);
    QVERIFY(copy == action);

    // The reference makes this a self-assignment without spelling it as such. The action must keep
    // its type and value through it.
    Action &self = action;
    action = self;
    QCOMPARE(int(action.type()), 4);
    QCOMPARE(action.value(), QVariant(44));

    copy = action;
    QCOMPARE(int(copy.type()), 4);

    Action assigned;
    assigned = action;
    {
        const Action temporary(actionType(5), 55);
        // The source is destroyed at the end of this block, so the value checked below must
        // outlive it. The action assigned before must not change either, which the last check
        // confirms.
        assigned = temporary;
    }
    QCOMPARE(int(assigned.type()), 5);
    QCOMPARE(assigned.value(), QVariant(55));
    QCOMPARE(int(action.type()), 4);
}

void SentActionAttributeTest::actionsAreReturnedAsCopy()
{
    SentActionAttribute attribute;
    attribute.addAction(actionType(1), 1);
    Action::List actions = attribute.actions();
    // The returned list is first extended and then emptied; neither change may reach the
    // attribute, which still holds one action.
    actions.append(Action(actionType(2), 2));
    actions.clear();
    QCOMPARE(attribute.actions().size(), 1);
}

void SentActionAttributeTest::cloneIsIndependentOfOriginal()
{
    SentActionAttribute original;
    original.addAction(actionType(1), QStringLiteral("a"));
    std::unique_ptr<SentActionAttribute> copy(original.clone());
    QCOMPARE(copy->actions(), original.actions());

    copy->addAction(actionType(2), QStringLiteral("b"));
    QCOMPARE(original.actions().size(), 1);
    // Reading empty input clears the original, so independence is checked in this direction too:
    // the copy keeps both of its actions.
    original.deserialize(QByteArray());
    QCOMPARE(copy->actions().size(), 2);
}

void SentActionAttributeTest::typeIsTheSameInEveryState()
{
    SentActionAttribute full;
    full.addAction(actionType(1), 1);
    QCOMPARE(SentActionAttribute().type(), QByteArray("SentActionAttribute"));
    QCOMPARE(full.type(), QByteArray("SentActionAttribute"));
}

QTEST_GUILESS_MAIN(SentActionAttributeTest)
#include "sentactionattributetest.moc"
