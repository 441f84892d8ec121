// Tests SpecialMailCollectionsDiscoveryJob: it looks for message folders and
// records the marked ones of a store in the mail registry.
#include "specialmailcollectionsdiscoveryjob.h"

#include "agentinstancecreatejob.h"
#include "collectioncreatejob.h"
#include "specialcollectionattribute.h"
#include "specialmailcollections.h"
#include "store.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

class SpecialMailCollectionsDiscoveryJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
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

    void marksOfAStoreReachTheRegistry()
    {
        auto *create = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        create->setName(QStringLiteral("Work"));
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const AgentInstance account = create->instance();
        const Collection root = create->rootCollection();

        QMap<SpecialMailCollections::Type, Collection> created;
        const QList<QPair<SpecialMailCollections::Type, QByteArray>> folders{
            {SpecialMailCollections::Inbox, "inbox"},
            {SpecialMailCollections::Trash, "trash"},
            {SpecialMailCollections::Invalid, "Trash"}};
        for (const auto &folder : folders) {
            Collection collection;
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
        QCOMPARE(registry->collection(SpecialMailCollections::Inbox, account), created.value(SpecialMailCollections::Inbox));
        QCOMPARE(registry->collection(SpecialMailCollections::Trash, account), created.value(SpecialMailCollections::Trash));
        QVERIFY(!registry->hasCollection(SpecialMailCollections::Outbox, account));
        // Not our kind: found and recorded under its own name, never as trash.
        QCOMPARE(SpecialMailCollections::specialCollectionType(created.value(SpecialMailCollections::Invalid)),
                 SpecialMailCollections::Invalid);
    }
};

QTEST_GUILESS_MAIN(SpecialMailCollectionsDiscoveryJobTest)
#include "specialmailcollectionsdiscoveryjobtest.moc"
