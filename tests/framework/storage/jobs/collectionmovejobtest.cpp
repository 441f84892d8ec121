// CollectionMoveJob on a real store: a subtree moves with its items, the
// tree's rules hold (sibling names, not into its own subtree, never the
// root), a move into another resource takes the subtree along and clears
// its remote ids, and monitors hear collectionMoved.
#include "storefixture.h"
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/collectionmovejob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/monitor.h>

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Moves collections inside a prepared tree and checks the move from three sides: the job's own
// result, the stored state read back, and the signal a Monitor sends. Monitors and their spies are
// set up before the job runs, and the signal is waited for after the store has been checked, since
// it may arrive later through the event loop. Refused moves are tested by comparing tree() from
// before and after. The member handles date from prepareStore(), so they serve for their ids,
// while the present parent or resource is read through StoreFixture::stored().
class CollectionMoveJobTest : public StoreTestCase
{
    Q_OBJECT

protected:
    // resource_a: mail/ with inbox/ (holding one item) and inbox/lists/;
    // archive/ beside mail/. resource_b: other/.
    void prepareStore() override
    {
        mail = StoreFixture::collection(QStringLiteral("mail"));
        inbox = StoreFixture::collection(QStringLiteral("inbox"), QStringLiteral("resource_a"), mail);
        lists = StoreFixture::collection(QStringLiteral("lists"), QStringLiteral("resource_a"), inbox);
        archive = StoreFixture::collection(QStringLiteral("archive"));
        other = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        QVERIFY(mail.isValid() && inbox.isValid() && lists.isValid() && archive.isValid() && other.isValid());
        // The item sits in lists, two levels below mail, so a move of inbox has to bring it along
        // through a subcollection.
        item = StoreFixture::fullItem(lists, "a");
        QVERIFY(item.isValid());
    }

    // Every collection of the store: id -> (parent, resource, name).
    static QMap<qint64, QStringList> tree()
    {
        auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        QMap<qint64, QStringList> found;
        if (!job->exec()) {
            return found;
        }
        const Collection::List collections = job->collections();
        for (const Collection &c : collections) {
            // The remote id belongs to the compared state too. The map is keyed by id, so the
            // order of the listing plays no part.
            found.insert(c.id(), {QString::number(c.parentCollection().id()), c.resource(), c.name(), c.remoteId()});
        }
        return found;
    }

    Collection mail;
    Collection inbox;
    Collection lists;
    Collection archive;
    Collection other;
    Item item;

private Q_SLOTS:
    void movesTheSubtreeWithItsItems()
    {
        Monitor monitor;
        QSignalSpy moved(&monitor, &Monitor::collectionMoved);
        auto *job = new CollectionMoveJob(inbox, archive);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(job->collection().id(), inbox.id());
        QCOMPARE(job->collection().parentCollection().id(), archive.id());

        QCOMPARE(StoreFixture::stored(inbox).parentCollection().id(), archive.id());
        // Just the moved collection gets a new parent; lists still hangs below inbox.
        QCOMPARE(StoreFixture::stored(lists).parentCollection().id(), inbox.id());
        const Item::List items = StoreFixture::items(lists);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().remoteId(), item.remoteId());
        QVERIFY(StoreFixture::holdsFullItem(item, "a"));

