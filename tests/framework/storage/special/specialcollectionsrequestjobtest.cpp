// Tests SpecialCollectionsRequestJob on a real store: what a first request
// creates, that later and concurrent requests create nothing new, requests
// for a given resource, the error paths, and that a failure part-way leaves
// nothing behind and a retry succeeds.
#include "specialcollectionsfixture.h"

#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/specialcollectionsrequestjob.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Orvel;

namespace {
// An IMAP account: a resource of its own beside the local folders.
AgentInstance createAccount()
{
    // Gives an invalid instance when the creation failed. The resource comes with a root
    // collection, so the store holds one collection for it from the start.
    return SpecialCollectionsFixture::createResource(QStringLiteral("orvel_imap_resource"), QStringLiteral("Work"))
        .instance;
}

// type name -> collection of the resource's marked folders
QMultiHash<QByteArray, Collection> markedFolders(const QString &resource)
{
    // A multi-hash keeps two folders with the same marker as two entries; a plain hash would hide
    // the duplicate these tests look for.
    QMultiHash<QByteArray, Collection> marked;
    const Collection::List all = SpecialCollectionsFixture::storedCollections(resource);
    for (const Collection &collection : all) {
        const QByteArray type = SpecialCollectionsFixture::markerOf(collection);
        if (!type.isEmpty()) {
            marked.insert(type, collection);
        }
    }
    return marked;
}
} // namespace

// Most tests take a prepared job from the fixture's request(), run it, and compare three views:
// the job's own collection, the registry's answer, and the collections read fresh from the store.
// The counts follow from what a request creates: a default resource ends with 4 collections (the
// root, inbox, outbox and trash), a named account with 2 (its root and the one folder asked for).
class SpecialCollectionsRequestJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpecialCollectionsFixture> fixture;

