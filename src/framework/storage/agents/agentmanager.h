// AgentManager: the process-wide view of the known agent types and of the
// agent instances recorded for the current store. The registry is a small
// file beside the store file, shared by every process using that store;
// reads pick up changes other processes made.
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

    // The built-in types: "orvel_maildir_resource", "orvel_imap_resource"
    // and "orvel_maildispatcher_agent", in that order.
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
    bool setInstanceName(const AgentInstance &instance, const QString &name);

    // Why the last failed call failed.
    QString lastError() const;

Q_SIGNALS:
    // Emitted for changes made through this process.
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
    std::unique_ptr<AgentManagerPrivate> d;
};

} // namespace Orvel
