// Tests for AddressAttribute: its data-stream form, reading damaged forms,
// equality and clones.
#include <QTest>

#include "attributetestutil.h"
#include <OrvelVellum/addressattribute.h>

using Orvel::AddressAttribute;

// Builds AddressAttribute objects from rows of field values and checks them against hand-written
// bytes in both directions. Qt Test runs a slot ending in _data first, then calls the slot of the
// same name once for each row, with QFETCH reading the columns by name. The writing and reading
// tests share one table, so a change to the stored form must satisfy both. The remaining slots
// cover truncated input, operator==, clone() and type().
class AddressAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serializedGivesStoredForm_data();
    void serializedGivesStoredForm();
    void deserializeRestoresEveryField_data();
    void deserializeRestoresEveryField();
    void damagedFormKeepsWhatCouldBeRead_data();
    void damagedFormKeepsWhatCouldBeRead();
    void equalityComparesAllFieldsInOrder_data();
    void equalityComparesAllFieldsInOrder();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

namespace {
// Fills the table for both the writing and the reading test. The form holds the sender, then the
// to, cc and bcc lists, then one flag byte. A string is a 32-bit length in bytes followed by
// big-endian UTF-16, and a list is a 32-bit count followed by its strings. The last row therefore
// has length 6 for three 16-bit units: 00e9, d83d and de00.
void addStates()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<bool>("notification");
    QTest::addColumn<QByteArray>("form");

    // A null sender is written as length ffffffff with no text after it, while the next row's
    // empty sender has length 0. These two rows keep the forms apart.
    QTest::newRow("default") << QString() << QStringList() << QStringList() << QStringList() << false
                             << hexBytes("ffffffff | 00000000 | 00000000 | 00000000 | 00");
    QTest::newRow("empty sender is not null") << QStringLiteral("") << QStringList() << QStringList() << QStringList()
                                              << false << hexBytes("00000000 | 00000000 | 00000000 | 00000000 | 00");
    QTest::newRow("sender, one recipient, notification")
        << QStringLiteral("a") << QStringList{QStringLiteral("b")} << QStringList() << QStringList() << true
        << hexBytes("00000002 0061 | 00000001 00000002 0062 | 00000000 | 00000000 | 01");
    // Each list has a different content, so swapping two of them would show. The sender "x@y" is
    // three characters and so has length 6; the to list has count 2, then "a" and "b" with length
    // 2 each.
    QTest::newRow("every list") << QStringLiteral("x@y") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                << QStringList{QStringLiteral("c")} << QStringList{QStringLiteral("d")} << false
                                << hexBytes("00000006 0078 0040 0079"
                                            "| 00000002 00000002 0061 00000002 0062"
                                            "| 00000001 00000002 0063"
                                            "| 00000001 00000002 0064"
                                            "| 00");
    // U+00E9 and U+1F600, the second as a surrogate pair.
    QTest::newRow("non-ASCII sender") << QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80") << QStringList() << QStringList()
                                      << QStringList() << true
                                      << hexBytes("00000006 00e9 d83d de00 | 00000000 | 00000000 | 00000000 | 01");
}
} // namespace

void AddressAttributeTest::serializedGivesStoredForm_data()
{
    addStates();
}

void AddressAttributeTest::serializedGivesStoredForm()
{
    // The types and names here must match the columns that addStates() declares.
    QFETCH(QString, from);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(bool, notification);
    QFETCH(QByteArray, form);

    const AddressAttribute attribute(from, to, cc, bcc, notification);
    // Both sides are compared as hex so that a failure prints readable bytes.
    QCOMPARE(attribute.serialized().toHex(), form.toHex());
}

void AddressAttributeTest::deserializeRestoresEveryField_data()
{
    addStates();
}

