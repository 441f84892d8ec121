// MessageModel: its columns, titles and missing-value texts in English and
// German as one table; what it asks of the monitor; and its rows on a live
// store with a fatal model tester, through every kind of change, with
// payloads that are missing or no message at all.
#include <OrvelVellum/messagemodel.h>

#include "modelfixture.h"
#include <OrvelVellum/messagepart.h>
#include <OrvelVellumDesktop/vioformat.h>
#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/monitor.h>

#include <QDateTime>
#include <QLocale>
#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

namespace {

// The hooks are protected; the table asks them directly.
class ExposedMessageModel : public MessageModel
{
public:
    using MessageModel::entityColumnCount;
    using MessageModel::entityData;
    using MessageModel::entityHeaderData;
    using MessageModel::MessageModel;
};

// LANGUAGE belongs to the whole process, so a language set by one test row stays in force for
// later ones. The tests that switch it therefore set "en" again at their end. The refresh has to
// follow the qputenv, since it is the new value that should be picked up.
void useLanguage(const QByteArray &language)
{
    qputenv("LANGUAGE", language);
    VLocalizedString::refreshLanguage();
}

// Builds an item by hand, outside any store, so the hooks can be asked about exact contents. Each
// call makes a new item with its own message, which matters because a raw read can change the
// message it reads.
Item messageItem(const QByteArray &bytes, qint64 size)
{
    Item item(42);
    item.setMimeType(QStringLiteral("message/rfc822"));
    // The test is for null, not for empty: only a default QByteArray() leaves the item without a
    // payload.
    if (!bytes.isNull()) {
        item.setPayloadFromData(bytes);
    }
    // The size is the caller's number and not the length of the bytes. kFull is far shorter than
    // 2048 bytes, yet the size rows expect 2048 from it.
    item.setSize(size);
    return item;
}

// Has all four headers that the text columns read, so no missing-value text may appear with it.
const QByteArray kFull = "Subject: Hello\nFrom: Ann <ann@example.org>\nTo: bob@example.org\n"
                         "Date: Tue, 01 Dec 2026 10:30:00 +0000\n\nbody\n";
// A message that parses but has no Subject, From, To or Date. This is a different case from an
// item without a payload: here the display cells show the missing-value texts, there they are
// invalid.
const QByteArray kBare = "X-Other: 1\n\nbody\n";

} // namespace

