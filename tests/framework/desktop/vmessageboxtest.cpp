// Tests for VMessageBox: what the dialogs ask, what they answer, and the
// remembered "do not ask again" answers. Every dialog is answered by the
// test answerer; none is ever shown.
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using VMessageBox::ButtonCode;

// Exercises the message box functions with nobody at the screen: an Answerer installed as a
// callback records each Request and returns a preset button, so a test can compare what was asked
// with what came back. init() hands every test a fresh answerer and an emptied configuration file,
// because remembered answers are stored there and would leak into the next test. askQuestion() and
// askContinue() wrap the two kinds of dialog behind a key, under which a ticked answer is stored.
// One test removes the callback and lets a timer click through a real QMessageBox. The metatype
// declared here lets ButtonCode serve as a column type in the data tables.
Q_DECLARE_METATYPE(VMessageBox::ButtonCode)

namespace {
// The callback reads answer and tick when a dialog is asked, not when install() runs, so a test
// may change them between two questions.
struct Answerer {
    ButtonCode answer = VMessageBox::Cancel;
    bool tick = false;
    // Requests in the order they were asked, each copied after its tick was set. The size tells a
    // stored answer from a fresh one: a question answered from the configuration adds nothing
    // here.
    QList<VMessageBox::Request> seen;

    void install()
    {
        // The lambda captures this, so the Answerer has to stay at its address for as long as the
        // callback is installed.
        VMessageBox::setTestAnswerer([this](VMessageBox::Request &request) {
            request.dontAskAgain = tick;
            seen.append(request);
            return answer;
        });
    }
};

// The ampersand marks the keyboard mnemonic and is part of text(); the real dialog test finds the
// button to click by this exact string.
const VGuiItem primaryItem(QStringLiteral("&Mark All"));
const VGuiItem secondaryItem(QStringLiteral("&Keep"));
} // namespace

class VMessageBoxTest : public QObject
{
    Q_OBJECT
private:
    Answerer answerer;