        // The signal may come after exec() has returned, so this runs the event loop until the
        // count is 1, for at most 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 5000);
        const Collection heard = moved.at(0).at(0).value<Collection>();
        QCOMPARE(heard.id(), inbox.id());
        QCOMPARE(heard.name(), QStringLiteral("inbox"));
        QCOMPARE(heard.parentCollection().id(), archive.id());
        // The arguments after the collection are the old parent and the new one, in that order.
        QCOMPARE(moved.at(0).at(1).value<Collection>().id(), mail.id());
        QCOMPARE(moved.at(0).at(2).value<Collection>().id(), archive.id());
    }

    void moveIntoAnotherResourceTakesTheSubtreeAlong_data()
    {
        QTest::addColumn<QString>("monitored");
        // The move crosses two resources, and a monitor limited to either one has to hear it.
        QTest::newRow("monitor of the resource left") << QStringLiteral("resource_a");
        QTest::newRow("monitor of the resource reached") << QStringLiteral("resource_b");
    }
    void moveIntoAnotherResourceTakesTheSubtreeAlong()
    {
        QFETCH(QString, monitored);
        Collection named = StoreFixture::stored(inbox);
        // inbox gets a remote id first; without it the check that the move clears the id would say
        // nothing about inbox.
        named.setRemoteId(QStringLiteral("INBOX"));
        QVERIFY((new CollectionModifyJob(named))->exec());
        Monitor monitor;
        monitor.setResourceMonitored(monitored);
        QSignalSpy moved(&monitor, &Monitor::collectionMoved);

        auto *job = new CollectionMoveJob(inbox, other);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        // lists was not named in the job, but its resource has to change with that of inbox.
        for (const Collection &c : {inbox, lists}) {
            const Collection stored = StoreFixture::stored(c);
            QCOMPARE(stored.resource(), QStringLiteral("resource_b"));
            QVERIFY(stored.remoteId().isEmpty());
        }
        QCOMPARE(StoreFixture::stored(inbox).parentCollection().id(), other.id());
        // The items come along whole, without the old resource's remote id.
        QVERIFY(StoreFixture::holdsFullItem(item, "a"));
        QVERIFY(StoreFixture::stored(item).remoteId().isEmpty());
        // What stays behind keeps its resource.
        QCOMPARE(StoreFixture::stored(mail).resource(), QStringLiteral("resource_a"));

        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 5000);
        QCOMPARE(moved.at(0).at(0).value<Collection>().id(), inbox.id());
        // The collection is reported as it is after the move, with resource_b, even to the monitor
        // that watches resource_a.
        QCOMPARE(moved.at(0).at(0).value<Collection>().resource(), QStringLiteral("resource_b"));
        QCOMPARE(moved.at(0).at(1).value<Collection>().id(), mail.id());
        QCOMPARE(moved.at(0).at(2).value<Collection>().id(), other.id());
    }

    void moveToTheTopLevelKeepsTheResource()
    {
        // The root gives no resource to take over, so lists stays in resource_a and its item keeps
        // the remote id.
        QVERIFY((new CollectionMoveJob(lists, Collection::root()))->exec());
        const Collection stored = StoreFixture::stored(lists);
        QCOMPARE(stored.parentCollection().id(), Collection::root().id());
        QCOMPARE(stored.resource(), QStringLiteral("resource_a"));
        QCOMPARE(StoreFixture::stored(item).remoteId(), item.remoteId());
    }

    void refusedMoveChangesNothing_data()
    {
        // The rows hold names, since the ids are known only in the test itself, where byName turns
        // them into collections.
        QTest::addColumn<QString>("moving");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        // The target may not lie in the moved subtree: the collection itself, a child and a
        // grandchild each have a row.
        QTest::newRow("into itself") << "inbox"
                                     << "inbox" << int(Job::InvalidInput);
        QTest::newRow("into its own child") << "mail"
                                            << "inbox" << int(Job::InvalidInput);
        QTest::newRow("into its own grandchild") << "mail"
                                                 << "lists" << int(Job::InvalidInput);
        QTest::newRow("the root") << "root"
                                  << "archive" << int(Job::InvalidInput);
        // The target's name stands for archive, where the test puts a second lists.
        QTest::newRow("beside a sibling of its name") << "lists"
                                                      << "top lists parent" << int(Job::CollectionExists);
        QTest::newRow("into a collection that is gone") << "inbox"
                                                        << "gone" << int(Job::CollectionNotFound);
        QTest::newRow("a collection that is gone") << "gone"
                                                   << "archive" << int(Job::CollectionNotFound);
    }
    void refusedMoveChangesNothing()
    {
        QFETCH(QString, moving);
        QFETCH(QString, target);
        QFETCH(int, error);
        // A second "lists" under archive: lists cannot move there.
        const Collection clash =
            StoreFixture::collection(QStringLiteral("lists"), QStringLiteral("resource_a"), archive);
        QVERIFY(clash.isValid());
        // The last entry is an id 100 past that of clash, the newest collection; if clash has id
        // 6, it is 106.
        const QMap<QString, Collection> byName{{QStringLiteral("mail"), mail},
                                               {QStringLiteral("inbox"), inbox},
                                               {QStringLiteral("lists"), lists},
                                               {QStringLiteral("root"), Collection::root()},
                                               {QStringLiteral("top lists parent"), archive},
                                               {QStringLiteral("archive"), archive},
                                               {QStringLiteral("gone"), Collection(clash.id() + 100)}};
        // Taken after clash was created, so that clash does not count as a change.
        const QMap<qint64, QStringList> before = tree();
        auto *job = new CollectionMoveJob(byName.value(moving), byName.value(target));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(!job->errorText().isEmpty());
        QCOMPARE(tree(), before);
        // tree() lists no items, so the one in lists is counted apart.
        QCOMPARE(StoreFixture::items(lists).size(), 1);
    }
};

QTEST_GUILESS_MAIN(CollectionMoveJobTest)
#include "collectionmovejobtest.moc"
