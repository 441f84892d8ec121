// AgentStatusWatcher: a client's view of the agents on the session bus.
// It follows which agent service names have an owner and what status each
// agent reports (its statusChanged signal, and a query when it appears), so
// that AgentInstance::status() and AgentManager's signals follow the agents
// of every process, not only the ones this process started. Lives on the
// main thread as a child of AgentManager.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace Orvel {

class AgentStatusWatcher : public QObject
{
    Q_OBJECT
public:
    explicit AgentStatusWatcher(const QDBusConnection &bus, QObject *parent);

    // Whether the service has an owner now.
    bool isRegistered(const QString &service) const;
    // The unique bus name that owns the service; empty when none does.
    QString owner(const QString &service) const;
    // What the agent that owns the service reported last; false when no
    // agent owns it or it has not answered yet.
    bool reportedStatus(const QString &service, int *status, QString *message) const;

Q_SIGNALS:
    // The service got an owner or lost it.
    void registered(const QString &service);
    void unregistered(const QString &service);
    // The reported status of the service's agent changed, appeared or went.
    void statusChanged(const QString &service);

private Q_SLOTS:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void agentStatusChanged(int status, const QString &message, const QDBusMessage &signal);

private:
    struct Agent {
        QString owner;
        bool answered = false;
        int status = 0;
        QString message;
    };
    static bool isAgentService(const QString &name);
    void ownerAppeared(const QString &service, const QString &owner);
    void queryStatus(const QString &service, const QString &owner);

    QDBusConnection m_bus;
    QHash<QString, Agent> m_agents; // by service name
};

} // namespace Orvel
