// AgentBase: command line, bus registration and status of an agent process.
// The object at "/" is registered before the service name, so a client that
// sees the name can ask for the status at once.
#include "agentbase.h"
#include "agentbase_p.h"
#include "agentbus_p.h"
#include "agentbusobject_p.h"

#include "agentmanager_p.h"
#include "agents_debug_p.h"
#include "agenttypefile_p.h"
#include "session.h"
#include "store.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace Orvel {

namespace {

// What the command line said; read by the agent's constructor.
AgentBaseOptions &startOptions()
{
    // One function-local object is shared by the whole process. AgentBase::exec() fills it before
    // it calls the factory, because the agent's constructor takes only an identifier and reads the
    // settings path and setup flag from here.
    static AgentBaseOptions options;
    return options;
}

} // namespace

// Being a QObject child of the agent, the bus object is deleted with it, so m_agent needs no null
// check in the calls below.
AgentBusObject::AgentBusObject(AgentBase *agent)
    : QObject(agent)
    , m_agent(agent)
{
}

// Sends the status over the bus as a plain int, the same form statusChanged() carries.
int AgentBusObject::status() const
{
    return m_agent->status();
}

QString AgentBusObject::statusMessage() const
{
    return m_agent->statusMessage();
}

QString AgentBusObject::identifier() const
{
    return m_agent->identifier();
}

// The order matters: the file is reparsed first, then the optional settingsReread hook refreshes
// what was derived from it, and only then does the agent's own reconfigure() run, so it sees the
// new values.
void AgentBusObject::reconfigure()
{
    m_agent->d->settings->reparseConfiguration();
    if (m_agent->d->settingsReread) {
        m_agent->d->settingsReread();
    }
    m_agent->reconfigure();
}

void AgentBusObject::synchronize()
{
    m_agent->synchronize();
}

void AgentBusObject::synchronizeCollection(qlonglong collectionId, bool recursive)
{
    m_agent->synchronizeCollection(collectionId, recursive);
}

void AgentBusObject::synchronizeCollectionTree()
{
    m_agent->synchronizeCollectionTree();
}

void AgentBusObject::quit()
{
    // After the reply has gone out.
    QMetaObject::invokeMethod(
        m_agent,
        [agent = m_agent] {
            // Runs while the event loop is still alive. exit() then makes app.exec() return, and
            // AgentBase::exec() does the teardown.
            agent->aboutToQuit();
            QCoreApplication::exit(AgentBase::ExitNormally);
        },
        Qt::QueuedConnection);
}

AgentBase::AgentBase(const QString &identifier, ServerManager::ServiceAgentType serviceType)
    : d(new AgentBasePrivate)
{
    d->identifier = identifier;
    d->serviceType = serviceType;
    // The command line settings path counts only for the instance it named. An agent built with
    // another identifier, or without a given path, falls back to agentSettingsPath().
    const QString settingsPath = startOptions().identifier == identifier && !startOptions().settingsPath.isEmpty()
        ? startOptions().settingsPath
        : agentSettingsPath(identifier);
    d->settings = VSharedConfig::openConfig(settingsPath, VSharedConfig::SimpleConfig);
    d->setupRun = startOptions().identifier == identifier && startOptions().setup;
    d->session = new Session(identifier.toUtf8(), this);
    d->busObject = new AgentBusObject(this);
}

AgentBase::~AgentBase() = default;

QString AgentBase::identifier() const
{
    return d->identifier;
}

VSharedConfigPtr AgentBase::settings() const
{
    return d->settings;
}

Session *AgentBase::session() const
{
    return d->session;
}

AgentInstance::Status AgentBase::status() const
{
    return d->status;
}

QString AgentBase::statusMessage() const
{
    return d->statusMessage;
}

void AgentBase::setStatus(AgentInstance::Status status, const QString &message)
{
    // Repeating the same status and message is silent. A change in either one is enough to signal.
    if (status == d->status && message == d->statusMessage) {
        return;
    }
    d->status = status;
    d->statusMessage = message;
    // Emitted after both fields are stored, so a slot that asks for status() or statusMessage()
    // gets the new values.
    Q_EMIT d->busObject->statusChanged(int(status), message);
}

