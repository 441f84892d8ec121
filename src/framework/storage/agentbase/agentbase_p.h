// Private record of AgentBase and the start options of an agent process.
#pragma once

#include "agentinstance.h"
#include "servermanager.h"
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QString>
#include <QStringList>

#include <functional>

namespace Orvel {

class AgentBusObject;
class Session;

// The command line AgentManager gives an agent program:
// --identifier <instance> [--store <store file>] [--settings <settings file>] [--setup]
//
// With --setup the program completes a new instance and exits, without the
// session bus: the store is a file it writes itself, so a new instance can
// be completed in a client without a bus as well. A resource makes sure of
// its root collection. The run ends with one line on standard output,
// "ready <root collection id>" or "failed <job error code> <reason>", and
// the exit code
// ExitNormally or ExitFailed.
struct AgentBaseOptions {
    QString identifier;
    QString storePath;
    QString settingsPath;
    bool setup = false;

    static QString setupOption() { return QStringLiteral("--setup"); }
};

class AgentBasePrivate
{
public:
    static bool parseArguments(const QStringList &arguments, AgentBaseOptions *options, QString *error);

    // What a setup run reports; see AgentBaseOptions.
    struct SetupReport {
        bool ok = false;
        qint64 rootId = -1; // the resource's root collection; -1 for other agents
        int error = 0;      // a Job error code when not ok
        QString reason;
    };
    static QByteArray formatSetupReport(const SetupReport &report);
    // False when out holds no report. The last report line counts: the
    // program may have written other lines before it.
    static bool parseSetupReport(const QByteArray &out, SetupReport *report);
    // Ends a setup run with its report on standard output.
    static void finishSetup(const SetupReport &report);

    QString identifier;
    ServerManager::ServiceAgentType serviceType = ServerManager::Agent;
    VSharedConfigPtr settings;
    Session *session = nullptr;          // child of the agent
    AgentBusObject *busObject = nullptr; // child of the agent
    AgentInstance::Status status = AgentInstance::Idle;
    QString statusMessage;
    // Set by a program run with --setup; such a run serves nothing.
    bool setupRun = false;
    // Set by an agent that has something to set up (a resource); a setup
    // run of any other agent ends at once.
    bool hasSetup = false;
    // Called after the settings were re-read, before reconfigure(): what
    // the frame itself derives from the settings.
    std::function<void()> settingsReread;
};

} // namespace Orvel
