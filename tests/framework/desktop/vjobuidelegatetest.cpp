// Tests for VJobUiDelegate, the delegate without a GUI: a failed job's error
// is written as a warning, a success or kill writes nothing.
#include <OrvelVellumDesktop/vjob.h>
#include <OrvelVellumDesktop/vjobuidelegate.h>

#include <QTest>

namespace {
// The message handler is a plain function without a context argument, so it can hand its findings
// to the tests only through a global.
QStringList warnings;

// Stands in for the normal handler while a test runs. Other message types are dropped and do not
// reach the log.
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg) {
        warnings.append(message);
    }
}

class FixedJob : public VJob
{
    Q_OBJECT
public:
    // Tests create this job on the stack, so auto-deletion is turned off here and not left to each
    // test.
    FixedJob(int error, const QString &text)
    {
        setAutoDelete(false);
        m_error = error;
        m_text = text;
    }
    // Nothing happens on start: the tests call finish() directly, so the report is synchronous and
    // needs no event loop.
    void start() override {}
    void finish()
    {
        setError(m_error);
        setErrorText(m_text);
        emitResult();
    }

private:
    int m_error;
    QString m_text;
};
} // namespace

class VJobUiDelegateTest : public QObject
{
    Q_OBJECT
private:
    QtMessageHandler previousHandler = nullptr;

private Q_SLOTS:
    // Runs before each row, so a warning from one row cannot count in the next. The handler being
    // replaced is kept for cleanup() to put back.
    void init()
    {
        warnings.clear();
        previousHandler = qInstallMessageHandler(recordWarning);
    }
    void cleanup() { qInstallMessageHandler(previousHandler); }

    void showErrorMessageWritesOnlyRealFailures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("writes");
        QTest::newRow("failure") << 100 << QStringLiteral("Could not open the store at /tmp/x: locked") << true;
        QTest::newRow("success") << 0 << QString() << false;
        QTest::newRow("killed") << int(VJob::KilledJobError) << QString() << false;
    }
    void showErrorMessageWritesOnlyRealFailures()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, writes);
        FixedJob job(error, text);
        // The job takes ownership, so the delegate is not deleted here.
        auto *delegate = new VJobUiDelegate;
        job.setUiDelegate(delegate);
        QCOMPARE(delegate->job(), &job);
        job.finish();
        // With default flags the delegate stays silent when the job fails; the error is written
        // only when showErrorMessage() is called.
        QVERIFY(warnings.isEmpty());
        delegate->showErrorMessage();
        // A real failure gives exactly its own text. For success and for a killed job the list
        // must stay empty, as a cancelled operation is not an error worth telling.
        QCOMPARE(warnings, writes ? QStringList{text} : QStringList());
    }

    void autoErrorHandlingWritesTheErrorWhenTheJobFails()
    {
        FixedJob job(101, QStringLiteral("Folder gone"));
        // With this flag the failure itself triggers the warning during finish(), without a call
        // of showErrorMessage().
        job.setUiDelegate(new VJobUiDelegate(VJobUiDelegate::AutoErrorHandling));
        job.finish();
        QCOMPARE(warnings, QStringList{QStringLiteral("Folder gone")});
    }
};

QTEST_MAIN(VJobUiDelegateTest)
#include "vjobuidelegatetest.moc"
