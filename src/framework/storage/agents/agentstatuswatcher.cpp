// AgentStatusWatcher: NameOwnerChanged tells which agents are there; their
// statusChanged signals are taken only from the unique name that owns an
// agent service, so no other bus client can speak for an agent.
#include "agents_debug_p.h"
#include "agentstatusinterface.h"
#include "agentstatuswatcher_p.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Orvel {

namespace {
const QLatin1String servicePrefix("org.velt.Orvel.");
const QLatin1String statusInterface("org.velt.Orvel.Agent.Status");
} // namespace

AgentStatusWatcher::AgentStatusWatcher(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
    m_bus.connect(QString(), QString(), statusInterface, QStringLiteral("statusChanged"), this,
                  SLOT(agentStatusChanged(int, QString, QDBusMessage)));
    // The agents already there. One short round trip to the bus daemon,
    // once per process; their statuses arrive later.
    const QStringList names = m_bus.interface()->registeredServiceNames().value();
    for (const QString &name : names) {
        if (isAgentService(name)) {
            const QString owner = m_bus.interface()->serviceOwner(name).value();
            if (!owner.isEmpty()) {
                ownerAppeared(name, owner);
            }
        }
    }
}

bool AgentStatusWatcher::isAgentService(const QString &name)
{
    return name.startsWith(servicePrefix) && !name.startsWith(QLatin1Char(':'));
}

bool AgentStatusWatcher::isRegistered(const QString &service) const
{
    return m_agents.contains(service);
}

QString AgentStatusWatcher::owner(const QString &service) const
{
    return m_agents.value(service).owner;
}

bool AgentStatusWatcher::reportedStatus(const QString &service, int *status, QString *message) const
{
    const auto it = m_agents.constFind(service);
    if (it == m_agents.constEnd() || !it->answered) {
        return false;
    }
    *status = it->status;
    *message = it->message;
    return true;
}

void AgentStatusWatcher::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!isAgentService(name)) {
        return;
    }
    if (!oldOwner.isEmpty() && m_agents.contains(name)) {
        const bool answered = m_agents.value(name).answered;
        m_agents.remove(name);
        Q_EMIT unregistered(name);
        if (answered) {
            Q_EMIT statusChanged(name);
        }
    }
    if (!newOwner.isEmpty()) {
        ownerAppeared(name, newOwner);
    }
}

void AgentStatusWatcher::ownerAppeared(const QString &service, const QString &owner)
{
    Agent agent;
    agent.owner = owner;
    m_agents.insert(service, agent);
    Q_EMIT registered(service);
    queryStatus(service, owner);
}

void AgentStatusWatcher::queryStatus(const QString &service, const QString &owner)
{
    // Asked of the unique name: an answer from a later owner of the
    // service cannot be mistaken for this one's.
    OrgVeltOrvelAgentStatusInterface agent(owner, QStringLiteral("/"), m_bus);
    const QDBusPendingReply<int> status = agent.status();
    const QDBusPendingReply<QString> message = agent.statusMessage();
    auto *watcher = new QDBusPendingCallWatcher(message, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service, owner, status, message, watcher] {
        watcher->deleteLater();
        auto it = m_agents.find(service);
        if (it == m_agents.end() || it->owner != owner) {
            return;
        }
        // Replies and signals of one agent arrive in the order it sent
        // them, so this answer is newer than any signal already seen.
        if (status.isError() || message.isError()) {
            qCDebug(agentsLog) << "agent" << service << "did not tell its status:" << status.error().message();
            return;
        }
        it->answered = true;
        it->status = status.value();
        it->message = message.value();
        Q_EMIT statusChanged(service);
    });
}

void AgentStatusWatcher::agentStatusChanged(int status, const QString &message, const QDBusMessage &signal)
{
    for (auto it = m_agents.begin(); it != m_agents.end(); ++it) {
        if (it->owner == signal.service()) {
            it->answered = true;
            it->status = status;
            it->message = message;
            Q_EMIT statusChanged(it.key());
            return;
        }
    }
}

} // namespace Orvel
