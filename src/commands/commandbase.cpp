// CommandBase and reportJobError: the outcome of every command, and the one
// way a failed storage job is reported to the user or the log.
#include "commandbase.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/viojob.h>
#include <OrvelVellumDesktop/vjobuidelegate.h>

namespace Orvel {

// Tracks whether a command has delivered its result. emitResult() ends it, after which cancel()
// refuses; reportError() records and reports a job's failure but does not end the command.
CommandBase::CommandBase(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Orvel::CommandBase::Result>();
}

CommandBase::~CommandBase() = default;

bool CommandBase::cancel()
{
    if (m_reported || !canCancel()) {
        return false;
    }
    return doCancel();
}

bool CommandBase::canCancel() const
{
    return false;
}

bool CommandBase::doCancel()
{
    return false;
}

QString CommandBase::errorText() const
{
    return m_errorText;
}

void CommandBase::setErrorText(const QString &text)
{
    // The first non-empty text wins, so a follow-up failure cannot hide the original cause.
    if (m_errorText.isEmpty()) {
        m_errorText = text;
    }
}

void CommandBase::reportError(VJob *job)
{
    setErrorText(job->errorString());
    reportJobError(job);
}

bool CommandBase::hasReported() const
{
    return m_reported;
}

// Deletion waits for the event loop, so the object outlives this call but must not be used later.
void CommandBase::emitResult(Result result)
{
    // Set before the signal, so a slot that calls cancel() from it already gets false.
    m_reported = true;
    Q_EMIT this->result(result);
    deleteLater();
}

void reportJobError(VJob *job)
{
    // The cast gives null for other job types, which are logged even if they have a delegate.
    if (qobject_cast<VIO::Job *>(job) && job->uiDelegate()) {
        job->uiDelegate()->showErrorMessage();
        return;
    }
    qCWarning(ORVELMIME_LOG).noquote() << "There is no GUI delegate set for a vjob, and it failed with error:"
                                       << job->errorString();
}

} // namespace Orvel
