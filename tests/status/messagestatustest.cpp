// MessageStatus: bits, the setters' exclusions, combination, and the string,
// flag and integer forms. Expected values are written from the bit table:
//   Unread 0x2, Read 0x4, Deleted 0x10, Replied 0x20, Forwarded 0x40,
//   Queued 0x80, Sent 0x100, Important 0x200, Watched 0x400, Ignored 0x800,
//   ToAct 0x1000, Spam 0x2000, Ham 0x4000, HasAttachment 0x8000,
//   HasInvitation 0x10000, Signed 0x20000, Encrypted 0x40000, HasError 0x80000.
#include <OrvelVellum/messagestatus.h>

#include <QDebug>
#include <QMetaProperty>
#include <QTest>

#include <iterator>
#include <type_traits>

using Orvel::MessageStatus;

using Flags = QSet<QByteArray>;

namespace {

using Setter = void (MessageStatus::*)(bool);

// Ties together the meta-object property name, the member function and the bit of one status. The
// setter is a pointer to member and needs an object to run on. An entry added to the table below
// gets the generic rows of settersKeepTheExclusions_data() with no further change.
struct SetterEntry {
    const char *property;
    Setter setter;
    qint32 bit;
};

// Every setter with the property that writes it and the bit it owns.
const SetterEntry setters[] = {
    {"isRead", &MessageStatus::setRead, 0x4},
    {"isDeleted", &MessageStatus::setDeleted, 0x10},
    {"isReplied", &MessageStatus::setReplied, 0x20},
    {"isForwarded", &MessageStatus::setForwarded, 0x40},
    {"isQueued", &MessageStatus::setQueued, 0x80},
    {"isSent", &MessageStatus::setSent, 0x100},
    {"isImportant", &MessageStatus::setImportant, 0x200},
    {"isWatched", &MessageStatus::setWatched, 0x400},
    {"isIgnored", &MessageStatus::setIgnored, 0x800},
    {"isToAct", &MessageStatus::setToAct, 0x1000},
    {"isSpam", &MessageStatus::setSpam, 0x2000},
    {"isHam", &MessageStatus::setHam, 0x4000},
    {"hasAttachment", &MessageStatus::setHasAttachment, 0x8000},
    {"hasInvitation", &MessageStatus::setHasInvitation, 0x10000},
    {"isSigned", &MessageStatus::setSigned, 0x20000},
    {"isEncrypted", &MessageStatus::setEncrypted, 0x40000},
    {"hasError", &MessageStatus::setHasError, 0x80000},
};

// Data rows carry a property name, and this turns it back into its table entry. The pointer stays
// valid because the table is a static array. An unknown name gives nullptr, so the caller must
// check the result first.
const SetterEntry *setterFor(const QByteArray &property)
{
    for (const SetterEntry &entry : setters) {
        if (property == entry.property) {
            return &entry;
        }
    }
    return nullptr;
}

// Loads the raw integer without going through the setters, so a test can start from values their
// exclusions would not leave behind, such as 0x6000 with Spam and Ham together, or from bits that
// belong to no status.
MessageStatus fromInt(qint32 value)
{
    MessageStatus status;
    status.fromQInt32(value);
    return status;
}

QString hex(qint32 value)
{
    // The cast to quint32 makes a negative value print as its bit pattern: -1 becomes 0xffffffff.
    return QStringLiteral("0x%1").arg(quint32(value), 8, 16, QLatin1Char('0'));
}

// Builds an expected set, so order and repetition in the list do not matter. Each name ends at its
// first NUL, because QByteArray(const char *) measures the string; a flag with an embedded NUL has
// to be built with an explicit length instead.
Flags flags(std::initializer_list<const char *> names)
{
    Flags result;
    for (const char *name : names) {
        result.insert(QByteArray(name));
    }
    return result;
}

// The names of the gadget properties that read true on status.
QStringList trueProperties(const MessageStatus &status)
{
    QStringList names;
    const QMetaObject &meta = MessageStatus::staticMetaObject;
    // Walking the meta-object rather than a fixed list means that a property added later is
    // checked too: if it reads true unexpectedly, the lists compared by the callers differ.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (meta.property(i).readOnGadget(&status).toBool()) {
            names << QString::fromLatin1(meta.property(i).name());
        }
    }
    names.sort();
    return names;
}

} // namespace

// Checks MessageStatus mainly by loading a raw integer with fromInt(), applying one operation and
// comparing the resulting bits through hex(). Slots with a _data partner run once for each row,
// while the round-trip slots loop over thousands of combinations themselves. Each slot builds its
// own status values, so none depends on another having run.
class MessageStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultStatusHasNoStatus();
    void staticConstructorsGiveTheirBitInEveryForm_data();
    void staticConstructorsGiveTheirBitInEveryForm();
    void settersKeepTheExclusions_data();
    void settersKeepTheExclusions();
    void ignoringThenUnignoringAWatchedStatusLeavesBothClear();
    void gadgetListsItsPropertiesInOrder();
    void setAddsWithoutClearing_data();
    void setAddsWithoutClearing();
    void toggleFlipsEachStatusThroughItsSetter_data();
    void toggleFlipsEachStatusThroughItsSetter();
    void toggleTwiceRestoresTheStatus();
    void bitwiseAndTreatsUnreadAsAMarker_data();
    void bitwiseAndTreatsUnreadAsAMarker();
    void comparisonsUseTheWholeValue_data();
    void comparisonsUseTheWholeValue();
    void integersPassThroughUnchanged_data();
    void integersPassThroughUnchanged();
    void statusStrWritesLettersInFixedOrder_data();
    void statusStrWritesLettersInFixedOrder();
    void setStatusFromStrAppliesLettersInFixedOrder_data();
    void setStatusFromStrAppliesLettersInFixedOrder();
    void stringRoundTripRestoresEveryLetteredStatus();
    void statusFlagsNamesEveryPresentStatus_data();
    void statusFlagsNamesEveryPresentStatus();
    void setStatusFromFlagsMatchesKnownNamesInAnyCase_data();
    void setStatusFromFlagsMatchesKnownNamesInAnyCase();
    void excludingFlagsEndWithTheOneMetLater_data();
    void excludingFlagsEndWithTheOneMetLater();
    void flagsRoundTripRestoresTheStatus();
    void debugOutputFollowsTheStreamSettings_data();
    void debugOutputFollowsTheStreamSettings();
};