void AddressAttributeTest::deserializeRestoresEveryField()
{
    QFETCH(QString, from);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(bool, notification);
    QFETCH(QByteArray, form);

    // Start from a state unlike the stored one, so every field must be read.
    AddressAttribute attribute(QStringLiteral("old"), {QStringLiteral("o1")}, {QStringLiteral("o2")},
                               {QStringLiteral("o3")}, !notification);
    attribute.deserialize(form);
    QCOMPARE(attribute.from(), from);
    // QString's operator== treats null and empty as equal, so the line above can't tell the first
    // two rows apart. This check makes length ffffffff come back as null and length 0 as merely
    // empty.
    QCOMPARE(attribute.from().isNull(), from.isNull());
    QCOMPARE(attribute.to(), to);
    QCOMPARE(attribute.cc(), cc);
    QCOMPARE(attribute.bcc(), bcc);
    QCOMPARE(attribute.deliveryStatusNotification(), notification);
}

// The form column holds cut-off or oversized input, and the other columns hold what must remain
// after reading it. In each row the expected flag equals flagBefore, because none of these forms
// reaches the flag byte.
void AddressAttributeTest::damagedFormKeepsWhatCouldBeRead_data()
{
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<bool>("flag");

    // With no bytes at all the old sender and lists are still cleared; only the flag survives.
    QTest::newRow("empty") << true << QByteArray() << QString() << QStringList() << true;
    // This row and the next end exactly where the flag byte would start. One begins with the flag
    // set and the other with it cleared, so neither a fixed true nor a fixed false could pass
    // both.
    QTest::newRow("ends after bcc keeps set flag") << true << hexBytes("00000002 0061 | 00000000 | 00000000 | 00000000")
                                                   << QStringLiteral("a") << QStringList() << true;
    QTest::newRow("ends after bcc keeps cleared flag")
        << false << hexBytes("00000002 0061 | 00000001 00000002 0062 | 00000000 | 00000000") << QStringLiteral("a")
        << QStringList{QStringLiteral("b")} << false;
    // The count says 2 but only "b" follows. The expected list is empty: a list that can't be read
    // whole is dropped, while the sender read before it stays.
    QTest::newRow("ends inside to") << false << hexBytes("00000002 0061 | 00000002 00000002 0062")
                                    << QStringLiteral("a") << QStringList() << false;
    // The length 7ffffffe is even, as UTF-16 text needs, but only two bytes follow. The sender
    // must end up empty, not "a".
    QTest::newRow("sender length claims 2 GB")
        << false << hexBytes("7ffffffe 0061") << QString() << QStringList() << false;
    // The sender is null here, and the count ffffffff is followed by a single entry, "b", which
    // must not appear in the result.
    QTest::newRow("list count claims 4 G entries")
        << false << hexBytes("ffffffff | ffffffff 00000002 0062") << QString() << QStringList() << false;
    QTest::newRow("list count claims 2 G entries")
        << true << hexBytes("ffffffff | 7fffffff") << QString() << QStringList() << true;
}

void AddressAttributeTest::damagedFormKeepsWhatCouldBeRead()
{
    QFETCH(bool, flagBefore);
    QFETCH(QByteArray, form);
    QFETCH(QString, from);
    QFETCH(QStringList, to);
    QFETCH(bool, flag);

    // Old values in every field show whether a failed read clears them or leaves them behind.
    AddressAttribute attribute(QStringLiteral("old"), {QStringLiteral("o1")}, {QStringLiteral("o2")},
                               {QStringLiteral("o3")}, flagBefore);
    attribute.deserialize(form);
    QCOMPARE(attribute.from(), from);
    QCOMPARE(attribute.to(), to);
    // No row supplies cc or bcc entries, so both must be empty even when the data ends before
    // them. Finding "o2" or "o3" here would mean that stale recipients had survived.
    QCOMPARE(attribute.cc(), QStringList());
    QCOMPARE(attribute.bcc(), QStringList());
    QCOMPARE(attribute.deliveryStatusNotification(), flag);
}

