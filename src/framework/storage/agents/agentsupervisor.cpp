// AgentSupervisor: one Run per instance this process started. Every path
// out of a run (stopped, exited, crashed, timed out) ends in finished(),
// which alone decides about restarting.
#include "agentmanager.h"
#include "agentmanager_p.h"
#include "agentprocess_p.h"
#include "agents_debug_p.h"
#include "agentstatuswatcher_p.h"
#include "agentsupervisor_p.h"
#include "agenttypefile_p.h"

#include "agentbase.h"
#include "servermanager.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QTimer>

namespace Orvel {

namespace {

// Keeps agent programs running for this process. start() creates a Run and launch() gives it a
// process; from there the watcher's registration signal, the two timers and the process's own
// signals drive it. finished() either launches again, arms the restart timer or drops the Run
// through forget(). A Run outlives its processes, so its failure count carries over from one
// launch to the next, while forget() deletes it and leaves the pointer unusable. Verdicts about an
// agent are written to the registry through the manager.
const int firstRestartDelayMs = 250;
const int maxRestartDelayMs = 60 * 1000;
// A run that stayed registered this long was no crash loop.
const qint64 stableAfterMs = 30 * 1000;
// Used twice by stop(): once before terminate() and once more before kill().
const int quitGraceMs = 5000;

} // namespace

AgentSupervisor::AgentSupervisor(AgentManagerPrivate *manager, AgentStatusWatcher *watcher, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_watcher(watcher)
{
    // Loss of the service name is not followed here; the end of the process is what drives a run
    // on.
    connect(m_watcher, &AgentStatusWatcher::registered, this, &AgentSupervisor::serviceRegistered);
}

AgentSupervisor::~AgentSupervisor()
{
    // Must happen here, while m_runs and the runs still exist; the base class destructor would
    // delete the child processes only after the members are gone.
    stopAll();
}

bool AgentSupervisor::isStarting() const
{
    for (const Run *run : m_runs) {
        // A run waiting for its restart timer has no process and does not count. One marked
        // startAgain does, since its launch is still to come.
        if ((run->process && !run->registered && !run->stopping) || run->startAgain) {
            return true;
        }
    }
    return false;
}

void AgentSupervisor::start(const AgentInstance &instance)
{
    const QString identifier = instance.identifier();
    if (!instance.isValid()) {
        return;
    }
    // The registry hands out only such identifiers; a record written by
    // hand might hold anything, and escaping it could name another agent.
    if (!isValidAgentIdentifier(identifier)) {
        m_manager->recordStatus(
            identifier, AgentInstance::Broken,
            i18n("The agent \"%1\" cannot be started: its identifier is not usable as a bus name.", identifier));
        return;
    }
    const QString service = ServerManager::agentServiceName(
        static_cast<ServerManager::ServiceAgentType>(AgentManagerPrivate::serviceKind(instance.type())), identifier);
    // A known run is never doubled: if it is stopping, the start is remembered for finished(); if
    // it waits for a restart, the wait is cut short; if its process is alive, nothing is done.
    if (Run *run = m_runs.value(identifier)) {
        if (run->stopping) {
            // A store's new instance may reuse the identifier of one that
            // is still on its way out.
            run->startAgain = true;
            // The new instance may be of another type and so have another service name;
            // serviceRegistered() compares against this one.
            run->service = service;
            return;
        }
        if (run->restartTimer->isActive()) {
            run->restartTimer->stop();
            launch(run);
        }
        return;
    }
    if (m_watcher->isRegistered(service)) {
        return; // served by another process
    }
    auto *run = new Run;
    run->identifier = identifier;
    run->service = service;
    run->registerTimer = new QTimer(this);
    run->registerTimer->setSingleShot(true);
    connect(run->registerTimer, &QTimer::timeout, this, [this, run] {
        registrationTimedOut(run);
    });
    run->restartTimer = new QTimer(this);
    run->restartTimer->setSingleShot(true);
    connect(run->restartTimer, &QTimer::timeout, this, [this, run] {
        // Removed while waiting: nothing to restart.
        if (!AgentManager::self()->instance(run->identifier).isValid()) {
            forget(run);
            return;
        }
        launch(run);
    });
    // Inserted before launch(), because launch() may call forget(), which removes the entry and
    // deletes the run. For the same reason run is not touched after the call.
    m_runs.insert(identifier, run);
    launch(run);
}

void AgentSupervisor::launch(Run *run)
{
    // Looked up anew at each launch, as a restart can come long after start() was handed its copy
    // of the instance.
    const AgentInstance instance = AgentManager::self()->instance(run->identifier);
    const AgentType type = instance.type();
    const QString exec = AgentManagerPrivate::programOf(type);
    const QString program = AgentTypeFiles::findProgram(exec);
    // A missing program is not retried: the run is dropped, and another start() is needed to try
    // again.
    if (program.isEmpty()) {
        m_manager->recordStatus(
            run->identifier, AgentInstance::Broken,
            i18n("The program \"%1\" of the agent type \"%2\" was not found.", exec, type.identifier()));
        forget(run);
        return;
    }
    // These two flags describe a single process and are reset for each; failures is left alone, so
    // that the restart delay keeps growing.
    run->registered = false;
    run->timedOut = false;
    run->process = new AgentProcess(program, run->identifier, AgentProcess::Serve, this);
    run->process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The slots compare this captured pointer with run->process, so a signal from a process the
    // run has already given up is not taken for the current one.
    QProcess *process = run->process;
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, run, process](int code, QProcess::ExitStatus status) {
                if (run->process == process) {
                    finished(run, code, status);
                }
            });
    connect(process, &QProcess::errorOccurred, this, [this, run, process](QProcess::ProcessError error) {
        // QProcess sends no finished signal for a program that failed to start, so that case is
        // passed on by hand. CrashExit makes finished() skip its exit code switch and plan a
        // restart. Other errors are left alone; after a crash the finished signal arrives by
        // itself.
        if (error == QProcess::FailedToStart && run->process == process) {
            finished(run, AgentBase::ExitFailed, QProcess::CrashExit);
        }
    });
    qCDebug(agentsLog) << "starting agent" << run->identifier << program;
    // The timer is started first, so that if start() reports a failure at once, finished() can
    // stop it; in the other order it would run on without a process.
    run->registerTimer->start(AgentProcess::startTimeoutMs());
    process->start();
}

