// Tests that a first request of the local mail folders killed at any step of
// its setup (a second process dies with SIGKILL at a named point) leaves
// something the next run completes: one resource instance, one "Local
// Folders" root with its seven folders, nothing named "Local Folders (…)",
// and nothing the user made removed. Also that a setup still running in
// another process is never taken for a leftover.
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionfetchscope.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Orvel;

namespace {
const QString localFolders = QStringLiteral("Local Folders");

Collection::List storedCollections()
{
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    if (!fetch->exec()) {
        qWarning() << fetch->errorString();
        return {};
    }
    return fetch->collections();
}

QByteArray markerOf(const Collection &collection)
{
    const auto *marker = collection.attribute<SpecialCollectionAttribute>();
    return marker ? marker->collectionType() : QByteArray();
}

QString defaultResourceId()
{
    VSharedConfig::Ptr settings =
        VSharedConfig::openConfig(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                      + QLatin1String("/specialmailcollectionsrc"),
                                  VSharedConfig::SimpleConfig);
    settings->reparseConfiguration();
    return QString::fromUtf8(
        settings->rawEntry(QStringLiteral("SpecialCollections"), QStringLiteral("DefaultResourceId")));
}
} // namespace

class SpecialMailFirstRunTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString storePath() const { return dir->filePath(QStringLiteral("store.sqlite")); }

    // Runs the request helper for the inbox; environment names a crash or
    // hold point, or nothing for a run to its end.
    static void startHelper(QProcess &helper, const QString &store, const QString &variable = QString(),
                            const QString &point = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!variable.isEmpty()) {
            environment.insert(variable, point);
        }
        helper.setProcessEnvironment(environment);
        helper.setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
        helper.setArguments({store, QStringLiteral("1")});
        helper.start();
    }

    void crashFirstRunAt(const QString &point)
    {
        QProcess helper;
        startHelper(helper, storePath(), QStringLiteral("ORVEL_TEST_CRASH_AT"), point);
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit, helper.readAllStandardError().constData());
    }

    void runToTheEnd()
    {
        QProcess helper;
        startHelper(helper, storePath());
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
                 helper.readAllStandardError().constData());
    }

    // One local mail resource, the default, with one root of the plain name
    // and its six folders, each kind marked once; folders the user made and
    // other resources' folders are passed over.
    void verifyLocalFolders(QString *resource)
    {
        *resource = defaultResourceId();
        QVERIFY(AgentManager::self()->instance(*resource).isValid());
        int localInstances = 0;
        for (const AgentInstance &instance : AgentManager::self()->instances()) {
            if (instance.type().identifier() == QLatin1String("orvel_maildir_resource")
                && instance.name() == localFolders) {
                ++localInstances;
                QVERIFY2(instance.status() != AgentInstance::NotConfigured, qPrintable(instance.identifier()));
            }
        }
        QCOMPARE(localInstances, 1);
        QSet<QByteArray> markers;
        Collection root;
        for (const Collection &collection : storedCollections()) {
            QVERIFY2(!collection.name().startsWith(localFolders + QLatin1String(" (")), qPrintable(collection.name()));
            if (collection.resource() != *resource) {
                QVERIFY2(collection.name() != localFolders, qPrintable(collection.resource()));
                continue;
            }
            if (collection.parentCollection() == Collection::root()) {
                QVERIFY2(!root.isValid(), "two roots");
                root = collection;
            }
            // Folders the user made in it carry no marker.
            if (!markerOf(collection).isEmpty()) {
                QVERIFY2(!markers.contains(markerOf(collection)), markerOf(collection).constData());
                markers.insert(markerOf(collection));
            }
        }
        QCOMPARE(markers,
                 (QSet<QByteArray>{"local-mail", "inbox", "outbox", "sent-mail", "trash", "drafts", "templates"}));
        QCOMPARE(root.name(), localFolders);
        QCOMPARE(markerOf(root), QByteArray("local-mail"));
        // No setup lock is left beside the store.
        QCOMPARE(QDir(dir->path()).entryList({QStringLiteral("*.setup.lock")}, QDir::Files), QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(QDir::tempPath() + QLatin1String("/no-legacy-config")));
    }

    void init()
    {
        // Every test is a first run: a new store, and no default resource
        // remembered from the previous one.
        Store::close();
        dir = std::make_unique<QTemporaryDir>();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                      + QLatin1String("/specialmailcollectionsrc"));
        Store::setStorePath(storePath());
    }

    void cleanup() { Store::close(); }

    void nextRunCompletesAKilledFirstRun_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("after the registry entry") << QStringLiteral("agent-registered");
        QTest::newRow("after the settings") << QStringLiteral("agent-settings-written");
        QTest::newRow("while the program makes the root") << QStringLiteral("agent-setup-started");
        QTest::newRow("after the root collection") << QStringLiteral("agent-root-created");
        QTest::newRow("before the default is remembered") << QStringLiteral("default-resource-created");
        QTest::newRow("inside the folders' transaction") << QStringLiteral("special-folder-created#3");
    }

    void nextRunCompletesAKilledFirstRun()
    {
        QFETCH(QString, point);
        crashFirstRunAt(point);
        runToTheEnd();
        QString resource;
        verifyLocalFolders(&resource);
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        QCOMPARE(storedCollections().size(), 7);
        // The store holds nothing of the killed run's transaction twice,
        // and a third run adds nothing.
        runToTheEnd();
        QCOMPARE(storedCollections().size(), 7);
        QCOMPARE(AgentManager::self()->instances().size(), 1);
    }

    void nextRunKeepsWhatTheUserMade_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("after the root collection") << QStringLiteral("agent-root-created");
        QTest::newRow("before the default is remembered") << QStringLiteral("default-resource-created");
    }

    void nextRunKeepsWhatTheUserMade()
    {
        QFETCH(QString, point);
        crashFirstRunAt(point);

        // Before the next run the user keeps mail in the leftover root, has
        // a folder of their own in it, an account whose agent says it is
        // not configured, and a maildir resource of their own elsewhere.
        Collection leftover;
        for (const Collection &collection : storedCollections()) {
            if (collection.name() == localFolders) {
                leftover = collection;
            }
        }
        QVERIFY(leftover.isValid());
        Item mail;
        mail.setMimeType(QStringLiteral("message/rfc822"));
        mail.setPayloadFromData(QByteArrayLiteral("Subject: kept\n\nHello.\n"));
        auto *storeMail = new ItemCreateJob(mail, leftover);
        QVERIFY2(storeMail->exec(), qPrintable(storeMail->errorString()));
        Collection own;
        own.setName(QStringLiteral("Projects"));
        own.setParentCollection(leftover);
        own.setResource(leftover.resource());
        auto *createOwn = new CollectionCreateJob(own);
        QVERIFY2(createOwn->exec(), qPrintable(createOwn->errorString()));
        own = createOwn->collection();

        auto *account = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        account->setName(QStringLiteral("Work"));
        QVERIFY2(account->exec(), qPrintable(account->errorString()));
        const AgentInstance work = account->instance();
        QVERIFY(AgentManager::self()->setInstanceStatus(work, AgentInstance::NotConfigured));
        auto *archive = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        archive->setOptions({{QStringLiteral("Name"), QStringLiteral("Archive")},
                             {QStringLiteral("Path"), dir->filePath(QStringLiteral("archive"))}});
        QVERIFY2(archive->exec(), qPrintable(archive->errorString()));
        const QString archiveId = archive->instance().identifier();

        runToTheEnd();
        QString resource;
        verifyLocalFolders(&resource);
        // The leftover root became the local folders, with what it held.
        QCOMPARE(resource, leftover.resource());
        auto *items = new ItemFetchJob(leftover);
        QVERIFY2(items->exec(), qPrintable(items->errorString()));
        QCOMPARE(items->items().size(), 1);
        bool ownKept = false;
        for (const Collection &collection : storedCollections()) {
            ownKept = ownKept || (collection == own && collection.name() == QLatin1String("Projects"));
        }
        QVERIFY(ownKept);
        QCOMPARE(AgentManager::self()->instances().size(), 3);
        QCOMPARE(AgentManager::self()->instance(work.identifier()).status(), AgentInstance::NotConfigured);
        QVERIFY(AgentManager::self()->instance(archiveId).isValid());
        QVERIFY(resource != archiveId);
    }

    void setupStillRunningElsewhereIsLeftAlone()
    {
        // The other process stops for good right after its registry entry,
        // holding its setup lock.
        QProcess helper;
        startHelper(helper, storePath(), QStringLiteral("ORVEL_TEST_HOLD_AT"), QStringLiteral("agent-registered"));
        QVERIFY(helper.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instances().size(), 1, 30000);
        const QString running = AgentManager::self()->instances().constFirst().identifier();

        auto *account = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY2(account->exec(), qPrintable(account->errorString()));
        QVERIFY(AgentManager::self()->instance(running).isValid());
        QCOMPARE(AgentManager::self()->instances().size(), 2);

        helper.kill();
        QVERIFY(helper.waitForFinished());
        // Now it is a leftover: without a root it goes.
        auto *next = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        QVERIFY2(next->exec(), qPrintable(next->errorString()));
        QVERIFY(!AgentManager::self()->instance(running).isValid());
        QCOMPARE(AgentManager::self()->instances().size(), 2);
        QVERIFY(!QFile::exists(dir->filePath(running + QLatin1String("rc"))));
    }
};

QTEST_GUILESS_MAIN(SpecialMailFirstRunTest)
#include "specialmailfirstruntest.moc"