// Each row describes the second object; the first is fixed in the test as a null sender, to = a, b
// and nothing else set. The rows after the first two change one field each, so each inequality has
// a single cause.
void AddressAttributeTest::equalityComparesAllFieldsInOrder_data()
{
    QTest::addColumn<QString>("otherFrom");
    QTest::addColumn<QStringList>("otherTo");
    QTest::addColumn<QStringList>("otherBcc");
    QTest::addColumn<bool>("otherFlag");
    QTest::addColumn<bool>("equal");

    const QStringList to{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("same") << QString() << to << QStringList() << false << true;
    // The two senders count as equal although their stored forms differ, so equal attributes need
    // not serialize to the same bytes.
    QTest::newRow("empty and null sender") << QStringLiteral("") << to << QStringList() << false << true;
    QTest::newRow("to in other order") << QString() << QStringList{QStringLiteral("b"), QStringLiteral("a")}
                                       << QStringList() << false << false;
    QTest::newRow("other bcc") << QString() << to << QStringList{QStringLiteral("c")} << false << false;
    QTest::newRow("other flag") << QString() << to << QStringList() << true << false;
    QTest::newRow("other sender") << QStringLiteral("x") << to << QStringList() << false << false;
}

void AddressAttributeTest::equalityComparesAllFieldsInOrder()
{
    QFETCH(QString, otherFrom);
    QFETCH(QStringList, otherTo);
    QFETCH(QStringList, otherBcc);
    QFETCH(bool, otherFlag);
    QFETCH(bool, equal);

    // The arguments left out take their defaults, which the "same" row expects to equal empty cc
    // and bcc lists and a cleared flag.
    const AddressAttribute one(QString(), {QStringLiteral("a"), QStringLiteral("b")});
    const AddressAttribute other(otherFrom, otherTo, QStringList(), otherBcc, otherFlag);
    QCOMPARE(one == other, equal);
    // Comparing both ways round checks that the operator is symmetric.
    QCOMPARE(other == one, equal);
}

void AddressAttributeTest::cloneIsIndependentOfOriginal()
{
    AddressAttribute original(QStringLiteral("me"), {QStringLiteral("to")}, {QStringLiteral("cc")},
                              {QStringLiteral("bcc")}, true);
    // The unique_ptr takes ownership of the clone and deletes it at the end of the test.
    std::unique_ptr<AddressAttribute> copy(original.clone());
    QVERIFY(*copy == original);

    // All five fields of the copy are changed before the original is checked, so a single shared
    // field would make one of the comparisons below fail.
    copy->setFrom(QStringLiteral("other"));
    copy->setTo({});
    copy->setCc({QStringLiteral("x")});
    copy->setBcc({});
    copy->setDeliveryStatusNotification(false);
    QCOMPARE(original.from(), QStringLiteral("me"));
    QCOMPARE(original.to(), QStringList{QStringLiteral("to")});
    QCOMPARE(original.cc(), QStringList{QStringLiteral("cc")});
    QCOMPARE(original.bcc(), QStringList{QStringLiteral("bcc")});
    QVERIFY(original.deliveryStatusNotification());

    // The same check in the other direction: a later change to the original must not reach the
    // copy.
    original.setFrom(QStringLiteral("changed"));
    QCOMPARE(copy->from(), QStringLiteral("other"));
}

// The type name is the key under which stored data is matched to a class, so it must not depend on
// the field values. A default-constructed object and one with every field set must give the same
// name.
void AddressAttributeTest::typeIsTheSameInEveryState()
{
    const AddressAttribute empty;
    const AddressAttribute full(QStringLiteral("a"), {QStringLiteral("b")}, {QStringLiteral("c")},
                                {QStringLiteral("d")}, true);
    QCOMPARE(empty.type(), QByteArray("AddressAttribute"));
    QCOMPARE(full.type(), empty.type());
}

// Supplies a main() that runs the tests without a GUI. The class with Q_OBJECT is declared in this
// source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(AddressAttributeTest)
#include "addressattributetest.moc"
