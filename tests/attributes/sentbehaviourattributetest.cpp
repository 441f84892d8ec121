// Tests for SentBehaviourAttribute: its word forms, the silent suffix, odd
// forms and clones.
#include <QTest>

#include <limits>
#include <memory>

#include <OrvelVellum/sentbehaviourattribute.h>

using Orvel::Collection;
using Orvel::SentBehaviourAttribute;

// Pins the byte form in which a sent-behaviour attribute is written and read back, using tables of
// rows. Each function ending in _data fills a table, and Qt Test runs the function of the same
// name without that ending once per row, so column names and types must match between addColumn
// and QFETCH. Writing and reading have separate tables because the result of reading also depends
// on the state before it, parts of which a form may leave alone. The enum is declared as a
// metatype so that it can be a column type.
Q_DECLARE_METATYPE(SentBehaviourAttribute::SentBehaviour)

class SentBehaviourAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serializedGivesStoredForm_data();
    void serializedGivesStoredForm();
    void deserializeReadsForm_data();
    void deserializeReadsForm();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void SentBehaviourAttributeTest::serializedGivesStoredForm_data()
{
    QTest::addColumn<SentBehaviourAttribute::SentBehaviour>("behaviour");
    QTest::addColumn<qint64>("collectionId");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("default") << SentBehaviourAttribute::MoveToDefault << qint64(-1) << false
                             << QByteArray("moveToDefault");
    QTest::newRow("default, silent") << SentBehaviourAttribute::MoveToDefault << qint64(-1) << true
                                     << QByteArray("moveToDefault,silent");
    QTest::newRow("delete") << SentBehaviourAttribute::Delete << qint64(-1) << false << QByteArray("delete");
    // The collection is 3 here, yet no id shows up in the form: the id belongs to the MoveTo form.
    QTest::newRow("delete, silent") << SentBehaviourAttribute::Delete << qint64(3) << true
                                    << QByteArray("delete,silent");
    QTest::newRow("move to folder") << SentBehaviourAttribute::MoveTo << qint64(42) << false << QByteArray("moveTo42");
    // The id is written as a signed decimal whether or not it is valid, so -1 gives moveTo-1.
    QTest::newRow("move to invalid folder")
        << SentBehaviourAttribute::MoveTo << qint64(-1) << false << QByteArray("moveTo-1");
    QTest::newRow("move to folder, silent")
        << SentBehaviourAttribute::MoveTo << qint64(7) << true << QByteArray("moveTo7,silent");
    QTest::newRow("move to largest id") << SentBehaviourAttribute::MoveTo << std::numeric_limits<qint64>::max() << false
                                        << QByteArray("moveTo9223372036854775807");
    // The flag is set, and still nothing is written, so the suffix depends on a known behaviour.
    // QByteArray treats null and empty as equal, so either one passes the comparison.
    QTest::newRow("unknown behaviour has no form, not even the flag")
        << static_cast<SentBehaviourAttribute::SentBehaviour>(3) << qint64(1) << true << QByteArray();
}

void SentBehaviourAttributeTest::serializedGivesStoredForm()
{
    QFETCH(SentBehaviourAttribute::SentBehaviour, behaviour);
    QFETCH(qint64, collectionId);
    QFETCH(bool, silent);
    QFETCH(QByteArray, form);

    const SentBehaviourAttribute attribute(behaviour, Collection(collectionId), silent);
    QCOMPARE(attribute.serialized(), form);
}

