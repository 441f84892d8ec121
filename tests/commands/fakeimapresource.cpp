// A stand-in IMAP resource for the tests: the agent program of the type
// "orvel_imap_resource" while the command tests run (they put a type file
// naming it into their data folder), started and stopped by the agent
// manager like any resource. Beside the agent's own objects it serves the
// settings object "/Settings", whose trashCollection answers as the test
// last told it through "/StandIn" (interface org.velt.Orvel.Test.ImapStandIn):
//   answer(["id", n])              answers n (the default is -1, no trash)
//   answer(["error"])              answers with an error
//   answer(["wrongtype"])          answers with a string
//   answer(["silent"])             never answers
//   answer(["delay", ms, n])       answers n after ms
//   setBroken(b)                   reports the status Broken, or Idle again
// The process stays up for the whole test, so no row waits for a bus name
// to be given up by another process.
#include <OrvelVellumStorage/resourcebase.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

namespace {

class Settings : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velt.Orvel.Imap.Settings")

public:
    QStringList behaviour{QStringLiteral("id"), QStringLiteral("-1")};

public Q_SLOTS:
    qlonglong trashCollection(const QDBusMessage &message)
    {
        const QString mode = behaviour.value(0);
        if (mode == QLatin1String("id")) {
            return behaviour.value(1).toLongLong();
        }
        message.setDelayedReply(true);
        if (mode == QLatin1String("error")) {
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QDBusError::Failed, QStringLiteral("no settings loaded")));
        } else if (mode == QLatin1String("wrongtype")) {
            QDBusConnection::sessionBus().send(message.createReply(QVariant(QStringLiteral("42"))));
        } else if (mode == QLatin1String("delay")) {
            const qlonglong answer = behaviour.value(2).toLongLong();
            QTimer::singleShot(behaviour.value(1).toInt(), this, [message, answer] {
                QDBusConnection::sessionBus().send(message.createReply(QVariant::fromValue(answer)));
            });
        }
        // silent: no reply at all.
        return 0;
    }
};

class ImapStandIn : public Orvel::ResourceBase
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velt.Orvel.Test.ImapStandIn")

public:
    explicit ImapStandIn(const QString &identifier)
        : ResourceBase(identifier)
    {
        // Registered before the service name, so a client that sees the
        // name finds the objects.
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerObject(QStringLiteral("/Settings"), &m_settings, QDBusConnection::ExportAllSlots);
        bus.registerObject(QStringLiteral("/StandIn"), this, QDBusConnection::ExportScriptableSlots);
    }

public Q_SLOTS:
    Q_SCRIPTABLE void answer(const QStringList &behaviour) { m_settings.behaviour = behaviour; }
    Q_SCRIPTABLE void setBroken(bool broken)
    {
        setStatus(broken ? Orvel::AgentInstance::Broken : Orvel::AgentInstance::Idle);
    }

private:
    Settings m_settings;
};

} // namespace

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<ImapStandIn>(argc, argv);
}

#include "fakeimapresource.moc"
