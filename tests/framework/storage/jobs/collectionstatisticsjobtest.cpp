// CollectionStatisticsJob on a real store: counts follow "\SEEN" and sizes.
#include "storefixture.h"
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

class CollectionStatisticsJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    static CollectionStatistics statistics(const Collection &c, int *error = nullptr)
    {
        auto *job = new CollectionStatisticsJob(c);
        job->exec();
        if (error) {
            *error = job->error();
        }
        return job->statistics();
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

    void missingCollectionFails()
    {
        int error = 0;
        statistics(Collection(31337), &error);
        QCOMPARE(error, int(Job::CollectionNotFound));
    }
};

QTEST_GUILESS_MAIN(CollectionStatisticsJobTest)
#include "collectionstatisticsjobtest.moc"
