// Tests for VCompositeJob: subjob bookkeeping and the propagation of a
// subjob's error to its parent.
#include <OrvelVellumDesktop/vcompositejob.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Builds small job trees and follows a result from a subjob to its parent. LeafJob ends from the
// event loop with a chosen error, and ParallelJob starts all its subjobs and ends when the last is
// gone or when the base class has ended it with an error. The tests add leaves to such a parent,
// start one or all of them, and wait with signal spies, since no result arrives before the event
// loop runs.
class LeafJob : public VJob
{
    Q_OBJECT
public:
    LeafJob(int error, const QString &text, QObject *parent = nullptr)
        : VJob(parent)
        , m_error(error)
        , m_text(text)
    {
    }
    // The zero timer delays the result until control is back in the event loop, so a test can
    // start several jobs before the first one ends. With the job as context, the timer does
    // nothing if the job is deleted first.
    void start() override
    {
        QTimer::singleShot(0, this, [this] {
            setError(m_error);
            setErrorText(m_text);
            emitResult();
        });
    }

private:
    int m_error;
    QString m_text;
};

// Runs its subjobs side by side and succeeds when the last one succeeded.
class ParallelJob : public VCompositeJob
{
    Q_OBJECT
public:
    using VCompositeJob::addSubjob;
    using VCompositeJob::clearSubjobs;
    using VCompositeJob::hasSubjobs;
    using VCompositeJob::removeSubjob;
    using VCompositeJob::subjobs;
    using VCompositeJob::VCompositeJob;

    void start() override
    {
        // Iterates over a copy, because subjobs leave the real list when they finish.
        const QList<VJob *> jobs = subjobs();
        for (VJob *job : jobs) {
            job->start();
        }
    }

protected:
    void slotResult(VJob *job) override
    {
        // The base class goes first: it takes the job off the list and may end this one with the
        // job's error. Without the isFinished() check, a failing last subjob would then produce a
        // second result.
        VCompositeJob::slotResult(job);
        if (!isFinished() && !hasSubjobs()) {
            emitResult();
        }
    }
};
} // namespace

class VCompositeJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An error of 0 means success. The expected text has the index of the failing job: for {0,
    // 101} the second leaf fails, so it is "job 1 failed". With {100, 101} both fail and the
    // parent keeps 100.
    void subjobErrorIsCopiedAndReportedOnce_data()
    {
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<int>("expectedError");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("all succeed") << QList<int>{0, 0} << 0 << QString();
        QTest::newRow("second fails") << QList<int>{0, 101} << 101 << QStringLiteral("job 1 failed");
        QTest::newRow("both fail, first wins") << QList<int>{100, 101} << 100 << QStringLiteral("job 0 failed");
    }
    void subjobErrorIsCopiedAndReportedOnce()
    {
        QFETCH(QList<int>, errors);
        QFETCH(int, expectedError);
        QFETCH(QString, expectedText);

        auto *parent = new ParallelJob;
        // The error and text are read after the result has arrived, so the parent must not delete
        // itself; the test does that at the end.
        parent->setAutoDelete(false);
        for (int i = 0; i < errors.size(); ++i) {
            const QString text = errors.at(i) ? QStringLiteral("job %1 failed").arg(i) : QString();
            QVERIFY(parent->addSubjob(new LeafJob(errors.at(i), text)));
        }
        QSignalSpy result(parent, &VJob::result);
        parent->start();
        QVERIFY(result.wait());
        // Gives the remaining leaf time to end too. A second result caused by its failure would
        // arrive here and raise the count to 2.
        QTest::qWait(20);
        QCOMPARE(result.count(), 1);
        QCOMPARE(parent->error(), expectedError);
        QCOMPARE(parent->errorText(), expectedText);
        delete parent;
    }

    // Only one of two subjobs is started, and directly, not through the parent. The idle one stays
    // on the list and keeps the parent unfinished. Adding a job also makes the parent its owner.
    void finishedSubjobIsRemoved()
    {
        ParallelJob parent;
        parent.setAutoDelete(false);
        auto *quick = new LeafJob(0, QString());
        auto *idle = new LeafJob(0, QString());
        parent.addSubjob(quick);
        parent.addSubjob(idle);
        QCOMPARE(quick->parent(), &parent);
        QSignalSpy quickResult(quick, &VJob::result);
        quick->start();
        QVERIFY(quickResult.wait());
        QCOMPARE(parent.subjobs(), QList<VJob *>{idle});
        QVERIFY(!parent.isFinished());
    }

    // Null, a job already on the list and a job no longer on it are each refused with false.
    // Having the composite as QObject parent does not make a job a subjob: the first addSubjob()
    // still succeeds.
    void addAndRemoveRejectWhatDoesNotFit()
    {
        ParallelJob parent;
        auto *job = new LeafJob(0, QString(), &parent);
        QVERIFY(!parent.addSubjob(nullptr));
        QVERIFY(parent.addSubjob(job));
        QVERIFY(!parent.addSubjob(job));
        QVERIFY(parent.removeSubjob(job));
        QVERIFY(!parent.removeSubjob(job));
        QVERIFY(!parent.hasSubjobs());
    }

    // Both jobs run after leaving the list, one through removeSubjob() and one through
    // clearSubjobs(). They fail with 100, yet the parent must stay unfinished with error 0.
    void removedOrClearedSubjobNoLongerReports()
    {
        auto *parent = new ParallelJob;
        parent->setAutoDelete(false);
        auto *removed = new LeafJob(100, QStringLiteral("ignored"), parent);
        auto *cleared = new LeafJob(100, QStringLiteral("ignored"), parent);
        parent->addSubjob(removed);
        parent->addSubjob(cleared);
        parent->removeSubjob(removed);
        parent->clearSubjobs();
        QSignalSpy removedResult(removed, &VJob::result);
        QSignalSpy clearedResult(cleared, &VJob::result);
        removed->start();
        cleared->start();
        QVERIFY(removedResult.wait());
        // The second result may already have arrived during the wait for the first, and waiting
        // for another signal would then time out. Checking the count repeatedly works in either
        // case.
        QTRY_COMPARE(clearedResult.count(), 1);
        QVERIFY(!parent->isFinished());
        QCOMPARE(parent->error(), 0);
        delete parent;
    }

    void handlersOfTheParentSurviveTheSubjobsRemoval()
    {
        // A composite job often listens to its subjob's result itself, with
        // itself as context; finishing the subjob must not cut that handler.
        ParallelJob parent;
        parent.setAutoDelete(false);
        auto *job = new LeafJob(0, QString());
        parent.addSubjob(job);
        int heard = 0;
        // Connected after addSubjob(), so Qt calls it after any connection made there. The count
        // must be exactly 1: neither cut off nor doubled.
        connect(job, &VJob::result, &parent, [&heard] {
            ++heard;
        });
        QSignalSpy parentResult(&parent, &VJob::result);
        parent.start();
        QVERIFY(parentResult.wait());
        QCOMPARE(heard, 1);
    }

    // The job is never started, so no result can take it off the list; its destruction alone must
    // do so.
    void subjobDeletedWithoutResultLeavesTheList()
    {
        ParallelJob parent;
        auto *job = new LeafJob(0, QString());
        parent.addSubjob(job);
        delete job;
        QVERIFY(!parent.hasSubjobs());
    }
};

QTEST_GUILESS_MAIN(VCompositeJobTest)
#include "vcompositejobtest.moc"
