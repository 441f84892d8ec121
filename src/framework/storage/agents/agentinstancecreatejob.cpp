// AgentInstanceCreateJob: leftovers of crashed creations first, then the
// registry record (marked NotConfigured and settingUp, its setup lock held),
// then settings, then, for a resource, the setup run of its program, which
// creates the root collection, then the record is marked Idle. Every
// failure undoes the earlier steps, so a failed job leaves no instance; a
// crash leaves a marked record that the next creation completes or drops.
//
// Whatever way the setup run ends (reported, failed, crashed, killed after
// the time-out), the store alone tells whether the root exists: the job
// then looks for it, and completes the instance when it is there.
#include "agentinstancecreatejob.h"
#include "agentmanager.h"
#include "agentmanager_p.h"
#include "agentprocess_p.h"
#include "agents_debug_p.h"
#include "agentsetuprecoveryjob_p.h"
#include "agenttypefile_p.h"
#include "filelock_p.h"
#include "testcrashpoint_p.h"

#include "agentbase_p.h"
#include "collectioncreatejob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "job_p.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QFile>
#include <QStringList>
#include <QTimer>

namespace Orvel {

class AgentInstanceCreateJobPrivate : public JobPrivate
{
public:
    enum class Step { Recovering, CreatingRoot, SettingUp, FindingRoot };

    AgentType type;
    QString typeIdentifier;
    QString name;
    QVariantMap options;
    QString identifier; // set once the registry record exists
    AgentInstance instance;
    Collection root;
    bool renamedRoot = false;
    Step step = Step::Recovering;
    // Held from before the record is written until it is finished or dropped.
    std::unique_ptr<FileLock> setupLock;

    QString program;
    AgentProcess *setupProcess = nullptr; // child of the job, while it runs
    QTimer *setupTimer = nullptr;         // child of the job
    // Why the setup run did not bring a root, should the store hold none.
    int setupError = Job::Unknown;
    QString setupFailure;
    bool setupTimedOut = false;

    void createInstance(AgentInstanceCreateJob *job, AgentManagerPrivate *manager);
    void createRoot(AgentInstanceCreateJob *job, const QString &rootName);
    // The program's setup run and its end; a run ends here exactly once.
    void startSetup(AgentInstanceCreateJob *job, const QString &program);
    void setupEnded(AgentInstanceCreateJob *job);
    void rootFound(VJob *fetch, AgentManagerPrivate *manager);
    void completeInstance(AgentManagerPrivate *manager);
    // Drops the record and its settings after a failure; the lock goes with it.
    void dropReserved(AgentManagerPrivate *manager);
    void finished();

