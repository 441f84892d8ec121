// VJobUiDelegate: what a job tells its user. Owned by its job. This base
// needs no GUI: it writes a failed job's error as a warning, which a
// command-line program shows on standard error; VWidgetJobUiDelegate shows it
// in a message box instead.
#pragma once

#include "orveldesktop_export.h"

#include <QObject>

#include <memory>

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

    // With AutoErrorHandling the delegate shows the job's error by itself
    // when the job reports a failure.
    void setAutoErrorHandlingEnabled(bool enable);
    bool isAutoErrorHandlingEnabled() const;

    // Shows the job's errorString(); nothing when the job succeeded or was
    // killed.
    void showErrorMessage();

protected:
    // Called by showErrorMessage() for a real failure only.
    virtual void showError(const QString &errorString);

private:
    friend class VJob;
    void attach(VJob *job);
    std::unique_ptr<VJobUiDelegatePrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VJobUiDelegate::Flags)
