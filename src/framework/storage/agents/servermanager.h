// ServerManager: which store instance this process works on, how its
// agents are reached on the session bus, and whether they can run.
#pragma once

#include "orvelstorage_export.h"

#include <QObject>
#include <QString>

namespace Orvel {

// Only static functions.
class ORVELSTORAGE_EXPORT ServerManager
{
    Q_GADGET
public:
    enum State { NotRunning = 0, Starting, Running, Stopping, Broken, Upgrading };
    Q_ENUM(State)

    // The kind of bus service an agent process registers.
    enum ServiceAgentType { Agent = 0, Resource = 1, Preprocessor = 2 };
    Q_ENUM(ServiceAgentType)

    // The store instance this process works on (Store::instanceName()):
    // ORVEL_INSTANCE made safe for a path, or "default" when it is unset.
    static QString instanceIdentifier();
    // True when a non-default instance is named.
    static bool hasInstanceIdentifier();

    // The store runs inside every process that uses it; what can fail is
    // the agents' side: NotRunning without a session bus (no agent can run),
    // Broken when the agent registry of the store cannot be read, Starting
    // while an agent this process started has not registered yet, Running
    // otherwise. A store that cannot be opened fails the jobs instead.
    static State state();
    static bool isRunning();

    // "org.velt.Orvel.Agent.<identifier>", "org.velt.Orvel.Resource.<identifier>"
    // or "org.velt.Orvel.Preprocessor.<identifier>", followed by
    // ".<instance>" for a non-default instance. Characters a bus name does
    // not allow become '_' (and a leading digit gets one), so the result
    // is always a valid name of exactly these elements; agent identifiers
    // are checked to need no such change, so no two agents share a name.
    static QString agentServiceName(ServiceAgentType type, const QString &identifier);

    // Qualifies a name (a settings file name, a service name) with the
    // instance: "<string>_<instance>" for a non-default instance, the string
    // itself otherwise.
    static QString addNamespace(const QString &string);

private:
    ServerManager() = delete;
};

} // namespace Orvel
