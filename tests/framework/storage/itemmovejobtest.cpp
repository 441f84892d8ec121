// ItemMoveJob on a real store: moves within a resource, refuses moves into
// another resource's collection and missing targets, all or nothing.
#include "itemmovejob.h"
#include "job.h"
#include "storefixture.h"

#include <QTest>

using namespace Orvel;

// Runs ItemMoveJob against a store and then reads both collections back to see where the items
// ended up. QTest calls init and cleanup around each test function and each data row, so each of
// them gets a StoreFixture of its own. One test follows a successful move; the other feeds a table
// of refused moves through a single body and expects source and destination to be as they were.
class ItemMoveJobTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StoreFixture> store;

private Q_SLOTS:
    void init()
    {
        store.reset(new StoreFixture);
    }
    void cleanup()
    {
        store.reset();
    }

    void movesItemsKeepingTheirData()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection archive = StoreFixture::collection(QStringLiteral("archive"));
        const Item a = StoreFixture::item(inbox, {"\\SEEN"}, StoreFixture::message("moved"));
        const Item b = StoreFixture::item(inbox);
        auto *job = new ItemMoveJob(Item::List{a}, archive);
        QVERIFY(job->exec());
        // The job's own items must already name the new parent, so a caller need not fetch them
        // again.
        QCOMPARE(job->items().first().parentCollection().id(), archive.id());

        const Item::List moved = StoreFixture::items(archive);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().id(), a.id());
        QCOMPARE(moved.first().flags(), Item::Flags({"\\SEEN"}));
        // Item b was not in the job's list, so it must still be in the inbox after a has left.
        QCOMPARE(StoreFixture::items(inbox).first().id(), b.id());
    }

    void refusedMoveLeavesEverythingInPlace_data()
    {
        QTest::addColumn<QString>("destinationResource");
        QTest::addColumn<bool>("missingItem");
        QTest::addColumn<bool>("missingDestination");
        QTest::addColumn<int>("error");
        QTest::newRow("other resource") << QStringLiteral("resource_b") << false << false << int(Job::CrossResourceMove);
        QTest::newRow("missing item") << QStringLiteral("resource_a") << true << false << int(Job::ItemNotFound);
        QTest::newRow("missing destination") << QStringLiteral("resource_a") << false << true << int(Job::CollectionNotFound);
    }
    void refusedMoveLeavesEverythingInPlace()
    {
        QFETCH(QString, destinationResource);
        QFETCH(bool, missingItem);
        QFETCH(bool, missingDestination);
        QFETCH(int, error);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection destination = StoreFixture::collection(QStringLiteral("elsewhere"), destinationResource);
        const Item a = StoreFixture::item(inbox);
        Item::List items{a};
        if (missingItem) {
            // The valid item stays first in the list, so a job that moved items one by one without
            // undoing them would be caught below.
            items.append(Item(a.id() + 100));
        }
        auto *job = new ItemMoveJob(items, missingDestination ? Collection(destination.id() + 100) : destination);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        if (error == Job::CrossResourceMove) {
            QVERIFY(job->errorText().contains(QStringLiteral("resource_b")));
        }
        // The count is 1 in each row: a is the only stored item, and the made-up one was never
        // stored.
        QCOMPARE(StoreFixture::items(inbox).size(), 1);
        QVERIFY(StoreFixture::items(destination).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ItemMoveJobTest)
#include "itemmovejobtest.moc"