void MessageStatusTest::defaultStatusHasNoStatus()
{
    // Passed by value everywhere: it must stay one integer.
    static_assert(sizeof(MessageStatus) == sizeof(qint32), "MessageStatus holds one qint32");
    static_assert(!std::is_polymorphic<MessageStatus>::value, "MessageStatus has no virtual functions");

    const MessageStatus status;
    QVERIFY(status.isOfUnknownStatus());
    QCOMPARE(status.toQInt32(), 0);
    QCOMPARE(status.statusStr(), QStringLiteral("U"));
    QCOMPARE(status.statusFlags(), Flags());
    QCOMPARE(trueProperties(status), QStringList{QStringLiteral("isOfUnknownStatus")});

    // Starting from all bits shows that clear() also drops those without a status; clearing only
    // the bits that have a setter would leave 0xfff0000b.
    MessageStatus cleared = fromInt(-1);
    QVERIFY(!cleared.isOfUnknownStatus());
    cleared.clear();
    QCOMPARE(hex(cleared.toQInt32()), hex(0));
    QVERIFY(cleared.isOfUnknownStatus());
}

void MessageStatusTest::staticConstructorsGiveTheirBitInEveryForm_data()
{
    QTest::addColumn<MessageStatus>("status");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<Flags>("storageFlags");
    QTest::addColumn<QStringList>("queries");

    const auto row = [](const char *name, MessageStatus status, int bits, const char *letters, Flags storageFlags,
                        QStringList queries) {
        // trueProperties() returns a sorted list and list comparison depends on order, so the
        // expected names are sorted here and a row may give them in any order.
        queries.sort();
        QTest::newRow(name) << status << bits << QString::fromLatin1(letters) << storageFlags << queries;
    };
    const auto q = [](const char *name) {
        return QStringList{QString::fromLatin1(name)};
    };
    row("read", MessageStatus::statusRead(), 0x4, "R", flags({"\\SEEN"}), q("isRead"));
    // The marker: no query, no flag, and unread is what "U" means anyway.
    row("unread", MessageStatus::statusUnread(), 0x2, "U", Flags(), QStringList());
    // The string opens with R or U from the Read bit alone, hence the U before the status letter
    // in this row and those below.
    row("deleted", MessageStatus::statusDeleted(), 0x10, "UD", flags({"\\DELETED"}), q("isDeleted"));
    // The single bit 0x20 is written as two flags, \ANSWERED and $REPLIED.
    row("replied", MessageStatus::statusReplied(), 0x20, "UA", flags({"\\ANSWERED", "$REPLIED"}), q("isReplied"));
    row("forwarded", MessageStatus::statusForwarded(), 0x40, "UF", flags({"$FORWARDED"}), q("isForwarded"));
    row("queued", MessageStatus::statusQueued(), 0x80, "UQ", flags({"$QUEUED"}), q("isQueued"));
    row("sent", MessageStatus::statusSent(), 0x100, "US", flags({"$SENT"}), q("isSent"));
    row("important", MessageStatus::statusImportant(), 0x200, "UG", flags({"\\FLAGGED"}), q("isImportant"));
    row("watched", MessageStatus::statusWatched(), 0x400, "UW", flags({"$WATCHED"}), q("isWatched"));
    // An ignored message counts as read, but neither its letters nor its
    // flags say so.
    row("ignored", MessageStatus::statusIgnored(), 0x800, "UI", flags({"$IGNORED"}),
        QStringList{QStringLiteral("isIgnored"), QStringLiteral("isRead")});
    row("to act", MessageStatus::statusToAct(), 0x1000, "UK", flags({"$TODO"}), q("isToAct"));
    row("spam", MessageStatus::statusSpam(), 0x2000, "UP", flags({"$JUNK"}), q("isSpam"));
    row("ham", MessageStatus::statusHam(), 0x4000, "UH", flags({"$NOTJUNK"}), q("isHam"));
    row("has attachment", MessageStatus::statusHasAttachment(), 0x8000, "UT", flags({"$ATTACHMENT"}),
        q("hasAttachment"));
    row("has invitation", MessageStatus::statusHasInvitation(), 0x10000, "U", flags({"$INVITATION"}),
        q("hasInvitation"));
    row("signed", MessageStatus::statusSigned(), 0x20000, "U", flags({"$SIGNED"}), q("isSigned"));
    row("encrypted", MessageStatus::statusEncrypted(), 0x40000, "U", flags({"$ENCRYPTED"}), q("isEncrypted"));
    row("has error", MessageStatus::statusHasError(), 0x80000, "U", flags({"$ERROR"}), q("hasError"));
}

