// VJob: error state, the exactly-once report and kill handling shared by all jobs.
#include "vjob.h"

#include "vi18n.h"
#include "vjobuidelegate.h"

#include <QEventLoop>
#include <QPointer>

class VJobPrivate
{
public:
    int error = VJob::NoError;
    QString errorText;
    // Set once the job has reported (or was killed quietly); never reset.
    bool finished = false;
    bool autoDelete = true;
    qulonglong processed = 0;
    qulonglong total = 0;
    VJobUiDelegate *uiDelegate = nullptr;
};

VJob::VJob(QObject *parent)
    : QObject(parent)
    , d(new VJobPrivate)
{
    // Lets the signals cross threads and be recorded by QSignalSpy.
    static const bool registered = [] {
        qRegisterMetaType<VJob *>();
        qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
        return true;
    }();
    Q_UNUSED(registered)
}

VJob::~VJob()
{
    delete d->uiDelegate;
}

int VJob::error() const
{
    return d->error;
}

QString VJob::errorText() const
{
    return d->errorText;
}

QString VJob::errorString() const
{
    switch (d->error) {
    case NoError:
        return QString();
    case KilledJobError:
        return d->errorText.isEmpty() ? i18n("The operation was cancelled.") : d->errorText;
    default:
        return d->errorText.isEmpty() ? i18n("Unknown error (code %1).", d->error) : d->errorText;
    }
}

bool VJob::kill(KillVerbosity verbosity)
{
    if (d->finished || !doKill()) {
        return false;
    }
    // doKill() may have made the job report (a job that ends what it
    // started by reporting); it is over then, and reports no second time.
    if (d->finished) {
        return true;
    }
    // Either way the job did not succeed; exec() and anyone who looks at the
    // job later must not mistake it for a success.
    setError(KilledJobError);
    if (verbosity == EmitResult) {
        emitResult();
        return true;
    }
    // A quiet kill still tells observers that the job is over, but not that it
    // produced a result.
    d->finished = true;
    Q_EMIT finished(this);
    if (d->autoDelete) {
        deleteLater();
    }
    return true;
}

qulonglong VJob::processedAmount() const
{
    return d->processed;
}

qulonglong VJob::totalAmount() const
{
    return d->total;
}

void VJob::setProgress(qulonglong processed, qulonglong total)
{
    if (processed == d->processed && total == d->total) {
        return;
    }
    d->processed = processed;
    d->total = total;
    Q_EMIT progress(this, processed, total);
}

bool VJob::isFinished() const
{
    return d->finished;
}

VJobUiDelegate *VJob::uiDelegate() const
{
    return d->uiDelegate;
}

void VJob::setUiDelegate(VJobUiDelegate *delegate)
{
    if (delegate == d->uiDelegate) {
        return;
    }
    delete d->uiDelegate;
    d->uiDelegate = delegate;
    if (delegate) {
        delegate->attach(this);
    }
}

void VJob::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

bool VJob::isAutoDelete() const
{
    return d->autoDelete;
}

bool VJob::exec()
{
    QPointer<VJob> guard(this);
    const bool wasAutoDelete = d->autoDelete;
    d->autoDelete = false;

    QEventLoop loop;
    connect(this, &VJob::finished, &loop, &QEventLoop::quit);
    if (!d->finished) {
        start();
    }
    if (!d->finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!guard) {
        // Someone deleted the job while we waited; nothing left to ask.
        return false;
    }
    d->autoDelete = wasAutoDelete;
    const bool ok = d->error == NoError;
    if (wasAutoDelete) {
        deleteLater();
    }
    return ok;
}

void VJob::setError(int errorCode)
{
    d->error = errorCode;
}

void VJob::setErrorText(const QString &errorText)
{
    d->errorText = errorText;
}

void VJob::emitResult()
{
    if (d->finished) {
        return;
    }
    d->finished = true;
    // Guard: a slot connected to finished() or result() may delete the job.
    QPointer<VJob> guard(this);
    Q_EMIT finished(this);
    if (!guard) {
        return;
    }
    Q_EMIT result(this);
    if (guard && d->autoDelete) {
        deleteLater();
    }
}

bool VJob::doKill()
{
    return true;
}
