// VJobUiDelegate: what a job shows the user. Owned by its job; shows a job's
// error in a message box, answerable by tests through VMessageBox's hook.
#ifndef ORVEL_VJOBUIDELEGATE_H
#define ORVEL_VJOBUIDELEGATE_H

#include "orveldesktop_export.h"

#include <QObject>

#include <memory>

class QWidget;
class VJob;
class VJobUiDelegatePrivate;

class ORVELDESKTOP_EXPORT VJobUiDelegate : public QObject
{
    Q_OBJECT
public:
    enum Flag { NoFlag = 0, AutoErrorHandling = 1 };
    Q_DECLARE_FLAGS(Flags, Flag)

    explicit VJobUiDelegate(Flags flags = NoFlag);
    ~VJobUiDelegate() override;

    VJob *job() const;

    // The widget the error box is shown over; none by default.
    void setWindow(QWidget *window);
    QWidget *window() const;

    // With AutoErrorHandling the delegate shows the job's error by itself
    // when the job reports a failure.
    void setAutoErrorHandlingEnabled(bool enable);
    bool isAutoErrorHandlingEnabled() const;

    // Shows the job's errorString() in a warning box; nothing when the job
    // succeeded or was killed.
    virtual void showErrorMessage();

private:
    friend class VJob;
    void attach(VJob *job);
    std::unique_ptr<VJobUiDelegatePrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VJobUiDelegate::Flags)

#endif
