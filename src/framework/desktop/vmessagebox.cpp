// VMessageBox: builds QMessageBox dialogs, consults and stores remembered
// answers in the application's configuration, and routes every dialog
// through the test answerer when one is set.
#include "vmessagebox.h"

#include "vconfiggroup.h"
#include "vdesktop_debug.h"
#include "vi18n.h"
#include "vsharedconfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace VMessageBox {
namespace {
// The one answerer of the process, built empty on first use. It is returned by reference so that
// setTestAnswerer() can assign through it and ask() sees the change at its next call.
TestAnswerer &testAnswerer()
{
    static TestAnswerer answerer;
    return answerer;
}

VConfigGroup notificationGroup()
{
    return VSharedConfig::openConfig()->group(QStringLiteral("Notification Messages"));
}

// The words stored in the configuration. rememberedAnswer() compares against these same words, so
// changing one makes answers already stored under it unrecognised. Codes that are not remembered,
// such as Cancel and Ok, give a null string.
QString answerWord(ButtonCode code)
{
    switch (code) {
    case PrimaryAction:
        return QStringLiteral("PrimaryAction");
    case SecondaryAction:
        return QStringLiteral("SecondaryAction");
    case Continue:
        return QStringLiteral("Continue");
    default:
        return QString();
    }
}

void rememberAnswer(const QString &name, ButtonCode code)
{
    if (name.isEmpty()) {
        return;
    }
    VConfigGroup group = notificationGroup();
    group.writeEntry(name, answerWord(code));
    group.sync();
}

// Shows the dialog (or asks the test answerer). The returned code is one of
// the request's two buttons; dismissing maps to `dismissed`. Stores
// nothing: the callers decide what may be remembered.
ButtonCode ask(Request &request, ButtonCode primaryCode, ButtonCode secondaryCode, ButtonCode dismissed,
               QMessageBox::Icon icon, bool *clickedButton)
{
    *clickedButton = false;
    // Tested before the QApplication check, so an answerer also works in a program without
    // widgets. An answer that is neither of the two codes counts as a dismissal: for a
    // Continue/Cancel request, PrimaryAction comes back as Cancel with *clickedButton false.
    if (const TestAnswerer &answerer = testAnswerer()) {
        const ButtonCode answer = answerer(request);
        *clickedButton = answer == primaryCode || answer == secondaryCode;
        return *clickedButton ? answer : dismissed;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Widgets need a QApplication; without one nobody can answer, so take
        // the safe way out instead of crashing.
        qCWarning(ORVELDESKTOP_LOG) << "Cannot show the dialog" << request.title
                                    << "without a QApplication; answering as if dismissed";
        return dismissed;
    }

    // exec() runs a nested event loop in which the parent, and the box as its child, can be
    // deleted. The QPointer then turns null instead of dangling.
    QPointer<QMessageBox> box = new QMessageBox(request.parent);
    box->setIcon(icon);
    box->setWindowTitle(request.title);
    box->setText(request.text);
    // Texts often carry names from outside (folders, accounts); only a
    // caller that asks for links gets its text read as markup.
    box->setTextFormat(request.options.testFlag(AllowLink) ? Qt::RichText : Qt::PlainText);
    if (request.options.testFlag(AllowLink)) {
        box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
    QPushButton *primary = box->addButton(QString(), QMessageBox::AcceptRole);
    VGuiItem::assign(primary, request.primary);
    QPushButton *secondary = nullptr;
    // error() passes Ok for both codes and so gets a single button; secondary stays null, which
    // the code below has to allow for.
    if (secondaryCode != primaryCode) {
        secondary = box->addButton(QString(), QMessageBox::RejectRole);
        VGuiItem::assign(secondary, request.secondary);
        // Esc and closing the window act as a press of this button, so clickedButton() then
        // returns secondary.
        box->setEscapeButton(secondary);
    }
    // Enter triggers the default button, so a Dangerous request puts it on the secondary one, if
    // there is one.
    box->setDefaultButton(request.options.testFlag(Dangerous) && secondary ? secondary : primary);
    if (!request.dontAskAgainName.isEmpty()) {
        box->setCheckBox(new QCheckBox(i18n("Do not ask again"), box));
    }
    box->exec();
    if (!box) {
        // The parent went away while the dialog was open.
        return dismissed;
    }
    ButtonCode answer = dismissed;
    if (box->clickedButton() == primary) {
        answer = primaryCode;
        *clickedButton = true;
    } else if (secondary && box->clickedButton() == secondary) {
        answer = secondaryCode;
        *clickedButton = true;
    }
    // Read before the box is deleted, since the check box is its child. Without a dontAskAgainName
    // there is no check box and this is false.
    request.dontAskAgain = box->checkBox() && box->checkBox()->isChecked();
    delete box;
    return answer;
}
} // namespace

// Remembered answers are looked up before ask() runs, so the answerer is not called for a message
// that already has a usable stored answer.
void setTestAnswerer(const TestAnswerer &answerer)
{
    testAnswerer() = answerer;
}

int rememberedAnswer(const QString &dontAskAgainName)
{
    if (dontAskAgainName.isEmpty()) {
        return 0;
    }
    const QString word = notificationGroup().readEntry(dontAskAgainName, QString());
    // Turns the stored word back into its code. A missing entry or an unknown word matches none of
    // the three and ends as 0, so the dialog is shown.
    for (ButtonCode code : {PrimaryAction, SecondaryAction, Continue}) {
        if (word == answerWord(code)) {
            return code;
        }
    }
    return 0;
}

void enableMessage(const QString &dontAskAgainName)
{
    if (dontAskAgainName.isEmpty()) {
        return;
    }
    VConfigGroup group = notificationGroup();
    group.deleteEntry(dontAskAgainName);
    group.sync();
}

ButtonCode questionTwoActions(QWidget *parent, const QString &text, const QString &title, const VGuiItem &primaryAction,
                              const VGuiItem &secondaryAction, const QString &dontAskAgainName, Options options)
{
    const int remembered = rememberedAnswer(dontAskAgainName);
    // A Continue stored under the same name is no answer to this question, so it is ignored and
    // the user is asked.
    if (remembered == PrimaryAction || remembered == SecondaryAction) {
        return ButtonCode(remembered);
    }
    Request request;
    request.type = QuestionTwoActions;
    request.parent = parent;
    request.title = title.isEmpty() ? i18nc("@title:window", "Question") : title;
    request.text = text;
    request.primary = primaryAction;
    request.secondary = secondaryAction;
    request.dontAskAgainName = dontAskAgainName;
    request.options = options;
    bool clicked = false;
    const ButtonCode answer =
        ask(request, PrimaryAction, SecondaryAction, SecondaryAction, QMessageBox::Question, &clicked);
    // Without a click the answer is only the dismissal fallback, which must not be stored as the
    // user's choice.
    if (clicked && request.dontAskAgain) {
        rememberAnswer(dontAskAgainName, answer);
    }
    return answer;
}

ButtonCode warningContinueCancel(QWidget *parent, const QString &text, const QString &title,
                                 const VGuiItem &buttonContinue, const VGuiItem &buttonCancel,
                                 const QString &dontAskAgainName, Options options)
{
    // Only Continue is honoured here and only Continue is stored below. A remembered Cancel would
    // silently block the action every time.
    if (rememberedAnswer(dontAskAgainName) == Continue) {
        return Continue;
    }
    Request request;
    request.type = WarningContinueCancel;
    request.parent = parent;
    request.title = title.isEmpty() ? i18nc("@title:window", "Warning") : title;
    request.text = text;
    request.primary = buttonContinue;
    request.secondary = buttonCancel;
    request.dontAskAgainName = dontAskAgainName;
    request.options = options;
    bool clicked = false;
    const ButtonCode answer = ask(request, Continue, Cancel, Cancel, QMessageBox::Warning, &clicked);
    if (clicked && answer == Continue && request.dontAskAgain) {
        rememberAnswer(dontAskAgainName, Continue);
    }
    return answer;
}

void error(QWidget *parent, const QString &text, const QString &title, Options options)
{
    Request request;
    request.type = Error;
    request.parent = parent;
    request.title = title.isEmpty() ? i18nc("@title:window", "Error") : title;
    request.text = text;
    request.primary = VStandardGuiItem::ok();
    request.options = options;
    bool clicked = false;
    // With all three codes equal the outcome is Ok however the dialog ends, so the result is
    // ignored. No dontAskAgainName is set, so errors offer no check box.
    ask(request, Ok, Ok, Ok, QMessageBox::Critical, &clicked);
}
} // namespace VMessageBox
