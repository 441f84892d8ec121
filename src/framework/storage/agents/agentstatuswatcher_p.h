// AgentStatusWatcher: a client's view of the agents on the session bus.
// It follows which agent service names have an owner and what status each
// agent reports (its statusChanged signal, and a query when it appears), so
// that AgentInstance::status() and AgentManager's signals follow the agents
// of every process, not only the ones this process started. Made by the bus
// module (AgentBus::createStatusWatcher); lives on the main thread as a
// child of AgentManager.
#pragma once

#include "orvelstorage_export.h"

#include <QObject>
#include <QString>

namespace Orvel {

class ORVELSTORAGE_EXPORT AgentStatusWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AgentStatusWatcher() override;

    // Whether the service has an owner now.
    virtual bool isRegistered(const QString &service) const = 0;
    // The unique bus name that owns the service; empty when none does.
    virtual QString owner(const QString &service) const = 0;
    // What the agent that owns the service reported last; false when no
    // agent owns it or it has not answered yet.
    virtual bool reportedStatus(const QString &service, int *status, QString *message) const = 0;
    // Ask the agent that owns the service now to read its settings again,
    // or to quit; not waited for, nothing happens when none owns it.
    virtual void askToReconfigure(const QString &service) = 0;
    virtual void askToQuit(const QString &service) = 0;

Q_SIGNALS:
    // The service got an owner or lost it.
    void registered(const QString &service);
    void unregistered(const QString &service);
    // The reported status of the service's agent changed, appeared or went.
    void statusChanged(const QString &service);
};

} // namespace Orvel
