// CommandBase and reportJobError: the outcome of every command, and the one
// way a failed storage job is reported to the user or the log.
#include "commandbase.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/viojob.h>
#include <OrvelVellumDesktop/vjobuidelegate.h>

namespace Orvel {

CommandBase::CommandBase(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Orvel::CommandBase::Result>();
}

CommandBase::~CommandBase() = default;

void CommandBase::emitResult(Result result)
{
    Q_EMIT this->result(result);
    deleteLater();
}

void reportJobError(VJob *job)
{
    if (qobject_cast<VIO::Job *>(job) && job->uiDelegate()) {
        job->uiDelegate()->showErrorMessage();
        return;
    }
    qCWarning(ORVELMIME_LOG).noquote() << "There is no GUI delegate set for a vjob, and it failed with error:"
                                       << job->errorString();
}

} // namespace Orvel