// Does nothing by default. When the call comes through the bus object, settings() has already been
// reparsed.
void AgentBase::reconfigure()
{
}

void AgentBase::aboutToQuit()
{
}

void AgentBase::synchronize()
{
}

void AgentBase::synchronizeCollection(qint64 collectionId, bool recursive)
{
    Q_UNUSED(collectionId)
    Q_UNUSED(recursive)
}

void AgentBase::synchronizeCollectionTree()
{
}

// Returns false with a text in error on an unknown option or an unusable identifier. The options
// may be partly filled by then, so callers must not use them after a failure.
bool AgentBasePrivate::parseArguments(const QStringList &arguments, AgentBaseOptions *options, QString *error)
{
    QCommandLineParser parser;
    const QCommandLineOption identifier(QStringLiteral("identifier"), QString(), QStringLiteral("identifier"));
    const QCommandLineOption store(QStringLiteral("store"), QString(), QStringLiteral("path"));
    const QCommandLineOption settings(QStringLiteral("settings"), QString(), QStringLiteral("path"));
    // QCommandLineOption wants names without leading dashes, so the first two characters of the
    // shared option text are cut off.
    const QCommandLineOption setup(AgentBaseOptions::setupOption().mid(2));
    parser.addOptions({identifier, store, settings, setup});
    // parse() only reports a problem, whereas process() would end the program itself; this way
    // exec() picks the exit code.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // value() gives an empty string for an option that was not passed. An empty store or settings
    // path means the default is kept, but an empty identifier is refused below.
    options->identifier = parser.value(identifier);
    options->storePath = parser.value(store);
    options->settingsPath = parser.value(settings);
    options->setup = parser.isSet(setup);
    if (options->identifier.isEmpty()) {
        *error = i18n("No agent instance identifier was given (--identifier).");
        return false;
    }
    // Checked here too: a name the bus would refuse, or one that escaping
    // would turn into another instance's name, never reaches the bus.
    if (!isValidAgentIdentifier(options->identifier)) {
        *error = i18n("\"%1\" cannot identify an agent: only letters, digits and '_' are allowed, not first a digit.",
                      options->identifier);
        return false;
    }
    return true;
}

