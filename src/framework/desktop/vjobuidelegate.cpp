// VJobUiDelegate: shows a job's error to the user through VMessageBox, so the
// dialog can be answered by tests like every other.
#include "vjobuidelegate.h"

#include "vi18n.h"
#include "vjob.h"
#include "vmessagebox.h"

#include <QPointer>
#include <QWidget>

class VJobUiDelegatePrivate
{
public:
    VJob *job = nullptr;
    QPointer<QWidget> window;
    bool autoErrorHandling = false;
};

VJobUiDelegate::VJobUiDelegate(Flags flags)
    : d(new VJobUiDelegatePrivate)
{
    d->autoErrorHandling = flags.testFlag(AutoErrorHandling);
}

VJobUiDelegate::~VJobUiDelegate() = default;

VJob *VJobUiDelegate::job() const
{
    return d->job;
}

void VJobUiDelegate::setWindow(QWidget *window)
{
    d->window = window;
}

QWidget *VJobUiDelegate::window() const
{
    return d->window;
}

void VJobUiDelegate::setAutoErrorHandlingEnabled(bool enable)
{
    d->autoErrorHandling = enable;
}

bool VJobUiDelegate::isAutoErrorHandlingEnabled() const
{
    return d->autoErrorHandling;
}

void VJobUiDelegate::showErrorMessage()
{
    if (!d->job || d->job->error() == VJob::NoError || d->job->error() == VJob::KilledJobError) {
        return;
    }
    VMessageBox::error(d->window, d->job->errorString(), i18nc("@title:window", "Error"));
}

void VJobUiDelegate::attach(VJob *job)
{
    d->job = job;
    // The job owns its delegate (and deletes it); the delegate only listens.
    connect(job, &VJob::result, this, [this](VJob *finishedJob) {
        if (d->autoErrorHandling && finishedJob->error() != VJob::NoError) {
            showErrorMessage();
        }
    });
}
