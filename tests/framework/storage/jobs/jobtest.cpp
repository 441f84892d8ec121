// Job: the start from the event loop, the single report, and kills before
// the store has seen the work.
#include "storefixture.h"
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/job.h>

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Counts the result signals of a job with a spy and compares them with what the inbox holds. A job
// does its work from the event loop, so each case lets the loop run before it judges. The cases
// that look at a job after its end turn off its self-deletion and delete it themselves.
class JobTest : public InboxTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void startsByItselfAndReportsOnce()
    {
        auto *job = new ItemCreateJob(StoreFixture::mailItem(), inbox);
        QSignalSpy results(job, &VJob::result);
        job->start(); // nothing happens inside start()
        QCOMPARE(results.count(), 0);
        QVERIFY(results.wait(5000));
        // A second report could only follow the first, so the loop runs a little longer before the
        // count is taken.
        QTest::qWait(50);
        QCOMPARE(results.count(), 1);
        QCOMPARE(StoreFixture::items(inbox).size(), 1);
    }

    void errorReportsOnceWithReadableText()
    {
        auto *job = new ItemFetchJob(Collection(4711));
        job->setAutoDelete(false);
        QSignalSpy results(job, &VJob::result);
        // Nobody calls start() here; the job begins once the loop turns.
        QVERIFY(results.wait(5000));
        QTest::qWait(50);
        QCOMPARE(results.count(), 1);
        QCOMPARE(job->error(), int(Job::CollectionNotFound));
        QVERIFY(job->errorString().contains(QStringLiteral("4711")));
        delete job;
    }

    void killedBeforeStartStoresNothing_data()
    {
        QTest::addColumn<bool>("emitResult");
        QTest::newRow("quietly") << false;
        QTest::newRow("with result") << true;
    }
    void killedBeforeStartStoresNothing()
    {
        QFETCH(bool, emitResult);
        auto *job = new ItemCreateJob(StoreFixture::mailItem(), inbox);
        job->setAutoDelete(false);
        QSignalSpy results(job, &VJob::result);
        QVERIFY(job->kill(emitResult ? VJob::EmitResult : VJob::Quietly));
        // Gives a start that was already queued the time to run, which must not store anything.
        QTest::qWait(100);
        QCOMPARE(results.count(), emitResult ? 1 : 0);
        if (emitResult) {
            QCOMPARE(job->error(), int(VJob::KilledJobError));
        }
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        delete job;
    }
};

QTEST_GUILESS_MAIN(JobTest)
#include "jobtest.moc"
