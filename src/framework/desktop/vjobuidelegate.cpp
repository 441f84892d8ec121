// VJobUiDelegate: decides when a job's error is shown and writes it as a
// warning; subclasses choose where it appears.
#include "vjobuidelegate.h"

#include "vjob.h"

#include <QDebug>

class VJobUiDelegatePrivate
{
public:
    VJob *job = nullptr;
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
    showError(d->job->errorString());
}

void VJobUiDelegate::showError(const QString &errorString)
{
    // Not in the seam's category: the user asked to be told, whatever the
    // logging rules say about the seam's own lines.
    qWarning().noquote() << errorString;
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