// Runs the whole life of an agent process and returns its exit code. The factory is called at most
// once, after the options are parsed, and the agent it returns is owned here.
int AgentBase::exec(int &argc, char **argv, const std::function<AgentBase *(const QString &identifier)> &create)
{
    QCoreApplication app(argc, argv);
    // An agent serves its instance; it never starts agents itself.
    AgentManagerPrivate::setSupervising(false);

    AgentBaseOptions &options = startOptions();
    QString error;
    if (!AgentBasePrivate::parseArguments(app.arguments(), &options, &error)) {
        qCWarning(agentsLog).noquote() << error;
        return ExitBadArguments;
    }
    // Set before the factory runs, so that an agent touching the store in its constructor already
    // uses this path.
    if (!options.storePath.isEmpty()) {
        Store::setStorePath(options.storePath);
    }
    // A setup run returns from this block without connecting to the bus or claiming the service
    // name. Its result goes out through finishSetup() on standard output.
    if (options.setup) {
        std::unique_ptr<AgentBase> agent(create(options.identifier));
        int code = ExitNormally;
        // An agent with its own setup keeps the event loop running until something such as
        // finishSetup() ends it. Without one, success is reported at once; the loop was never
        // started, so the exit() inside finishSetup() has no effect and code stays ExitNormally.
        if (agent->d->hasSetup) {
            code = app.exec();
        } else {
            AgentBasePrivate::SetupReport report;
            report.ok = true;
            AgentBasePrivate::finishSetup(report);
        }
        // The agent goes first, so its destructor can still work with the store before that is
        // closed.
        agent.reset();
        Store::close();
        return code;
    }
    AgentBus *bus = AgentBus::connected(&error);
    if (!bus) {
        qCWarning(agentsLog).noquote() << i18n("The agent %1 cannot reach the session bus: %2", options.identifier,
                                               error);
        return ExitFailed;
    }

    std::unique_ptr<AgentBase> agent(create(options.identifier));
    const QString service = ServerManager::agentServiceName(agent->d->serviceType, options.identifier);
    // The agent is fully constructed before it is served, since calls may arrive as soon as the
    // object is registered. On the early returns the unique_ptr deletes it while app still exists.
    switch (bus->serve(agent->d->busObject, service, &error)) {
    case AgentBus::Served:
        break;
    case AgentBus::ObjectRefused:
        qCWarning(agentsLog).noquote() << i18n("The agent %1 could not serve its bus object: %2", options.identifier,
                                               error);
        return ExitFailed;
    case AgentBus::NameTaken:
        // Never queued behind another owner: two copies of one instance
        // must not both think they serve it.
        qCDebug(agentsLog) << "agent" << options.identifier << "already runs elsewhere as" << service;
        // A separate code lets the starting process tell a duplicate start from a real failure.
        return ExitAlreadyRunning;
    case AgentBus::NameRefused:
        qCWarning(agentsLog).noquote() << i18n("The agent %1 could not register %2 on the session bus: %3",
                                               options.identifier, service, error);
        return ExitFailed;
    }
    const int code = app.exec();
    // The name is given up before the agent is deleted, so clients stop finding the service while
    // it is being torn down.
    bus->withdraw(service);
    agent.reset();
    // Finish what the agent wrote before the process goes.
    Store::close();
    return code;
}

// Writes the single line that parseSetupReport() reads back: a root id of 42 gives "ready 42", and
// error 3 with the reason "Disk full" gives "failed 3 Disk full".
QByteArray AgentBasePrivate::formatSetupReport(const SetupReport &report)
{
    if (report.ok) {
        return QByteArrayLiteral("ready ") + QByteArray::number(report.rootId) + '\n';
    }
    // One line, whatever the reason says.
    QString reason = report.reason;
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArrayLiteral("failed ") + QByteArray::number(report.error) + ' ' + reason.toUtf8() + '\n';
}

// Finds the report in the captured output of a setup run. When no line fits, it returns false and
// leaves the report untouched.
bool AgentBasePrivate::parseSetupReport(const QByteArray &out, SetupReport *report)
{
    const QList<QByteArray> lines = out.split('\n');
    // Searched from the end, so the last valid report wins and other output before or after it is
    // skipped. A line with the right prefix but no valid number does not stop the search.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        bool number = false;
        if (it->startsWith("ready ")) {
            const qint64 id = it->mid(6).trimmed().toLongLong(&number);
            if (number) {
                *report = SetupReport();
                report->ok = true;
                report->rootId = id;
                return true;
            }
        } else if (it->startsWith("failed ")) {
            const QByteArray rest = it->mid(7);
            const int space = rest.indexOf(' ');
            // For "failed 3 Disk full", rest is "3 Disk full" and space is 1, giving code 3 and
            // the reason after it. Without a space, left(-1) yields the whole rest, which may
            // still parse as a number, hence the extra test on space below.
            const int code = rest.left(space).toInt(&number);
            if (number && space > 0) {
                *report = SetupReport();
                report->error = code;
                report->reason = QString::fromUtf8(rest.mid(space + 1)).trimmed();
                return true;
            }
        }
    }
    return false;
}

void AgentBasePrivate::finishSetup(const SetupReport &report)
{
    const QByteArray line = formatSetupReport(report);
    ::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    ::fflush(stdout);
    // The exit code only says success or failure; the detailed error number travels in the line,
    // which is flushed before the loop is told to end.
    QCoreApplication::exit(report.ok ? AgentBase::ExitNormally : AgentBase::ExitFailed);
}

} // namespace Orvel
