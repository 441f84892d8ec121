// AgentManager: the process-wide view of the known agent types and of the
// agent instances recorded for the current store, and the starter of their
// programs. The registry is a small file beside the store file, shared by
// every process using that store; reads pick up changes other processes
// made. With a session bus, an instance's program is started when the
// instance is created (or by startInstance()), restarted when it crashes and
// stopped when the instance is removed; Autostart instances start with the
// first session of a client. What a running agent reports on the bus is its
// status() in every client. Use it from the main thread.
#pragma once

#include "orvelstorage_export.h"

#include "agentinstance.h"
#include "agenttype.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Orvel {

class AgentManagerPrivate;

class ORVELSTORAGE_EXPORT AgentManager : public QObject
{
    Q_OBJECT
public:
    static AgentManager *self();
    ~AgentManager() override;

    // The types described by "*.agent" files in the folder "orvel/agents"
    // of the XDG data directories, then the built-in ones
    // ("orvel_maildir_resource", "orvel_imap_resource",
    // "orvel_maildispatcher_agent") unless a file overrides them. A file
    // that is no valid description is skipped with a warning.
    AgentType::List types() const;
    // An invalid type when the identifier is unknown.
    AgentType type(const QString &identifier) const;

    // In the order they were created. Empty when the registry cannot be
    // read (a warning says why; the file is then left untouched).
    AgentInstance::List instances() const;
    // An invalid instance when there is none with this identifier.
    AgentInstance instance(const QString &identifier) const;

    // Records what an agent reports about itself. Returns false, with
    // lastError() saying why, when the instance is unknown or the registry
    // cannot be written.
    bool setInstanceStatus(const AgentInstance &instance, AgentInstance::Status status,
                           const QString &message = QString());
    bool setInstanceOnline(const AgentInstance &instance, bool online);
    // For a resource the name is also its "Name" setting, after which its
    // program names the root folder: a running program renames it at once,
    // one that is not running when it next starts.
    bool setInstanceName(const AgentInstance &instance, const QString &name);

    // Starts the instance's program unless it runs already (here or in
    // another process); a program waiting for its restart starts at once.
    // Returns false, with lastError(), when the instance is unknown or
    // there is no session bus.
    bool startInstance(const AgentInstance &instance);

    // Why the last failed call failed.
    QString lastError() const;

Q_SIGNALS:
    // Emitted for changes made through this process; instanceStatusChanged
    // also when any agent on the bus reports a new status, appears or goes.
    void instanceAdded(const Orvel::AgentInstance &instance);
    void instanceRemoved(const Orvel::AgentInstance &instance);
    void instanceStatusChanged(const Orvel::AgentInstance &instance);
    void instanceOnline(const Orvel::AgentInstance &instance, bool online);
    void instanceNameChanged(const Orvel::AgentInstance &instance);

private:
    AgentManager();
    friend class AgentManagerPrivate;
    friend class AgentInstanceCreateJob;
    friend class AgentInstanceRemoveJob;
    friend class AgentSetupRecoveryJob;
    friend class ServerManager;
    std::unique_ptr<AgentManagerPrivate> d;
};

} // namespace Orvel