private Q_SLOTS:
    // A new fixture per test function and data row means a new store, settings file and registry,
    // so counts start at zero.
    void init() { fixture = std::make_unique<SpecialCollectionsFixture>(); }

    void cleanup() { fixture.reset(); }

    void firstRequestCreatesResourceAndEveryFolderOnce()
    {
        // Connected before the job runs, so that changes announced during exec() are counted.
        QSignalSpy defaultsChanged(fixture->registry.get(), &SpecialCollections::defaultCollectionsChanged);
        auto *job = fixture->request("trash");
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection requested = job->collection();

        const AgentInstance::List instances = AgentManager::self()->instances();
        QCOMPARE(instances.size(), 1);
        const QString resource = instances.constFirst().identifier();
        QCOMPARE(instances.constFirst().type().identifier(), QStringLiteral("orvel_maildir_resource"));
        QCOMPARE(fixture->registry->defaultResourceId(), resource);

        const Collection::List stored = SpecialCollectionsFixture::storedCollections(resource);
        // Only trash was asked for, yet the root and the other two folders must be there too.
        QCOMPARE(stored.size(), 4);
        const QMultiHash<QByteArray, Collection> marked = markedFolders(resource);
        QCOMPARE(QSet<QByteArray>(marked.keyBegin(), marked.keyEnd()),
                 (QSet<QByteArray>{"root", "inbox", "outbox", "trash"}));
        // The set above shows that each type is present, the size that none is there twice: a
        // second "trash" would leave the set equal but make the size 5.
        QCOMPARE(marked.size(), 4);

        const Collection root = marked.value("root");
        QCOMPARE(root.parentCollection(), Collection::root());
        QCOMPARE(root.name(), QStringLiteral("Local Folders"));
        QCOMPARE(root.rights(), Collection::Rights(Collection::AllRights));
        // The three types double as folder names here, because the fixture's name map gives each
        // of them its own type as its name.
        for (const QByteArray &type : {QByteArray("inbox"), QByteArray("outbox"), QByteArray("trash")}) {
            const Collection folder = marked.value(type);
            QCOMPARE(folder.parentCollection(), root);
            QCOMPARE(folder.name(), QString::fromLatin1(type));
            QVERIFY(folder.attribute<EntityDisplayAttribute>());
            // The user's own mail: every item and collection right.
            QCOMPARE(folder.rights(), Collection::Rights(Collection::AllRights));
            QCOMPARE(fixture->registry->defaultCollection(type).rights(), Collection::Rights(Collection::AllRights));
        }
        QCOMPARE(marked.value("trash").attribute<EntityDisplayAttribute>()->iconName(), QStringLiteral("user-trash"));
        QCOMPARE(root.attribute<EntityDisplayAttribute>()->iconName(), QStringLiteral("folder"));

        QCOMPARE(requested, marked.value("trash"));
        for (const QByteArray &type : marked.uniqueKeys()) {
            QCOMPARE(fixture->registry->defaultCollection(type), marked.value(type));
        }
        QVERIFY(!defaultsChanged.isEmpty());

        // The default resource reached the settings file, not only memory.
        SpecialCollectionsTestSettings reread(fixture->settingsPath());
        reread.read();
        QCOMPARE(reread.defaultResourceId, resource);
    }

    // Repeats requests after the registry's memory is gone, so the answers have to come from the
    // store and the settings.
    void laterRequestsFindWhatExists()
    {
        auto *first = fixture->request("inbox");
        QVERIFY2(first->exec(), qPrintable(first->errorString()));
        const Collection inbox = first->collection();
        const int before = SpecialCollectionsFixture::storedCollections().size();

        // A fresh registry over the same settings knows nothing in memory
        // and must still find the stored folders instead of creating them.
        fixture->registry = std::make_unique<SpecialCollections>(fixture->settings.get());
        for (const QByteArray &type : {QByteArray("inbox"), QByteArray("outbox"), QByteArray("root")}) {
            auto *again = fixture->request(type);
            QVERIFY2(again->exec(), qPrintable(again->errorString()));
            // Only the inbox is known from the first request. The other two are checked by their
            // marker, and by the unchanged collection count after the loop.
            if (type == "inbox") {
                QCOMPARE(again->collection(), inbox);
            }
            QCOMPARE(SpecialCollectionsFixture::markerOf(again->collection()), type);
        }
        QCOMPARE(SpecialCollectionsFixture::storedCollections().size(), before);
        QCOMPARE(AgentManager::self()->instances().size(), 1);
    }

    // Has three default requests pending at once on an empty store, two of them for the same
    // folder. Each could find no resource and make its own, so the test counts one resource and
    // four collections at the end.
    void concurrentRequestsCreateOneResource()
    {
        QList<SpecialCollectionsRequestJob *> jobs;
        QSignalSpy *spies[3];
        int i = 0;
        for (const QByteArray &type : {QByteArray("inbox"), QByteArray("trash"), QByteArray("inbox")}) {
            auto *job = fixture->request(type);
            // The jobs are read after they have finished, so they must not delete themselves;
            // qDeleteAll() at the end frees them.
            job->setAutoDelete(false);
            spies[i++] = new QSignalSpy(job, &VJob::result);
            jobs.append(job);
        }
        for (QSignalSpy *spy : spies) {
            // Spies are awaited one by one, and a later job may finish during an earlier wait. The
            // count is checked first because wait() would then sit until its timeout for a signal
            // that has already come.
            QVERIFY(spy->count() == 1 || spy->wait(20000));
            delete spy;
        }
        for (SpecialCollectionsRequestJob *job : qAsConst(jobs)) {
            QCOMPARE(job->error(), 0);
        }
        // Jobs 0 and 2 both asked for "inbox" and must be given the same folder.
        QCOMPARE(jobs.at(0)->collection(), jobs.at(2)->collection());
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        QCOMPARE(SpecialCollectionsFixture::storedCollections().size(), 4);
        qDeleteAll(jobs);
    }

    void requestForAResourceCreatesOnlyThatFolder()
    {
        const AgentInstance account = createAccount();
        QVERIFY(account.isValid());

        auto *job = fixture->request("trash");
        // Replaces the default request that request() has already set on the job, so it now
        // concerns this account only.
        job->requestCollection("trash", account);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));

        const Collection trash = job->collection();
        QCOMPARE(trash.resource(), account.identifier());
        QCOMPARE(SpecialCollectionsFixture::markerOf(trash), QByteArray("trash"));
        QCOMPARE(fixture->registry->collection("trash", account), trash);
        // No default resource was made for a request naming its resource.
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        QVERIFY(fixture->registry->defaultResourceId().isEmpty());
        // The account's root and its new trash. The job also knows names for inbox and outbox, but
        // for a named resource it creates just the type asked for.
        QCOMPARE(SpecialCollectionsFixture::storedCollections(account.identifier()).size(), 2);

        auto *again = fixture->request("trash");
        again->requestCollection("trash", account);
        QVERIFY2(again->exec(), qPrintable(again->errorString()));
        QCOMPARE(again->collection(), trash);
        QCOMPARE(SpecialCollectionsFixture::storedCollections(account.identifier()).size(), 2);
    }

    // Puts a folder with the fitting name but no marker in the account first; the request has to
    // adopt it instead of creating a second one beside it.
    void unmarkedFolderOfTheRightNameIsMarkedNotDuplicated()
    {
        const AgentInstance account = createAccount();
        const Collection::List before = SpecialCollectionsFixture::storedCollections(account.identifier());
        QCOMPARE(before.size(), 1);
        Collection existing;
        existing.setName(QStringLiteral("trash"));
        // The single collection found above is the account's root, where the request will look for
        // its folder.
        existing.setParentCollection(before.constFirst());
        auto *create = new CollectionCreateJob(existing);
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const Collection trash = create->collection();

        auto *job = fixture->request("trash");
        job->requestCollection("trash", account);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(job->collection(), trash);
        // Still the root and the existing folder; a duplicate would make it 3.
        QCOMPARE(SpecialCollectionsFixture::storedCollections(account.identifier()).size(), 2);
        QCOMPARE(markedFolders(account.identifier()).value("trash"), trash);
    }

    // Deletes the folder through a plain delete job, not through the registry, and expects the
    // next request to notice this and create a new one.
    void deletedFolderIsCreatedAgain()
    {
        auto *first = fixture->request("trash");
        QVERIFY2(first->exec(), qPrintable(first->errorString()));
        const Collection trash = first->collection();
        auto *remove = new CollectionDeleteJob(trash);
        QVERIFY2(remove->exec(), qPrintable(remove->errorString()));

        auto *again = fixture->request("trash");
        QVERIFY2(again->exec(), qPrintable(again->errorString()));
        const Collection recreated = again->collection();
        QVERIFY(recreated.isValid());
        QVERIFY(recreated != trash);
        QCOMPARE(fixture->registry->defaultCollection("trash"), recreated);
        QCOMPARE(markedFolders(recreated.resource()).count("trash"), 1);
        // One folder went and one came, so the total is back at 4 and the other three were not
        // created again.
        QCOMPARE(SpecialCollectionsFixture::storedCollections().size(), 4);
    }

    // A request for one type must also clear out registry entries of other types whose folders are
    // gone.
    void requestForgetsFoldersDeletedMeanwhile()
    {
        const AgentInstance account = createAccount();
        // Filled in loop order: index 0 is the outbox, deleted below, and index 1 the trash, which
        // stays.
        Collection folders[2];
        int i = 0;
        for (const QByteArray &type : {QByteArray("outbox"), QByteArray("trash")}) {
            auto *job = fixture->request(type);
            job->requestCollection(type, account);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
            folders[i++] = job->collection();
        }
        QVERIFY(fixture->registry->hasCollection("outbox", account));
        auto *remove = new CollectionDeleteJob(folders[0]);
        QVERIFY2(remove->exec(), qPrintable(remove->errorString()));

        // Asks for the trash, not for the deleted outbox, so the outbox entry can only vanish as a
        // side effect of this request.
        auto *job = fixture->request("trash");
        job->requestCollection("trash", account);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(job->collection(), folders[1]);
        QVERIFY(!fixture->registry->hasCollection("outbox", account));
    }

    void staleDefaultResourceIsReplaced()
    {
        // No resource with this id exists in the fresh store. The id is saved as well, so memory
        // and settings file agree on it when the request starts.
        fixture->settings->defaultResourceId = QStringLiteral("orvel_maildir_resource_41");
        QVERIFY(fixture->settings->save());
        auto *job = fixture->request("inbox");
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const QString resource = job->collection().resource();
        // The stale id would fail this check, so the folder must belong to a resource that really
        // exists.
        QVERIFY(AgentManager::self()->instance(resource).isValid());
        QCOMPARE(fixture->registry->defaultResourceId(), resource);
    }

    void invalidRequestsFailAndCreateNothing_data()
    {
        // An empty resource means a default request; otherwise the row names the resource to ask
        // for. Errors are stored as int to match what the job's error() is compared with.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<int>("error");
        QTest::newRow("no type") << QByteArray() << QString() << int(SpecialCollectionsRequestJob::InvalidRequest);
        // The type is not among the four that request() sets up, so the job has no way to create
        // it.
        QTest::newRow("type not creatable")
            << QByteArray("calendar") << QString() << int(SpecialCollectionsRequestJob::InvalidRequest);
        QTest::newRow("unknown resource") << QByteArray("trash") << QStringLiteral("orvel_imap_resource_9")
                                          << int(SpecialCollectionsRequestJob::ResourceMissing);
    }

    void invalidRequestsFailAndCreateNothing()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, resource);
        QFETCH(int, error);
        auto *job = fixture->request(type);
        if (!resource.isEmpty()) {
            // The id belongs to no instance, so what is passed on stands for a missing resource
            // and the job has to refuse it.
            job->requestCollection(type, AgentManager::self()->instance(resource));
        }
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(!job->errorText().isEmpty());
        QVERIFY(!job->collection().isValid());
        // Refusal must leave no trace in the agent registry, the store or the settings.
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(SpecialCollectionsFixture::storedCollections().isEmpty());
        QVERIFY(fixture->registry->defaultResourceId().isEmpty());
    }

    void failurePartWayRollsBackAndRetrySucceeds()
    {
        // Two types share one folder name: the second creation fails inside
        // the transaction, after the resource and other folders were made.
        auto *job = fixture->request("inbox");
        QMap<QByteArray, QString> names = job->nameForTypeMap();
        // Now inbox and trash would both be called "inbox" beneath the same root, which the store
        // refuses for the second one.
        names.insert("trash", QStringLiteral("inbox"));
        job->setNameForTypeMap(names);
        QVERIFY(!job->exec());
        QVERIFY(job->error() != 0);
        // Which of the two folders fails depends on the order of creation, so the text may name
        // either.
        QVERIFY2(job->errorText().contains(QLatin1String("trash")) || job->errorText().contains(QLatin1String("inbox")),
                 qPrintable(job->errorText()));

        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(SpecialCollectionsFixture::storedCollections().isEmpty());
        QVERIFY(fixture->registry->defaultResourceId().isEmpty());
        // The registry's memory has to be undone too, or a later lookup would return a folder that
        // the rollback removed.
        QVERIFY(!fixture->registry->hasDefaultCollection("inbox"));

        // Uses the same fixture with the normal names, so anything left by the failed run would
        // raise the counts below.
        auto *retry = fixture->request("inbox");
        QVERIFY2(retry->exec(), qPrintable(retry->errorString()));
        const Collection inbox = retry->collection();
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        QCOMPARE(SpecialCollectionsFixture::storedCollections().size(), 4);
        QCOMPARE(fixture->registry->defaultCollection("inbox"), inbox);
    }

    void lockHeldElsewhereTimesOutWithoutCreating()
    {
        // Another program holds the lock beside the store.
        const QString storeDirectory = QFileInfo(Store::storePath()).absolutePath();
        // The directory may not exist yet, and a lock file can't be created without it.
        QVERIFY(QDir().mkpath(storeDirectory));
        const QString lockPath = storeDirectory + QLatin1String("/specialcollections.lock");
        QLockFile held(lockPath);
        QVERIFY(held.tryLock(0));

        auto *job = fixture->request("inbox");
        // Kept short because the lock stays held throughout exec(), so the job has to run into
        // this limit.
        job->setLockTimeout(100);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(SpecialCollectionsRequestJob::LockTimeout));
        QVERIFY2(job->errorText().contains(lockPath), qPrintable(job->errorText()));
        QVERIFY(AgentManager::self()->instances().isEmpty());

        // Must be released before the retry, which needs the same lock file.
        held.unlock();
        auto *retry = fixture->request("inbox");
        QVERIFY2(retry->exec(), qPrintable(retry->errorString()));
    }

    // What a crash leaves: a lock file that nobody holds, empty (killed
    // between creating and writing it) or naming a process id that is in
    // use again.
    void leftoverLockFileNeverBlocks_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        // Follows the layout QLockFile writes: process id, application name and host name, one per
        // line. The id is this test's own, so it is certain to be running, and the file looks like
        // a lock in use although nobody holds it.
        QTest::newRow("names a running process") << QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    }

    void leftoverLockFileNeverBlocks()
    {
        QFETCH(QByteArray, contents);
        const QString storeDirectory = QFileInfo(Store::storePath()).absolutePath();
        QVERIFY(QDir().mkpath(storeDirectory));
        QFile leftover(storeDirectory + QLatin1String("/specialcollections.lock"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write(contents);
        // Closed before the request, so the contents are on disk and only the leftover file
        // remains, with no open handle.
        leftover.close();

        auto *job = fixture->request("inbox");
        // With a limit set, a request that does block ends in an error instead of holding up the
        // test.
        job->setLockTimeout(1000);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(SpecialCollectionsFixture::markerOf(job->collection()), QByteArray("inbox"));
    }

    void lockThatCannotBeOpenedSaysWhy()
    {
        // A directory where the lock file belongs.
        const QString lockPath =
            QFileInfo(Store::storePath()).absolutePath() + QLatin1String("/specialcollections.lock");
        // Creates the lock path itself as a directory, along with the store directory above it, so
        // opening it as a file fails with EISDIR.
        QVERIFY(QDir().mkpath(lockPath));
        auto *job = fixture->request("inbox");
        job->setLockTimeout(1000);
        QVERIFY(!job->exec());
        // Not LockTimeout: a lock that can't be opened is a different failure from one that
        // someone else holds.
        QCOMPARE(job->error(), int(Job::StorageFailure));
        QVERIFY2(job->errorText().contains(lockPath), qPrintable(job->errorText()));
        // The system's own reason must be part of the message; strerror() gives it in the local
        // 8-bit encoding.
        QVERIFY2(job->errorText().contains(QString::fromLocal8Bit(strerror(EISDIR))), qPrintable(job->errorText()));
        QVERIFY(AgentManager::self()->instances().isEmpty());
    }

    // Queues three requests and kills the middle one. The third must still get its turn, although
    // the one before it never reports an end.
    void killedWaitingRequestLetsTheNextRun()
    {
        auto *first = fixture->request("inbox");
        auto *second = fixture->request("trash");
        auto *third = fixture->request("outbox");
        // Only the third job is read after it has finished, so only it is kept alive and deleted
        // by hand.
        third->setAutoDelete(false);
        QSignalSpy thirdDone(third, &VJob::result);
        QVERIFY(first->exec());
        // The second job must not have finished when first's exec() returns, as it would then
        // delete itself. A quiet kill emits no result, so there is nothing to wait for.
        second->kill(VJob::Quietly);
        QVERIFY(thirdDone.count() == 1 || thirdDone.wait(20000));
        QCOMPARE(third->error(), 0);
        QCOMPARE(SpecialCollectionsFixture::markerOf(third->collection()), QByteArray("outbox"));
        delete third;
    }

    // Requests waiting behind one for the same folder take its answer; one
    // killed among them reports nothing, one for another folder still runs.
    void waitingSameRequestsShareOneAnswer()
    {
        // Creates all four folders up front, so the requests below only look up what exists and
        // the collection count must not change.
        auto *first = fixture->request("inbox");
        QVERIFY2(first->exec(), qPrintable(first->errorString()));
        const int before = SpecialCollectionsFixture::storedCollections().size();

        QList<SpecialCollectionsRequestJob *> jobs;
        QList<QSharedPointer<QSignalSpy>> spies;
        for (int i = 0; i < 30; ++i) {
            // Of the 30 jobs, number 20 asks for trash and the other 29 for outbox. With number 10
            // killed, 28 are left to share the outbox answer.
            auto *job = fixture->request(i == 20 ? QByteArray("trash") : QByteArray("outbox"));
            job->setAutoDelete(false);
            spies.append(QSharedPointer<QSignalSpy>::create(job, &VJob::result));
            jobs.append(job);
        }
        // Killed before control returns to the event loop. Its spy must stay at zero, and the wait
        // loop below skips it, as it would otherwise run into the timeout.
        jobs.at(10)->kill(VJob::Quietly);
        for (int i = 0; i < jobs.size(); ++i) {
            if (i != 10) {
                QVERIFY(spies.at(i)->count() == 1 || spies.at(i)->wait(20000));
            }
        }
        // Gives a stray result from the killed job, or a second one from another job, time to
        // arrive before the counts are compared.
        QTest::qWait(50);
        for (int i = 0; i < jobs.size(); ++i) {
            QCOMPARE(spies.at(i)->count(), i == 10 ? 0 : 1);
            if (i == 10) {
                continue;
            }
            QCOMPARE(jobs.at(i)->error(), 0);
            QCOMPARE(SpecialCollectionsFixture::markerOf(jobs.at(i)->collection()),
                     i == 20 ? QByteArray("trash") : QByteArray("outbox"));
            if (i != 20) {
                // Job 0 serves as the reference: the outbox jobs must all hold the same
                // collection, not merely one with the same marker.
                QCOMPARE(jobs.at(i)->collection(), jobs.at(0)->collection());
            }
        }
        QCOMPARE(SpecialCollectionsFixture::storedCollections().size(), before);
        // Includes the killed job, which doesn't delete itself either because auto-delete is off.
        qDeleteAll(jobs);
    }
};

QTEST_GUILESS_MAIN(SpecialCollectionsRequestJobTest)
#include "specialcollectionsrequestjobtest.moc"
