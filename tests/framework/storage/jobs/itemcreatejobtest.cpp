// ItemCreateJob on a real store: what is stored, and the inputs it refuses
// without storing anything.
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/job.h>

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Creates items through ItemCreateJob and reads them back with separate fetches, so that what is
// checked comes from the store and not from the object handed in. Data rows feed the slots with
// awkward bytes for payloads and attributes, and with input that must be refused, each with its
// error code. The last slot lets many jobs run at once instead of one exec() after another, which
// makes object lifetime and the order of waiting matter there. Slots that refuse input also check
// that the folder holds nothing from the refused job.
class ItemCreateJobTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void storesFlagsAttributesPayloadAndSize()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const QByteArray bytes = StoreFixture::message("stored", "Body.\n");
        Item item = StoreFixture::mailItem();
        item.setRemoteId(QStringLiteral("remote-1"));
        item.setFlags({"\\SEEN", "$QUEUED"});
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Note", "note"));
        item.setPayloadFromData(bytes);

        auto *job = new ItemCreateJob(item, inbox);
        QVERIFY(job->exec());
        const Item created = job->item();
        QVERIFY(created.isValid());
        QCOMPARE(created.parentCollection().id(), inbox.id());
        QCOMPARE(created.revision(), 0);
        QVERIFY(created.size() > 0);
        // Flags set before the job ran must not remain listed as added on the item it returns, or
        // a later modify could send them again.
        QVERIFY(created.addedFlags().isEmpty());

        const Item::List stored = StoreFixture::items(inbox);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id(), created.id());
        QCOMPARE(stored.first().remoteId(), QStringLiteral("remote-1"));
        QCOMPARE(stored.first().flags(), Item::Flags({"\\SEEN", "$QUEUED"}));
        QCOMPARE(stored.first().attribute("X-Note")->serialized(), QByteArray("note"));
        QCOMPARE(stored.first().size(), created.size());
    }

    void messageBytesComeBackExactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain message") << StoreFixture::message("exact", "Line one.\nLine two.\n");
        QTest::newRow("CRLF line ends") << QByteArray("Subject: crlf\r\nFrom: a@example.org\r\n\r\nBody\r\n");
        QTest::newRow("no body") << QByteArray("Subject: only a header\n");
        // The explicit length is needed because the data begins with a NUL byte; without it
        // QByteArray would stop there and the row would test an empty payload.
        QTest::newRow("not a message at all") << QByteArray("\x00\x01 binary \xff\xfe garbage", 21);
    }
    void messageBytesComeBackExactly()
    {
        QFETCH(QByteArray, bytes);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        Item item = StoreFixture::mailItem();
        item.setPayloadFromData(bytes);
        // The expected bytes are taken from the item after the payload is set, so the comparison
        // covers the way through the store and not how the item encodes its input.
        const QByteArray encoded = item.payloadData();
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());
        auto *fetch = new ItemFetchJob(create->item());
        // The fetch scope has to ask for the payload, otherwise the item comes back without it.
        fetch->fetchScope().fetchFullPayload();
        QVERIFY(fetch->exec());
        QCOMPARE(fetch->items().first().payloadData(), encoded);
    }

    void attributeBytesOfAnyKindComeBackExactly_data() { StoreFixture::addAttributeBytesRows(); }
    void attributeBytesOfAnyKindComeBackExactly()
    {
        QFETCH(QByteArray, bytes);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        Item item = StoreFixture::mailItem();
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", bytes));
        auto *job = new ItemCreateJob(item, inbox);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Item stored = StoreFixture::stored(job->item());
        QVERIFY(stored.hasAttribute("X-Bytes"));
        QCOMPARE(stored.attribute("X-Bytes")->serialized(), bytes);
    }

    void idsAreNeverReused()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item first = StoreFixture::item(inbox);
        // The item deleted is the newest one. That is the case where SQLite, left to choose a row
        // id as the highest plus one, would hand out the same id again.
        auto *remove = new ItemDeleteJob(first);
        QVERIFY(remove->exec());
        const Item second = StoreFixture::item(inbox);
        QVERIFY(second.id() > first.id());
    }

    void refusedInputStoresNothing_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QByteArray>("flag");
        // Ids stand for cases: 1 is the inbox made by the test, 999 does not exist, -1 is a
        // collection without an id and 0 selects the root.
        QTest::addColumn<qint64>("collection");
        QTest::addColumn<int>("error");
        const QString mail = QStringLiteral("message/rfc822");
        QTest::newRow("no mime type") << QString() << QByteArray() << qint64(1) << int(Job::InvalidInput);
        QTest::newRow("flag with a space") << mail << QByteArray("two words") << qint64(1) << int(Job::InvalidInput);
        // An empty QByteArray is not a null one. The test sets a flag whenever the value is not
        // null, so this row really sets an empty flag while QByteArray() sets none.
        QTest::newRow("empty flag") << mail << QByteArray("") << qint64(1) << int(Job::InvalidInput);
        QTest::newRow("missing collection") << mail << QByteArray() << qint64(999) << int(Job::CollectionNotFound);
        QTest::newRow("collection without id") << mail << QByteArray() << qint64(-1) << int(Job::CollectionNotFound);
        // The root is a known collection that takes no items, hence InvalidInput where an unknown
        // id gives CollectionNotFound.
        QTest::newRow("the root") << mail << QByteArray() << qint64(0) << int(Job::InvalidInput);
        QTest::newRow("type the collection refuses")
            << QStringLiteral("text/calendar") << QByteArray() << qint64(1) << int(Job::InvalidInput);
    }
    void refusedInputStoresNothing()
    {
        QFETCH(QString, mimeType);
        QFETCH(QByteArray, flag);
        QFETCH(qint64, collection);
        QFETCH(int, error);
        Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        // The rows name the inbox by the fixed id 1; if the store numbered it otherwise they would
        // fail for the wrong reason.
        QCOMPARE(inbox.id(), qint64(1));
        // Restricting the folder to mail is what makes the "text/calendar" row a refusal.
        inbox.setContentMimeTypes({QStringLiteral("message/rfc822")});
        QVERIFY((new CollectionModifyJob(inbox))->exec());

        Item item;
        item.setMimeType(mimeType);
        if (!flag.isNull()) {
            item.setFlag(flag);
        }
        auto *job = new ItemCreateJob(item, collection == 0 ? Collection::root() : Collection(collection));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(!job->errorText().isEmpty());
        QVERIFY(StoreFixture::items(inbox).isEmpty());
    }

    // Jobs started together may share one commit; a refused one among them
    // must neither take the others down nor leave anything of its own.
    void refusedJobAmongManyLeavesTheOthersStored()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        constexpr int count = 40;
        constexpr int refused = 17;
        QList<ItemCreateJob *> jobs;
        QList<QSharedPointer<QSignalSpy>> spies;
        for (int i = 0; i < count; ++i) {
            Item item = StoreFixture::mailItem(StoreFixture::message("burst" + QByteArray::number(i)));
            auto *job = new ItemCreateJob(item, i == refused ? Collection(999) : inbox);
            // The jobs are read long after they finish, so they must not delete themselves;
            // qDeleteAll() at the end frees them.
            job->setAutoDelete(false);
            // The spy is attached before control returns to the event loop, so no result is
            // missed. It sits behind a shared pointer because a QSignalSpy cannot be copied into a
            // list.
            spies.append(QSharedPointer<QSignalSpy>::create(job, &VJob::result));
            jobs.append(job);
        }
        for (const auto &spy : qAsConst(spies)) {
            // While one spy waits, other jobs finish too. wait() looks for a further signal, so
            // for a job already done it would run into the timeout; the count is therefore tested
            // first.
            QVERIFY(spy->count() == 1 || spy->wait(10000));
        }
        QSet<Item::Id> created;
        for (int i = 0; i < count; ++i) {
            QCOMPARE(spies.at(i)->count(), 1);
            if (i == refused) {
                QCOMPARE(jobs.at(i)->error(), int(Job::CollectionNotFound));
            } else {
                QCOMPARE(jobs.at(i)->error(), 0);
                created.insert(jobs.at(i)->item().id());
            }
        }
        const Item::List stored = StoreFixture::items(inbox);
        // 40 jobs less the refused one leave 39. With that size fixed, finding each stored id
        // among the created ones shows that the two sets are the same.
        QCOMPARE(stored.size(), count - 1);
        for (const Item &item : stored) {
            QVERIFY(created.contains(item.id()));
        }
        qDeleteAll(jobs);
    }
};

QTEST_GUILESS_MAIN(ItemCreateJobTest)
#include "itemcreatejobtest.moc"