// Takes one status through its raw bits, letters, storage flags and true properties. Comparing the
// complete property list, not just the expected property, also catches a query that answers to
// another status's bit.
void MessageStatusTest::staticConstructorsGiveTheirBitInEveryForm()
{
    QFETCH(MessageStatus, status);
    QFETCH(int, bits);
    QFETCH(QString, letters);
    QFETCH(Flags, storageFlags);
    QFETCH(QStringList, queries);

    QCOMPARE(hex(status.toQInt32()), hex(bits));
    QVERIFY(!status.isOfUnknownStatus());
    QCOMPARE(status.statusStr(), letters);
    QCOMPARE(status.statusFlags(), storageFlags);
    QCOMPARE(trueProperties(status), queries);
}

void MessageStatusTest::settersKeepTheExclusions_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<bool>("value");
    QTest::addColumn<int>("expected");

    // Every setter alone: true adds only its bit, false removes only its bit
    // and leaves every other bit, the ones without a status included.
    for (const SetterEntry &entry : setters) {
        QTest::addRow("%s true on nothing", entry.property) << 0 << QByteArray(entry.property) << true << entry.bit;
        // With every bit set, clearing Deleted must give ~0x10, that is 0xffffffef. A setter that
        // also touched its excluded partner or a bit without a status would change more than this
        // one bit.
        QTest::addRow("%s false on all bits", entry.property)
            << -1 << QByteArray(entry.property) << false << ~entry.bit;
        QTest::addRow("%s false on nothing", entry.property) << 0 << QByteArray(entry.property) << false << 0;
    }

    QTest::newRow("read keeps the unread marker") << 0x2 << QByteArray("isRead") << true << 0x6;
    QTest::newRow("read false leaves ignored") << 0x804 << QByteArray("isRead") << false << 0x800;
    QTest::newRow("sent clears queued") << 0x80 << QByteArray("isSent") << true << 0x100;
    QTest::newRow("sent false leaves queued") << 0x180 << QByteArray("isSent") << false << 0x80;
    // The exclusion runs one way: setSent(true) drops Queued, but setQueued(true) keeps Sent,
    // giving 0x100 | 0x80 = 0x180.
    QTest::newRow("queued keeps sent") << 0x100 << QByteArray("isQueued") << true << 0x180;
    // From Read and Ignored, 0x804, Ignored gives way to Watched while Read stays, which leaves
    // 0x404.
    QTest::newRow("watched clears ignored") << 0x804 << QByteArray("isWatched") << true << 0x404;
    QTest::newRow("watched false leaves ignored") << 0xc00 << QByteArray("isWatched") << false << 0x800;
    QTest::newRow("ignored clears watched") << 0x400 << QByteArray("isIgnored") << true << 0x800;
    QTest::newRow("ignored false leaves watched") << 0xc00 << QByteArray("isIgnored") << false << 0x400;
    QTest::newRow("spam clears ham") << 0x4000 << QByteArray("isSpam") << true << 0x2000;
    QTest::newRow("spam false leaves ham") << 0x6000 << QByteArray("isSpam") << false << 0x4000;
    QTest::newRow("ham clears spam") << 0x2000 << QByteArray("isHam") << true << 0x4000;
    QTest::newRow("ham false leaves spam") << 0x6000 << QByteArray("isHam") << false << 0x2000;
}

void MessageStatusTest::settersKeepTheExclusions()
{
    QFETCH(int, initial);
    QFETCH(QByteArray, property);
    QFETCH(bool, value);
    QFETCH(int, expected);

    const SetterEntry *entry = setterFor(property);
    // QVERIFY returns from the slot when the name is not in the table, before the null pointer
    // would be used below.
    QVERIFY(entry);
    MessageStatus direct = fromInt(initial);
    (direct.*entry->setter)(value);
    QCOMPARE(hex(direct.toQInt32()), hex(expected));

    // Writing the property through the meta-object goes through the same
    // setter, exclusions included.
    const QMetaObject &meta = MessageStatus::staticMetaObject;
    const QMetaProperty metaProperty = meta.property(meta.indexOfProperty(property.constData()));
    // indexOfProperty() gives -1 for an unknown name and property(-1) is invalid, so a table name
    // that matches no declared property stops here.
    QVERIFY(metaProperty.isValid());
    MessageStatus viaMeta = fromInt(initial);
    QVERIFY(metaProperty.writeOnGadget(&viaMeta, value));
    QCOMPARE(hex(viaMeta.toQInt32()), hex(expected));
}

// Goes from 0x400 to 0x800 and then to 0: setIgnored(true) discards Watched for good, so taking
// Ignored away cannot bring it back. Code that needs the earlier state has to keep a copy of the
// status.
void MessageStatusTest::ignoringThenUnignoringAWatchedStatusLeavesBothClear()
{
    MessageStatus status = MessageStatus::statusWatched();
    status.setIgnored(true);
    QVERIFY(!status.isWatched());
    QVERIFY(status.isIgnored());
    status.setIgnored(false);
    QVERIFY(!status.isWatched());
    QVERIFY(!status.isIgnored());
    QVERIFY(status.isOfUnknownStatus());
}