    bool writeSettings(QString *error) const;
};

namespace {

bool isStorableOption(const QVariant &value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QUrl:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

} // namespace

bool AgentInstanceCreateJobPrivate::writeSettings(QString *error) const
{
    VSharedConfigPtr config = VSharedConfig::openConfig(agentSettingsPath(identifier), VSharedConfig::SimpleConfig);
    VConfigGroup group = config->group(QStringLiteral("General"));
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        const QVariant &value = it.value();
        switch (static_cast<QMetaType::Type>(value.userType())) {
        case QMetaType::Bool:
            group.writeEntry(it.key(), value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
            group.writeEntry(it.key(), value.toInt());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            group.writeEntry(it.key(), value.toDouble());
            break;
        case QMetaType::QStringList:
            group.writeEntry(it.key(), value.toStringList());
            break;
        case QMetaType::QByteArray:
            group.writeEntry(it.key(), value.toByteArray());
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            group.writeEntry(it.key(), value.toLongLong());
            break;
        default: // text and URLs; isStorableOption() let nothing else through
            group.writeEntry(it.key(), value.toString());
            break;
        }
    }
    if (!config->sync()) {
        config->reparseConfiguration();
        *error = i18n("Could not write the agent settings %1.", config->filePath());
        return false;
    }
    return true;
}

void AgentInstanceCreateJobPrivate::createRoot(AgentInstanceCreateJob *job, const QString &rootName)
{
    Collection c;
    c.setParentCollection(Collection::root());
    c.setName(rootName);
    c.setResource(identifier);
    c.setContentMimeTypes(type.mimeTypes());
    c.setRights(Collection::AllRights);
    // A subjob: inside a transaction of the caller it joins that transaction.
    new CollectionCreateJob(c, job);
}

void AgentInstanceCreateJobPrivate::dropReserved(AgentManagerPrivate *manager)
{
    QString ignored;
    if (!identifier.isEmpty()) {
        manager->dropInstance(identifier, false, &ignored);
    }
    AgentManagerPrivate::releaseSetup(std::move(setupLock));
}

void AgentInstanceCreateJobPrivate::finished()
{
    AgentManagerPrivate::releaseSetup(std::move(setupLock));
    report();
}

AgentInstanceCreateJob::AgentInstanceCreateJob(const AgentType &type, QObject *parent)
    : Job(*new AgentInstanceCreateJobPrivate, parent)
{
    Q_D(AgentInstanceCreateJob);
    d->type = type;
    d->typeIdentifier = type.identifier();
}

AgentInstanceCreateJob::AgentInstanceCreateJob(const QString &typeIdentifier, QObject *parent)
    : Job(*new AgentInstanceCreateJobPrivate, parent)
{
    Q_D(AgentInstanceCreateJob);
    d->typeIdentifier = typeIdentifier;
}

AgentInstanceCreateJob::~AgentInstanceCreateJob() = default;

void AgentInstanceCreateJob::setName(const QString &name)
{
    Q_D(AgentInstanceCreateJob);
    d->name = name;
}

void AgentInstanceCreateJob::setOptions(const QVariantMap &options)
{
    Q_D(AgentInstanceCreateJob);
    d->options = options;
}

AgentInstance AgentInstanceCreateJob::instance() const
{
    Q_D(const AgentInstanceCreateJob);
    return d->instance;
}

Collection AgentInstanceCreateJob::rootCollection() const
{
    Q_D(const AgentInstanceCreateJob);
    return d->root;
}

void AgentInstanceCreateJob::doStart()
{
    Q_D(AgentInstanceCreateJob);
    // Only the built-in types can be instantiated, whatever value was given.
    d->type = AgentManager::self()->type(d->typeIdentifier);
    if (!d->type.isValid()) {
        d->report(InvalidInput, i18n("Unknown agent type \"%1\".", d->typeIdentifier));
        return;
    }
    QString name = d->name;
    if (name.isEmpty()) {
        name = d->options.value(QStringLiteral("Name")).toString();
    }
    if (name.isEmpty()) {
        name = d->type.name();
    }
    d->name = name;
    if (d->type.capabilities().contains(QLatin1String("Resource"))) {
        // The program names its root after this setting, now and after a
        // rename of the instance.
        d->options.insert(QStringLiteral("Name"), name);
    }

    for (auto it = d->options.constBegin(); it != d->options.constEnd(); ++it) {
        if (!isStorableOption(it.value())) {
            d->report(InvalidInput,
                      i18n("The option \"%1\" of type %2 cannot be stored in the agent's settings.", it.key(),
                           QString::fromLatin1(it.value().typeName() ? it.value().typeName() : "invalid")));
            return;
        }
    }
    d->step = AgentInstanceCreateJobPrivate::Step::Recovering;
    new AgentSetupRecoveryJob(this);
}

void AgentInstanceCreateJobPrivate::createInstance(AgentInstanceCreateJob *job, AgentManagerPrivate *manager)
{
    if (type.capabilities().contains(QLatin1String("Unique"))
        && AgentManager::self()->instance(type.identifier()).isValid()) {
        report(Job::InvalidInput, i18n("The agent \"%1\" can only run once and already exists.", type.identifier()));
        return;
    }

    QString error;
    if (!manager->reserveInstance(type, name, &identifier, &setupLock, &error)) {
        identifier.clear();
        AgentManagerPrivate::releaseSetup(std::move(setupLock));
        report(Job::StorageFailure, i18n("Could not create an instance of \"%1\": %2", type.identifier(), error));
        return;
    }
    testCrashPoint("agent-registered");
    if (!writeSettings(&error)) {
        dropReserved(manager);
        report(Job::StorageFailure, i18n("Could not create an instance of \"%1\": %2", type.identifier(), error));
        return;
    }
    testCrashPoint("agent-settings-written");
    if (!type.capabilities().contains(QLatin1String("Resource"))) {
        if (!manager->finishInstance(identifier, &instance, &error)) {
            dropReserved(manager);
            report(Job::StorageFailure, i18n("Could not create an instance of \"%1\": %2", type.identifier(), error));
            return;
        }
        finished();
        return;
    }

    program = AgentTypeFiles::findProgram(AgentManagerPrivate::programOf(type));
    if (program.isEmpty()) {
        // No agent programs installed (a library embedded without them):
        // the root is made here as the program would make it, and the
        // program takes it over as its own whenever it runs.
        qCWarning(agentsLog).noquote() << i18n(
            "The program \"%1\" of the agent type \"%2\" was not found; the root folder of \"%3\" is created without it.",
            AgentManagerPrivate::programOf(type), type.identifier(), identifier);
        step = Step::CreatingRoot;
        createRoot(job, name);
        return;
    }
    startSetup(job, program);
}

void AgentInstanceCreateJobPrivate::startSetup(AgentInstanceCreateJob *job, const QString &path)
{
    step = Step::SettingUp;
    setupProcess = new AgentProcess(path, identifier, AgentProcess::Setup, job);
    // The report comes on standard output; warnings go where ours go.
    setupProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    AgentProcess *process = setupProcess;
    QObject::connect(
        process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), job,
        [this, job, process](int code, QProcess::ExitStatus status) {
            if (process != setupProcess) {
                return;
            }
            AgentBasePrivate::SetupReport report;
            if (setupTimedOut) {
                const int seconds = qMax(1, AgentProcess::startTimeoutMs() / 1000);
                setupFailure = i18np("the program %2 did not create it within one second.",
                                     "the program %2 did not create it within %1 seconds.", seconds, program);
            } else if (status == QProcess::CrashExit) {
                setupFailure = i18n("the program %1 stopped unexpectedly.", program);
            } else if (AgentBasePrivate::parseSetupReport(process->readAllStandardOutput(), &report)) {
                if (!report.ok) {
                    setupError = report.error;
                    setupFailure = report.reason;
                } else {
                    setupFailure = i18n("the program %1 reported it, but the store does not hold it.", program);
                }
            } else {
                setupFailure =
                    i18n("the program %1 ended (exit code %2) without creating it.", program, QString::number(code));
            }
            setupEnded(job);
        });
    QObject::connect(process, &QProcess::errorOccurred, job, [this, job, process](QProcess::ProcessError error) {
        // Once started, the end arrives through finished().
        if (error != QProcess::FailedToStart || process != setupProcess) {
            return;
        }
        setupFailure = i18n("the program %1 could not be started: %2", program, process->errorString());
        setupEnded(job);
    });
    setupTimer = new QTimer(job);
    setupTimer->setSingleShot(true);
    QObject::connect(setupTimer, &QTimer::timeout, job, [this] {
        if (setupProcess) {
            setupTimedOut = true;
            setupProcess->kill(); // finished() follows
        }
    });
    qCDebug(agentsLog) << "setting up" << identifier << "with" << path;
    setupTimer->start(AgentProcess::startTimeoutMs());
    process->start();
    testCrashPoint("agent-setup-started");
}

void AgentInstanceCreateJobPrivate::setupEnded(AgentInstanceCreateJob *job)
{
    setupTimer->stop();
    setupProcess->deleteLater();
    setupProcess = nullptr;
    step = Step::FindingRoot;
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, job);
    fetch->fetchScope().setResource(identifier);
}

