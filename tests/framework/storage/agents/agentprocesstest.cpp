// Tests the agent processes on a private session bus: an instance's program
// is started and registers its service name, its status reaches clients
// (also another process), a crash is followed by a restart, a program that
// keeps crashing or never registers shows Broken, removal stops it, and no
// identifier reaches the bus unchecked.
#include "agentbusfixture.h"
#include "testagentinterface.h"

#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentbase.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentinstanceremovejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/servermanager.h>
#include <OrvelVellumStorage/store.h>

#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

using namespace Orvel;

namespace {
// Only a safety net for a program that does not come up at all.
const int busWaitMs = 30000;
// Has no Resource capability, so serviceOf() puts its instances under the Agent service names. The
// first instance in a new registry is orvel_test_agent_0.
const QString testType = QStringLiteral("orvel_test_agent");

// Follows the store path in use at the time of the call. The file name is expected complete, with
// its "rc" ending.
QString settingsBesideStore(const QString &fileName)
{
    return QFileInfo(Orvel::Store::storePath()).absolutePath() + QLatin1Char('/') + fileName;
}
} // namespace

// Runs real agent programs on the session bus and watches them from outside, through bus names,
// process ids, the registry and AgentManager. A typical test calls create(), waits until the name
// from serviceOf() is registered, steers the program through control() and then waits for the
// status to arrive. Almost every effect comes from another process, so such checks poll with
// busWaitMs as the upper limit. The bus is shared by all functions and the instance numbers start
// again with each new store, so cleanup() must see every service gone before the next function
// starts.
class AgentProcessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentBusFixture> fixture;

    // The options end up as entries in the instance's settings file, where the program reads them.
    // A valid result means that the instance is recorded, not that its program is already up, so
    // callers wait for the service name before they talk to it.
    AgentInstance create(const QString &type, const QVariantMap &options = {})
    {
        auto *job = new AgentInstanceCreateJob(type);
        job->setOptions(options);
        if (!job->exec()) {
            qWarning() << job->errorString();
            return AgentInstance();
        }
        return job->instance();
    }

    // The name also depends on ORVEL_INSTANCE: with "work" set it ends in ".work". It therefore
    // has to be asked for while the variable still has the value the program was started with.
    static QString serviceOf(const AgentInstance &instance)
    {
        const bool resource = instance.type().capabilities().contains(QStringLiteral("Resource"));
        return ServerManager::agentServiceName(resource ? ServerManager::Resource : ServerManager::Agent,
                                               instance.identifier());
    }

    // Creates just a proxy, which starts nothing. Wait for the service to be registered before
    // using it. Calls return a pending reply, so a caller that ignores it does not learn whether
    // the call arrived.
    static std::unique_ptr<OrgVeltOrvelTestAgentInterface> control(const AgentInstance &instance)
    {
        return std::make_unique<OrgVeltOrvelTestAgentInterface>(serviceOf(instance), QStringLiteral("/Test"),
                                                                QDBusConnection::sessionBus());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip all the test functions, which is quicker
        // than letting each one run into its timeout.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under tests/dbus/with-private-bus.sh");
    }

    void init() { fixture.reset(new AgentBusFixture); }

    // Also runs when a function failed halfway, so it takes the instances from the registry and
    // not from what the test remembers.
    void cleanup()
    {
        // Removing stops them, so the next function starts with none.
        const AgentInstance::List instances = AgentManager::self()->instances();
        for (const AgentInstance &instance : instances) {
            // Worked out before the removal, while the instance and its type can still be looked
            // up.
            const QString service = serviceOf(instance);
            auto *job = new AgentInstanceRemoveJob(instance);
            QVERIFY(job->exec());
            // The next function will probably create orvel_test_agent_0 again. If the old process
            // still held that name, the test would be talking to the wrong program.
            QTRY_VERIFY_WITH_TIMEOUT(!AgentBusFixture::isRegistered(service), busWaitMs);
        }
        // Cleared after the loop, because the service names in it depend on ORVEL_INSTANCE. Left
        // set, these variables would reach the programs of the next function.
        qunsetenv("ORVEL_INSTANCE");
        qunsetenv("ORVEL_AGENT_START_TIMEOUT_MS");
        fixture.reset();
    }

    void createdInstanceRunsUnderItsServiceName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("storeInstance");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("settingsFile");

        QTest::newRow("agent") << testType << QByteArray() << QStringLiteral("org.velt.Orvel.Agent.orvel_test_agent_0")
                               << QStringLiteral("orvel_test_agent_0rc");
        // The same agent in a store instance named "work": the service name gains ".work" at its
        // end, while the settings file keeps its plain name.
        QTest::newRow("agent of another store instance")
            << testType << QByteArray("work") << QStringLiteral("org.velt.Orvel.Agent.orvel_test_agent_0.work")
            << QStringLiteral("orvel_test_agent_0rc");
        QTest::newRow("resource") << QStringLiteral("orvel_maildir_resource") << QByteArray()
                                  << QStringLiteral("org.velt.Orvel.Resource.orvel_maildir_resource_0")
                                  << QStringLiteral("orvel_maildir_resource_0rc");
    }

    void createdInstanceRunsUnderItsServiceName()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, storeInstance);
        QFETCH(QString, service);
        QFETCH(QString, settingsFile);
        // Set before create(), since the name is derived from the environment both here and in the
        // program, which inherits it when started.
        if (!storeInstance.isEmpty()) {
            qputenv("ORVEL_INSTANCE", storeInstance);
        }
        const AgentInstance instance = create(type, {{QStringLiteral("Marker"), QStringLiteral("given")}});
        QVERIFY(instance.isValid());
        const bool resource = type != testType;
        // Builds the name from the row's type rather than through serviceOf(), and compares it
        // with the spelled-out text, so a change in the naming scheme shows up here.
        QCOMPARE(ServerManager::agentServiceName(resource ? ServerManager::Resource : ServerManager::Agent,
                                                 instance.identifier()),
                 service);
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(service), busWaitMs);
        // An instance's settings live beside its store, so the store instance
        // needs no namespace in the file name.
        QCOMPARE(instance.identifier() + QLatin1String("rc"), settingsFile);
        QVERIFY(QFile::exists(settingsBesideStore(settingsFile)));
        if (!resource) {
            // The agent reads the settings file of that name.
            QCOMPARE(control(instance)->setting(QStringLiteral("Marker")).value(), QStringLiteral("given"));
        } else {
            // A resource reports Idle once it has looked at its folders.
            QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).statusMessage(),
                                      QStringLiteral("Ready: one folder."), busWaitMs);
            // Checked after the message, because Idle is also the status of a new record. Waiting
            // for Idle alone would prove nothing about the program.
            QCOMPARE(AgentManager::self()->instance(instance.identifier()).status(), AgentInstance::Idle);
        }
    }

    void renamingAResourceRenamesItsRunningProgramsRoot_data()
    {
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("rootName");
        QTest::newRow("free name") << false << QStringLiteral("Archive");
        // A taken name does not make the rename fail: the folder gets the instance's identifier in
        // brackets, here "Archive (orvel_maildir_resource_0)".
        QTest::newRow("name of another folder") << true << QStringLiteral("Archive (orvel_maildir_resource_0)");
    }

    void renamingAResourceRenamesItsRunningProgramsRoot()
    {
        QFETCH(bool, nameTaken);
        QFETCH(QString, rootName);
        if (nameTaken) {
            Collection other;
            other.setName(QStringLiteral("Archive"));
            other.setParentCollection(Collection::root());
            // Owned by another resource and placed at the top level, where the resource's own root
            // will be, so the two names collide.
            other.setResource(QStringLiteral("someone_else"));
            auto *create = new CollectionCreateJob(other);
            QVERIFY(create->exec());
        }
        // Runs the job directly instead of calling create(), because the root collection can be
        // asked from the job alone.
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        job->setOptions({{QStringLiteral("Name"), QStringLiteral("Local Folders")}});
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const AgentInstance instance = job->instance();
        const Collection root = job->rootCollection();
        // Running, and seen running here: the rename reaches the program,
        // not its next start.
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).statusMessage(),
                                  QStringLiteral("Ready: one folder."), busWaitMs);

        QVERIFY(AgentManager::self()->setInstanceName(instance, QStringLiteral("Archive")));
        // The instance keeps the name as it was given, even in the row where the folder has to
        // take a longer one.
        QCOMPARE(AgentManager::self()->instance(instance.identifier()).name(), QStringLiteral("Archive"));
        // Opens the settings afresh from disk. The new name has to be there as well, or the
        // program's next start would bring back "Local Folders".
        VSharedConfigPtr config = VSharedConfig::openConfig(
            settingsBesideStore(instance.identifier() + QLatin1String("rc")), VSharedConfig::SimpleConfig);
        QCOMPARE(config->group(QStringLiteral("General")).readEntry(QStringLiteral("Name"), QString()),
                 QStringLiteral("Archive"));
        // Each call runs a new fetch of the root collection itself. A failed or empty fetch gives
        // an empty string, which matches no expected name, so the polling below simply tries
        // again.
        const auto rootNow = [&root] {
            auto *fetch = new CollectionFetchJob(root, CollectionFetchJob::Base);
            return fetch->exec() && !fetch->collections().isEmpty() ? fetch->collections().first().name() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(rootNow(), rootName, busWaitMs);
    }

    void statusChangesReachTheClient()
    {
        const AgentInstance instance = create(testType);
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(serviceOf(instance)), busWaitMs);
        // Made after the service is registered, but a status from the start may still come in.
        // That is why the wait below looks at the last signal and not at the number of signals.
        QSignalSpy spy(AgentManager::self(), &AgentManager::instanceStatusChanged);
        control(instance)->setStatus(AgentInstance::Running, QStringLiteral("Fetching mail"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !spy.isEmpty() && spy.last().at(0).value<AgentInstance>().status() == AgentInstance::Running, busWaitMs);
        QCOMPARE(spy.last().at(0).value<AgentInstance>().identifier(), instance.identifier());
        // The signal and a fresh lookup must agree: a client that missed the signal would
        // otherwise see the old status.
        const AgentInstance now = AgentManager::self()->instance(instance.identifier());
        QCOMPARE(now.status(), AgentInstance::Running);
        QCOMPARE(now.statusMessage(), QStringLiteral("Fetching mail"));

        control(instance)->setStatus(AgentInstance::NotConfigured, QStringLiteral("No password"));
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).status(),
                                  AgentInstance::NotConfigured, busWaitMs);
        // Pins the number itself, because the registry and other processes exchange the status as
        // a number.
        QCOMPARE(int(AgentManager::self()->instance(instance.identifier()).status()), 3);
    }

    void twoClientsSeeTheSameInstancesAndStatus()
    {
        const AgentInstance instance = create(testType);
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(serviceOf(instance)), busWaitMs);
        QProcess other;
        other.start(
            QStringLiteral(AGENT_CLIENT_HELPER),
            {fixture->dir->filePath(QStringLiteral("store.sqlite")), instance.identifier(), QStringLiteral("1")});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), busWaitMs);
        // Reading this line first proves that the other client has listed the instances before the
        // status changes.
        QCOMPARE(QString::fromUtf8(other.readLine()).trimmed(), QLatin1String("instances: ") + instance.identifier());
        // Told after the other client listed it: the change reaches it
        // through the bus, not through a fresh read.
        control(instance)->setStatus(AgentInstance::Running, QStringLiteral("Shared"));
        QVERIFY(other.waitForFinished(busWaitMs));
        QCOMPARE(other.exitCode(), 0);
        // The first line was taken out above, so this is just what the change produced. The 1 is
        // Running, set through control().
        QCOMPARE(QString::fromUtf8(other.readAll()).trimmed(), QStringLiteral("status 1 Shared"));
    }

    void crashedAgentIsRestarted()
    {
        const AgentInstance instance = create(testType);
        const QString service = serviceOf(instance);
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(service), busWaitMs);
        // Remembered before the crash, to tell a new process from one that only took its name
        // again.
        const uint first = AgentBusFixture::pidOf(service);
        QVERIFY(first != 0);
        // Followed as the bus announces it: the name is released by the
        // dead process and taken by the restarted one.
        QDBusServiceWatcher watcher(service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange);
        // Must be in place before crash() is called, or the release of the name could go unseen.
        QSignalSpy owners(&watcher, &QDBusServiceWatcher::serviceOwnerChanged);
        control(instance)->crash();
        // Two changes are needed: the dead process gives the name up, then the new one takes it.
        // Polling isRegistered() could miss the short gap between them.
        QTRY_VERIFY_WITH_TIMEOUT(owners.size() >= 2, busWaitMs);
        // The third argument of serviceOwnerChanged is the new owner. It is empty when a name is
        // released.
        QVERIFY(owners.at(0).at(2).toString().isEmpty());
        const QString restarted = owners.at(1).at(2).toString();
        QVERIFY(!restarted.isEmpty());
        // Asks by the unique name from the signal, so the answer belongs to the process that was
        // announced, even if the service name changed hands again.
        const uint second = AgentBusFixture::pidOf(restarted);
        QVERIFY(second != 0 && second != first);
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).status(), AgentInstance::Idle,
                                  busWaitMs);
    }

    void agentDownTooOftenShowsBrokenUntilItRuns()
    {
        // The program reads CrashAtStart from its settings, so each restart fails the same way
        // until the limit is reached.
        const AgentInstance instance = create(testType, {{QStringLiteral("CrashAtStart"), true}});
        QVERIFY(instance.isValid());
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).status(), AgentInstance::Broken,
                                  busWaitMs);
        const QString message = AgentManager::self()->instance(instance.identifier()).statusMessage();
        // The message has to tell the user which instance gave up and after how many failures.
        QVERIFY2(message.contains(instance.identifier()) && message.contains(QLatin1String("3 times")),
                 qPrintable(message));
        QVERIFY(!AgentBusFixture::isRegistered(serviceOf(instance)));

        // Repaired: asked to start, it runs and the verdict goes.
        VSharedConfigPtr settings = VSharedConfig::openConfig(
            settingsBesideStore(instance.identifier() + QLatin1String("rc")), VSharedConfig::SimpleConfig);
        settings->group(QStringLiteral("General")).writeEntry(QStringLiteral("CrashAtStart"), false);
        // The program is another process and reads the file, so the entry must be on disk before
        // the start below.
        QVERIFY(settings->sync());
        // After the limit nothing starts the program by itself. The explicit start is what gives
        // it another chance.
        QVERIFY(AgentManager::self()->startInstance(instance));
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(serviceOf(instance)), busWaitMs);
        // The status must leave Broken without anyone resetting it here: a successful start is
        // enough.
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).status(), AgentInstance::Idle,
                                  busWaitMs);
    }

    void programThatNeverRegistersTimesOutIntoBroken()
    {
        // Must be set before create(), which leads to the start. The 1000 milliseconds return in
        // the message below as "one second".
        qputenv("ORVEL_AGENT_START_TIMEOUT_MS", "1000");
        // Announced before create(), since the warning may come at any moment after the program is
        // started. It also has to appear, or the test fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not register on the session bus")));
        const AgentInstance instance = create(testType, {{QStringLiteral("NeverRegister"), true}});
        // Checked right after the creation, well within the one second allowed: the program is
        // started but holds no name yet, which is neither Running nor Broken.
        QCOMPARE(ServerManager::state(), ServerManager::Starting);
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(instance.identifier()).status(), AgentInstance::Broken,
                                  busWaitMs);
        QCOMPARE(
            AgentManager::self()->instance(instance.identifier()).statusMessage(),
            QStringLiteral("The agent \"orvel_test_agent_0\" did not register on the session bus within one second."));
    }

    void removalStopsTheAgent()
    {
        const AgentInstance instance = create(testType);
        const QString service = serviceOf(instance);
        QTRY_VERIFY_WITH_TIMEOUT(AgentBusFixture::isRegistered(service), busWaitMs);
        // Taken while the service is still registered, since the bus can no longer name the
        // process afterwards.
        const uint pid = AgentBusFixture::pidOf(service);
        QTRY_COMPARE_WITH_TIMEOUT(ServerManager::state(), ServerManager::Running, busWaitMs);
        auto *job = new AgentInstanceRemoveJob(instance);
        QVERIFY(job->exec());
        QTRY_VERIFY_WITH_TIMEOUT(!AgentBusFixture::isRegistered(service), busWaitMs);
        // Gone for good: not restarted, the process no longer exists.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, busWaitMs);
        // Looked at once more after the process has ended. A restart by mistake could have taken
        // the name again in the meantime.
        QVERIFY(!AgentBusFixture::isRegistered(service));
    }

    void virtualTypeIsListedAndRuns()
    {
        AgentBusFixture::writeType(QStringLiteral("virtual.agent"),
                                   "[Orvel Agent]\nIdentifier=orvel_test_virtual\nName=Search Folders\n"
                                   "Exec=" TEST_AGENT_PROGRAM "\nMimeTypes=message/rfc822;\n"
                                   "Capabilities=Resource;Virtual;\n");
        const AgentType type = AgentManager::self()->type(QStringLiteral("orvel_test_virtual"));
        QVERIFY(type.isValid());
        // Compared as a whole list, so the order from the file counts, and the trailing semicolon
        // must not add an empty entry.
        QCOMPARE(type.capabilities(), QStringList({QStringLiteral("Resource"), QStringLiteral("Virtual")}));
        QVERIFY(AgentManager::self()->types().contains(type));
        // The five are maildir, imap and the mail dispatcher, the test agent, and the type written
        // above. A type file left over from another function would break the count.
        QCOMPARE(AgentManager::self()->types().size(), 5);
    }

    // Each row breaks one rule. The check is stricter than the bus, which allows a dash and names
    // of up to 255 characters. A dot would be accepted by the bus but adds an element to the name,
    // much as the ".work" of a store instance does.
    void identifierThatIsNoBusNameIsRefused_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("dot") << QStringLiteral("orvel_test_agent.evil");
        QTest::newRow("dash") << QStringLiteral("orvel-test");
        QTest::newRow("leading digit") << QStringLiteral("0agent");
        QTest::newRow("space") << QStringLiteral("a b");
        QTest::newRow("non-ASCII") << QStringLiteral("agent_\u00e9");
        QTest::newRow("too long") << QString(101, QLatin1Char('a'));
    }

    void identifierThatIsNoBusNameIsRefused()
    {
        QFETCH(QString, identifier);
        // A record as a damaged or hand-edited registry might hold it.
        QSaveFile file(fixture->registryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Built as a JSON object rather than as text, so spaces and non-ASCII characters are
        // written correctly and the file itself is well formed.
        const QJsonObject record{{QStringLiteral("identifier"), identifier}, {QStringLiteral("type"), testType}};
        file.write(QJsonDocument(
                       QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("instances"), QJsonArray{record}}})
                       .toJson());
        QVERIFY(file.commit());
        const AgentInstance instance = AgentManager::self()->instance(identifier);
        // Reading the registry lets the record through. The identifier is judged when the instance
        // is about to be started, so the user can see the instance and its error.
        QVERIFY(instance.isValid());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not usable as a bus name")));
        // Returns true although no program is started: the refusal is reported through the status,
        // so the return value alone does not say that the agent runs.
        QVERIFY(AgentManager::self()->startInstance(instance));
        // No waiting is needed, because the identifier is rejected before any process or bus call
        // is involved.
        QCOMPARE(AgentManager::self()->instance(identifier).status(), AgentInstance::Broken);
        QVERIFY(AgentManager::self()->instance(identifier).statusMessage().contains(identifier));

        // The program refuses it too, whoever starts it.
        QProcess direct;
        direct.start(QStringLiteral(TEST_AGENT_PROGRAM), {QStringLiteral("--identifier"), identifier});
        QVERIFY(direct.waitForFinished(busWaitMs));
        // The program has to end by itself with this code. A timeout or another code would mean
        // that it got past its own check.
        QCOMPARE(direct.exitCode(), int(AgentBase::ExitBadArguments));
        // Looks at all the names on the bus and not at one expected name, since a mangled
        // identifier could have been registered in some other form.
        const QStringList names = AgentBusFixture::bus()->registeredServiceNames().value();
        for (const QString &name : names) {
            QVERIFY2(!name.startsWith(QLatin1String("org.velt.Orvel.")), qPrintable(name));
        }
    }

    void damagedRegistryMakesTheStateBroken()
    {
        QSaveFile file(fixture->registryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        QVERIFY(file.commit());
        // Nothing has read the registry before this call, so asking for the state must itself find
        // the damage, not rely on an earlier error.
        QCOMPARE(ServerManager::state(), ServerManager::Broken);
        QVERIFY(!ServerManager::isRunning());
    }
};

// Gives the test a QCoreApplication, whose event loop the polling checks need to receive bus
// signals, without requiring a display.
QTEST_GUILESS_MAIN(AgentProcessTest)
#include "agentprocesstest.moc"
