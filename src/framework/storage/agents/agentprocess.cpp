// AgentProcess: the command line of an agent program and its tie to the
// process that started it.
#include "agentmanager_p.h"
#include "agentprocess_p.h"

#include "agentbase_p.h"
#include "store.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace Orvel {

namespace {

const int defaultStartTimeoutMs = 30 * 1000;

} // namespace

AgentProcess::AgentProcess(const QString &program, const QString &identifier, Mode mode, QObject *parent)
    : QProcess(parent)
    , m_starter(::getpid())
{
    setProgram(program);
    QStringList arguments{QStringLiteral("--identifier"), identifier,
                          QStringLiteral("--store"),      Store::storePath(),
                          QStringLiteral("--settings"),   agentSettingsPath(identifier)};
    if (mode == Setup) {
        arguments.append(AgentBaseOptions::setupOption());
    }
    setArguments(arguments);
}

int AgentProcess::startTimeoutMs()
{
    // Tunable for slow machines and for tests of the time-out itself.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ORVEL_AGENT_START_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : defaultStartTimeoutMs;
}

void AgentProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The starter may have died before the request took hold; then nobody
    // waits for this program.
    if (::getppid() != m_starter) {
        ::_exit(127);
    }
}

} // namespace Orvel