// Pins the reflected interface: class name, no base meta-object, no methods, and each property's
// position, type and access. Reordering, renaming or adding a property fails here and needs the
// list below changed with it.
void MessageStatusTest::gadgetListsItsPropertiesInOrder()
{
    const QMetaObject &meta = MessageStatus::staticMetaObject;
    QCOMPARE(QByteArray(meta.className()), QByteArray("Orvel::MessageStatus"));
    QVERIFY(!meta.superClass());
    QCOMPARE(meta.methodCount(), 0);

    const QByteArrayList expected = {
        "isOfUnknownStatus", "isRead",      "isDeleted", "isReplied", "isForwarded", "isQueued", "isSent",
        "isImportant",       "isWatched",   "isIgnored", "isSpam",    "isHam",       "isToAct",  "hasAttachment",
        "hasInvitation",     "isEncrypted", "isSigned",  "hasError",
    };
    QCOMPARE(meta.propertyOffset(), 0);
    QCOMPARE(meta.propertyCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaProperty property = meta.property(i);
        QCOMPARE(QByteArray(property.name()), expected.at(i));
        QCOMPARE(property.userType(), int(QMetaType::Bool));
        // Only index 0, isOfUnknownStatus, is read-only and constant. The other properties have
        // setters and must not be marked constant, because their values change.
        QCOMPARE(property.isWritable(), i != 0);
        QCOMPARE(property.isConstant(), i == 0);
    }

    // The read-only property refuses a write and leaves the value alone.
    MessageStatus status = MessageStatus::statusRead();
    QVERIFY(!meta.property(0).writeOnGadget(&status, true));
    QCOMPARE(hex(status.toQInt32()), hex(0x4));

    // Carried in a variant, e.g. as an action's data.
    const QVariant variant = QVariant::fromValue(MessageStatus::statusSpam());
    QVERIFY(variant.value<MessageStatus>() == MessageStatus::statusSpam());
}

// Statuses in the argument of set() are added, and those already present stay unless an exclusion
// removes them. Neither the Unread marker nor bits without a status are taken over.
void MessageStatusTest::setAddsWithoutClearing_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("other");
    QTest::addColumn<int>("expected");

    QTest::newRow("read") << 0 << 0x4 << 0x4;
    QTest::newRow("nothing changes nothing") << 0x224 << 0 << 0x224;
    QTest::newRow("adds to what is there") << 0x204 << 0x20 << 0x224;
    QTest::newRow("read leaves the unread marker") << 0x2 << 0x4 << 0x6;
    // Ignored counts as read, but set() takes the raw Read bit.
    QTest::newRow("ignored on unread stays unread") << 0x2 << 0x800 << 0x802;
    QTest::newRow("the unread marker is not copied") << 0 << 0x2 << 0;
    // The literal does not fit an int and so has an unsigned type; the cast makes it match the int
    // column, as the << of a test row requires. Its bits 0, 3, 20 and 31 belong to no status.
    QTest::newRow("bits without status are not copied") << 0 << int(0x80100009) << 0;
    QTest::newRow("sent on queued") << 0x80 << 0x100 << 0x100;
    QTest::newRow("queued on sent") << 0x100 << 0x80 << 0x180;
    QTest::newRow("ignored on watched") << 0x400 << 0x800 << 0x800;
    QTest::newRow("ham on spam") << 0x2000 << 0x4000 << 0x4000;
    // When the argument holds both halves of a pair, the one applied later remains: Queued goes in
    // first and Sent then clears it, so 0x180 becomes 0x100. The two rows below follow the same
    // pattern.
    QTest::newRow("sent wins over queued") << 0 << 0x180 << 0x100;
    QTest::newRow("ignored wins over watched") << 0 << 0xc00 << 0x800;
    QTest::newRow("ham wins over spam") << 0 << 0x6000 << 0x4000;
    // All statuses together are 0xffff4. Queued 0x80, Watched 0x400 and Spam 0x2000 are lost to
    // their partners, which leaves 0xfdb74.
    QTest::newRow("every bit") << 0 << -1 << 0xfdb74;
}

void MessageStatusTest::setAddsWithoutClearing()
{
    QFETCH(int, initial);
    QFETCH(int, other);
    QFETCH(int, expected);

    MessageStatus status = fromInt(initial);
    status.set(fromInt(other));
    QCOMPARE(hex(status.toQInt32()), hex(expected));
}

// Read is left out of toggling, as are the Unread marker and bits without a status, so a caller
// that wants to flip Read has to use setRead().
void MessageStatusTest::toggleFlipsEachStatusThroughItsSetter_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("other");
    QTest::addColumn<int>("expected");

    QTest::newRow("read is not toggled on") << 0 << 0x4 << 0;
    QTest::newRow("read is not toggled off") << 0x4 << 0x4 << 0x4;
    QTest::newRow("unread is not toggled") << 0x4 << 0x2 << 0x4;
    QTest::newRow("bits without status are not toggled") << 0x1 << int(0x80100009) << 0x1;
    QTest::newRow("important on") << 0x4 << 0x200 << 0x204;
    QTest::newRow("important off") << 0x204 << 0x200 << 0x4;
    // 0x8020 holds HasAttachment and Replied. The argument names both and HasInvitation, so the
    // first two go off and only 0x10000 comes on.
    QTest::newRow("several at once") << 0x8020 << 0x18020 << 0x10000;
    QTest::newRow("spam on ham clears ham") << 0x4000 << 0x2000 << 0x2000;
    QTest::newRow("spam on spam leaves ham clear") << 0x2000 << 0x2000 << 0;
    QTest::newRow("watched on ignored") << 0x800 << 0x400 << 0x400;
    QTest::newRow("ignored on read and ignored") << 0x804 << 0x800 << 0x4;
    // Each step reads the bit after the earlier steps' exclusions.
    QTest::newRow("spam and ham on nothing") << 0 << 0x6000 << 0x4000;
    QTest::newRow("spam and ham on spam") << 0x2000 << 0x6000 << 0x4000;
    // Switching Spam on clears Ham, so the Ham step finds its bit off and sets it again, clearing
    // Spam: 0x4000, then 0x2000, then 0x4000. Deciding both flips from the starting value would
    // end at 0x2000.
    QTest::newRow("spam and ham on ham") << 0x4000 << 0x6000 << 0x4000;
    QTest::newRow("queued and sent on nothing") << 0 << 0x180 << 0x100;
    // Queued goes on beside Sent, giving 0x180, and Sent then goes off without touching Queued,
    // which leaves 0x80.
    QTest::newRow("queued and sent on sent") << 0x100 << 0x180 << 0x80;
}

