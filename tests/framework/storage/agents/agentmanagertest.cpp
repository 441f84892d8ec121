// Tests AgentManager: the built-in types, reading the instance registry
// (also as changed by someone else), and refusing a damaged registry.
#include "agenttestfixture.h"
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Orvel;

// Puts AgentManager and AgentInstanceCreateJob to work on a private store that init() builds
// before each test function and cleanup() closes after it. A test either goes through create(),
// which runs the real job, or puts raw JSON in place with writeRegistry(), and then reads the
// result back through AgentManager::self(). That object is shared by all the functions, so its
// answers have to follow the store path and the file as they are now, not what an earlier function
// left. What counts here is the content of the registry and the errors reported about it, not how
// the agent programs behave.
class AgentManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentStoreFixture> fixture;

    // A failed job gives an invalid instance and its reason goes to the log, so a caller that
    // depends on the result checks isValid() first. The job is still read after exec() has
    // returned, and nothing here deletes it.
    AgentInstance create(const QString &type)
    {
        auto *job = new AgentInstanceCreateJob(type);
        if (!job->exec()) {
            qWarning() << job->errorString();
            return AgentInstance();
        }
        return job->instance();
    }

    // As another process would: the file is replaced whole.
    void writeRegistry(const QByteArray &bytes)
    {
        // QSaveFile writes to a temporary file and renames it over the target in commit(), so a
        // reader meets either the old content or the new, not a half-written mix.
        QSaveFile file(fixture->registryPath());
        // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
        // calling function carries on with its next line.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QVERIFY(file.commit());
    }

