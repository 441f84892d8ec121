// The bus module: AgentBus and AgentStatusWatcher on the session bus through
// QtDBus, with the generated adaptors and proxies of the agent interfaces.
// Loaded by AgentBus::instance(); nothing else links it.
//
// The watcher: NameOwnerChanged tells which agents are there; their
// statusChanged signals are taken only from the unique name that owns an
// agent service, so no other bus client can speak for an agent.
#include "agentbus_p.h"
#include "agentbusobject_p.h"
#include "agentcontroladaptor.h"
#include "agentcontrolinterface.h"
#include "agents_debug_p.h"
#include "agentstatusadaptor.h"
#include "agentstatusinterface.h"
#include "agentstatuswatcher_p.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>

namespace Orvel {

namespace {

// Puts the agent side of the store on the session bus: one class watches other processes' agents,
// the other serves an agent of this process, and a C entry point hands the latter out. The watcher
// keeps a table of agents; an owner that appears gets an unanswered entry and an asynchronous
// status query, and the reply or a signal fills the entry in. Its getters read that table alone
// and make no bus call.
const QLatin1String servicePrefix("org.velt.Orvel.");
const QLatin1String statusInterface("org.velt.Orvel.Agent.Status");

class DBusStatusWatcher : public AgentStatusWatcher
{
    Q_OBJECT
public:
    DBusStatusWatcher(const QDBusConnection &bus, QObject *parent);

    bool isRegistered(const QString &service) const override;
    QString owner(const QString &service) const override;
    bool reportedStatus(const QString &service, int *status, QString *message) const override;
    void askToReconfigure(const QString &service) override;
    void askToQuit(const QString &service) override;

private Q_SLOTS:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void agentStatusChanged(int status, const QString &message, const QDBusMessage &signal);

private:
    // Until answered is true, status and message are mere defaults and reportedStatus() withholds
    // them.
    struct Agent {
        QString owner;
        bool answered = false;
        int status = 0;
        QString message;
    };
    // Goes by the prefix alone, so agents, resources and preprocessors of every instance match,
    // for example "org.velt.Orvel.Resource.x.work".
    static bool isAgentService(const QString &name);
    void ownerAppeared(const QString &service, const QString &owner);
    void queryStatus(const QString &service, const QString &owner);

    QDBusConnection m_bus;
    QHash<QString, Agent> m_agents; // by service name
};

DBusStatusWatcher::DBusStatusWatcher(const QDBusConnection &bus, QObject *parent)
    : AgentStatusWatcher(parent)
    , m_bus(bus)
{
    // Subscribing comes before listing the names: an agent that registers in between would
    // otherwise be missed. If both report it, ownerAppeared() just replaces the entry.
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
    // The empty service and path match every sender; agentStatusChanged() does the filtering.
    m_bus.connect(QString(), QString(), statusInterface, QStringLiteral("statusChanged"), this,
                  SLOT(agentStatusChanged(int, QString, QDBusMessage)));
    // The agents already there. One short round trip to the bus daemon,
    // once per process; their statuses arrive later.
    const QStringList names = m_bus.interface()->registeredServiceNames().value();
    for (const QString &name : names) {
        if (isAgentService(name)) {
            const QString owner = m_bus.interface()->serviceOwner(name).value();
            // Empty when the agent left the bus after the names were listed.
            if (!owner.isEmpty()) {
                // This runs before a caller can connect to the new watcher, so agents found here
                // are learned of through isRegistered(), not through registered().
                ownerAppeared(name, owner);
            }
        }
    }
}

bool DBusStatusWatcher::isAgentService(const QString &name)
{
    return name.startsWith(servicePrefix) && !name.startsWith(QLatin1Char(':'));
}

bool DBusStatusWatcher::isRegistered(const QString &service) const
{
    return m_agents.contains(service);
}

QString DBusStatusWatcher::owner(const QString &service) const
{
    // An unknown service yields a default entry and so an empty owner.
    return m_agents.value(service).owner;
}

bool DBusStatusWatcher::reportedStatus(const QString &service, int *status, QString *message) const
{
    const auto it = m_agents.constFind(service);
    // On false, status and message are left as the caller set them.
    if (it == m_agents.constEnd() || !it->answered) {
        return false;
    }
    *status = it->status;
    *message = it->message;
    return true;
}

void DBusStatusWatcher::askToReconfigure(const QString &service)
{
    if (isRegistered(service)) {
        // Addressed to the unique name, so the request cannot reach a process that takes over the
        // service later. The outcome is not looked at.
        OrgVeltOrvelAgentControlInterface control(owner(service), QStringLiteral("/"), m_bus);
        control.reconfigure();
    }
}

void DBusStatusWatcher::askToQuit(const QString &service)
{
    if (isRegistered(service)) {
        OrgVeltOrvelAgentControlInterface control(owner(service), QStringLiteral("/"), m_bus);
        control.quit();
    }
}

void DBusStatusWatcher::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!isAgentService(name)) {
        return;
    }
    // A direct change of owner, say from ":1.5" to ":1.9", passes through both blocks: the old
    // agent is reported gone, then the new one starts out unanswered.
    if (!oldOwner.isEmpty() && m_agents.contains(name)) {
        const bool answered = m_agents.value(name).answered;
        // Removed before the signals go out, so a slot that asks isRegistered() already gets
        // false. The answered flag is read first because the entry is gone afterwards.
        m_agents.remove(name);
        Q_EMIT unregistered(name);
        if (answered) {
            // A status that could be read until now no longer can, which is a change for listeners
            // too.
            Q_EMIT statusChanged(name);
        }
    }
    if (!newOwner.isEmpty()) {
        ownerAppeared(name, newOwner);
    }
}