void MessageStatusTest::toggleFlipsEachStatusThroughItsSetter()
{
    QFETCH(int, initial);
    QFETCH(int, other);
    QFETCH(int, expected);

    MessageStatus status = fromInt(initial);
    status.toggle(fromInt(other));
    QCOMPARE(hex(status.toQInt32()), hex(expected));
}

void MessageStatusTest::toggleTwiceRestoresTheStatus()
{
    // Holds for every status that excludes no other one.
    const qint32 initial = 0x1 | 0x4 | 0x20 | 0x80000;
    const MessageStatus others[] = {
        MessageStatus::statusImportant(), MessageStatus::statusReplied(), MessageStatus::statusDeleted(),
        MessageStatus::statusHasError(),  MessageStatus::statusSigned(),  MessageStatus::statusToAct(),
    };
    for (const MessageStatus &other : others) {
        MessageStatus status = fromInt(initial);
        status.toggle(other);
        // Without this check a toggle() that did nothing would pass. Replied and HasError start
        // set, so they are removed and put back; the other four go the opposite way. Bit 0x1 has
        // no status and must survive both calls.
        QVERIFY(status.toQInt32() != initial);
        status.toggle(other);
        QCOMPARE(hex(status.toQInt32()), hex(initial));
    }
}

// For ordinary values the operator asks whether the two share a bit. A lone Unread 0x2 on either
// side asks instead whether the other side lacks the raw Read bit. So 0x2 against 0 is true
// although no bit is shared, and 0x2 against 0x4 is false.
void MessageStatusTest::bitwiseAndTreatsUnreadAsAMarker_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("expected");

    QTest::newRow("unread & nothing") << 0x2 << 0 << true;
    QTest::newRow("unread & important") << 0x2 << 0x200 << true;
    QTest::newRow("unread & ignored") << 0x2 << 0x800 << true;
    QTest::newRow("unread & unread") << 0x2 << 0x2 << true;
    QTest::newRow("unread & read") << 0x2 << 0x4 << false;
    QTest::newRow("unread & read important") << 0x2 << 0x204 << false;
    QTest::newRow("important & unread") << 0x200 << 0x2 << true;
    QTest::newRow("ignored & unread") << 0x800 << 0x2 << true;
    QTest::newRow("read & unread") << 0x4 << 0x2 << false;
    // Both values contain 0x2, yet the answer is false because 0x6 also has Read. A plain bitwise
    // overlap would give true here.
    QTest::newRow("read with marker & unread") << 0x6 << 0x2 << false;
    QTest::newRow("unread & read with marker") << 0x2 << 0x6 << false;
    QTest::newRow("unknown bit with marker & unread") << 0x3 << 0x2 << true;
    QTest::newRow("important & read") << 0x200 << 0x4 << false;
    QTest::newRow("ignored & read") << 0x800 << 0x4 << false;
    QTest::newRow("read important & read") << 0x204 << 0x4 << true;
    QTest::newRow("read with marker & read") << 0x6 << 0x4 << true;
    QTest::newRow("nothing & nothing") << 0 << 0 << false;
    QTest::newRow("spam & ham") << 0x2000 << 0x4000 << false;
    QTest::newRow("bits without status") << 0x1 << 0x1 << true;
}

void MessageStatusTest::bitwiseAndTreatsUnreadAsAMarker()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, expected);

    QCOMPARE(fromInt(left) & fromInt(right), expected);
}

// Equality is on the raw integer, so statuses that answer a query alike can still differ: 0x800
// and 0x4 both make isRead true, and 0x5 differs from 0x4 by a bit that belongs to no status.
void MessageStatusTest::comparisonsUseTheWholeValue_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("equal");

    QTest::newRow("nothing") << 0 << 0 << true;
    QTest::newRow("unread marker against nothing") << 0x2 << 0 << false;
    QTest::newRow("ignored against read") << 0x800 << 0x4 << false;
    QTest::newRow("bit without status") << 0x5 << 0x4 << false;
    QTest::newRow("all bits") << -1 << -1 << true;
}

void MessageStatusTest::comparisonsUseTheWholeValue()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, equal);

    QCOMPARE(fromInt(left) == fromInt(right), equal);
    QCOMPARE(fromInt(left) != fromInt(right), !equal);
    QCOMPARE(fromInt(right) == fromInt(left), equal);
}

// Conversion from and to an integer neither normalises nor filters. Values with unknown bits or
// with both halves of a pair, such as 0x6c00 with Watched, Ignored, Spam and Ham, have to come
// back as they went in, even where the setters could not produce them.
void MessageStatusTest::integersPassThroughUnchanged_data()
{
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << 0;
    QTest::newRow("unread marker") << 0x2;
    QTest::newRow("bits without status") << 0x9;
    QTest::newRow("above the table") << 0x100000;
    QTest::newRow("excluding pairs together") << 0x6c00;
    QTest::newRow("largest") << 0x7fffffff;
    QTest::newRow("sign bit") << int(0x80000000);
    QTest::newRow("all bits") << -1;
}

