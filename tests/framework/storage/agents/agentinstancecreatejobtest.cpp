// Tests AgentInstanceCreateJob: identifiers, the root collection of a
// resource (made by the resource's program, or by the job when the program
// is not installed), its settings, and that a failure leaves no instance
// behind, whatever way the program fails. No session bus: the programs
// complete new instances without one.
#include "agenttestfixture.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentinstanceremovejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

// Runs AgentInstanceCreateJob synchronously through exec() and compares what the job reports with
// what AgentManager, a separate collection fetch and the settings file on disk show. Each test
// gets a store of its own from init(), and cleanup() also undoes the environment variables and the
// agent type file that some tests write. The tests of program behaviour write a type whose Exec is
// a shell script, so that the job meets a chosen exit code, output line or hang. Jobs delete
// themselves once a later event loop runs, so a test reads a job's results before it starts the
// next job or fetch.
class AgentInstanceCreateJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentStoreFixture> fixture;
    // Read when the test object is built, before a test can change the variable, so that cleanup()
    // can put the same value back after each test.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");

    // Asks the store afresh instead of trusting the job under test. A failed fetch gives an empty
    // list as well, and only the warning in the log tells it from an empty store.
    static Collection::List topLevelCollections()
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel);
        if (!fetch->exec()) {
            qWarning() << fetch->errorString();
            return {};
        }
        return fetch->collections();
    }

    static QString settingsFile(const QString &identifier) { return AgentStoreFixture::settingsPath(identifier); }

    // Follows the test mode of QStandardPaths, in which Qt does not look at XDG_DATA_HOME. The
    // path therefore stays the same after writeResourceType() has changed that variable.
    static QString typeDirectory()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/agents");
    }

    // A resource type "orvel_test_resource" run by the given program. The
    // program reads the types where this test keeps them (its test-mode
    // data folder), as an installed one reads the user's.
    static void writeResourceType(const QString &exec)
    {
        // A child process inherits the environment but not this process's test mode, so the folder
        // has to be handed over as a variable before the job starts the program.
        qputenv("XDG_DATA_HOME",
                QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        QDir().mkpath(typeDirectory());
        QFile file(typeDirectory() + QLatin1String("/orvel_test_resource.agent"));
        // QVERIFY in a helper leaves only the helper: the test is marked as failed, but its body
        // goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Name is what instance and root are called when the job gets no name of its own. The file
        // is flushed and closed when the function returns, before a job can read it.
        file.write("[Orvel Agent]\nIdentifier=orvel_test_resource\nName=Test Mail\nExec=" + exec.toUtf8()
                   + "\nMimeTypes=message/rfc822;inode/directory;\nCapabilities=Resource;\n");
    }

    // An executable shell script in the fixture's directory.
    QString writeScript(const QString &name, const QByteArray &body) const
    {
        // The script lives in the fixture's directory, one per test. An empty path means that it
        // could not be written in full, and a short write counts as a failure too.
        const QString path = fixture->dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
            return QString();
        }
        // Without the execute bit the script could not be started. The file closes on return,
        // which also flushes the body; Linux refuses to execute a file that is still open for
        // writing.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Looks in the folders listed in ORVEL_AGENT_PATH and returns an empty string when the program
    // is not there, which callers check. Empty parts are skipped so that an unset variable gives
    // an empty list, for which Qt searches PATH, and not a list with one empty folder.
    static QString realProgram(const QString &name)
    {
        return QStandardPaths::findExecutable(
            name, QString::fromLocal8Bit(qgetenv("ORVEL_AGENT_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    }

private Q_SLOTS:
    // Runs before every test and every data row. reset() would destroy an old fixture only after
    // the new one is built; cleanup() has already emptied the pointer, so two fixtures never
    // overlap.
    void init() { fixture.reset(new AgentStoreFixture); }

    // Qt Test calls this after a failed test too, so changes to the environment are undone here
    // and not at the end of the tests that make them.
    void cleanup()
    {
        QDir(typeDirectory()).removeRecursively();
        qunsetenv("ORVEL_AGENT_START_TIMEOUT_MS");
        qputenv("XDG_DATA_HOME", dataHome);
        fixture.reset();
    }

    void rootIsMadeByTheResourcesOwnProgram()
    {
        // The installed program, run through a wrapper that notes how it
        // was started.
        const QString program = realProgram(QStringLiteral("orvel_maildir_resource"));
        QVERIFY(!program.isEmpty());
        const QString log = fixture->dir->filePath(QStringLiteral("started"));
        // The arguments are appended, so a second start would add a second line to the log. exec
        // then replaces the shell with the real program, so the output and exit code the job sees
        // are the program's own.
        const QString wrapper =
            writeScript(QStringLiteral("wrapper"),
                        "#!/bin/sh\necho \"$@\" >> '" + log.toUtf8() + "'\nexec '" + program.toUtf8() + "' \"$@\"\n");
        writeResourceType(wrapper);
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_test_resource"));
        job->setOptions({{QStringLiteral("Name"), QStringLiteral("Archive")}});
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        // Copied now, because topLevelCollections() below runs an event loop in which the finished
        // job is deleted.
        const Collection root = job->rootCollection();
        QCOMPARE(job->instance().status(), AgentInstance::Idle);

        QFile started(log);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> runs = started.readAll().trimmed().split('\n');
        // One line means one start: the program was run for the set-up and not a second time for
        // the finished instance.
        QCOMPARE(runs.size(), 1);
        // echo joins the arguments with blanks, so an option and its value can be looked for as
        // one string. The number is 0 because this is the first instance of the type in a new
        // store.
        QVERIFY2(runs.first().contains("--identifier orvel_test_resource_0"), runs.first().constData());
        QVERIFY2(runs.first().contains("--setup"), runs.first().constData());

        const Collection::List top = topLevelCollections();
        QCOMPARE(top.size(), 1);
        QCOMPARE(top.first().id(), root.id());
        // The Name option wins over the type's own name, "Test Mail".
        QCOMPARE(top.first().name(), QStringLiteral("Archive"));
        QCOMPARE(top.first().resource(), QStringLiteral("orvel_test_resource_0"));
        QCOMPARE(top.first().rights(), Collection::AllRights);
        QVERIFY(top.first().contentMimeTypes().contains(QStringLiteral("message/rfc822")));
    }

    // Each row is a script, the error code the job must end with and a part of its message. In
    // none of them does the store get a root collection.
    void programThatBringsNoRootFailsTheJobAndLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorMentions");

        QTest::newRow("ends without a word")
            << QByteArray("#!/bin/sh\nexit 1\n") << int(Job::Unknown) << QStringLiteral("exit code 1");
        // The shell kills itself with a signal, so there is no exit code to report and the message
        // differs from the row above.
        QTest::newRow("crashes") << QByteArray("#!/bin/sh\nkill -9 $$\n") << int(Job::Unknown)
                                 << QStringLiteral("stopped unexpectedly");
        // Sleeps far longer than the 1000 ms the test allows, which the message gives as "one
        // second". With exec the started process is the sleep itself and not a shell with a child
        // that could outlive it.
        QTest::newRow("never finishes") << QByteArray("#!/bin/sh\nexec sleep 60\n") << int(Job::Unknown)
                                        << QStringLiteral("did not create it within one second");
        // The script exists and is executable, but its interpreter does not exist, so the start
        // itself fails. This is not the case of a program that is not installed, for which the job
        // makes the root itself.
        QTest::newRow("cannot be started") << QByteArray("#!/nonexistent/interpreter\n") << int(Job::Unknown)
                                           << QStringLiteral("could not be started");
        // A program reports its failure on standard output as "failed", an error number and a
        // text. Number and text must both reach the caller, in place of the general Unknown of the
        // other rows. The number is taken from the enum so that the script keeps in step with it.
        QTest::newRow("says why it failed")
            << (QByteArray("#!/bin/sh\necho 'failed ") + QByteArray::number(int(Job::StorageFailure))
                + " the disk is full'\nexit 1\n")
            << int(Job::StorageFailure) << QStringLiteral("the disk is full");
        // The script exits with 0 and names collection 4242, which the new store does not have.
        // The job must look the root up before it believes the program.
        QTest::newRow("claims a root it did not make")
            << QByteArray("#!/bin/sh\necho 'ready 4242'\n") << int(Job::Unknown)
            << QStringLiteral("the store does not hold it");
    }

    void programThatBringsNoRootFailsTheJobAndLeavesNothing()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, error);
        QFETCH(QString, errorMentions);
        // Must be set before exec(), as it limits how long the job waits for the program.
        // cleanup() unsets it for the tests that run real programs.
        qputenv("ORVEL_AGENT_START_TIMEOUT_MS", "1000");
        const QString program = writeScript(QStringLiteral("program"), script);
        QVERIFY(!program.isEmpty());
        writeResourceType(program);
        // Connected before the job runs, so that even an instance announced and then taken back
        // would be counted.
        QSignalSpy added(AgentManager::self(), &AgentManager::instanceAdded);

        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_test_resource"));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY2(job->errorText().contains(errorMentions), qPrintable(job->errorText()));
        // Whatever the cause, the message also names the instance that was being made.
        QVERIFY2(job->errorText().contains(QStringLiteral("orvel_test_resource_0")), qPrintable(job->errorText()));
        QCOMPARE(added.count(), 0);
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(!QFile::exists(settingsFile(QStringLiteral("orvel_test_resource_0"))));
        QVERIFY(topLevelCollections().isEmpty());
    }

    void programThatFailsAfterMakingTheRootStillGivesAWholeInstance()
    {
        // The store tells what exists: a root made before the program went
        // down completes the instance.
        const QString program = realProgram(QStringLiteral("orvel_maildir_resource"));
        QVERIFY(!program.isEmpty());
        // No exec here: the shell has to outlive the program to exit with 1. The output is thrown
        // away as well, so the job gets neither a good exit code nor a word about the root and can
        // learn of it only from the store.
        writeResourceType(writeScript(QStringLiteral("program"),
                                      "#!/bin/sh\n'" + program.toUtf8() + "' \"$@\" > /dev/null\nexit 1\n"));
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_test_resource"));
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QVERIFY(job->rootCollection().isValid());
        QCOMPARE(AgentManager::self()->instance(QStringLiteral("orvel_test_resource_0")).status(), AgentInstance::Idle);
        QCOMPARE(topLevelCollections().size(), 1);
    }

    void typeWithoutInstalledProgramGetsItsRootFromTheLibrary()
    {
        writeResourceType(QStringLiteral("orvel_program_that_is_not_installed"));
        // Has to be set up before exec(). It also demands the warning, since Qt Test fails a test
        // whose ignored message never comes. The pattern wants the program's name first and the
        // instance's identifier after it.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("orvel_program_that_is_not_installed.*"
                                                               "orvel_test_resource_0")));
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_test_resource"));
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection::List top = topLevelCollections();
        QCOMPARE(top.size(), 1);
        QCOMPARE(top.first().resource(), QStringLiteral("orvel_test_resource_0"));
        // Neither setName() nor a Name option was given, so the root takes the name from the type
        // file.
        QCOMPARE(top.first().name(), QStringLiteral("Test Mail"));
        QCOMPARE(top.first().rights(), Collection::AllRights);
    }

    void resourceGetsRootCollectionAndSettings()
    {
        QSignalSpy added(AgentManager::self(), &AgentManager::instanceAdded);
        auto *job = new AgentInstanceCreateJob(AgentManager::self()->type(QStringLiteral("orvel_maildir_resource")));
        // Name becomes the name of the instance and its root. The other three have different
        // types, a string, a bool and a number, to show that each survives the way into the
        // settings file.
        job->setOptions({{QStringLiteral("Name"), QStringLiteral("Local Folders")},
                         {QStringLiteral("Path"), QStringLiteral("/tmp/local-mail")},
                         {QStringLiteral("TopLevelIsContainer"), true},
                         {QStringLiteral("Interval"), 5}});
        QVERIFY2(job->exec(), qPrintable(job->errorString()));

        // Read before any other job runs: the event loop deletes this one then.
        const AgentInstance instance = job->instance();
        const Collection root = job->rootCollection();
        QVERIFY(instance.isValid());
        QCOMPARE(instance.identifier(), QStringLiteral("orvel_maildir_resource_0"));
        QCOMPARE(instance.name(), QStringLiteral("Local Folders"));
        QCOMPARE(instance.status(), AgentInstance::Idle);
        QCOMPARE(added.count(), 1);
        QCOMPARE(AgentManager::self()->instance(instance.identifier()), instance);

        const Collection::List top = topLevelCollections();
        QCOMPARE(top.size(), 1);
        QCOMPARE(top.first().id(), root.id());
        QCOMPARE(top.first().resource(), instance.identifier());
        QCOMPARE(top.first().name(), QStringLiteral("Local Folders"));
        QVERIFY(top.first().contentMimeTypes().contains(QStringLiteral("message/rfc822")));
        // The program knows its root by the folder path it was given.
        QCOMPARE(top.first().remoteId(), QStringLiteral("/tmp/local-mail"));

        VSharedConfigPtr config =
            VSharedConfig::openConfig(settingsFile(instance.identifier()), VSharedConfig::SimpleConfig);
        const VConfigGroup group = config->group(QStringLiteral("General"));
        // Each default differs from the expected value (empty, false and 0 against the path, true
        // and 5), so a key that was not written fails the check.
        QCOMPARE(group.readEntry(QStringLiteral("Path"), QString()), QStringLiteral("/tmp/local-mail"));
        QCOMPARE(group.readEntry(QStringLiteral("TopLevelIsContainer"), false), true);
        QCOMPARE(group.readEntry(QStringLiteral("Interval"), 0), 5);
    }

    void explicitNameWinsOverOptionAndTypeName()
    {
        auto *named = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        // Set before the options on purpose: the Name option that follows must not replace it.
        named->setName(QStringLiteral("Work"));
        named->setOptions({{QStringLiteral("Name"), QStringLiteral("ignored")}});
        QVERIFY(named->exec());
        QCOMPARE(named->instance().name(), QStringLiteral("Work"));
        QCOMPARE(named->rootCollection().name(), QStringLiteral("Work"));

        auto *plain = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY(plain->exec());
        // With neither a name nor an option, the type's name is the last choice.
        QCOMPARE(plain->instance().name(), AgentManager::self()->type(QStringLiteral("orvel_imap_resource")).name());
    }

    void identifiersCountUpAndAreNeverReused()
    {
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
            QVERIFY(job->exec());
            ids << job->instance().identifier();
        }
        QCOMPARE(ids,
                 QStringList({QStringLiteral("orvel_imap_resource_0"), QStringLiteral("orvel_imap_resource_1"),
                              QStringLiteral("orvel_imap_resource_2")}));
        // Removes the highest number, 2. Taking the highest number in use plus one would now give
        // 2 again; the expected 3 shows that numbers already handed out are remembered.
        auto *remove = new AgentInstanceRemoveJob(AgentManager::self()->instance(ids.last()));
        QVERIFY(remove->exec());
        auto *again = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY(again->exec());
        QCOMPARE(again->instance().identifier(), QStringLiteral("orvel_imap_resource_3"));
    }

    void leftoverSettingsFileIsNotTakenOver()
    {
        // A registry that was lost must not hand out an identifier whose
        // settings still exist.
        QFile stale(settingsFile(QStringLiteral("orvel_maildir_resource_0")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[General]\nPath=/old\n");
        // Closed before the job runs, so that the file is complete on disk. Number 0 is free in
        // the registry but has this file, so the job must go on to 1.
        stale.close();
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        QVERIFY(job->exec());
        QCOMPARE(job->instance().identifier(), QStringLiteral("orvel_maildir_resource_1"));
    }

    void settingsAndNumberingBelongToTheirStore()
    {
        // Two stores of one user: each numbers its own instances, and an
        // instance of the same name in both has settings of its own.
        QTemporaryDir otherStore;
        // The store path is one setting for the whole process and the lambdas below switch it, so
        // the fixture's path is kept to get back to it.
        const QString firstStore = Store::storePath();
        const auto createIn = [](const QString &store, const QString &type, const QString &mode) {
            Store::setStorePath(store);
            auto *job = new AgentInstanceCreateJob(type);
            job->setOptions({{QStringLiteral("Mode"), mode}});
            if (!job->exec()) {
                qWarning() << job->errorString();
            }
            // Read straight after exec(), while the job still exists. The store stays switched to
            // the one passed in.
            return job->instance().identifier();
        };
        // settingsPath() is given only the identifier, so the store has to be switched before the
        // path is asked for.
        const auto modeOf = [](const QString &store, const QString &identifier) {
            Store::setStorePath(store);
            VSharedConfigPtr config =
                VSharedConfig::openConfig(AgentStoreFixture::settingsPath(identifier), VSharedConfig::SimpleConfig);
            return config->group(QStringLiteral("General")).readEntry(QStringLiteral("Mode"), QString());
        };
        const QString second = otherStore.filePath(QStringLiteral("store.sqlite"));
        // One type with numbered identifiers and one that uses its type's identifier as it stands.
        // In both cases the two stores arrive at the same identifier, which is when their settings
        // could collide.
        for (const QString &type :
             {QStringLiteral("orvel_maildir_resource"), QStringLiteral("orvel_maildispatcher_agent")}) {
            const QString inFirst = createIn(firstStore, type, QStringLiteral("first"));
            const QString inSecond = createIn(second, type, QStringLiteral("second"));
            QVERIFY(!inFirst.isEmpty());
            QCOMPARE(inSecond, inFirst);
            QCOMPARE(modeOf(firstStore, inFirst), QStringLiteral("first"));
            QCOMPARE(modeOf(second, inSecond), QStringLiteral("second"));
        }

        // Removing an instance in one store leaves the other's settings.
        Store::setStorePath(second);
        auto *remove =
            new AgentInstanceRemoveJob(AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent")));
        QVERIFY2(remove->exec(), qPrintable(remove->errorString()));
        QCOMPARE(modeOf(firstStore, QStringLiteral("orvel_maildispatcher_agent")), QStringLiteral("first"));
        // Back to the fixture's store before otherStore goes out of scope and deletes its
        // directory.
        Store::setStorePath(firstStore);
    }

    void uniqueAgentUsesTypeIdentifierOnce()
    {
        auto *first = new AgentInstanceCreateJob(QStringLiteral("orvel_maildispatcher_agent"));
        QVERIFY(first->exec());
        QCOMPARE(first->instance().identifier(), QStringLiteral("orvel_maildispatcher_agent"));
        // This type is no resource, so success comes without a root collection, and the store
        // stays empty.
        QVERIFY(!first->rootCollection().isValid());
        QVERIFY(topLevelCollections().isEmpty());

        // The identifier carries no number, so a second instance would need the same one. The
        // request is refused and the first instance stays.
        auto *second = new AgentInstanceCreateJob(QStringLiteral("orvel_maildispatcher_agent"));
        QVERIFY(!second->exec());
        QCOMPARE(second->error(), int(Job::InvalidInput));
        QVERIFY(second->errorText().contains(QStringLiteral("orvel_maildispatcher_agent")));
        QCOMPARE(AgentManager::self()->instances().size(), 1);
    }

    void badRequestsFailAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("errorMentions");

        QTest::newRow("unknown type") << QStringLiteral("orvel_nonsense_resource") << QVariantMap()
                                      << QStringLiteral("orvel_nonsense_resource");
        QTest::newRow("empty type") << QString() << QVariantMap() << QString();
        // Path could be stored, but a QPoint cannot. One bad option fails the whole request, and
        // the message must name that option's key.
        QTest::newRow("option that cannot be stored")
            << QStringLiteral("orvel_maildir_resource")
            << QVariantMap({{QStringLiteral("Path"), QStringLiteral("/x")},
                            {QStringLiteral("When"), QVariant::fromValue(QPoint(1, 2))}})
            << QStringLiteral("When");
    }

    void badRequestsFailAndLeaveNothing()
    {
        QFETCH(QString, type);
        QFETCH(QVariantMap, options);
        QFETCH(QString, errorMentions);
        auto *job = new AgentInstanceCreateJob(type);
        job->setOptions(options);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::InvalidInput));
        QVERIFY(job->errorText().contains(errorMentions));
        QVERIFY(!job->instance().isValid());
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(topLevelCollections().isEmpty());
        // The name the settings would have had if the first instance of this type had been made.
        QVERIFY(!QFile::exists(settingsFile(type + QLatin1String("_0"))));
    }

    void rootOfASecondAccountWithTheSameNameIsTold()
    {
        auto *first = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY(first->exec());
        // Copied because the second job's event loop deletes the first job.
        const Collection firstRoot = first->rootCollection();
        auto *second = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY2(second->exec(), qPrintable(second->errorString()));
        const AgentInstance instance = second->instance();
        const Collection secondRoot = second->rootCollection();
        // Only the root collection gets the identifier added to its name, to differ from its
        // sibling. The instance keeps the plain name, so both accounts are called the same.
        QCOMPARE(instance.name(), firstRoot.name());
        QCOMPARE(secondRoot.name(), firstRoot.name() + QLatin1String(" (orvel_imap_resource_1)"));
        QCOMPARE(topLevelCollections().size(), 2);
    }

    void failedRootCollectionLeavesNoInstance()
    {
        // Both names the root collection could take are taken.
        for (const QString &name : {QStringLiteral("Taken"), QStringLiteral("Taken (orvel_maildir_resource_0)")}) {
            Collection c;
            c.setName(name);
            c.setParentCollection(Collection::root());
            c.setResource(QStringLiteral("someone_else"));
            auto *create = new CollectionCreateJob(c);
            QVERIFY(create->exec());
        }
        QSignalSpy added(AgentManager::self(), &AgentManager::instanceAdded);
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        job->setName(QStringLiteral("Taken"));
        job->setOptions({{QStringLiteral("Path"), QStringLiteral("/x")}});
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::CollectionExists));
        QVERIFY2(job->errorText().contains(QStringLiteral("orvel_maildir_resource_0")), qPrintable(job->errorText()));
        QCOMPARE(added.count(), 0);
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(!QFile::exists(settingsFile(QStringLiteral("orvel_maildir_resource_0"))));
        // These are the two collections made above; the failed job added none and removed none.
        QCOMPARE(topLevelCollections().size(), 2);
    }
};

// The tests need an event loop for jobs and child processes but no display, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(AgentInstanceCreateJobTest)
#include "agentinstancecreatejobtest.moc"
