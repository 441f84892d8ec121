// A second client of the same store, for the agent tests:
//   agentclienthelper <store file> <instance> <status>
// prints "instances:" and the identifiers it sees, then waits until the
// instance shows the status and prints "status <status> <message>". Exits 0
// when it saw it, 1 when it gave up.
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/store.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

using namespace Orvel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        return 2;
    }
    // The same folders as the test: it finds the test's agent types.
    QStandardPaths::setTestModeEnabled(true);
    Store::setStorePath(args.at(1));
    const QString identifier = args.at(2);
    const int wanted = args.at(3).toInt();
    QTextStream out(stdout);

    QStringList seen;
    const AgentInstance::List instances = AgentManager::self()->instances();
    for (const AgentInstance &instance : instances) {
        seen.append(instance.identifier());
    }
    out << "instances: " << seen.join(QLatin1Char(' ')) << Qt::endl;

    auto check = [&] {
        const AgentInstance instance = AgentManager::self()->instance(identifier);
        if (int(instance.status()) == wanted) {
            out << "status " << int(instance.status()) << ' ' << instance.statusMessage() << Qt::endl;
            app.exit(0);
        }
    };
    QObject::connect(AgentManager::self(), &AgentManager::instanceStatusChanged, &app, check);
    // A safety net only: the test fails on the exit code, not on time.
    QTimer::singleShot(60000, &app, [&app] {
        app.exit(1);
    });
    QTimer::singleShot(0, &app, check);
    return app.exec();
}
