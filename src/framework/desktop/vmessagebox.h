// VMessageBox: modal questions and notices with a "Do not ask again" option.
// A remembered answer lives in group "Notification Messages" of the
// application's configuration (VSharedConfig::openConfig()), under the
// dialog's key, as "PrimaryAction", "SecondaryAction" or "Continue"; while it
// is there the dialog is not shown and the remembered answer is returned.
#pragma once

#include "orveldesktopwidgets_export.h"
#include "vguiitem.h"
#include "vstandardguiitem.h"

#include <QFlags>
#include <QString>

#include <functional>

class QWidget;

namespace VMessageBox {
enum ButtonCode { Ok = 1, Cancel = 2, PrimaryAction = 3, SecondaryAction = 4, Continue = 5 };

// Notify asks for the desktop's notification along with the dialog; this
// implementation shows the dialog only. Dangerous makes the safe button
// (cancel or secondary) the default.
enum Option { NoOption = 0, Notify = 1, AllowLink = 2, Dangerous = 4 };
Q_DECLARE_FLAGS(Options, Option)

enum DialogType { QuestionTwoActions = 1, WarningContinueCancel = 2, Error = 3 };

// What a dialog would show; handed to the test answerer instead.
struct Request {
    DialogType type = QuestionTwoActions;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    // For questionTwoActions the primary and secondary actions, for
    // warningContinueCancel continue and cancel, for error the OK button.
    VGuiItem primary;
    VGuiItem secondary;
    QString dontAskAgainName;
    Options options;
    // The answerer sets this to tick "Do not ask again"; it is honoured only
    // when dontAskAgainName is not empty, as with the real dialog.
    bool dontAskAgain = false;
};

// Answers every dialog instead of the user, so that no test blocks on a modal
// dialog. The remembered-answer check runs first: a dialog that is not shown
// does not reach the answerer. Pass an empty function to show real dialogs
// again. Not thread-safe; set it from the thread that shows the dialogs.
using TestAnswerer = std::function<ButtonCode(Request &request)>;
ORVELDESKTOPWIDGETS_EXPORT void setTestAnswerer(const TestAnswerer &answerer);

// Returns PrimaryAction or SecondaryAction (closing the dialog counts as the
// secondary action and is not remembered).
ORVELDESKTOPWIDGETS_EXPORT ButtonCode questionTwoActions(QWidget *parent, const QString &text, const QString &title,
                                                         const VGuiItem &primaryAction, const VGuiItem &secondaryAction,
                                                         const QString &dontAskAgainName = QString(),
                                                         Options options = Notify);

// Returns Continue or Cancel. Only Continue is remembered: a remembered
// Cancel would make the operation impossible without a way back.
ORVELDESKTOPWIDGETS_EXPORT ButtonCode warningContinueCancel(QWidget *parent, const QString &text, const QString &title,
                                                            const VGuiItem &buttonContinue = VStandardGuiItem::cont(),
                                                            const VGuiItem &buttonCancel = VStandardGuiItem::cancel(),
                                                            const QString &dontAskAgainName = QString(),
                                                            Options options = Notify);

// An error notice with one OK button; title defaults to "Error".
ORVELDESKTOPWIDGETS_EXPORT void error(QWidget *parent, const QString &text, const QString &title = QString(),
                                      Options options = Notify);

// The remembered answer for a key: PrimaryAction, SecondaryAction or
// Continue, or 0 when none is remembered.
ORVELDESKTOPWIDGETS_EXPORT int rememberedAnswer(const QString &dontAskAgainName);
// Forgets the remembered answer so that the dialog is shown again.
ORVELDESKTOPWIDGETS_EXPORT void enableMessage(const QString &dontAskAgainName);
} // namespace VMessageBox

Q_DECLARE_OPERATORS_FOR_FLAGS(VMessageBox::Options)