void MessageStatusTest::integersPassThroughUnchanged()
{
    QFETCH(int, value);

    const MessageStatus status = fromInt(value);
    QCOMPARE(hex(status.toQInt32()), hex(value));
    const MessageStatus copy = status;
    QCOMPARE(hex(copy.toQInt32()), hex(value));
    MessageStatus assigned;
    assigned = status;
    QCOMPARE(hex(assigned.toQInt32()), hex(value));
}

// After R or U comes one letter for each lettered status, in a fixed order that is not the bit
// order: K for ToAct 0x1000 stands before S for Sent 0x100.
void MessageStatusTest::statusStrWritesLettersInFixedOrder_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("letters");

    QTest::newRow("nothing") << 0 << QStringLiteral("U");
    QTest::newRow("read") << 0x4 << QStringLiteral("R");
    QTest::newRow("unread marker and read") << 0x6 << QStringLiteral("R");
    QTest::newRow("read replied important") << 0x224 << QStringLiteral("RAG");
    QTest::newRow("ignored is not read here") << 0x800 << QStringLiteral("UI");
    QTest::newRow("queued to-act sent") << 0x1180 << QStringLiteral("UQKS");
    QTest::newRow("every lettered status") << 0xfff4 << QStringLiteral("RDAFQKSGWIPHT");
    // Holds the Unread marker, the four statuses without a letter (0xf0000) and bits 0, 3 and 31,
    // none of which may add a letter.
    QTest::newRow("only unlettered bits") << int(0x800f000b) << QStringLiteral("U");
    QTest::newRow("all bits") << -1 << QStringLiteral("RDAFQKSGWIPHT");
}

void MessageStatusTest::statusStrWritesLettersInFixedOrder()
{
    QFETCH(int, bits);
    QFETCH(QString, letters);

    QCOMPARE(fromInt(bits).statusStr(), letters);
}

// Letters take effect in a fixed sequence, not from left to right, so position and repetition do
// not matter and excluding letters are settled the same way in any order. Upper case is required,
// and characters that are not status letters are skipped.
void MessageStatusTest::setStatusFromStrAppliesLettersInFixedOrder_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << 0;
    // U stands only for the absence of Read; it does not set the Unread marker 0x2.
    QTest::newRow("U") << QStringLiteral("U") << 0;
    QTest::newRow("R") << QStringLiteral("R") << 0x4;
    QTest::newRow("D") << QStringLiteral("D") << 0x10;
    QTest::newRow("A") << QStringLiteral("A") << 0x20;
    QTest::newRow("F") << QStringLiteral("F") << 0x40;
    QTest::newRow("Q") << QStringLiteral("Q") << 0x80;
    QTest::newRow("K") << QStringLiteral("K") << 0x1000;
    QTest::newRow("S") << QStringLiteral("S") << 0x100;
    QTest::newRow("G") << QStringLiteral("G") << 0x200;
    QTest::newRow("W") << QStringLiteral("W") << 0x400;
    QTest::newRow("I") << QStringLiteral("I") << 0x800;
    QTest::newRow("P") << QStringLiteral("P") << 0x2000;
    QTest::newRow("H") << QStringLiteral("H") << 0x4000;
    QTest::newRow("T") << QStringLiteral("T") << 0x8000;
    // C sets no bit of its own. Together with T it removes HasAttachment, whichever of the two
    // comes first.
    QTest::newRow("C") << QStringLiteral("C") << 0;
    QTest::newRow("R wins over U") << QStringLiteral("RU") << 0x4;
    QTest::newRow("S wins over Q") << QStringLiteral("SQ") << 0x100;
    QTest::newRow("I wins over W") << QStringLiteral("IW") << 0x800;
    QTest::newRow("H wins over P") << QStringLiteral("HP") << 0x4000;
    QTest::newRow("C cancels T") << QStringLiteral("TC") << 0;
    QTest::newRow("C before T cancels too") << QStringLiteral("CT") << 0;
    QTest::newRow("position and repetition") << QStringLiteral("GAGRG") << 0x224;
    QTest::newRow("lower case only") << QStringLiteral("rdafqksgwipht") << 0;
    QTest::newRow("other characters skipped") << QStringLiteral("x-R 1?A\tG\n") << 0x224;
    QTest::newRow("non-ASCII look-alikes") << QStringLiteral(u"\u00dc\uff32\u0391") << 0;
    // The lettered bits add up to 0xfff4, and the exclusions take away Queued 0x80, Watched 0x400
    // and Spam 0x2000, leaving 0xdb74.
    QTest::newRow("every letter") << QStringLiteral("RDAFQKSGWIPHT") << 0xdb74;
}

void MessageStatusTest::setStatusFromStrAppliesLettersInFixedOrder()
{
    QFETCH(QString, letters);
    QFETCH(int, expected);

    // The old value never survives.
    MessageStatus status = fromInt(-1);
    status.setStatusFromStr(letters);
    QCOMPARE(hex(status.toQInt32()), hex(expected));
}

