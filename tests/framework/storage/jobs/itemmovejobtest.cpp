// ItemMoveJob on a real store: moves within a resource and into another one
// (which clears the remote id and is heard by monitors of both resources),
// refuses missing items and targets, all or nothing.
#include "storefixture.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/monitor.h>

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Runs each move through ItemMoveJob::exec() and then reads the store back through StoreFixture,
// so that a case is judged by what was stored and not only by what the job says of itself. The
// folders and items made at the start of a case are kept as local copies, which later serve as the
// state before the move when parent, revision and remote id are compared. Cases that differ only
// in their input come as two slots: the one ending in _data fills a table, and the other runs once
// for each row of it.
class ItemMoveJobTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void movesItemsKeepingTheirData()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection archive = StoreFixture::collection(QStringLiteral("archive"));
        const Item a = StoreFixture::item(inbox, {"\\SEEN"}, StoreFixture::message("moved"));
        // This second item is not handed to the job, so the last check can tell a move of one item
        // from a move of the whole folder.
        const Item b = StoreFixture::item(inbox);
        auto *job = new ItemMoveJob(Item::List{a}, archive);
        QVERIFY(job->exec());
        // The job's own copy of the item has to name the new parent as well, apart from what the
        // store holds.
        QCOMPARE(job->items().first().parentCollection().id(), archive.id());

        const Item::List moved = StoreFixture::items(archive);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().id(), a.id());
        QCOMPARE(moved.first().flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(StoreFixture::stored(a, true).payloadData(), StoreFixture::message("moved"));
        QCOMPARE(StoreFixture::items(inbox).first().id(), b.id());
    }

    // Each row gives the resource of the destination, says which irregular inputs go into the job,
    // and ends with the error expected. The two resource_b rows also set foreignItem, so that the
    // job gets items of two resources at once.
    void refusedMoveLeavesEverythingInPlace_data()
    {
        QTest::addColumn<QString>("destinationResource");
        QTest::addColumn<bool>("foreignItem");
        QTest::addColumn<bool>("missingItem");
        QTest::addColumn<bool>("missingDestination");
        QTest::addColumn<int>("error");
        QTest::newRow("missing item") << QStringLiteral("resource_a") << false << true << false
                                      << int(Job::ItemNotFound);
        QTest::newRow("missing destination")
            << QStringLiteral("resource_a") << false << false << true << int(Job::CollectionNotFound);
        QTest::newRow("missing destination in another resource")
            << QStringLiteral("resource_b") << true << false << true << int(Job::CollectionNotFound);
        // The destination of this row is the folder where the foreign item already lies, so the
        // list mixes an item that would really move, one that is in place and one that does not
        // exist.
        QTest::newRow("missing item among items of two resources")
            << QStringLiteral("resource_b") << true << true << false << int(Job::ItemNotFound);
    }
    // Builds the item list and the destination from the row, expects exec() to fail with the row's
    // error, and then compares folders and items with their state before. In the last row the list
    // is a, foreign and an unknown id; a could have been moved by itself, but must still lie in
    // the inbox.
    void refusedMoveLeavesEverythingInPlace()
    {
        QFETCH(QString, destinationResource);
        QFETCH(bool, foreignItem);
        QFETCH(bool, missingItem);
        QFETCH(bool, missingDestination);
        QFETCH(int, error);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection elsewhere =
            StoreFixture::collection(QStringLiteral("elsewhere"), QStringLiteral("resource_b"));
        // A row for resource_b reuses the folder that holds the foreign item; a row for resource_a
        // gets a new, empty folder. The check at the end for an empty destination depends on this
        // difference.
        const Collection destination = destinationResource == elsewhere.resource()
            ? elsewhere
            : StoreFixture::collection(QStringLiteral("destination"), destinationResource);
        const QByteArray message = StoreFixture::message("stays");
        const Item a = StoreFixture::item(inbox, {"\\SEEN"}, message);
        const Item foreign = StoreFixture::item(elsewhere, {}, StoreFixture::message("foreign"));
        Item::List items{a};
        if (foreignItem) {
            items.append(foreign);
        }
        if (missingItem) {
            // An id 100 above that of the item made last stands for an item the store does not
            // hold.
            items.append(Item(foreign.id() + 100));
        }
        // The made-up collection carries nothing but an id, neither a name nor a resource.
        auto *job = new ItemMoveJob(items, missingDestination ? Collection(destination.id() + 100) : destination);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);

        const Item::List left = StoreFixture::items(inbox);
        QCOMPARE(left.size(), 1);
        const Item kept = StoreFixture::stored(a, true);
        QCOMPARE(kept.parentCollection().id(), inbox.id());
        QCOMPARE(kept.flags(), Item::Flags({"\\SEEN"}));
        // A successful move into another resource raises the revision, as the next case checks, so
        // an equal one speaks against a move that was done and then taken back.
        QCOMPARE(kept.revision(), a.revision());
        QCOMPARE(kept.payloadData(), message);
        // The other resource's collection holds its own item only.
        QCOMPARE(StoreFixture::items(elsewhere).size(), 1);
        QCOMPARE(StoreFixture::stored(foreign).remoteId(), foreign.remoteId());
        // When the destination is elsewhere it holds the foreign item and cannot be empty; its
        // size has been compared above.
        if (destination != elsewhere) {
            QVERIFY(StoreFixture::items(destination).isEmpty());
        }
    }

    // The second row adds an item that already belongs to the destination's resource, so one job
    // has to treat a move between resources and a move within one differently.
    void moveIntoAnotherResourceKeepsTheItemButNotItsRemoteId_data()
    {
        QTest::addColumn<bool>("fromBothResources");
        QTest::newRow("from one resource") << false;
        QTest::newRow("from both resources at once") << true;
    }
    void moveIntoAnotherResourceKeepsTheItemButNotItsRemoteId()
    {
        QFETCH(bool, fromBothResources);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection trash = StoreFixture::collection(QStringLiteral("trash"), QStringLiteral("resource_b"));
        const Collection drafts = StoreFixture::collection(QStringLiteral("drafts"), QStringLiteral("resource_b"));
        const Item a = StoreFixture::fullItem(inbox, "a");
        const Item b = StoreFixture::fullItem(drafts, "b");
        // Checked before the move, because the later test for an empty remote id would also pass
        // for an item that never had one.
        QCOMPARE(a.remoteId(), QStringLiteral("remote-a"));
        Item::List items{a};
        if (fromBothResources) {
            items.append(b);
        }

        auto *job = new ItemMoveJob(items, trash);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(job->items().first().id(), a.id());
        // The item held by the job has to lose its remote id too, not just the stored one.
        QVERIFY(job->items().first().remoteId().isEmpty());

        const Item moved = StoreFixture::stored(a);
        QCOMPARE(moved.parentCollection().id(), trash.id());
        QVERIFY(StoreFixture::holdsFullItem(a, "a"));
        // The new resource has not stored it remotely yet.
        QVERIFY(moved.remoteId().isEmpty());
        QVERIFY(moved.revision() > a.revision());
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        if (fromBothResources) {
            // Within its own resource an item keeps its remote id.
            QCOMPARE(StoreFixture::stored(b).remoteId(), QStringLiteral("remote-b"));
            QVERIFY(StoreFixture::holdsFullItem(b, "b"));
            QCOMPARE(StoreFixture::items(trash).size(), 2);
        }
    }

    void monitorsOfBothResourcesHearAMoveBetweenThem_data()
    {
        QTest::addColumn<QString>("monitored");
        QTest::newRow("the resource left") << QStringLiteral("resource_a");
        QTest::newRow("the resource reached") << QStringLiteral("resource_b");
    }
    // The first move has to reach the row's monitor with both folders named. The item is then
    // moved back, which gives a second change by which to judge a monitor of a third resource.
    void monitorsOfBothResourcesHearAMoveBetweenThem()
    {
        QFETCH(QString, monitored);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection trash = StoreFixture::collection(QStringLiteral("trash"), QStringLiteral("resource_b"));
        const Item a = StoreFixture::fullItem(inbox, "a");
        Monitor monitor;
        monitor.setResourceMonitored(monitored);
        // The spy counts only what is emitted after it was made, so it has to stand before the job
        // runs.
        QSignalSpy moved(&monitor, &Monitor::itemMoved);
        QVERIFY((new ItemMoveJob(a, trash))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 5000);
        QCOMPARE(moved.at(0).at(0).value<Item>().id(), a.id());
        QCOMPARE(moved.at(0).at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(moved.at(0).at(2).value<Collection>().id(), trash.id());
        // A monitor of a third resource hears nothing of it.
        Monitor other;
        other.setResourceMonitored(QStringLiteral("resource_c"));
        QSignalSpy otherMoved(&other, &Monitor::itemMoved);
        // The local copy a still shows the state before the first move, so the item is read anew
        // for the way back.
        QVERIFY((new ItemMoveJob(StoreFixture::stored(a), inbox))->exec());
        // Waiting for the second notice here also gives the other monitor its chance to speak
        // before its count is taken as zero.
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 2, 5000);
        QCOMPARE(otherMoved.count(), 0);
    }

    // The local copy of the deleted folder still has its id and resource, so the job is given a
    // target that looks complete but is no longer in the store.
    void moveIntoAFolderDeletedMeanwhileFailsAndKeepsTheItems()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection gone = StoreFixture::collection(QStringLiteral("gone"), QStringLiteral("resource_b"));
        const Item a = StoreFixture::fullItem(inbox, "a");
        QVERIFY((new CollectionDeleteJob(gone))->exec());
        auto *job = new ItemMoveJob(a, gone);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::CollectionNotFound));
        // The message has to name the id of the folder, so that a reader can tell which target was
        // missing.
        QVERIFY2(job->errorText().contains(QString::number(gone.id())), qPrintable(job->errorText()));
        const Item kept = StoreFixture::stored(a);
        QCOMPARE(kept.parentCollection().id(), inbox.id());
        // A move that reached the other resource would have cleared the remote id, so finding it
        // unchanged shows that no half of the move was kept.
        QCOMPARE(kept.remoteId(), a.remoteId());
        QCOMPARE(kept.revision(), a.revision());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(ItemMoveJobTest)
#include "itemmovejobtest.moc"
