// Tests for VJob: the exactly-once report, kill in both ways, auto-deletion,
// error texts, the description signal and exec().
#include <OrvelVellumDesktop/vjob.h>
#include <OrvelVellumDesktop/vjobuidelegate.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Reports from the event loop with the error it was given.
class TimerJob : public VJob
{
    Q_OBJECT
public:
    using VJob::VJob;
    // finish() copies this and textToReport into the job just before reporting, so a test may set
    // them at any time until then.
    int errorToReport = NoError;
    QString textToReport;
    // Makes doKill() return false, which tells kill() that the job goes on running.
    bool refuseKill = false;
    // doKill() reports the job's end itself, as a job that winds down what
    // it started may.
    bool reportOnKill = false;
    // Shows whether kill() asked doKill() at all or refused on its own.
    int killCalls = 0;

    // The zero timer delays the report until the event loop runs. With the job as its context
    // object, the call is dropped if the job is deleted first.
    void start() override
    {
        QTimer::singleShot(0, this, [this] {
            finish();
        });
    }
    // The error is set before emitResult() because receivers read it from the job while the
    // signals are being delivered.
    void finish()
    {
        setError(errorToReport);
        setErrorText(textToReport);
        emitResult();
    }
    // Breaks the rule of one report on purpose, to show that the base class lets only the first
    // one through.
    void reportTwice()
    {
        emitResult();
        emitResult();
    }
    // Emits with a single field and leaves the signal's second field to its default argument.
    void describe(const QString &title, const QPair<QString, QString> &field)
    {
        Q_EMIT description(this, title, field);
    }

protected:
    // With reportOnKill the job has already emitted its result by the time kill() gets the return
    // value back, so kill() must notice that and not finish it again.
    bool doKill() override
    {
        ++killCalls;
        if (reportOnKill) {
            finish();
        }
        return !refuseKill;
    }
};
} // namespace

class VJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultIsEmittedOnceAfterFinished()
    {
        auto *job = new TimerJob;
        // Without auto-deletion the job stays valid after its result, so it can be asked to report
        // again and is deleted by hand.
        job->setAutoDelete(false);
        QStringList order;
        connect(job, &VJob::finished, this, [&order] {
            order << QStringLiteral("finished");
        });
        connect(job, &VJob::result, this, [&order] {
            order << QStringLiteral("result");
        });
        // Four calls of emitResult() in all must yield one finished and one result, in that order.
        job->reportTwice();
        job->reportTwice();
        QCOMPARE(order, (QStringList{QStringLiteral("finished"), QStringLiteral("result")}));
        QVERIFY(job->isFinished());
        delete job;
    }

    void startDoesNotReportBeforeTheEventLoopRuns()
    {
        QPointer<TimerJob> job = new TimerJob;
        QSignalSpy result(job.data(), &VJob::result);
        // start() must return before anything is reported, so that a caller can still connect to
        // the job after starting it.
        job->start();
        QCOMPARE(result.count(), 0);
        QVERIFY(result.wait());
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).value<VJob *>(), job.data());
    }

    void autoDeleteDecidesWhetherTheJobOutlivesItsResult_data()
    {
        QTest::addColumn<bool>("autoDelete");
        QTest::newRow("auto-delete") << true;
        QTest::newRow("kept") << false;
    }
    void autoDeleteDecidesWhetherTheJobOutlivesItsResult()
    {
        QFETCH(bool, autoDelete);
        QPointer<TimerJob> job = new TimerJob;
        // Auto-deletion is on unless it is turned off, so a job made with new needs no owner by
        // default.
        QVERIFY(job->isAutoDelete());
        job->setAutoDelete(autoDelete);
        QSignalSpy result(job.data(), &VJob::result);
        job->start();
        QVERIFY(result.wait());
        // Deferred deletions are normally handled by a running event loop. Sending them explicitly
        // makes the outcome certain at this point instead of dependent on timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(job.isNull(), autoDelete);
        // Frees the kept job. In the other row the QPointer is already null, and deleting null
        // does nothing.
        delete job.data();
    }

    void quietKillEndsWithoutResultAndDeletesTheJob()
    {
        QPointer<TimerJob> job = new TimerJob;
        QSignalSpy finished(job.data(), &VJob::finished);
        QSignalSpy result(job.data(), &VJob::result);
        job->start();
        // Without an argument kill() is quiet: finished is still emitted, so that trackers can let
        // go of the job, but result is not.
        QVERIFY(job->kill());
        QCOMPARE(finished.count(), 1);
        // The job deletes itself later through the event loop, so the test polls for it. The start
        // timer is still pending at the kill and must not bring a result either.
        QTRY_VERIFY(job.isNull());
        QCOMPARE(result.count(), 0);
    }

    void killWithResultReportsKilledJobError()
    {
        auto *job = new TimerJob;
        job->setAutoDelete(false);
        QSignalSpy result(job, &VJob::result);
        job->start();
        QVERIFY(job->kill(VJob::EmitResult));
        QCOMPARE(result.count(), 1);
        // Checked before the loop runs again, because the pending timer still calls finish(),
        // which sets an error of its own.
        QCOMPARE(job->error(), int(VJob::KilledJobError));
        QVERIFY(!job->errorString().isEmpty());
        // The pending timer must not produce a second report.
        QTest::qWait(20);
        QCOMPARE(result.count(), 1);
        delete job;
    }

    void killIsRefusedByDoKillOrAfterTheResult()
    {
        auto *job = new TimerJob;
        job->setAutoDelete(false);
        job->refuseKill = true;
        QSignalSpy result(job, &VJob::result);
        job->start();
        // A refused kill leaves the job untouched: no result now, and the timer later reports a
        // normal success instead of KilledJobError.
        QVERIFY(!job->kill(VJob::EmitResult));
        QCOMPARE(job->killCalls, 1);
        QCOMPARE(result.count(), 0);
        QVERIFY(result.wait());
        QCOMPARE(job->error(), int(VJob::NoError));

        job->refuseKill = false;
        // The job has finished by now, so kill() refuses without asking doKill(). The call count
        // stays at 1 even though doKill() would agree this time.
        QVERIFY(!job->kill(VJob::EmitResult));
        QCOMPARE(job->killCalls, 1);
        QCOMPARE(result.count(), 1);
        delete job;
    }

    // Whatever doKill() does, a killed job finishes once.
    void killFinishesOnceEvenWhenDoKillReported_data()
    {
        QTest::addColumn<int>("verbosity");
        QTest::newRow("quietly") << int(VJob::Quietly);
        QTest::newRow("with result") << int(VJob::EmitResult);
    }

    void killFinishesOnceEvenWhenDoKillReported()
    {
        QFETCH(int, verbosity);
        auto *job = new TimerJob;
        job->setAutoDelete(false);
        job->reportOnKill = true;
        QSignalSpy finished(job, &VJob::finished);
        QSignalSpy result(job, &VJob::result);
        // doKill() calls finish() inside this call, so the result appears even for a quiet kill:
        // the job sent it itself. kill() still returns true but must add neither a second finished
        // nor a second result.
        QVERIFY(job->kill(VJob::KillVerbosity(verbosity)));
        QTest::qWait(10);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(result.count(), 1);
        // The job counts as finished, so a second kill is refused and emits nothing.
        QVERIFY(!job->kill(VJob::KillVerbosity(verbosity)));
        QCOMPARE(finished.count(), 1);
        delete job;
    }

    // A text set by the job is used as it is. Without one, the killed code has a fixed sentence,
    // another code such as 123 is named in a general sentence, and success gives an empty string.
    void errorStringDescribesTheError_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success") << int(VJob::NoError) << QString() << QString();
        QTest::newRow("own text") << int(VJob::UserDefinedError) << QStringLiteral("Disk full")
                                  << QStringLiteral("Disk full");
        QTest::newRow("code only") << 123 << QString() << QStringLiteral("Unknown error (code 123).");
        QTest::newRow("killed") << int(VJob::KilledJobError) << QString()
                                << QStringLiteral("The operation was cancelled.");
    }
    void errorStringDescribesTheError()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TimerJob job;
        // The job lives on the stack, so it must not delete itself after finish().
        job.setAutoDelete(false);
        job.errorToReport = error;
        job.textToReport = text;
        job.finish();
        QCOMPARE(job.error(), error);
        QCOMPARE(job.errorText(), text);
        QCOMPARE(job.errorString(), expected);
    }

    void descriptionCarriesTitleAndFields()
    {
        TimerJob job;
        // Auto-deletion can stay on for this stack object because the job never finishes.
        QSignalSpy description(&job, &VJob::description);
        const QPair<QString, QString> field(QStringLiteral("Folder"), QStringLiteral("Inbox"));
        job.describe(QStringLiteral("Moving"), field);
        QCOMPARE(description.count(), 1);
        QCOMPARE(description.at(0).at(1).toString(), QStringLiteral("Moving"));
        // The extra parentheses keep the comma in the template arguments from splitting the
        // macro's arguments.
        QCOMPARE((description.at(0).at(2).value<QPair<QString, QString>>()), field);
        // describe() passed one field, so the second must arrive as an empty pair.
        QCOMPARE((description.at(0).at(3).value<QPair<QString, QString>>()), (QPair<QString, QString>()));
    }

    void execWaitsForTheResult_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("success") << int(VJob::NoError) << true;
        QTest::newRow("failure") << int(VJob::UserDefinedError) << false;
    }
    void execWaitsForTheResult()
    {
        QFETCH(int, error);
        QFETCH(bool, succeeded);
        QPointer<TimerJob> job = new TimerJob;
        job->errorToReport = error;
        // exec() starts the job, blocks until it ends and returns true only for NoError.
        QCOMPARE(job->exec(), succeeded);
        // Still readable after exec() returns; deleted later as it auto-deletes.
        QVERIFY(job);
        QCOMPARE(job->error(), error);
        QVERIFY(job->isAutoDelete());
        // The deletion is only scheduled when the result is emitted. It happens once the event
        // loop runs again, which leaves the caller time to read the error.
        QTRY_VERIFY(job.isNull());
    }

    void execReturnsForJobsThatNeverReachTheLoop()
    {
        // Reports inside start(), against the rules: exec() must not wait.
        class HastyJob : public TimerJob
        {
        public:
            void start() override { finish(); }
        };
        // The result is emitted before exec() could start waiting for it, so a wait begun
        // afterwards would never end.
        QVERIFY((new HastyJob)->exec());

        // Never reports by itself and is killed quietly while exec() waits:
        // exec() returns, and not with success.
        class StuckJob : public TimerJob
        {
        public:
            void start() override {}
        };
        QPointer<StuckJob> stuck = new StuckJob;
        // Queued before exec() so that it fires inside the loop that exec() runs. A quiet kill
        // emits finished but no result, so waiting for result alone would hang here.
        QTimer::singleShot(0, stuck.data(), [&stuck] {
            stuck->kill();
        });
        QVERIFY(!stuck->exec());
        QTRY_VERIFY(stuck.isNull());
    }

    void uiDelegateIsOwnedByTheJob()
    {
        auto *job = new TimerJob;
        job->setAutoDelete(false);
        QPointer<VJobUiDelegate> first = new VJobUiDelegate;
        job->setUiDelegate(first);
        QCOMPARE(job->uiDelegate(), first.data());
        QCOMPARE(first->job(), job);
        QPointer<VJobUiDelegate> second = new VJobUiDelegate;
        // Setting a new delegate deletes the former one at once, and deleting the job takes the
        // current one with it. Neither needs the event loop, so the pointers are checked directly.
        job->setUiDelegate(second);
        QVERIFY(first.isNull());
        delete job;
        QVERIFY(second.isNull());
    }
};

QTEST_GUILESS_MAIN(VJobTest)
#include "vjobtest.moc"