private Q_SLOTS:
    // reset() takes a fixture that is already constructed and destroys the old one afterwards. The
    // pointer must therefore be empty here, or the old destructor would close the store after the
    // new path was set.
    void init() { fixture.reset(new AgentStoreFixture); }

    // Runs after a failed function too. The fixture's destructor closes the store before its
    // directory member is destroyed, so no open store file is left in a directory being removed.
    void cleanup() { fixture.reset(); }

    // The dispatcher is the one row with Unique, and the later tests rely on it: its instance
    // carries the bare type name as its identifier.
    void typesDescribeMimeTypesAndCapabilities_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("resource");
        QTest::addColumn<bool>("unique");

        QTest::newRow("maildir") << QStringLiteral("orvel_maildir_resource") << true << false;
        QTest::newRow("imap") << QStringLiteral("orvel_imap_resource") << true << false;
        QTest::newRow("dispatcher") << QStringLiteral("orvel_maildispatcher_agent") << false << true;
    }

    void typesDescribeMimeTypesAndCapabilities()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, resource);
        QFETCH(bool, unique);
        const AgentType type = AgentManager::self()->type(identifier);
        QVERIFY(type.isValid());
        QCOMPARE(type.identifier(), identifier);
        QVERIFY(!type.name().isEmpty());
        QVERIFY(type.mimeTypes().contains(QStringLiteral("message/rfc822")));
        // Compared with the expected flag in both directions, so a capability too many fails just
        // as a missing one does.
        QCOMPARE(type.capabilities().contains(QStringLiteral("Resource")), resource);
        QCOMPARE(type.capabilities().contains(QStringLiteral("Unique")), unique);
        QVERIFY(!type.capabilities().contains(QStringLiteral("Virtual")));
        QVERIFY(AgentManager::self()->types().contains(type));
    }

    void unknownNamesGiveInvalidValues()
    {
        QVERIFY(!AgentManager::self()->type(QStringLiteral("orvel_nonsense")).isValid());
        // This name is a known type and would also be the identifier of its instance, but none has
        // been created, so the lookup by instance must fail.
        QVERIFY(!AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent")).isValid());
        // No registry file exists yet at this point. That counts as an empty list.
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(!AgentInstance().isValid());
    }

    void instancesListCreatedOnesInOrder()
    {
        const AgentInstance a = create(QStringLiteral("orvel_maildir_resource"));
        const AgentInstance b = create(QStringLiteral("orvel_maildispatcher_agent"));
        const AgentInstance c = create(QStringLiteral("orvel_imap_resource"));
        const AgentInstance::List list = AgentManager::self()->instances();
        // The size is checked first because at() asserts on an index outside the list.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).identifier(), a.identifier());
        // A unique type needs no number: its instance is named like the type. The neighbours are
        // compared with what their jobs returned instead.
        QCOMPARE(list.at(1).identifier(), QStringLiteral("orvel_maildispatcher_agent"));
        QCOMPARE(list.at(2).identifier(), c.identifier());
        const AgentInstance found = AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent"));
        QVERIFY(found.isValid());
        QCOMPARE(found, b);
        QCOMPARE(found.type().identifier(), QStringLiteral("orvel_maildispatcher_agent"));
        // Nothing has set a status or the online flag, so these are the values a new record starts
        // with.
        QCOMPARE(found.status(), AgentInstance::Idle);
        QVERIFY(found.isOnline());
    }

    void statusOnlineAndNamePersistAndSignal()
    {
        AgentInstance instance = create(QStringLiteral("orvel_imap_resource"));
        QVERIFY(instance.isValid());
        // The spies are made after create(), so signals from the creation cannot add to the counts
        // below.
        QSignalSpy statusSpy(AgentManager::self(), &AgentManager::instanceStatusChanged);
        QSignalSpy onlineSpy(AgentManager::self(), &AgentManager::instanceOnline);

        QVERIFY(
            AgentManager::self()->setInstanceStatus(instance, AgentInstance::Broken, QStringLiteral("no password")));
        // Counted without waiting, so the signal has to be emitted before the setter returns.
        QCOMPARE(statusSpy.count(), 1);
        QVERIFY(instance.setIsOnline(false));
        // Asks the value held by the caller, not a fresh lookup: the setter's effect must show
        // there as well.
        QVERIFY(!instance.isOnline());
        QCOMPARE(onlineSpy.count(), 1);
        QVERIFY(instance.setName(QStringLiteral("Work")));

        const AgentInstance read = AgentManager::self()->instance(instance.identifier());
        QCOMPARE(read.status(), AgentInstance::Broken);
        // The number matters, not just the name: the registry stores the status as a number, so
        // renumbering the enum would change the meaning of existing files.
        // sameSizeChangeRightAfterAReadIsSeen() writes 2 and expects Broken.
        QCOMPARE(int(read.status()), 2);
        QCOMPARE(read.statusMessage(), QStringLiteral("no password"));
        QVERIFY(!read.isOnline());
        QCOMPARE(read.name(), QStringLiteral("Work"));
    }

    void settersOnUnknownInstanceFailWithReason()
    {
        AgentInstance none;
        QVERIFY(!AgentManager::self()->setInstanceStatus(none, AgentInstance::Running));
        QVERIFY(!AgentManager::self()->lastError().isEmpty());
        // A refused change must leave no trace, not even a new registry without instances.
        QVERIFY(!QFile::exists(fixture->registryPath()));
    }

    void changesWrittenByAnotherProcessAreSeen()
    {
        const AgentInstance instance = create(QStringLiteral("orvel_maildir_resource"));
        QVERIFY(instance.isValid());
        // Reads once before the file is replaced, so that an answer kept from this read would show
        // up as a stale one below.
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        // What another process would leave: the same file, replaced.
        writeRegistry(QByteArrayLiteral(
            "{\"version\":1,\"nextIndex\":{},\"instances\":["
            "{\"identifier\":\"orvel_imap_resource_7\",\"type\":\"orvel_imap_resource\",\"name\":\"Mail\",\"status\":3}]}"));
        // The new content replaces the old list and is not merged with it: one record before, one
        // after, under another identifier.
        const AgentInstance::List list = AgentManager::self()->instances();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().identifier(), QStringLiteral("orvel_imap_resource_7"));
        QCOMPARE(list.first().status(), AgentInstance::NotConfigured);
        // The record has no entry for being online, and a missing entry means online.
        QVERIFY(list.first().isOnline());
    }

    void sameSizeChangeRightAfterAReadIsSeen()
    {
        const QByteArray before = QByteArrayLiteral(
            "{\"version\":1,\"instances\":[{\"identifier\":\"orvel_imap_resource_0\",\"type\":\"orvel_imap_resource\",\"status\":0}]}");
        QByteArray after = before;
        // Changes one digit, so both versions have the same length, and they may be written within
        // one tick of the file time. Comparing size and modification time alone could miss the
        // change.
        after.replace("\"status\":0", "\"status\":2");
        writeRegistry(before);
        // This read lies between the two writes on purpose: it gives the manager something to
        // remember. value(0) also copes with an empty list, where at(0) would assert.
        QCOMPARE(AgentManager::self()->instances().value(0).status(), AgentInstance::Idle);
        writeRegistry(after);
        QCOMPARE(AgentManager::self()->instances().value(0).status(), AgentInstance::Broken);
    }

    void recordsOfUnknownTypesAreHiddenButKept()
    {
        const QByteArray bytes = QByteArrayLiteral("{\"version\":1,\"nextIndex\":{},\"instances\":["
                                                   "{\"identifier\":\"other_0\",\"type\":\"orvel_future_resource\"}]}");
        writeRegistry(bytes);
        QVERIFY(AgentManager::self()->instances().isEmpty());
        // Creating an instance rewrites the registry. That is the moment when a record the manager
        // does not list could get lost.
        QVERIFY(create(QStringLiteral("orvel_maildispatcher_agent")).isValid());
        QFile file(fixture->registryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("orvel_future_resource"));
    }

    // The rows go from text that does not parse, through a missing and a too high version, to
    // well-formed JSON whose records break a rule: no type, or one identifier used twice.
    void damagedOrNewerRegistryIsReadAsEmptyAndNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArrayLiteral("{\"version\":1, garbage");
        QTest::newRow("no version") << QByteArrayLiteral("{\"instances\":[]}");
        QTest::newRow("newer version") << QByteArrayLiteral("{\"version\":99,\"instances\":[]}");
        QTest::newRow("instance without type")
            << QByteArrayLiteral("{\"version\":1,\"instances\":[{\"identifier\":\"x_0\"}]}");
        QTest::newRow("instance listed twice") << QByteArrayLiteral(
            "{\"version\":1,\"instances\":[{\"identifier\":\"x\",\"type\":\"orvel_maildir_resource\"},"
            "{\"identifier\":\"x\",\"type\":\"orvel_maildir_resource\"}]}");
    }

    void damagedOrNewerRegistryIsReadAsEmptyAndNeverWritten()
    {
        QFETCH(QByteArray, bytes);
        writeRegistry(bytes);
        // Has to be set up before the read that warns. It also makes the warning obligatory: the
        // test fails if no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("agent registry .*agents.json")));
        QVERIFY(AgentManager::self()->instances().isEmpty());

        // The list read as empty must not become the base for a write, or creating one instance
        // would wipe out whatever the file still holds.
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::StorageFailure));
        QVERIFY(job->errorText().contains(fixture->registryPath()));
        QFile file(fixture->registryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte by byte, so rewriting the same content in another layout would count as a
        // change too.
        QCOMPARE(file.readAll(), bytes);
    }

    // What a crash leaves: a lock file that nobody holds, empty (killed
    // between creating and writing it) or naming a process id that is in
    // use again.
    void leftoverLockFileNeverBlocks_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        // Takes the process id of this very test, which is certain to be running, along with its
        // own program and host names. A check that trusts the recorded id would take the lock as
        // held.
        QTest::newRow("names a running process") << QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    }

    void leftoverLockFileNeverBlocks()
    {
        QFETCH(QByteArray, contents);
        QFile leftover(fixture->registryPath() + QLatin1String(".lock"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write(contents);
        leftover.close();

        const AgentInstance instance = create(QStringLiteral("orvel_imap_resource"));
        QVERIFY(instance.isValid());
        // A second write after the one in create(), so the lock must also have been given back
        // properly the first time.
        QVERIFY2(AgentManager::self()->setInstanceName(instance, QStringLiteral("Renamed")),
                 qPrintable(AgentManager::self()->lastError()));
        QCOMPARE(AgentManager::self()->instance(instance.identifier()).name(), QStringLiteral("Renamed"));
    }

    void lockThatCannotBeOpenedSaysWhy()
    {
        // A directory where the lock file belongs.
        const QString lockPath = fixture->registryPath() + QLatin1String(".lock");
        // Opening a directory for writing fails with EISDIR, whichever user runs the test. Taking
        // away permissions would not stop root.
        QVERIFY(QDir().mkpath(lockPath));
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY(!job->exec());
        QVERIFY2(job->errorText().contains(lockPath), qPrintable(job->errorText()));
        // The expected text comes from strerror() itself, so the comparison does not depend on the
        // language of the system messages.
        QVERIFY2(job->errorText().contains(QString::fromLocal8Bit(strerror(EISDIR))), qPrintable(job->errorText()));
        QVERIFY(AgentManager::self()->instances().isEmpty());
    }

    void settingsOfAnEarlierVersionMoveBesideTheStoreOnce()
    {
        // A registry written before the settings lived with the store, and
        // the settings file where that version kept it.
        const QByteArray olderRegistry =
            "{\"version\": 1, \"nextIndex\": {\"orvel_imap_resource\": 1}, \"instances\": "
            "[{\"identifier\": \"orvel_imap_resource_0\", \"type\": \"orvel_imap_resource\"}]}";
        writeRegistry(olderRegistry);
        const QString legacy = AgentStoreFixture::configDirectory() + QLatin1String("/orvel_imap_resource_0rc");
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nHost=imap.example.org\n");
        file.close();

        // Reading the list is all it takes to move the settings: nothing else is called between
        // writing the old files and looking for the new one.
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        const QString beside = AgentStoreFixture::settingsPath(QStringLiteral("orvel_imap_resource_0"));
        QFile moved(beside);
        QVERIFY2(moved.open(QIODevice::ReadOnly), qPrintable(beside));
        QCOMPARE(moved.readAll(), QByteArray("[General]\nHost=imap.example.org\n"));
        // The old file must be gone, since a copy left behind could be picked up by the next store
        // that has an instance of this name.
        QVERIFY(!QFile::exists(legacy));

        // Another store of the same user with an instance of that name
        // finds nothing to take: the settings went to the first.
        QTemporaryDir otherStore;
        const QString firstStore = Store::storePath();
        Store::setStorePath(otherStore.filePath(QStringLiteral("store.sqlite")));
        QSaveFile other(otherStore.filePath(QStringLiteral("agents.json")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(olderRegistry);
        QVERIFY(other.commit());
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        // settingsPath() follows the store path in use, so the same call now points into the other
        // directory.
        QVERIFY(!QFile::exists(AgentStoreFixture::settingsPath(QStringLiteral("orvel_imap_resource_0"))));
        // Switches back before otherStore goes out of scope and removes its directory, so the
        // store path does not keep pointing there.
        Store::setStorePath(firstStore);
        QVERIFY(QFile::exists(beside));
    }

    void registryIsPrivateToTheOwner()
    {
        QVERIFY(create(QStringLiteral("orvel_maildispatcher_agent")).isValid());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions permissions = QFile::permissions(fixture->registryPath());
        // Masks out the owner's bits and requires the rest to be zero, so a single group or other
        // bit is enough to fail.
        QCOMPARE(permissions & others, QFileDevice::Permissions());
        // QFile::permissions() gives no bits at all for a file that does not exist. Without this
        // line the check above would pass in that case.
        QVERIFY(permissions & QFileDevice::ReadOwner);
    }
};

QTEST_GUILESS_MAIN(AgentManagerTest)
#include "agentmanagertest.moc"