// Tests up to columnCounts ask the model or its hooks directly, without waiting for data; the last
// two put items in a store and wait for rows. Qt Test pairs a slot with the one of the same name
// ending in _data and runs it once for each row added there.
class MessageModelTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void constructionAsksForEnvelopesAndTheInvisibleFetch()
    {
        Monitor monitor;
        MessageModel model(&monitor);
        QVERIFY(monitor.itemFetchScope().payloadParts().contains(MessagePart::Envelope));
        QCOMPARE(model.collectionFetchStrategy(), EntityTreeModel::InvisibleCollectionFetch);
        // metaObject() names the nearest class that has its own Q_OBJECT. If MessageModel lost the
        // macro, this would give the name of a base class instead.
        QCOMPARE(QString::fromLatin1(model.metaObject()->className()), QStringLiteral("Orvel::MessageModel"));
        QCOMPARE(model.columnCount(), 5);
    }

    // Each row is one question to entityData and its exact answer. An expected QVariant() means
    // that no value at all may come back, which is not the same as an empty string.
    void cellsAndTitles_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("message"); // null: no payload
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");

        const int display = Qt::DisplayRole;
        const int edit = Qt::EditRole;
        // The same moment as the Date header in kFull, with the same zero offset. The "date shown"
        // row formats it as it stands, so a model that first converted to local time would give
        // another text on a machine away from UTC.
        const QDateTime date(QDate(2026, 12, 1), QTime(10, 30), Qt::OffsetFromUTC, 0);
        QTest::newRow("subject") << QByteArray("en") << kFull << qint64(10) << 0 << display
                                 << QVariant(QStringLiteral("Hello"));
        QTest::newRow("sender") << QByteArray("en") << kFull << qint64(10) << 1 << display
                                << QVariant(QStringLiteral("Ann <ann@example.org>"));
        QTest::newRow("receiver") << QByteArray("en") << kFull << qint64(10) << 2 << display
                                  << QVariant(QStringLiteral("bob@example.org"));
        QTest::newRow("date shown") << QByteArray("en") << kFull << qint64(10) << 3 << display
                                    << QVariant(QLocale().toString(date, QLocale::LongFormat));
        QTest::newRow("date raw") << QByteArray("en") << kFull << qint64(10) << 3 << edit << QVariant(date);
        QTest::newRow("size shown") << QByteArray("en") << kFull << qint64(2048) << 4 << display
                                    << QVariant(VIO::convertSize(2048));
        QTest::newRow("size raw") << QByteArray("en") << kFull << qint64(2048) << 4 << edit
                                  << QVariant(qlonglong(2048));
        // The bracketed texts are for display only. The same missing subject read with the edit
        // role, two rows further on, gives an empty but valid string, whatever the language.
        QTest::newRow("no subject") << QByteArray("en") << kBare << qint64(10) << 0 << display
                                    << QVariant(QStringLiteral("(No subject)"));
        QTest::newRow("no subject, de") << QByteArray("de") << kBare << qint64(10) << 0 << display
                                        << QVariant(QStringLiteral("(Kein Betreff)"));
        QTest::newRow("no subject, raw") << QByteArray("de") << kBare << qint64(10) << 0 << edit << QVariant(QString());
        // A Subject header that is there but empty does not count as missing: the cell stays blank
        // and does not say "(No subject)".
        QTest::newRow("empty subject") << QByteArray("en") << QByteArray("Subject: \n\nbody\n") << qint64(10) << 0
                                       << display << QVariant(QString());
        QTest::newRow("no sender, de") << QByteArray("de") << kBare << qint64(10) << 1 << display
                                       << QVariant(QStringLiteral("(Kein Absender)"));
        QTest::newRow("no receiver") << QByteArray("en") << kBare << qint64(10) << 2 << display
                                     << QVariant(QStringLiteral("(No receiver)"));
        QTest::newRow("no receiver, de") << QByteArray("de") << kBare << qint64(10) << 2 << display
                                         << QVariant(QStringLiteral("(Kein Empfänger)"));
        QTest::newRow("no date, de") << QByteArray("de") << kBare << qint64(10) << 3 << display
                                     << QVariant(QStringLiteral("(Kein Datum)"));
        // Zero is shown as a dash but stays the number 0 for the edit role, as the next row
        // checks.
        QTest::newRow("size 0 shown") << QByteArray("de") << kFull << qint64(0) << 4 << display
                                      << QVariant(QStringLiteral("-"));
        QTest::newRow("size 0 raw") << QByteArray("en") << kFull << qint64(0) << 4 << edit << QVariant(qlonglong(0));
        // Valid columns are 0 to 4. The four rows from here ask just past each end, in both roles,
        // and expect an invalid value even though the item has a full message.
        QTest::newRow("column 5") << QByteArray("en") << kFull << qint64(10) << 5 << display << QVariant();
        QTest::newRow("column 5, raw") << QByteArray("en") << kFull << qint64(10) << 5 << edit << QVariant();
        QTest::newRow("column -1") << QByteArray("en") << kFull << qint64(10) << -1 << display << QVariant();
        QTest::newRow("column -1, raw") << QByteArray("en") << kFull << qint64(10) << -1 << edit << QVariant();
        // A role the model does not answer itself goes on to the base class. The 42 is the number
        // messageItem gives its item.
        QTest::newRow("tool tip: the base's")
            << QByteArray("en") << kFull << qint64(10) << 0 << int(Qt::ToolTipRole) << QVariant(QStringLiteral("42"));
        // The same request without a payload yields nothing, so the missing payload decides before
        // the base class is asked.
        QTest::newRow("tool tip, no payload")
            << QByteArray("en") << QByteArray() << qint64(10) << 0 << int(Qt::ToolTipRole) << QVariant();
        QTest::newRow("no payload, subject")
            << QByteArray("en") << QByteArray() << qint64(10) << 0 << display << QVariant();
        // The item does have a size of 10 here, but without a payload even the size column stays
        // empty.
        QTest::newRow("no payload, size") << QByteArray("en") << QByteArray() << qint64(10) << 4 << edit << QVariant();
    }

    void cellsAndTitles()
    {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, message);
        QFETCH(qint64, size);
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(QVariant, expected);
        useLanguage(language);
        Monitor monitor;
        ExposedMessageModel model(&monitor);
        const QVariant value = model.entityData(messageItem(message, size), column, role);
        QCOMPARE(value, expected);
        // QVariant compares numbers by value across types, so an int 2048 would equal the expected
        // qlonglong 2048. Comparing the type ids as well pins down the type a caller receives.
        if (expected.isValid()) {
            QCOMPARE(value.userType(), expected.userType());
        }
        useLanguage("en");
    }

    // The order of the three reads is the point. The first display read finds no Subject and gives
    // the missing text; the edit read gives an empty string and leaves an empty Subject behind;
    // the last display read then finds that header and shows a blank. The item is const, but the
    // message it points to still changes.
    void rawReadAddsTheMissingHeader()
    {
        Monitor monitor;
        ExposedMessageModel model(&monitor);
        const Item item = messageItem(kBare, 10);
        QCOMPARE(model.entityData(item, 0, Qt::DisplayRole).toString(), QStringLiteral("(No subject)"));
        QCOMPARE(model.entityData(item, 0, Qt::EditRole).toString(), QString());
        // The message the item holds has an empty Subject now.
        QVERIFY(item.payload<Vellum::Message::Ptr>()->subject(false));
        QCOMPARE(model.entityData(item, 0, Qt::DisplayRole).toString(), QString());
    }

    void headers_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("title"); // empty: the base's answer
        QTest::newRow("subject") << QByteArray("en") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole) << 2
                                 << QStringLiteral("Subject");
        QTest::newRow("sender, de") << QByteArray("de") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << 2
                                    << QStringLiteral("Absender");
        // Orientation, role and group differ from the row above, and the title must come back all
        // the same: for sections 0 to 4 only the section counts.
        QTest::newRow("receiver, any request")
            << QByteArray("en") << 2 << int(Qt::Vertical) << int(Qt::DecorationRole) << 0 << QStringLiteral("Receiver");
        QTest::newRow("receiver, de") << QByteArray("de") << 2 << int(Qt::Vertical) << int(Qt::DecorationRole) << 0
                                      << QStringLiteral("Empfänger");
        QTest::newRow("date, de") << QByteArray("de") << 3 << int(Qt::Horizontal) << int(Qt::DisplayRole) << 1
                                  << QStringLiteral("Datum");
        QTest::newRow("size, de") << QByteArray("de") << 4 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << 2
                                  << QStringLiteral("Größe");
        // Outside sections 0 to 4 the model has no title of its own. The empty string sends these
        // rows to the comparison with a plain EntityTreeModel.
        QTest::newRow("section 5") << QByteArray("en") << 5 << int(Qt::Horizontal) << int(Qt::DisplayRole) << 2
                                   << QString();
        QTest::newRow("section -1") << QByteArray("en") << -1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << 2
                                    << QString();
    }

    void headers()
    {
        QFETCH(QByteArray, language);
        QFETCH(int, section);
        QFETCH(int, orientation);
        QFETCH(int, role);
        QFETCH(int, group);
        QFETCH(QString, title);
        useLanguage(language);
        Monitor monitor;
        ExposedMessageModel model(&monitor);
        const QVariant value =
            model.entityHeaderData(section, Qt::Orientation(orientation), role, EntityTreeModel::HeaderGroup(group));
        if (title.isEmpty()) {
            // The base answer is asked for at run time and not written down, so this test holds
            // whatever EntityTreeModel returns for such a section.
            EntityTreeModel base(&monitor);
            // headerData has no group parameter, so the group travels inside the role. Group 0
            // leaves the role as it is; group 2 with the display role, which is 0, gives twice the
            // offset.
            QCOMPARE(value,
                     base.headerData(section, Qt::Orientation(orientation),
                                     role + group * EntityTreeModel::HeaderGroupRoleOffset));
        } else {
            QCOMPARE(value, QVariant(title));
            // Through the model's own headerData too.
            QCOMPARE(model.headerData(section, Qt::Orientation(orientation),
                                      role + group * EntityTreeModel::HeaderGroupRoleOffset),
                     QVariant(title));
        }
        useLanguage("en");
    }

    // Five columns apply to item lists only; the two tree groups keep one. The plain base model
    // also has one, so the five come from MessageModel.
    void columnCounts()
    {
        Monitor monitor;
        ExposedMessageModel model(&monitor);
        EntityTreeModel base(&monitor);
        QCOMPARE(model.entityColumnCount(EntityTreeModel::ItemListHeaders), 5);
        QCOMPARE(model.entityColumnCount(EntityTreeModel::EntityTreeHeaders), 1);
        QCOMPARE(model.entityColumnCount(EntityTreeModel::CollectionTreeHeaders), 1);
        QCOMPARE(base.columnCount(), 1);
    }

    void rowsFollowTheStore()
    {
        const Collection inbox = folder(QStringLiteral("inbox"));
        const Collection archive = folder(QStringLiteral("archive"));
        // These items exist before the model does, so its first fetch has to find them. The
        // changes made later must reach it while it is running.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(StoreFixture::item(inbox, {}, StoreFixture::message("m" + QByteArray::number(i))).isValid());
        }
        Monitor monitor;
        monitor.setCollectionMonitored(inbox);
        MessageModel model(&monitor);
        // Attached before the first rows arrive, so that the initial filling is checked as well as
        // the later changes.
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("m0"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("b@example.org"));
        // A dash would mean a size of 0, so this shows that the real item size came along with the
        // envelope.
        QVERIFY(model.index(0, 4).data().toString() != QStringLiteral("-"));
        // Both sides are evaluated again on each try until they agree or ten seconds pass. Only
        // the inbox is monitored and listed, so an item that leaves it must also leave the model.
        changeTheStore(store->path, inbox, archive, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(false, {inbox.id()}), 10000);
        });
        // The other process's items carry a subject, read with the envelope.
        const QModelIndexList found =
            model.match(model.index(0, 0), Qt::DisplayRole, QStringLiteral("item 1"), 1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
    }

    void unparsableOrMissingPayloads_data()
    {
        StoreFixture::addUnparsablePayloadRows();
        QTest::newRow("none") << QByteArray();
    }

    // The item is added only after the model is fully populated, so its row has to come from a
    // change report and not from the first fetch.
    void unparsableOrMissingPayloads()
    {
        QFETCH(QByteArray, payload);
        const Collection inbox = folder(QStringLiteral("inbox"));
        Monitor monitor;
        monitor.setCollectionMonitored(inbox);
        MessageModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QVERIFY(StoreFixture::item(inbox, {}, payload).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 5000);
        for (int column = 0; column < 5; ++column) {
            const QVariant shown = model.index(0, column).data(Qt::DisplayRole);
            const QVariant raw = model.index(0, column).data(Qt::EditRole);
            // Without a payload every cell is empty; with one, whatever the
            // bytes, every cell has a value.
            QCOMPARE(shown.isValid(), !payload.isEmpty());
            QCOMPARE(raw.isValid(), !payload.isEmpty());
        }
        // The row still hands out its item when all its cells are empty, so a missing payload
        // hides the texts but not the entry.
        QVERIFY(model.index(0, 0).data(EntityTreeModel::ItemRole).value<Item>().isValid());
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(MessageModelTest)
#include "messagemodeltest.moc"
