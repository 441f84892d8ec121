// Tests SpecialMailCollectionsDiscoveryJob: it looks for message folders and
// records the marked ones of a store in the mail registry, also those that
// another program's request created.
#include <OrvelVellum/specialmailcollectionsdiscoveryjob.h>

#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/store.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

// The functions share one store and the registry of this process, and QTest runs them in the order
// of declaration. The last one needs a registry that knows no default folder yet, so nothing
// before it may request one.
class SpecialMailCollectionsDiscoveryJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the config path is asked for: test mode redirects that path, and
        // without it removeRecursively() would delete the user's real settings.
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir(config).removeRecursively();
        QVERIFY(QDir().mkpath(config));
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("no-legacy"))));
        Store::setStorePath(dir.filePath(QStringLiteral("store.sqlite")));
    }

    void looksForMessageFolders()
    {
        SpecialMailCollectionsDiscoveryJob job;
        QCOMPARE(job.mimeTypes(), QStringList{QStringLiteral("message/rfc822")});
    }

    // Creates an account with three marked folders through the plain storage jobs, which bypass
    // the mail registry, and then expects the discovery job to have registered them.
    void marksOfAStoreReachTheRegistry()
    {
        auto *create = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        create->setName(QStringLiteral("Work"));
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const AgentInstance account = create->instance();
        const Collection root = create->rootCollection();

        QMap<SpecialMailCollections::Type, Collection> created;
        // "Trash" differs from the known "trash" in case alone, so this row checks that markers
        // are matched exactly. It is filed under Invalid because that is the kind it must be
        // given.
        const QList<QPair<SpecialMailCollections::Type, QByteArray>> folders{
            {SpecialMailCollections::Inbox, "inbox"},
            {SpecialMailCollections::Trash, "trash"},
            {SpecialMailCollections::Invalid, "Trash"}};
        for (const auto &folder : folders) {
            Collection collection;
            // The names, such as "inbox folder", are not type names, so a folder can be recognised
            // by its marker but not by its name.
            collection.setName(QString::fromLatin1(folder.second) + QLatin1String(" folder"));
            collection.setParentCollection(root);
            collection.setContentMimeTypes({QStringLiteral("message/rfc822")});
            collection.addAttribute(new SpecialCollectionAttribute(folder.second));
            auto *job = new CollectionCreateJob(collection);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
            created.insert(folder.first, job->collection());
        }

        auto *discovery = new SpecialMailCollectionsDiscoveryJob;
        QVERIFY2(discovery->exec(), qPrintable(discovery->errorString()));
        SpecialMailCollections *registry = SpecialMailCollections::self();
        QCOMPARE(registry->collection(SpecialMailCollections::Inbox, account),
                 created.value(SpecialMailCollections::Inbox));
        QCOMPARE(registry->collection(SpecialMailCollections::Trash, account),
                 created.value(SpecialMailCollections::Trash));
        // The account has no outbox, and the discovery must not invent an entry for it.
        QVERIFY(!registry->hasCollection(SpecialMailCollections::Outbox, account));
        // Not our kind: found and recorded under its own name, never as trash.
        QCOMPARE(SpecialMailCollections::specialCollectionType(created.value(SpecialMailCollections::Invalid)),
                 SpecialMailCollections::Invalid);
    }

    void foldersMadeByAnotherProgramBecomeTheDefaults()
    {
        // Another program makes the local folders; this process has neither
        // read its choice of default resource nor seen the folders.
        SpecialMailCollections *registry = SpecialMailCollections::self();
        // Precondition of the whole test: if the registry already knew an outbox, the checks below
        // would prove nothing about the discovery.
        QVERIFY(!registry->hasDefaultCollection(SpecialMailCollections::Outbox));
        QProcess helper;
        helper.setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
        // The helper gets the store to work on and the number of the kind to request; 2 is the
        // outbox, whose id is compared below.
        helper.setArguments({Store::storePath(), QStringLiteral("2")});
        helper.start();
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
        // The helper prints the folder id and the resource, separated by one space, so the split
        // gives the id at 0 and the resource at 1.
        const QStringList answer = QString::fromUtf8(helper.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(answer.size(), 2);

        auto *discovery = new SpecialMailCollectionsDiscoveryJob;
        QVERIFY2(discovery->exec(), qPrintable(discovery->errorString()));
        // Besides the folders, the default resource chosen by the other process has to be picked
        // up, as defaultCollection() below depends on it.
        QCOMPARE(registry->defaultResourceId(), answer.at(1));
        QCOMPARE(QString::number(registry->defaultCollection(SpecialMailCollections::Outbox).id()), answer.at(0));
        // The helper asked for the outbox alone, but a default request creates the root and all
        // six folders, so each kind must be found, in the same resource.
        for (int kind = SpecialMailCollections::LocalRoot; kind <= SpecialMailCollections::Templates; ++kind) {
            const auto type = SpecialMailCollections::Type(kind);
            const Collection folder = registry->defaultCollection(type);
            QVERIFY2(folder.isValid(), qPrintable(QString::number(kind)));
            QCOMPARE(folder.resource(), answer.at(1));
            QCOMPARE(SpecialMailCollections::specialCollectionType(folder), type);
        }
    }
};

// The tests need an event loop for the jobs but no display. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SpecialMailCollectionsDiscoveryJobTest)
#include "specialmailcollectionsdiscoveryjobtest.moc"
