// AgentBusObject: what an agent process serves at "/" on the session bus.
// The generated adaptors of the status and control interfaces (made by the
// bus module when the agent serves) sit on it and call these slots; it
// forwards to the agent and relays its status signal.
// Owned by the AgentBase it serves.
#pragma once

#include "orvelstorage_export.h"

#include <QObject>
#include <QString>

namespace Orvel {

class AgentBase;

class ORVELSTORAGE_EXPORT AgentBusObject : public QObject
{
    Q_OBJECT
public:
    explicit AgentBusObject(AgentBase *agent);

public Q_SLOTS:
    int status() const;
    QString statusMessage() const;
    QString identifier() const;
    void reconfigure();
    void synchronize();
    void synchronizeCollection(qlonglong collectionId, bool recursive);
    void synchronizeCollectionTree();
    void quit();

Q_SIGNALS:
    void statusChanged(int status, const QString &message);

private:
    AgentBase *const m_agent;
};

} // namespace Orvel
