// Private record of AgentBase and the start options of an agent process.
#pragma once

#include "agentinstance.h"
#include "servermanager.h"
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QString>
#include <QStringList>

namespace Orvel {

class AgentBusObject;
class Session;

// The command line AgentManager gives an agent program:
// --identifier <instance> [--store <store file>] [--settings <settings file>]
struct AgentBaseOptions {
    QString identifier;
    QString storePath;
    QString settingsPath;
};

class AgentBasePrivate
{
public:
    static bool parseArguments(const QStringList &arguments, AgentBaseOptions *options, QString *error);

    QString identifier;
    ServerManager::ServiceAgentType serviceType = ServerManager::Agent;
    VSharedConfigPtr settings;
    Session *session = nullptr;          // child of the agent
    AgentBusObject *busObject = nullptr; // child of the agent
    AgentInstance::Status status = AgentInstance::Idle;
    QString statusMessage;
};

} // namespace Orvel