    // Possible results are PrimaryAction and SecondaryAction; any other code from the answerer
    // comes back as SecondaryAction. With an empty key nothing is remembered, ticked or not.
    ButtonCode askQuestion(const QString &key)
    {
        return VMessageBox::questionTwoActions(nullptr, QStringLiteral("Mark everything?"), QStringLiteral("Mark"),
                                               primaryItem, secondaryItem, key, VMessageBox::Notify);
    }
    // The counterpart with Continue and Cancel, where Cancel is also the result for a code that is
    // not one of its buttons.
    ButtonCode askContinue(const QString &key)
    {
        return VMessageBox::warningContinueCancel(nullptr, QStringLiteral("Empty all?"), QStringLiteral("Empty"),
                                                  VStandardGuiItem::cont(), VStandardGuiItem::cancel(), key,
                                                  VMessageBox::Notify);
    }

private Q_SLOTS:
    // Test mode redirects the standard paths, so the configuration file that init() deletes is a
    // test file and not the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Assigning over the member resets answer, tick and seen but keeps its address, which the
        // callback holds.
        answerer = Answerer();
        answerer.install();
        QFile::remove(VSharedConfig::openConfig()->filePath());
        // Deleting the file does not touch entries already loaded, and openConfig() hands out a
        // shared object, so it has to reread to forget them.
        VSharedConfig::openConfig()->reparseConfiguration();
    }

    // An empty function uninstalls the callback, and later questions would open real dialogs
    // again.
    void cleanup() { VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer()); }

    void questionShowsWhatTheCallerGave()
    {
        answerer.answer = VMessageBox::PrimaryAction;
        QCOMPARE(askQuestion(QStringLiteral("mark_all")), VMessageBox::PrimaryAction);
        QCOMPARE(answerer.seen.size(), 1);
        const VMessageBox::Request &request = answerer.seen.first();
        QCOMPARE(request.type, VMessageBox::QuestionTwoActions);
        QCOMPARE(request.title, QStringLiteral("Mark"));
        QCOMPARE(request.text, QStringLiteral("Mark everything?"));
        QCOMPARE(request.primary.text(), QStringLiteral("&Mark All"));
        QCOMPARE(request.secondary.text(), QStringLiteral("&Keep"));
        QCOMPARE(request.dontAskAgainName, QStringLiteral("mark_all"));
        // The single flag is wrapped in Options so that both sides of the comparison have the same
        // type.
        QCOMPARE(request.options, VMessageBox::Options(VMessageBox::Notify));
    }

    void warningShowsTheStandardButtons()
    {
        answerer.answer = VMessageBox::Continue;
        QCOMPARE(askContinue(QString()), VMessageBox::Continue);
        const VMessageBox::Request &request = answerer.seen.first();
        QCOMPARE(request.type, VMessageBox::WarningContinueCancel);
        QCOMPARE(request.primary.text(), QStringLiteral("&Continue"));
        QCOMPARE(request.secondary.text(), QStringLiteral("&Cancel"));
    }

    void answersOutsideTheDialogsButtonsCountAsDismissed_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<ButtonCode>("given");
        QTest::addColumn<ButtonCode>("expected");
        QTest::newRow("question, secondary") << true << VMessageBox::SecondaryAction << VMessageBox::SecondaryAction;
        // Continue is no button of a question. It comes back as SecondaryAction, yet unlike a real
        // SecondaryAction it is not stored.
        QTest::newRow("question, foreign code") << true << VMessageBox::Continue << VMessageBox::SecondaryAction;
        QTest::newRow("warning, cancel") << false << VMessageBox::Cancel << VMessageBox::Cancel;
        QTest::newRow("warning, foreign code") << false << VMessageBox::PrimaryAction << VMessageBox::Cancel;
    }
    void answersOutsideTheDialogsButtonsCountAsDismissed()
    {
        QFETCH(bool, question);
        QFETCH(ButtonCode, given);
        QFETCH(ButtonCode, expected);
        answerer.answer = given;
        // The box is ticked in every row, so an empty memory at the end is due to the dismissal
        // and not to a missing tick.
        answerer.tick = true;
        const QString key = QStringLiteral("some_key");
        QCOMPARE(question ? askQuestion(key) : askContinue(key), expected);
        // A dismissed dialog remembers nothing.
        if (given != expected) {
            // rememberedAnswer() returns an int, with 0 for nothing stored.
            QCOMPARE(VMessageBox::rememberedAnswer(key), 0);
        }
    }

    void tickedAnswerIsRememberedAndSkipsTheDialog_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<ButtonCode>("answer");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("question, primary") << true << VMessageBox::PrimaryAction << true;
        QTest::newRow("question, secondary") << true << VMessageBox::SecondaryAction << true;
        QTest::newRow("warning, continue") << false << VMessageBox::Continue << true;
        // Remembering Cancel would lock the user out of the operation.
        QTest::newRow("warning, cancel") << false << VMessageBox::Cancel << false;
    }
    void tickedAnswerIsRememberedAndSkipsTheDialog()
    {
        QFETCH(bool, question);
        QFETCH(ButtonCode, answer);
        QFETCH(bool, remembered);
        const QString key = QStringLiteral("confirm_empty_trash");
        answerer.answer = answer;
        answerer.tick = true;
        QCOMPARE(question ? askQuestion(key) : askContinue(key), answer);
        QCOMPARE(answerer.seen.size(), 1);

        // In the primary and continue rows this differs from the first answer, so getting the
        // first one back shows that the answerer was bypassed. In the secondary row both answers
        // are equal, and there only the request count shows it.
        answerer.answer = question ? VMessageBox::SecondaryAction : VMessageBox::Cancel;
        answerer.tick = false;
        const ButtonCode second = question ? askQuestion(key) : askContinue(key);
        // A stored answer leaves the count at 1. A ticked Cancel is not stored, so the second
        // warning is asked as well and the count is 2.
        QCOMPARE(answerer.seen.size(), remembered ? 1 : 2);
        QCOMPARE(second, remembered ? answer : answerer.answer);

        // The answer is kept in the application's configuration.
        VSharedConfig::openConfig()->reparseConfiguration();
        QCOMPARE(VMessageBox::rememberedAnswer(key), remembered ? int(answer) : 0);
        const VConfigGroup group = VSharedConfig::openConfig()->group(QStringLiteral("Notification Messages"));
        // For Cancel there must be no entry at all under the key, not merely one that reads as 0.
        QCOMPARE(group.hasKey(key), remembered);
    }

    // The four calls are: named without a tick, unnamed with a tick, named with a tick, unnamed
    // again. All four reach the answerer, since nothing was stored under the name before the third
    // call and an empty key stores nothing. That leaves one key in the group.
    void untickedOrUnnamedAnswerIsNotRemembered()
    {
        answerer.answer = VMessageBox::PrimaryAction;
        askQuestion(QStringLiteral("named"));
        answerer.tick = true;
        askQuestion(QString());
        askQuestion(QStringLiteral("named"));
        askQuestion(QString());
        QCOMPARE(answerer.seen.size(), 4);
        QVERIFY(VSharedConfig::openConfig()
                    ->group(QStringLiteral("Notification Messages"))
                    .keyList()
                    .contains(QStringLiteral("named")));
        QCOMPARE(VSharedConfig::openConfig()->group(QStringLiteral("Notification Messages")).keyList().size(), 1);
    }

    void enableMessageShowsTheDialogAgain()
    {
        const QString key = QStringLiteral("mark_all");
        answerer.answer = VMessageBox::PrimaryAction;
        answerer.tick = true;
        askQuestion(key);
        // Drops the answer stored by the first question, so the second one is asked too and the
        // count reaches 2.
        VMessageBox::enableMessage(key);
        QCOMPARE(VMessageBox::rememberedAnswer(key), 0);
        askQuestion(key);
        QCOMPARE(answerer.seen.size(), 2);
    }

    void unknownRememberedWordIsIgnored()
    {
        const QString key = QStringLiteral("mark_all");
        VConfigGroup group = VSharedConfig::openConfig()->group(QStringLiteral("Notification Messages"));
        // The group writes into the shared configuration object, so the question sees this word
        // without a sync in between.
        group.writeEntry(key, QStringLiteral("Maybe"));
        answerer.answer = VMessageBox::SecondaryAction;
        QCOMPARE(askQuestion(key), VMessageBox::SecondaryAction);
        QCOMPARE(answerer.seen.size(), 1);
        // A remembered Continue belongs to another kind of dialog.
        group.writeEntry(key, QStringLiteral("Continue"));
        // The answerer does not tick, so the word written just above is still what this question
        // finds. It asks because Continue is no answer to a two-action question.
        askQuestion(key);
        QCOMPARE(answerer.seen.size(), 2);
    }

    // askQuestion() does not return until the dialog is closed, so the test cannot act after
    // calling it. The timer fires inside the dialog's event loop instead, and the lambda leaves
    // its findings in the local variables for the checks that follow.
    void realDialogHasBothButtonsAndTheCheckBox()
    {
        VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer());
        QStringList buttonTexts;
        QString checkBoxText;
        QString title;
        // Plays the user: once the dialog is up, ticks the box and clicks the
        // primary button. Retries until the dialog is there.
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A tick may come before the dialog is up. Returning leaves the timer running for
            // another try 10 ms later.
            if (!box) {
                return;
            }
            // Stopped before anything is collected, so that no further tick appends the button
            // texts twice.
            user.stop();
            title = box->windowTitle();
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *button : buttons) {
                buttonTexts << button->text();
            }
            checkBoxText = box->checkBox() ? box->checkBox()->text() : QString();
            if (box->checkBox()) {
                // The tick has to come before the click, because the click ends the dialog.
                box->checkBox()->setChecked(true);
            }
            for (QAbstractButton *button : buttons) {
                if (button->text() == primaryItem.text()) {
                    button->click();
                }
            }
        });
        user.start();
        QCOMPARE(askQuestion(QStringLiteral("real_dialog")), VMessageBox::PrimaryAction);
        QCOMPARE(title, QStringLiteral("Mark"));
        // Button order depends on the platform style, so the texts are compared sorted.
        buttonTexts.sort();
        QCOMPARE(buttonTexts, (QStringList{QStringLiteral("&Keep"), QStringLiteral("&Mark All")}));
        QCOMPARE(checkBoxText, QStringLiteral("Do not ask again"));
        QCOMPARE(VMessageBox::rememberedAnswer(QStringLiteral("real_dialog")), int(VMessageBox::PrimaryAction));
    }

    void errorNoticeHasOneButton()
    {
        answerer.answer = VMessageBox::Ok;
        VMessageBox::error(nullptr, QStringLiteral("It broke"));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().type, VMessageBox::Error);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Error"));
        QCOMPARE(answerer.seen.first().primary.text(), QStringLiteral("&OK"));
    }
};

QTEST_MAIN(VMessageBoxTest)
#include "vmessageboxtest.moc"
