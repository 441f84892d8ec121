// CollectionStatisticsJob on a real store: counts follow "\\SEEN" and sizes,
// and the folder counters behind them follow every kind of write.
#include "storecounters.h"
#include "storefixture.h"
#include <OrvelVellumStorage/collectioncopyjob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmovejob.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemcopyjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QTest>

using namespace Orvel;

// Runs CollectionStatisticsJob against a real store and compares what it reports with folders
// whose contents the test knows. The private helpers do the repeated work: one runs a statistics
// job and hands back its result, the other flips "\\SEEN" on a freshly read item. The large slot
// leads one set of folders through a long chain of writes and calls counterMismatches() after
// each. Each step there builds on the state the earlier ones left, so adding, dropping or moving
// one changes the numbers checked at the end.
class CollectionStatisticsJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    // The outcome of exec() is not checked here: a caller that expects a failure has to pass
    // error, and the returned statistics mean nothing without it in that case.
    static CollectionStatistics statistics(const Collection &c, int *error = nullptr)
    {
        auto *job = new CollectionStatisticsJob(c);
        job->exec();
        if (error) {
            *error = job->error();
        }
        return job->statistics();
    }

    // Sets or clears "\\SEEN" on the item as stored now.
    static bool setSeen(const Item &item, bool seen)
    {
        // The caller's copy may date from before earlier writes, so the change starts from what
        // the store holds now.
        Item changed = StoreFixture::stored(item);
        if (seen) {
            changed.setFlag("\\SEEN");
        } else {
            changed.clearFlag("\\SEEN");
        }
        return (new ItemModifyJob(changed))->exec();
    }

private Q_SLOTS:
    void countsItemsUnreadAndSize()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        const Item read = StoreFixture::item(inbox, {"\\SEEN", "\\FLAGGED"}, StoreFixture::message("one"));
        Item unread = StoreFixture::item(inbox, {"$TODO"}, StoreFixture::message("two"));
        StoreFixture::item(other);

        CollectionStatistics s = statistics(inbox);
        QCOMPARE(s.count(), qint64(2));
        QCOMPARE(s.unreadCount(), qint64(1));
        QCOMPARE(s.size(), read.size() + unread.size());

        unread.setFlag("\\SEEN");
        QVERIFY((new ItemModifyJob(unread))->exec());
        QCOMPARE(statistics(inbox).unreadCount(), qint64(0));
    }

    void emptyCollectionCountsZero()
    {
        const CollectionStatistics s = statistics(StoreFixture::collection(QStringLiteral("empty")));
        QCOMPARE(s.count(), qint64(0));
        QCOMPARE(s.unreadCount(), qint64(0));
        QCOMPARE(s.size(), qint64(0));
    }

    // After each kind of write the store layer does, committed or rolled
    // back, the counters equal a count of the items.
    void countersEqualARecountAfterEveryWrite()
    {
        const QString path = store->path;
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection archive = StoreFixture::collection(QStringLiteral("archive"));
        const Collection lists = StoreFixture::collection(QStringLiteral("lists"), QStringLiteral("resource_a"), inbox);
        const Collection other = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        Item::List mail;
        for (int i = 0; i < 6; ++i) {
            // Odd numbers start read. Together with the folder choice below, inbox gets m0 to m3
            // with m0 and m2 unread, and lists gets m4 unread and m5 read.
            const Item::Flags flags = i % 2 ? Item::Flags{"\\SEEN"} : Item::Flags{};
            mail << StoreFixture::item(i < 4 ? inbox : lists, flags,
                                       StoreFixture::message("m" + QByteArray::number(i)));
        }
        QCOMPARE(counterMismatches(path), QStringList());

        // Covers both directions: m0 becomes read, m1 and m3 become unread. From here on m1, m2
        // and m3 are the unread ones in inbox.
        QVERIFY(setSeen(mail[0], true) && setSeen(mail[1], false) && setSeen(mail[3], false));
        QCOMPARE(counterMismatches(path), QStringList());
        Item flagged = StoreFixture::stored(mail[2]);
        // A flag other than "\\SEEN" must leave the unread counter alone.
        flagged.setFlag("\\FLAGGED");
        QVERIFY((new ItemModifyJob(flagged))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        Item longer = StoreFixture::stored(mail[3]);
        // The body grows by thousands of bytes, so the size counter has to move while both item
        // counts stay.
        longer.setPayloadFromData(StoreFixture::message("longer", QByteArray(3000, 'x')));
        QVERIFY((new ItemModifyJob(longer))->exec());
        QCOMPARE(counterMismatches(path), QStringList());

        // One read and one unread item move together, so the two folders' unread counters must
        // change by one and their totals by two.
        QVERIFY((new ItemMoveJob(Item::List{mail[0], mail[1]}, archive))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        QVERIFY((new ItemMoveJob(mail[4], other))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        // Both copied items are unread. With m4 gone, lists now holds m5 and these two copies,
        // which is what the last checks rely on.
        QVERIFY((new ItemCopyJob(Item::List{mail[2], mail[3]}, lists))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        QVERIFY((new ItemDeleteJob(mail[2]))->exec());
        QCOMPARE(counterMismatches(path), QStringList());

        // Every kind of write in one transaction that fails at its end.
        Item seen = StoreFixture::stored(mail[3]);
        seen.setFlag("\\SEEN");
        auto *transaction = new TransactionSequence;
        new ItemCreateJob(StoreFixture::mailItem(StoreFixture::message("gone")), inbox, transaction);
        new ItemModifyJob(seen, transaction);
        new ItemMoveJob(mail[5], archive, transaction);
        new ItemDeleteJob(mail[0], transaction);
        new CollectionDeleteJob(lists, transaction);
        // No item has this id, so the last child fails after the others have been queued before
        // it, and the whole sequence has to be undone.
        new ItemDeleteJob(Item(9999), transaction);
        QVERIFY(!transaction->exec());
        QCOMPARE(transaction->error(), int(Job::ItemNotFound));
        QCOMPARE(counterMismatches(path), QStringList());

        QVERIFY((new CollectionCopyJob(inbox, archive))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        // Takes lists out from under inbox, so that neither deleting archive nor emptying inbox
        // below touches it.
        QVERIFY((new CollectionMoveJob(lists, other))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        QVERIFY((new CollectionDeleteJob(archive))->exec());
        QCOMPARE(counterMismatches(path), QStringList());
        QVERIFY((new ItemDeleteJob(inbox))->exec());
        QCOMPARE(counterMismatches(path), QStringList());

        // And the job reads them: the emptied folder, and the moved one with
        // its read message and the copies of two unread ones.
        QCOMPARE(statistics(inbox).count(), qint64(0));
        const CollectionStatistics moved = statistics(lists);
        // m5 plus the copies of m2 and m3 make three, two of them unread. This also shows that the
        // rolled back move of m5 and delete of lists left no trace.
        QCOMPARE(moved.count(), qint64(3));
        QCOMPARE(moved.unreadCount(), qint64(2));
    }

    void missingCollectionFails()
    {
        int error = 0;
        // Only the error matters here; the returned statistics are dropped.
        statistics(Collection(31337), &error);
        QCOMPARE(error, int(Job::CollectionNotFound));
    }
};

QTEST_GUILESS_MAIN(CollectionStatisticsJobTest)
#include "collectionstatisticsjobtest.moc"