void AgentSupervisor::serviceRegistered(const QString &service)
{
    for (Run *run : qAsConst(m_runs)) {
        if (run->service != service || !run->process) {
            continue;
        }
        run->registerTimer->stop();
        run->registered = true;
        run->upSince.start();
        // Up again: whatever was recorded against it no longer holds.
        const AgentInstance instance = AgentManager::self()->instance(run->identifier);
        // The status may be Broken from an earlier process even when this run has no failures. The
        // failure count is not cleared here: a program that registers and then soon crashes must
        // still count as failing in a row.
        if (run->failures > 0 || instance.status() == AgentInstance::Broken) {
            m_manager->recordStatus(run->identifier, AgentInstance::Idle, QString());
        }
        return;
    }
}

void AgentSupervisor::registrationTimedOut(Run *run)
{
    if (!run->process || run->registered) {
        return;
    }
    // Whole seconds for the message, at least one: 30000 ms gives 30, and 500 ms would give 0 but
    // is shown as 1.
    const int seconds = qMax(1, AgentProcess::startTimeoutMs() / 1000);
    run->timedOut = true;
    m_manager->recordStatus(run->identifier, AgentInstance::Broken,
                            i18np("The agent \"%2\" did not register on the session bus within one second.",
                                  "The agent \"%2\" did not register on the session bus within %1 seconds.", seconds,
                                  run->identifier));
    run->process->kill(); // finished() follows and plans the next start
}

