// Tests for DispatchModeAttribute: its word forms, the send-after time in ISO
// form, unknown forms and clones.
#include <QTest>

#include <memory>

#include <OrvelVellum/dispatchmodeattribute.h>

using Orvel::DispatchModeAttribute;

// Checks how a dispatch mode and a send-after time become the stored text and how that text is
// read back. Writing and reading have their own tables of expected forms, and a round trip then
// joins the two directions. The remaining slots cover text that matches no form, cloning and the
// type name. Every slot builds its own attributes, so the only shared state is three constant
// times with one wall clock and different time specs. The enum is declared as a metatype because
// the tables hold it in a column.
Q_DECLARE_METATYPE(DispatchModeAttribute::DispatchMode)

namespace {
// Local time is written without a zone suffix, so the stored text means 14:30 in whatever zone the
// reading machine uses.
const QDateTime localTime(QDate(2024, 3, 5), QTime(14, 30, 0), Qt::LocalTime);
const QDateTime utcTime(QDate(2024, 3, 5), QTime(14, 30, 0), Qt::UTC);
// 3600 seconds east of UTC, written as +01:00. The wall clock matches utcTime, but the instant is
// an hour earlier, 13:30 UTC.
const QDateTime offsetTime(QDate(2024, 3, 5), QTime(14, 30, 0), Qt::OffsetFromUTC, 3600);
} // namespace

class DispatchModeAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds a table by name, as the slot's name plus _data, and runs it before the slot,
    // so both names must change together.
    void serializedGivesStoredForm_data();
    void serializedGivesStoredForm();
    void deserializeReadsKnownForms_data();
    void deserializeReadsKnownForms();
    void timeFormsRoundTrip_data();
    void timeFormsRoundTrip();
    void unknownFormKeepsModeClearsTimeAndWarns();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void DispatchModeAttributeTest::serializedGivesStoredForm_data()
{
    QTest::addColumn<DispatchModeAttribute::DispatchMode>("mode");
    QTest::addColumn<QDateTime>("sendAfter");
    QTest::addColumn<QByteArray>("form");

    QTest::newRow("default") << DispatchModeAttribute::DispatchAutomatically << QDateTime()
                             << QByteArray("immediately");
    QTest::newRow("manual") << DispatchModeAttribute::DispatchManually << QDateTime() << QByteArray("never");
    // The time is set but leaves no trace in the text, so a manual attribute loses its time once
    // it is stored and read again.
    QTest::newRow("manual ignores time") << DispatchModeAttribute::DispatchManually << utcTime << QByteArray("never");
    QTest::newRow("after, local time") << DispatchModeAttribute::DispatchAutomatically << localTime
                                       << QByteArray("after2024-03-05T14:30:00");
    QTest::newRow("after, UTC") << DispatchModeAttribute::DispatchAutomatically << utcTime
                                << QByteArray("after2024-03-05T14:30:00Z");
    QTest::newRow("after, fixed offset") << DispatchModeAttribute::DispatchAutomatically << offsetTime
                                         << QByteArray("after2024-03-05T14:30:00+01:00");
    // The 123 milliseconds are cut off, so a time with a fraction of a second does not survive
    // storage exactly.
    QTest::newRow("after drops milliseconds")
        << DispatchModeAttribute::DispatchAutomatically << QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0, 123), Qt::UTC)
        << QByteArray("after2024-03-05T14:30:00Z");
    // 5 gets neither word, and the valid time must not turn it into an "after" form. The expected
    // null array also equals an empty one under QByteArray's ==.
    QTest::newRow("unknown mode has no form")
        << static_cast<DispatchModeAttribute::DispatchMode>(5) << utcTime << QByteArray();
}

void DispatchModeAttributeTest::serializedGivesStoredForm()
{
    QFETCH(DispatchModeAttribute::DispatchMode, mode);
    QFETCH(QDateTime, sendAfter);
    QFETCH(QByteArray, form);

    DispatchModeAttribute attribute(mode);
    attribute.setSendAfter(sendAfter);
    QCOMPARE(attribute.serialized(), form);
}

void DispatchModeAttributeTest::deserializeReadsKnownForms_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<DispatchModeAttribute::DispatchMode>("mode");
    QTest::addColumn<QDateTime>("sendAfter");

    QTest::newRow("immediately") << QByteArray("immediately") << DispatchModeAttribute::DispatchAutomatically
                                 << QDateTime();
    QTest::newRow("never") << QByteArray("never") << DispatchModeAttribute::DispatchManually << QDateTime();
    QTest::newRow("after UTC") << QByteArray("after2024-03-05T14:30:00Z")
                               << DispatchModeAttribute::DispatchAutomatically << utcTime;
    // The prefix alone is still a known form: no warning is expected here, the mode becomes
    // automatic and the time stays invalid.
    QTest::newRow("after alone") << QByteArray("after") << DispatchModeAttribute::DispatchAutomatically << QDateTime();
    QTest::newRow("after not a date") << QByteArray("aftertomorrow") << DispatchModeAttribute::DispatchAutomatically
                                      << QDateTime();
    // The blank is not trimmed, so an otherwise correct time is lost and the mail counts as
    // immediate.
    QTest::newRow("after with a blank") << QByteArray("after 2024-03-05T14:30:00Z")
                                        << DispatchModeAttribute::DispatchAutomatically << QDateTime();
}

