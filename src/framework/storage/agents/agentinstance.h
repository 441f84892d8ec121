// AgentInstance: one configured agent or resource, as recorded in the
// instance's agent registry. A value: it reflects the registry when it was
// read; setters write through AgentManager.
#pragma once

#include "orvelstorage_export.h"

#include "agenttype.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

namespace Orvel {

class AgentInstancePrivate;

class ORVELSTORAGE_EXPORT AgentInstance
{
public:
    using List = QVector<AgentInstance>;

    enum Status { Idle = 0, Running, Broken, NotConfigured };

    AgentInstance();
    AgentInstance(const AgentInstance &other);
    AgentInstance &operator=(const AgentInstance &other);
    ~AgentInstance();

    // Valid when it came from the registry and its type is known.
    bool isValid() const;
    QString identifier() const;
    QString name() const;
    AgentType type() const;
    // What the agent reports on the session bus while it is there; else
    // what the registry recorded (Broken when it could not be started or
    // keeps crashing, NotConfigured while the instance is being created).
    Status status() const;
    // What the agent last said about its status; empty when it said nothing.
    QString statusMessage() const;
    bool isOnline() const;

    // Persisted at once through AgentManager; this value follows on success.
    bool setName(const QString &name);
    bool setIsOnline(bool online);

    bool operator==(const AgentInstance &other) const;
    bool operator!=(const AgentInstance &other) const;

private:
    friend class AgentManager;
    friend class AgentManagerPrivate;
    explicit AgentInstance(AgentInstancePrivate *dd);
    QSharedDataPointer<AgentInstancePrivate> d;
};

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::AgentInstance)