void AgentSupervisor::finished(Run *run, int exitCode, QProcess::ExitStatus exitStatus)
{
    run->registerTimer->stop();
    run->process->deleteLater();
    run->process = nullptr;
    // Worked out before registered is cleared on the next line, since it depends on that flag.
    const bool wasStable = run->registered && run->upSince.isValid() && run->upSince.elapsed() >= stableAfterMs;
    run->registered = false;
    if (run->stopping) {
        // The instance is checked again because it may have been removed since start() asked; the
        // failure count starts afresh, as the old instance's crashes say nothing about the new
        // one.
        if (run->startAgain && AgentManager::self()->instance(run->identifier).isValid()) {
            run->stopping = false;
            run->startAgain = false;
            run->failures = 0;
            launch(run);
            return;
        }
        forget(run);
        return;
    }
    // A timed-out run skips the exit codes even if the program managed to exit normally before the
    // kill, and goes on to the restart.
    if (exitStatus == QProcess::NormalExit && !run->timedOut) {
        switch (exitCode) {
        case AgentBase::ExitNormally:
        case AgentBase::ExitAlreadyRunning:
            forget(run);
            return;
        case AgentBase::ExitBadArguments:
            m_manager->recordStatus(
                run->identifier, AgentInstance::Broken,
                i18n("The agent \"%1\" refused how it was started; see its warnings.", run->identifier));
            forget(run);
            return;
        default:
            break;
        }
    }
    // A crash after 40 seconds of being registered counts as the first failure again; a crash
    // after 5 seconds with two failures behind it makes three.
    run->failures = wasStable ? 1 : run->failures + 1;
    // Failures 1, 2 and 3 wait 250, 500 and 1000 ms; the ninth would wait 64000 and is held to
    // 60000. The shift is capped at 16, which gives 16384000 and fits an int, so a long row of
    // failures cannot overflow it.
    const int delay = qMin(maxRestartDelayMs, firstRestartDelayMs << qMin(run->failures - 1, 16));
    qCDebug(agentsLog) << "agent" << run->identifier << "ended (code" << exitCode << ") failure" << run->failures
                       << "restart in" << delay << "ms";
    // A timed-out run already has its own message in the registry, which this one would replace.
    if (run->failures >= brokenAfterFailures && !run->timedOut) {
        const int seconds = qMax(1, delay / 1000);
        m_manager->recordStatus(
            run->identifier, AgentInstance::Broken,
            i18np("The agent \"%2\" stopped unexpectedly %3 times in a row; it is started again in one second.",
                  "The agent \"%2\" stopped unexpectedly %3 times in a row; it is started again in %1 seconds.",
                  seconds, run->identifier, run->failures));
    }
    run->restartTimer->start(delay);
}

void AgentSupervisor::stop(const QString &identifier, const QString &service)
{
    // Whoever runs it: a supervisor elsewhere sees a normal exit and lets
    // it be.
    m_watcher->askToQuit(service);
    Run *run = m_runs.value(identifier);
    if (!run) {
        return;
    }
    run->stopping = true;
    run->startAgain = false;
    run->restartTimer->stop();
    // No process means the run was waiting to be restarted, so no finished signal will come to
    // drop it.
    if (!run->process) {
        forget(run);
        return;
    }
    // A program that has not registered cannot be reached by the request over the bus, so it gets
    // the signal straight away.
    if (!run->registered) {
        run->process->terminate();
    }
    QProcess *process = run->process;
    // The process is the context of both timers, so they lapse when finished() has it deleted. One
    // that ignores everything is terminated after 5 seconds and killed after 10.
    QTimer::singleShot(quitGraceMs, process, [process] {
        process->terminate();
        QTimer::singleShot(quitGraceMs, process, [process] {
            process->kill();
        });
    });
}

void AgentSupervisor::stopAll()
{
    // Works on a copy of the list, because forget() removes entries from m_runs.
    const QList<Run *> runs = m_runs.values();
    for (Run *run : runs) {
        run->stopping = true;
        if (run->process) {
            QProcess *process = run->process;
            // Without this, waitForFinished() would deliver the finished signal to finished(),
            // which would forget the run while this loop still uses it.
            process->disconnect(this);
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
            delete process;
            run->process = nullptr;
        }
        forget(run);
    }
}

// The run must have no process left, because the slots connected to a process hold the run's
// pointer; each caller sees to that first.
void AgentSupervisor::forget(Run *run)
{
    m_runs.remove(run->identifier);
    // Possibly called from one of these timers' own timeout.
    run->registerTimer->stop();
    run->restartTimer->stop();
    run->registerTimer->deleteLater();
    run->restartTimer->deleteLater();
    delete run;
}

} // namespace Orvel
