// AgentSupervisor: runs the programs of agent instances for this process.
// Starts a program with the command line AgentBase reads, waits for it to
// register its service name, restarts it after a crash with a pause that
// doubles up to a bound, and stops it when asked. Verdicts other clients
// must see (a program that cannot start, never registers, or keeps
// crashing) go into the registry as status Broken with a message. A child
// of AgentManager on the main thread; the processes are its children and
// end with this process at the latest.
#pragma once

#include "agentinstance.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

namespace Orvel {

class AgentManagerPrivate;
class AgentStatusWatcher;

class AgentSupervisor : public QObject
{
    Q_OBJECT
public:
    AgentSupervisor(AgentManagerPrivate *manager, AgentStatusWatcher *watcher, QObject *parent);
    ~AgentSupervisor() override;

    // Starts the instance's program unless this process already runs it
    // or another one serves its service name.
    void start(const AgentInstance &instance);
    // Asks the agent to quit (whoever runs it) and ends a program of ours
    // that does not; it is not restarted.
    void stop(const QString &identifier, const QString &service);
    // Ends every program of ours at once; for process exit.
    void stopAll();

    // Some program of ours has been started and has not registered yet.
    bool isStarting() const;

    // Consecutive failures after which the instance shows status Broken.
    static const int brokenAfterFailures = 3;

private:
    struct Run {
        QString identifier;
        QString service;
        QProcess *process = nullptr; // child of the supervisor
        QTimer *registerTimer = nullptr;
        QTimer *restartTimer = nullptr;
        QElapsedTimer upSince; // valid while registered
        int failures = 0;      // consecutive starts that ended badly
        bool registered = false;
        bool stopping = false;
        bool startAgain = false; // asked to start while stopping
        bool timedOut = false;
    };
    void launch(Run *run);
    void finished(Run *run, int exitCode, QProcess::ExitStatus exitStatus);
    void registrationTimedOut(Run *run);
    void serviceRegistered(const QString &service);
    void forget(Run *run);

    AgentManagerPrivate *const m_manager;
    AgentStatusWatcher *const m_watcher;
    QHash<QString, Run *> m_runs; // by identifier; owned
};

} // namespace Orvel
