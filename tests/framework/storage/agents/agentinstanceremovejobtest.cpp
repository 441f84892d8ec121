// Tests AgentInstanceRemoveJob: the instance and its settings go; its
// collections go only when asked, and other resources' never.
#include "agenttestfixture.h"
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentinstanceremovejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Creates maildir resources with real jobs, removes one and compares the manager, the settings
// files and the collections in the store before and after. Collections are matched to instances by
// their resource identifier, which collections that were kept still carry once their instance is
// gone. Each test has its own fixture, so the counts start from an empty store.
class AgentInstanceRemoveJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentStoreFixture> fixture;

    // Returns an invalid instance on failure and then leaves root untouched. QVERIFY cannot be
    // used in a function that returns a value, so callers check isValid().
    static AgentInstance createResource(Collection *root)
    {
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        job->setOptions({{QStringLiteral("Path"), QStringLiteral("/x")}});
        if (!job->exec()) {
            qWarning() << job->errorString();
            return AgentInstance();
        }
        *root = job->rootCollection();
        return job->instance();
    }

    // Goes through all levels, so children that were left behind are counted too.
    static Collection::List allCollections()
    {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        if (!fetch->exec()) {
            qWarning() << fetch->errorString();
            return {};
        }
        return fetch->collections();
    }

    // A failed creation is only logged here; callers check that the returned collection is valid.
    static Collection child(const Collection &parent, const QString &name)
    {
        Collection c;
        c.setName(name);
        c.setParentCollection(parent);
        c.setContentMimeTypes({QStringLiteral("message/rfc822")});
        auto *job = new CollectionCreateJob(c);
        if (!job->exec()) {
            qWarning() << job->errorString();
        }
        return job->collection();
    }

    // Needs only the identifier, so it also works for an instance that has been removed.
    static QString settingsFile(const AgentInstance &instance)
    {
        return AgentStoreFixture::settingsPath(instance.identifier());
    }

private Q_SLOTS:
    void init() { fixture.reset(new AgentStoreFixture); }

    void cleanup() { fixture.reset(); }

    void removingKeepsCollectionsUnlessAsked_data()
    {
        QTest::addColumn<bool>("removeCollections");
        QTest::newRow("keep mail") << false;
        QTest::newRow("remove mail") << true;
    }

    void removingKeepsCollectionsUnlessAsked()
    {
        QFETCH(bool, removeCollections);
        Collection rootA;
        Collection rootB;
        const AgentInstance a = createResource(&rootA);
        const AgentInstance b = createResource(&rootB);
        QVERIFY(a.isValid() && b.isValid());
        QVERIFY(child(rootA, QStringLiteral("inbox")).isValid());
        QVERIFY(child(rootB, QStringLiteral("inbox")).isValid());
        // Two roots with one inbox each.
        QCOMPARE(allCollections().size(), 4);
        // Checked beforehand, so that its absence after the removal proves something.
        QVERIFY(QFile::exists(settingsFile(a)));

        QSignalSpy removed(AgentManager::self(), &AgentManager::instanceRemoved);
        auto *job = new AgentInstanceRemoveJob(a);
        job->setRemoveCollections(removeCollections);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));

        QCOMPARE(removed.count(), 1);
        QVERIFY(!AgentManager::self()->instance(a.identifier()).isValid());
        QVERIFY(AgentManager::self()->instance(b.identifier()).isValid());
        QVERIFY(!QFile::exists(settingsFile(a)));
        QVERIFY(QFile::exists(settingsFile(b)));

        const Collection::List left = allCollections();
        QStringList resources;
        for (const Collection &c : left) {
            resources << c.resource();
        }
        // child() sets no resource, so a count of 2 also shows that an inbox belongs to its
        // parent's resource. The other instance keeps both its collections in either row.
        QCOMPARE(resources.count(b.identifier()), 2);
        QCOMPARE(resources.count(a.identifier()), removeCollections ? 0 : 2);
    }

    void unknownInstanceFailsAndChangesNothing()
    {
        Collection root;
        const AgentInstance kept = createResource(&root);
        QVERIFY(kept.isValid());
        auto *remove = new AgentInstanceRemoveJob(kept);
        QVERIFY(remove->exec());

        auto *again = new AgentInstanceRemoveJob(kept);
        // The identifier still owns a collection in the store. Asking for removal shows that the
        // job refuses an unknown instance before it touches any collections.
        again->setRemoveCollections(true);
        QVERIFY(!again->exec());
        QCOMPARE(again->error(), int(Job::InvalidInput));
        QVERIFY(again->errorText().contains(kept.identifier()));
        // Its collection was kept by the first removal and is still there.
        QCOMPARE(allCollections().size(), 1);
    }
};

QTEST_GUILESS_MAIN(AgentInstanceRemoveJobTest)
#include "agentinstanceremovejobtest.moc"