void AgentInstanceCreateJobPrivate::rootFound(VJob *fetch, AgentManagerPrivate *manager)
{
    if (fetch->error()) {
        // Whether the root exists is unknown: the record stays marked, and
        // the next creation or special-folder request completes or drops it.
        setupLock.reset();
        report(fetch->error(),
               i18n("Could not create the root collection of \"%1\": %2", identifier, fetch->errorString()));
        return;
    }
    const Collection::List found = static_cast<CollectionFetchJob *>(fetch)->collections();
    for (const Collection &c : found) {
        if (c.resource() == identifier) {
            root = c;
            completeInstance(manager);
            return;
        }
    }
    dropReserved(manager);
    report(setupError, i18n("Could not create the root collection of \"%1\": %2", identifier, setupFailure));
}

void AgentInstanceCreateJobPrivate::completeInstance(AgentManagerPrivate *manager)
{
    testCrashPoint("agent-root-created");
    QString error;
    if (!manager->finishInstance(identifier, &instance, &error)) {
        // The root exists: the record stays marked, and the next creation
        // or special-folder request completes it.
        setupLock.reset();
        report(Job::StorageFailure, i18n("Could not create an instance of \"%1\": %2", type.identifier(), error));
        return;
    }
    finished();
}

void AgentInstanceCreateJob::slotResult(VJob *job)
{
    Q_D(AgentInstanceCreateJob);
    AgentManagerPrivate *manager = AgentManager::self()->d.get();
    removeSubjob(job);
    switch (d->step) {
    case AgentInstanceCreateJobPrivate::Step::Recovering:
        if (job->error()) {
            d->report(job->error(),
                      i18n("Could not create an instance of \"%1\": %2", d->type.identifier(), job->errorString()));
            return;
        }
        d->createInstance(this, manager);
        return;
    case AgentInstanceCreateJobPrivate::Step::FindingRoot:
        d->rootFound(job, manager);
        return;
    case AgentInstanceCreateJobPrivate::Step::SettingUp:
        return; // no subjob runs meanwhile
    case AgentInstanceCreateJobPrivate::Step::CreatingRoot:
        break;
    }
    if (job->error() == CollectionExists && !d->renamedRoot) {
        // Top-level names are unique and two accounts may well share one
        // ("IMAP Mail Server"): the identifier tells them apart.
        d->renamedRoot = true;
        d->createRoot(this, d->name + QLatin1String(" (") + d->identifier + QLatin1Char(')'));
        return;
    }
    if (job->error()) {
        d->dropReserved(manager);
        d->report(job->error(),
                  i18n("Could not create the root collection of \"%1\": %2", d->identifier, job->errorString()));
        return;
    }
    d->root = static_cast<CollectionCreateJob *>(job)->collection();
    d->completeInstance(manager);
}

} // namespace Orvel