void DBusStatusWatcher::ownerAppeared(const QString &service, const QString &owner)
{
    Agent agent;
    agent.owner = owner;
    // The entry must exist before registered() is emitted, since slots may look the service up,
    // and before the query, whose reply is dropped without one.
    m_agents.insert(service, agent);
    Q_EMIT registered(service);
    queryStatus(service, owner);
}

void DBusStatusWatcher::queryStatus(const QString &service, const QString &owner)
{
    // Asked of the unique name: an answer from a later owner of the
    // service cannot be mistaken for this one's.
    OrgVeltOrvelAgentStatusInterface agent(owner, QStringLiteral("/"), m_bus);
    const QDBusPendingReply<int> status = agent.status();
    const QDBusPendingReply<QString> message = agent.statusMessage();
    // Only the second call is watched: an agent that answers in order has sent its status by then.
    // Should it not have arrived, value() below waits for it.
    auto *watcher = new QDBusPendingCallWatcher(message, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service, owner, status, message, watcher] {
        watcher->deleteLater();
        // Looked up afresh because the table may have changed while the calls were pending. A
        // missing entry or another owner means that the reply comes from an agent since gone.
        auto it = m_agents.find(service);
        if (it == m_agents.end() || it->owner != owner) {
            return;
        }
        // Replies and signals of one agent arrive in the order it sent
        // them, so this answer is newer than any signal already seen.
        if (status.isError() || message.isError()) {
            qCDebug(agentsLog) << "agent" << service << "did not tell its status:" << status.error().message();
            // The entry stays as it is, so a status already taken from a signal survives a failed
            // query.
            return;
        }
        it->answered = true;
        it->status = status.value();
        it->message = message.value();
        Q_EMIT statusChanged(service);
    });
}

void DBusStatusWatcher::agentStatusChanged(int status, const QString &message, const QDBusMessage &signal)
{
    // The signal carries the sender's unique name while the table is keyed by service name, hence
    // the search by owner. A sender that owns no entry falls through and is ignored.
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

class DBusAgentBus : public AgentBus
{
public:
    bool isConnected(QString *error) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            *error = bus.lastError().message();
            return false;
        }
        return true;
    }

    AgentStatusWatcher *createStatusWatcher(QObject *parent) override
    {
        return new DBusStatusWatcher(QDBusConnection::sessionBus(), parent);
    }

    ServeResult serve(AgentBusObject *object, const QString &service, QString *error) override
    {
        // The adaptors are children of the object and go with it.
        new AgentStatusAdaptor(object);
        new AgentControlAdaptor(object);
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is exported before the name is claimed, so whoever sees the name appear can
        // call it at once. ExportAdaptors exposes the adaptors' interfaces, not the object's own
        // slots.
        if (!bus.registerObject(QStringLiteral("/"), object, QDBusConnection::ExportAdaptors)) {
            *error = bus.lastError().message();
            return ObjectRefused;
        }
        // Without queueing, a name in use is refused now rather than granted whenever its owner
        // leaves.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            // A valid reply other than ServiceRegistered means the name has an owner. After an
            // invalid one the bus is asked, to tell a taken name from a refused one; error is
            // filled in only for the latter.
            if (reply.isValid() || bus.interface()->isServiceRegistered(service)) {
                return NameTaken;
            }
            *error = reply.error().message();
            return NameRefused;
        }
        return Served;
    }

    void withdraw(const QString &service) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The reverse of serve(): the name goes first, so it never points at a missing object.
        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/"));
    }
};

} // namespace

} // namespace Orvel

extern "C" Q_DECL_EXPORT void *orvel_storage_bus()
{
    static Orvel::DBusAgentBus bus;
    // The caller gets a void pointer and must cast it back to exactly AgentBus, hence the
    // conversion to that base first. The static object keeps ownership, so the caller must not
    // delete it.
    return static_cast<Orvel::AgentBus *>(&bus);
}

#include "dbusagentbus.moc"
