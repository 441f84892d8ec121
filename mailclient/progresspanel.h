// ProgressPanel: the status bar part that shows the one long task of the
// window (an import, a duplicate removal, emptying the trash, sending): what
// it does, how far it is, and a button that cancels it. Knows nothing of the
// task itself; the window starts and ends it.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace OrvelMail {

class ProgressPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget *parent = nullptr);

    // Shows the panel for a task. A null cancel function leaves the button
    // disabled: the task cannot be stopped half way.
    void begin(const QString &text, const std::function<void()> &cancel = {});
    // A known amount: value of total; total 0 shows a busy bar.
    void setProgress(qint64 value, qint64 total);
    void setText(const QString &text);
    // Hides the panel; the cancel function is dropped.
    void end();

    bool isBusy() const;
    QPushButton *cancelButton() const;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    std::function<void()> m_cancelFunction;
    bool m_busy = false;
};

} // namespace OrvelMail
