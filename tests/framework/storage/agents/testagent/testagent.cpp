// The test agent program; see testagent.h.
#include "testagent.h"
#include "testagentadaptor.h"

#include <OrvelVellumDesktop/vconfiggroup.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <csignal>
#include <unistd.h>

// An agent process that can be steered from outside: main() reads two switches from the settings
// file and either kills the process, idles in an event loop or hands over to AgentBase::init().
// Once constructed, the agent offers its adaptor on the session bus under /Test.
TestAgent::TestAgent(const QString &identifier)
    : AgentBase(identifier)
{
    // Created before registerObject(), which with ExportAdaptors exports the adaptors that are
    // children of the object. As a child it is also deleted with the agent.
    new TestAgentAdaptor(this);
    QDBusConnection::sessionBus().registerObject(QStringLiteral("/Test"), this, QDBusConnection::ExportAdaptors);
}

void TestAgent::setStatus(int status, const QString &message)
{
    AgentBase::setStatus(static_cast<Orvel::AgentInstance::Status>(status), message);
}

// SIGKILL cannot be caught, so no destructor or exit handler runs and the process ends as in a
// real crash.
void TestAgent::crash()
{
    ::kill(::getpid(), SIGKILL);
}

QString TestAgent::setting(const QString &key)
{
    return settings()->group(QStringLiteral("General")).readEntry(key, QString());
}

namespace {

// The switch in the settings file named on the command line.
bool startSwitch(int argc, char **argv, const char *key)
{
    // Stops one short of the end, because "--settings" as the last argument has no file name after
    // it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--settings") == 0) {
            VSharedConfigPtr config =
                VSharedConfig::openConfig(QString::fromLocal8Bit(argv[i + 1]), VSharedConfig::SimpleConfig);
            return config->group(QStringLiteral("General")).readEntry(QString::fromLatin1(key), false);
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (startSwitch(argc, argv, "CrashAtStart")) {
        ::kill(::getpid(), SIGKILL);
    }
    if (startSwitch(argc, argv, "NeverRegister")) {
        // AgentBase::init() is not reached on this path, so the event loop needs an application
        // object of its own.
        QCoreApplication app(argc, argv);
        return app.exec();
    }
    return Orvel::AgentBase::init<TestAgent>(argc, argv);
}