void MessageStatusTest::stringRoundTripRestoresEveryLetteredStatus()
{
    // The lettered statuses in the order their letters are read back, so
    // that a status built from them is one the string can express.
    const Setter lettered[] = {
        &MessageStatus::setRead,          &MessageStatus::setDeleted,   &MessageStatus::setReplied,
        &MessageStatus::setForwarded,     &MessageStatus::setQueued,    &MessageStatus::setToAct,
        &MessageStatus::setSent,          &MessageStatus::setImportant, &MessageStatus::setWatched,
        &MessageStatus::setIgnored,       &MessageStatus::setSpam,      &MessageStatus::setHam,
        &MessageStatus::setHasAttachment,
    };
    const int count = int(sizeof(lettered) / sizeof(lettered[0]));
    for (int combination = 0; combination < (1 << count); ++combination) {
        MessageStatus status;
        // Running the setters in reading order settles the exclusions as reading does: Queued then
        // Sent leaves 0x100, which is written as US and comes back unchanged. With Sent first,
        // 0x180 would be written as UQS and come back as 0x100.
        for (int i = 0; i < count; ++i) {
            if (combination & (1 << i)) {
                (status.*lettered[i])(true);
            }
        }
        MessageStatus restored;
        restored.setStatusFromStr(status.statusStr());
        // The message is formatted only on a mismatch, which spares the work for the other
        // combinations. QFAIL leaves the slot, so the first bad value is the one reported.
        if (restored != status) {
            QFAIL(qPrintable(QStringLiteral("%1 came back as %2 via \"%3\"")
                                 .arg(hex(status.toQInt32()), hex(restored.toQInt32()), status.statusStr())));
        }
    }
}

// Flags are written from the raw bits, so excluding statuses that are both set are both named.
// Deleted is the exception: when it is present, \DELETED is the whole result and the other
// statuses cannot be recovered from the flags.
void MessageStatusTest::statusFlagsNamesEveryPresentStatus_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<Flags>("expected");

    QTest::newRow("nothing") << 0 << Flags();
    QTest::newRow("unread marker") << 0x2 << Flags();
    QTest::newRow("bits without status") << int(0x80100009) << Flags();
    QTest::newRow("unread marker and read") << 0x6 << flags({"\\SEEN"});
    QTest::newRow("read replied important") << 0x224 << flags({"\\SEEN", "\\ANSWERED", "$REPLIED", "\\FLAGGED"});
    QTest::newRow("deleted alone") << 0x10 << flags({"\\DELETED"});
    QTest::newRow("deleted hides read replied important") << 0x234 << flags({"\\DELETED"});
    QTest::newRow("deleted hides all") << -1 << flags({"\\DELETED"});
    // 0xfffe4 is all status bits, 0xffff4, less Deleted 0x10. Sixteen statuses give seventeen
    // names because Replied writes two.
    QTest::newRow("every status but deleted")
        << 0xfffe4
        << flags({"\\SEEN", "\\ANSWERED", "$REPLIED", "\\FLAGGED", "$SENT", "$QUEUED", "$FORWARDED", "$TODO",
                  "$WATCHED", "$IGNORED", "$ATTACHMENT", "$INVITATION", "$SIGNED", "$ENCRYPTED", "$JUNK", "$NOTJUNK",
                  "$ERROR"});
}

void MessageStatusTest::statusFlagsNamesEveryPresentStatus()
{
    QFETCH(int, bits);
    QFETCH(Flags, expected);

    QCOMPARE(fromInt(bits).statusFlags(), expected);
}

// Whole names are matched without regard to case, and unknown ones are ignored. \ANSWERED and
// $REPLIED both lead to bit 0x20, which lets the two names written for Replied come back as one
// status.
void MessageStatusTest::setStatusFromFlagsMatchesKnownNamesInAnyCase_data()
{
    QTest::addColumn<Flags>("storageFlags");
    QTest::addColumn<int>("expected");

    QTest::newRow("no flags") << Flags() << 0;
    QTest::newRow("seen") << flags({"\\SEEN"}) << 0x4;
    QTest::newRow("seen and junk in lower case") << flags({"\\seen", "$junk"}) << 0x2004;
    QTest::newRow("mixed case") << flags({"$NotJunk", "\\Flagged"}) << 0x4200;
    QTest::newRow("answered") << flags({"\\ANSWERED"}) << 0x20;
    QTest::newRow("replied") << flags({"$REPLIED"}) << 0x20;
    QTest::newRow("answered and replied") << flags({"\\ANSWERED", "$REPLIED"}) << 0x20;
    // Writing drops everything beside Deleted, but reading does not: the three flags here give
    // 0x10 | 0x4 | 0x200 = 0x214.
    QTest::newRow("deleted does not hide the others") << flags({"\\DELETED", "\\SEEN", "\\FLAGGED"}) << 0x214;
    // The near misses guard against prefix or trimmed matching: SEEN lacks the backslash, one name
    // has a trailing space, and $JUNKY and $JUN are longer and shorter than $JUNK.
    QTest::newRow("unknown names only") << flags({"$FOO", "\\RECENT", "", "SEEN", "\\SEEN ", "$JUNKY", "$JUN"}) << 0;
    QTest::newRow("unknown names beside known") << flags({"$FOO", "$TODO", "nonjunk"}) << 0x1000;
    // The explicit length 7 keeps the NUL and the X in the byte array, so this flag differs from
    // \SEEN in its bytes and still has to match.
    QTest::newRow("a flag ends at its NUL") << Flags{QByteArray("\\SEEN\0X", 7)} << 0x4;
    // One name of each excluding pair is left out, $QUEUED, $IGNORED and $NOTJUNK, since the set's
    // order could otherwise affect the result: 0xffff4 less 0x80, 0x800 and 0x4000 is 0xfb774.
    QTest::newRow("every name without an excluding pair")
        << flags({"\\DELETED", "\\SEEN", "\\ANSWERED", "\\FLAGGED", "$SENT", "$REPLIED", "$FORWARDED", "$TODO",
                  "$WATCHED", "$ATTACHMENT", "$INVITATION", "$SIGNED", "$ENCRYPTED", "$JUNK", "$ERROR"})
        << 0xfb774;
}

