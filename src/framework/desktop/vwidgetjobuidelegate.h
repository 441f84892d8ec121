// VWidgetJobUiDelegate: the job delegate of programs with windows; shows a
// failed job's error in a VMessageBox over the chosen window, answerable by
// tests through VMessageBox's hook.
#pragma once

#include "orveldesktopwidgets_export.h"
#include "vjobuidelegate.h"

#include <memory>

class QWidget;
class VWidgetJobUiDelegatePrivate;

class ORVELDESKTOPWIDGETS_EXPORT VWidgetJobUiDelegate : public VJobUiDelegate
{
    Q_OBJECT
public:
    explicit VWidgetJobUiDelegate(Flags flags = NoFlag);
    ~VWidgetJobUiDelegate() override;

    // The widget the error box is shown over; none by default.
    void setWindow(QWidget *window);
    QWidget *window() const;

protected:
    void showError(const QString &errorString) override;

private:
    std::unique_ptr<VWidgetJobUiDelegatePrivate> d;
};
