// VWidgetJobUiDelegate: shows a job's error through VMessageBox, so the
// dialog can be answered by tests like every other.
#include "vwidgetjobuidelegate.h"

#include "vi18n.h"
#include "vmessagebox.h"

#include <QPointer>
#include <QWidget>

class VWidgetJobUiDelegatePrivate
{
public:
    QPointer<QWidget> window;
};

VWidgetJobUiDelegate::VWidgetJobUiDelegate(Flags flags)
    : VJobUiDelegate(flags)
    , d(new VWidgetJobUiDelegatePrivate)
{
}

VWidgetJobUiDelegate::~VWidgetJobUiDelegate() = default;

void VWidgetJobUiDelegate::setWindow(QWidget *window)
{
    d->window = window;
}

QWidget *VWidgetJobUiDelegate::window() const
{
    return d->window;
}

void VWidgetJobUiDelegate::showError(const QString &errorString)
{
    VMessageBox::error(d->window, errorString, i18nc("@title:window", "Error"));
}
