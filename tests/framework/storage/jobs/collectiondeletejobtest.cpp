// CollectionDeleteJob on a real store: the subtree and its items go, the
// rest stays; the root and missing collections are refused.
#include "storefixture.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Builds small trees through StoreFixture, runs a CollectionDeleteJob and then asks the store
// again with fetch jobs, so a result is judged by what is left and not by the job's word alone.
// collectionCount() gives the number left below the root, for the accepted and the refused
// deletions alike. Its expected values need a store that holds no other collections when a test
// row begins.
class CollectionDeleteJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    static int collectionCount()
    {
        auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        job->exec();
        return job->collections().size();
    }

private Q_SLOTS:
    void deletesSubtreeWithItems()
    {
        const Collection top = StoreFixture::collection(QStringLiteral("top"));
        const Collection child = StoreFixture::collection(QStringLiteral("child"), QStringLiteral("resource_a"), top);
        const Collection kept = StoreFixture::collection(QStringLiteral("kept"));
        const Item inChild = StoreFixture::item(child, {}, StoreFixture::message("gone"));
        StoreFixture::item(kept);

        QVERIFY((new CollectionDeleteJob(top))->exec());
        // Three collections were made; top and child are gone, which leaves kept.
        QCOMPARE(collectionCount(), 1);
        auto *fetch = new ItemFetchJob(inChild);
        // The item was in child, not in top, so ItemNotFound shows that the deletion reached the
        // items of a subcollection.
        QVERIFY(!fetch->exec());
        QCOMPARE(fetch->error(), int(Job::ItemNotFound));
        QCOMPARE(StoreFixture::items(kept).size(), 1);
    }

    void refusedDeletionKeepsEverything_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("error");
        QTest::newRow("root") << qint64(0) << int(Job::InvalidInput);
        QTest::newRow("missing") << qint64(555) << int(Job::CollectionNotFound);
        // An id of -1 counts as a missing collection, unlike the root, which is refused as invalid
        // input.
        QTest::newRow("no id") << qint64(-1) << int(Job::CollectionNotFound);
    }
    void refusedDeletionKeepsEverything()
    {
        QFETCH(qint64, id);
        QFETCH(int, error);
        StoreFixture::collection(QStringLiteral("top"));
        auto *job = new CollectionDeleteJob(id == 0 ? Collection::root() : Collection(id));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QCOMPARE(collectionCount(), 1);
    }
};

QTEST_GUILESS_MAIN(CollectionDeleteJobTest)
#include "collectiondeletejobtest.moc"
