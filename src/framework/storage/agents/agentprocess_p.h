// AgentProcess: the process of an agent program as this library starts it,
// for the supervisor (a long-running agent) and for AgentInstanceCreateJob
// (the one-shot setup run of a new resource). Both give the program the
// command line AgentBase reads. The process never outlives the client that
// started it, not even one that was killed: the kernel ends it with its
// parent.
#pragma once

#include <QProcess>
#include <QString>

namespace Orvel {

class AgentProcess : public QProcess
{
public:
    enum Mode {
        Serve, // registers on the bus and runs until asked to quit
        Setup  // completes the instance (a resource: its root folder), says so and exits
    };

    // Ready to start program for the instance of the current store.
    AgentProcess(const QString &program, const QString &identifier, Mode mode, QObject *parent);

    // How long a program may take to register (Serve) or to finish its
    // setup (Setup): $ORVEL_AGENT_START_TIMEOUT_MS, else 30 seconds.
    static int startTimeoutMs();

protected:
    void setupChildProcess() override;

private:
    const qint64 m_starter; // the process id of this process
};

} // namespace Orvel
