// Tests for VWidgetJobUiDelegate: a failed job's error reaches the user through
// VMessageBox (answered here by the test answerer), a success or kill does not.
#include <OrvelVellumDesktop/vjob.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumDesktop/vwidgetjobuidelegate.h>

#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {
// Ends jobs with a preset error and checks which of them put an error dialog before the user.
// FixedJob holds code and text until finish() passes them to VJob and emits the result, so the
// test decides when the job ends. The delegate set on the job asks for the dialog when
// showErrorMessage() is called or, with AutoErrorHandling, by itself when the job fails. A
// callback installed by init() records each request in shown instead of opening a window.
class FixedJob : public VJob
{
    Q_OBJECT
public:
    FixedJob(int error, const QString &text)
    {
        // The tests keep their jobs on the stack, so a job must not delete itself once it has
        // finished.
        setAutoDelete(false);
        m_error = error;
        m_text = text;
    }
    void start() override {}
    void finish()
    {
        // Code and text are set before the result is emitted, because a delegate that reacts to
        // the result reads them then.
        setError(m_error);
        setErrorText(m_text);
        emitResult();
    }

private:
    int m_error;
    QString m_text;
};
} // namespace

class VWidgetJobUiDelegateTest : public QObject
{
    Q_OBJECT
private:
    QList<VMessageBox::Request> shown;

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        shown.clear();
        VMessageBox::setTestAnswerer([this](VMessageBox::Request &request) {
            shown.append(request);
            return VMessageBox::Ok;
        });
    }
    void cleanup() { VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer()); }

    void showErrorMessageShowsOnlyRealFailures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shows");
        QTest::newRow("failure") << 100 << QStringLiteral("Could not open the store at /tmp/x: locked") << true;
        QTest::newRow("success") << 0 << QString() << false;
        // A killed job carries an error code as well, so having one is not enough to show a
        // dialog.
        QTest::newRow("killed") << int(VJob::KilledJobError) << QString() << false;
    }
    void showErrorMessageShowsOnlyRealFailures()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, shows);
        FixedJob job(error, text);
        QWidget window;
        auto *delegate = new VWidgetJobUiDelegate;
        delegate->setWindow(&window);
        job.setUiDelegate(delegate);
        job.finish();
        // Without AutoErrorHandling the failure alone shows nothing; only the explicit call that
        // follows does.
        QVERIFY(shown.isEmpty());
        delegate->showErrorMessage();
        QCOMPARE(shown.size(), shows ? 1 : 0);
        if (shows) {
            QCOMPARE(shown.first().type, VMessageBox::Error);
            QCOMPARE(shown.first().text, text);
            QCOMPARE(shown.first().parent, &window);
        }
    }

    void autoErrorHandlingShowsTheErrorWhenTheJobFails()
    {
        FixedJob job(101, QStringLiteral("Folder gone"));
        job.setUiDelegate(new VWidgetJobUiDelegate(VJobUiDelegate::AutoErrorHandling));
        job.finish();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QStringLiteral("Folder gone"));
    }
};

QTEST_MAIN(VWidgetJobUiDelegateTest)
#include "vwidgetjobuidelegatetest.moc"