void MessageStatusTest::setStatusFromFlagsMatchesKnownNamesInAnyCase()
{
    QFETCH(Flags, storageFlags);
    QFETCH(int, expected);

    // The old value never survives.
    MessageStatus status = fromInt(-1);
    status.setStatusFromFlags(storageFlags);
    QCOMPARE(hex(status.toQInt32()), hex(expected));
}

void MessageStatusTest::excludingFlagsEndWithTheOneMetLater_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("firstBit");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("secondBit");
    QTest::addColumn<bool>("bothExclude");

    QTest::newRow("junk and not junk") << QByteArray("$JUNK") << 0x2000 << QByteArray("$NOTJUNK") << 0x4000 << true;
    QTest::newRow("watched and ignored") << QByteArray("$WATCHED") << 0x400 << QByteArray("$IGNORED") << 0x800 << true;
    // Sent clears Queued, but Queued leaves Sent.
    QTest::newRow("queued and sent") << QByteArray("$QUEUED") << 0x80 << QByteArray("$SENT") << 0x100 << false;
}

void MessageStatusTest::excludingFlagsEndWithTheOneMetLater()
{
    QFETCH(QByteArray, first);
    QFETCH(int, firstBit);
    QFETCH(QByteArray, second);
    QFETCH(int, secondBit);
    QFETCH(bool, bothExclude);

    // The set decides the order; whatever it is, the flag met later wins.
    const Flags storageFlags{first, second};
    // The set holds two distinct names, so the element after the first is the last one met. The
    // same set is handed to setStatusFromFlags() below, so the expectation follows the order it
    // really has, which can change between runs with Qt's hash seed.
    const QByteArray later = *std::next(storageFlags.cbegin());
    const int laterBit = later == first ? firstBit : secondBit;
    const int earlierBit = later == first ? secondBit : firstBit;
    int expected = laterBit;
    // Only a one-way pair whose first flag is met last keeps both bits: Sent is set, then Queued
    // joins it, giving 0x180. In the other order Sent clears Queued and 0x100 remains.
    if (!bothExclude && laterBit == firstBit) {
        expected |= earlierBit;
    }

    MessageStatus status;
    status.setStatusFromFlags(storageFlags);
    QCOMPARE(hex(status.toQInt32()), hex(expected));
}

void MessageStatusTest::flagsRoundTripRestoresTheStatus()
{
    // Every combination of the statuses that have a flag, except the
    // pairs whose outcome depends on the set's order. Deleted comes back
    // alone, because it is written alone.
    const qint32 statusBits[] = {0x4,    0x10,   0x20,   0x40,   0x80,    0x100,   0x200,   0x400,  0x800,
                                 0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000};
    const int count = int(sizeof(statusBits) / sizeof(statusBits[0]));
    // Tests for the whole mask, since a nonzero overlap would also hold for one half alone: 0x2000
    // & 0x6000 is 0x2000, not 0x6000.
    const auto both = [](qint32 bits, qint32 pair) {
        return (bits & pair) == pair;
    };
    for (int combination = 0; combination < (1 << count); ++combination) {
        qint32 bits = 0;
        for (int i = 0; i < count; ++i) {
            if (combination & (1 << i)) {
                bits |= statusBits[i];
            }
        }
        if (both(bits, 0x6000) || both(bits, 0xc00) || both(bits, 0x180)) {
            continue;
        }
        // For example, 0x234 is written as \DELETED alone and comes back as 0x10, while 0x224
        // comes back whole.
        const qint32 expected = (bits & 0x10) ? 0x10 : bits;
        MessageStatus restored;
        restored.setStatusFromFlags(fromInt(bits).statusFlags());
        if (restored.toQInt32() != expected) {
            QFAIL(qPrintable(QStringLiteral("%1 came back as %2").arg(hex(bits), hex(restored.toQInt32()))));
        }
    }
}

// The space after the word status is part of the output itself and appears with nospace() too.
// With automatic spacing the stream adds its own after each piece, hence two spaces before the
// quoted U and one at the very end.
void MessageStatusTest::debugOutputFollowsTheStreamSettings_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("quote");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << 0x224 << false << false << QStringLiteral("status RAG|");
    QTest::newRow("quoted") << 0x224 << true << false << QStringLiteral("status \"RAG\"|");
    QTest::newRow("quoted and spaced") << 0 << true << true << QStringLiteral("status  \"U\" | ");
}

void MessageStatusTest::debugOutputFollowsTheStreamSettings()
{
    QFETCH(int, bits);
    QFETCH(bool, quote);
    QFETCH(bool, space);
    QFETCH(QString, expected);

    QString text;
    {
        QDebug debug(&text);
        // A new QDebug quotes strings and inserts spaces by default, so only the off cases need a
        // call.
        if (!quote) {
            debug.noquote();
        }
        if (!space) {
            debug.nospace();
        }
        // The returned stream carries on.
        debug << fromInt(bits) << "|";
    }
    // The bar shows that the settings stay in force after the status is written: without spacing
    // nothing follows it, with spacing one space does.
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(MessageStatusTest)

#include "messagestatustest.moc"