void DispatchModeAttributeTest::deserializeReadsKnownForms()
{
    QFETCH(QByteArray, form);
    QFETCH(DispatchModeAttribute::DispatchMode, mode);
    QFETCH(QDateTime, sendAfter);

    // Start manual with a time, so that both fields must be set by the form.
    DispatchModeAttribute attribute(DispatchModeAttribute::DispatchManually);
    attribute.setSendAfter(offsetTime);
    // The starting mode must differ from the expected one, or a deserialize that never sets the
    // mode would pass. Rows expecting automatic start manual, and the "never" row is switched to
    // automatic here.
    if (mode == DispatchModeAttribute::DispatchManually) {
        attribute.setDispatchMode(DispatchModeAttribute::DispatchAutomatically);
    }
    attribute.deserialize(form);
    QCOMPARE(attribute.dispatchMode(), mode);
    QCOMPARE(attribute.sendAfter(), sendAfter);
    // Validity is compared by itself, so the result does not rest on how QDateTime's == treats an
    // invalid value.
    QCOMPARE(attribute.sendAfter().isValid(), sendAfter.isValid());
    if (!sendAfter.isValid()) {
        // Without a valid time the text is not preserved: "aftertomorrow" is written back as
        // "immediately".
        QCOMPARE(attribute.serialized(),
                 QByteArray(mode == DispatchModeAttribute::DispatchManually ? "never" : "immediately"));
    }
}

void DispatchModeAttributeTest::timeFormsRoundTrip_data()
{
    QTest::addColumn<QDateTime>("sendAfter");

    QTest::newRow("local time") << localTime;
    QTest::newRow("UTC") << utcTime;
    QTest::newRow("fixed offset") << offsetTime;
}

void DispatchModeAttributeTest::timeFormsRoundTrip()
{
    QFETCH(QDateTime, sendAfter);

    DispatchModeAttribute written;
    written.setSendAfter(sendAfter);
    const QByteArray form = written.serialized();

    // Starts manual, so the automatic mode checked below can only come from reading the form.
    DispatchModeAttribute read(DispatchModeAttribute::DispatchManually);
    read.deserialize(form);
    QCOMPARE(read.dispatchMode(), DispatchModeAttribute::DispatchAutomatically);
    QCOMPARE(read.sendAfter(), sendAfter);
    // QDateTime's == compares instants, so 14:30Z would equal 15:30+01:00. The spec is checked
    // separately to show that the kind of time was kept too.
    QCOMPARE(read.sendAfter().timeSpec(), sendAfter.timeSpec());
    QCOMPARE(read.serialized(), form);
}

void DispatchModeAttributeTest::unknownFormKeepsModeClearsTimeAndWarns()
{
    DispatchModeAttribute attribute(DispatchModeAttribute::DispatchManually);
    attribute.setSendAfter(utcTime);

    // The expected warning must be announced before the call that prints it, and the test fails if
    // it never comes. Only the capital letter differs from the known word, so matching is
    // case-sensitive.
    QTest::ignoreMessage(QtWarningMsg, "Failed to deserialize data [ \"Immediately\" ]");
    attribute.deserialize(QByteArray("Immediately"));
    QCOMPARE(attribute.dispatchMode(), DispatchModeAttribute::DispatchManually);
    // The two fields are treated differently on unknown text: the mode stays as it was, while the
    // old time is dropped.
    QVERIFY(attribute.sendAfter().isNull());

    // Each announcement covers one message, so the second call needs its own. Empty input counts
    // as unknown text and does not reset the mode to a default.
    QTest::ignoreMessage(QtWarningMsg, "Failed to deserialize data [ \"\" ]");
    attribute.deserialize(QByteArray());
    QCOMPARE(attribute.dispatchMode(), DispatchModeAttribute::DispatchManually);
}

void DispatchModeAttributeTest::cloneIsIndependentOfOriginal()
{
    DispatchModeAttribute original(DispatchModeAttribute::DispatchAutomatically);
    original.setSendAfter(utcTime);
    // The caller owns the clone. The smart pointer also frees it when a failing QCOMPARE returns
    // early from the slot.
    std::unique_ptr<DispatchModeAttribute> copy(original.clone());
    QCOMPARE(copy->dispatchMode(), DispatchModeAttribute::DispatchAutomatically);
    QCOMPARE(copy->sendAfter(), utcTime);

    // Both fields of the copy are changed, so sharing either one with the original would show
    // below.
    copy->setDispatchMode(DispatchModeAttribute::DispatchManually);
    copy->setSendAfter(QDateTime());
    QCOMPARE(original.dispatchMode(), DispatchModeAttribute::DispatchAutomatically);
    QCOMPARE(original.sendAfter(), utcTime);
}

void DispatchModeAttributeTest::typeIsTheSameInEveryState()
{
    DispatchModeAttribute set(DispatchModeAttribute::DispatchManually);
    set.setSendAfter(utcTime);
    QCOMPARE(DispatchModeAttribute().type(), QByteArray("DispatchModeAttribute"));
    QCOMPARE(set.type(), QByteArray("DispatchModeAttribute"));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(DispatchModeAttributeTest)
#include "dispatchmodeattributetest.moc"