void SentBehaviourAttributeTest::deserializeReadsForm_data()
{
    // The columns ending in Before hold the state the attribute starts in; the last three hold
    // what is expected after reading.
    QTest::addColumn<SentBehaviourAttribute::SentBehaviour>("behaviourBefore");
    QTest::addColumn<bool>("silentBefore");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<SentBehaviourAttribute::SentBehaviour>("behaviour");
    QTest::addColumn<qint64>("collectionId");
    QTest::addColumn<bool>("silent");

    // These constants keep the enum type, which a row checks against its column; a plain int would
    // be rejected.
    const auto Delete = SentBehaviourAttribute::Delete;
    const auto MoveTo = SentBehaviourAttribute::MoveTo;
    const auto MoveToDefault = SentBehaviourAttribute::MoveToDefault;

    // Starting from another behaviour shows that the form itself brought the change.
    QTest::newRow("delete") << MoveTo << false << QByteArray("delete") << Delete << qint64(-1) << false;
    // A missing suffix does not clear the flag: reading can switch it on but leaves a set one as
    // it was.
    QTest::newRow("delete keeps a set flag") << MoveTo << true << QByteArray("delete") << Delete << qint64(-1) << true;
    QTest::newRow("delete, silent") << MoveTo << false << QByteArray("delete,silent") << Delete << qint64(-1) << true;
    // With three comma-separated parts the flag stays off although the second one is silent; the
    // behaviour still comes from the first part.
    QTest::newRow("third part leaves flag")
        << MoveTo << false << QByteArray("delete,silent,x") << Delete << qint64(-1) << false;
    // The second part is compared with its leading blank, so it does not match the suffix.
    QTest::newRow("blank after comma leaves flag")
        << MoveTo << false << QByteArray("delete, silent") << Delete << qint64(-1) << false;
    QTest::newRow("default") << Delete << false << QByteArray("moveToDefault") << MoveToDefault << qint64(-1) << false;
    QTest::newRow("default, silent") << Delete << false << QByteArray("moveToDefault,silent") << MoveToDefault
                                     << qint64(-1) << true;
    QTest::newRow("move to folder") << Delete << false << QByteArray("moveTo42") << MoveTo << qint64(42) << false;
    QTest::newRow("move to invalid folder")
        << Delete << false << QByteArray("moveTo-1") << MoveTo << qint64(-1) << false;
    QTest::newRow("move to folder, silent")
        << Delete << false << QByteArray("moveTo7,silent") << MoveTo << qint64(7) << true;
    // The prefix alone decides the behaviour. When the rest is not a number the id becomes 0,
    // which differs from the -1 of a form that carries no id.
    QTest::newRow("move to non-digits") << Delete << false << QByteArray("moveToabc") << MoveTo << qint64(0) << false;
    QTest::newRow("move to without id") << Delete << false << QByteArray("moveTo") << MoveTo << qint64(0) << false;
    QTest::newRow("move to id with a NUL inside") << Delete << false
                                                  << QByteArray("moveTo42\0"
                                                                "9",
                                                                9)
                                                  << MoveTo << qint64(0) << false;
    // Twenty nines exceed the largest qint64, 9223372036854775807; the failed conversion gives 0
    // instead of a clamped or wrapped id.
    QTest::newRow("move to id beyond 64 bits")
        << Delete << false << QByteArray("moveTo99999999999999999999") << MoveTo << qint64(0) << false;
    // An unknown word keeps the behaviour but still resets the collection, here from 99 to -1.
    QTest::newRow("unknown keeps behaviour") << MoveTo << false << QByteArray("bogus") << MoveTo << qint64(-1) << false;
    QTest::newRow("case differs") << MoveToDefault << false << QByteArray("DELETE") << MoveToDefault << qint64(-1)
                                  << false;
    // Behaviour and flag both survive an empty form, while the collection is reset.
    QTest::newRow("empty keeps behaviour") << Delete << true << QByteArray() << Delete << qint64(-1) << true;
    // The part before the comma is empty and changes no behaviour, but the suffix is handled
    // independently of it.
    QTest::newRow("only the suffix sets the flag")
        << Delete << false << QByteArray(",silent") << Delete << qint64(-1) << true;
}

void SentBehaviourAttributeTest::deserializeReadsForm()
{
    QFETCH(SentBehaviourAttribute::SentBehaviour, behaviourBefore);
    QFETCH(bool, silentBefore);
    QFETCH(QByteArray, form);
    QFETCH(SentBehaviourAttribute::SentBehaviour, behaviour);
    QFETCH(qint64, collectionId);
    QFETCH(bool, silent);

    // The collection before is always a valid one: every form resets it.
    SentBehaviourAttribute attribute(behaviourBefore, Collection(99), silentBefore);
    attribute.deserialize(form);
    QCOMPARE(attribute.sentBehaviour(), behaviour);
    QCOMPARE(attribute.moveToCollection().id(), collectionId);
    QCOMPARE(attribute.sendSilently(), silent);
}

void SentBehaviourAttributeTest::cloneIsIndependentOfOriginal()
{
    // All three values differ from those given to the copy below, so a field shared between the
    // two objects would show up in the last checks.
    SentBehaviourAttribute original(SentBehaviourAttribute::MoveTo, Collection(12), true);
    std::unique_ptr<SentBehaviourAttribute> copy(original.clone());
    QCOMPARE(copy->sentBehaviour(), SentBehaviourAttribute::MoveTo);
    QCOMPARE(copy->moveToCollection().id(), qint64(12));
    QVERIFY(copy->sendSilently());

    copy->setSentBehaviour(SentBehaviourAttribute::Delete);
    copy->setMoveToCollection(Collection(5));
    copy->setSendSilently(false);
    QCOMPARE(original.sentBehaviour(), SentBehaviourAttribute::MoveTo);
    QCOMPARE(original.moveToCollection().id(), qint64(12));
    QVERIFY(original.sendSilently());
}

void SentBehaviourAttributeTest::typeIsTheSameInEveryState()
{
    // The type name identifies the kind of attribute, so it must not vary with the values held.
    QCOMPARE(SentBehaviourAttribute().type(), QByteArray("SentBehaviourAttribute"));
    QCOMPARE(SentBehaviourAttribute(SentBehaviourAttribute::MoveTo, Collection(3), true).type(),
             QByteArray("SentBehaviourAttribute"));
}

QTEST_GUILESS_MAIN(SentBehaviourAttributeTest)
#include "sentbehaviourattributetest.moc"
