// ServerManager: which store instance this process works on and how its
// agents are reached on the session bus. Reads only the environment.
#pragma once

#include "orvelstorage_export.h"

#include <QObject>
#include <QString>

namespace Orvel {

// Only static functions: the store has no server process whose state could
// change under the caller.
class ORVELSTORAGE_EXPORT ServerManager
{
    Q_GADGET
public:
    enum State {
        NotRunning = 0,
        Starting,
        Running,
        Stopping,
        Broken,
        Upgrading
    };
    Q_ENUM(State)

    // The kind of bus service an agent process registers.
    enum ServiceAgentType {
        Agent = 0,
        Resource = 1,
        Preprocessor = 2
    };
    Q_ENUM(ServiceAgentType)

    // The store instance this process works on (Store::instanceName()):
    // ORVEL_INSTANCE made safe for a path, or "default" when it is unset.
    static QString instanceIdentifier();
    // True when a non-default instance is named.
    static bool hasInstanceIdentifier();

    // The store runs inside every process that uses it, so it is always
    // Running; a store that cannot be opened fails the jobs instead.
    static State state();
    static bool isRunning();

    // "org.velt.Orvel.Agent.<identifier>", "org.velt.Orvel.Resource.<identifier>"
    // or "org.velt.Orvel.Preprocessor.<identifier>", followed by
    // ".<instance>" for a non-default instance.
    static QString agentServiceName(ServiceAgentType type, const QString &identifier);

    // Qualifies a name (a settings file name, a service name) with the
    // instance: "<string>_<instance>" for a non-default instance, the string
    // itself otherwise.
    static QString addNamespace(const QString &string);

private:
    ServerManager() = delete;
};

} // namespace Orvel
