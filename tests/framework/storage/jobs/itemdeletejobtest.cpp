// ItemDeleteJob on a real store: given items or a whole collection's items
// go, and a failing delete takes nothing with it.
#include "storefixture.h"
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Deletes items in the two ways ItemDeleteJob offers, by a list of items and by a collection, with
// or without a limit. After each job the slots compare deletedItems() with what a new fetch finds
// in the folder. Where it matters, a second folder holds an item that must survive, which catches
// a delete reaching beyond its target. The failing rows keep one present item in the inbox to show
// that nothing was removed.
class ItemDeleteJobTest : public InboxTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void deletesGivenItemsOnly()
    {
        const Item a = StoreFixture::item(inbox, {}, StoreFixture::message("a"));
        const Item b = StoreFixture::item(inbox);
        const Item c = StoreFixture::item(inbox);
        // The two deleted items lie on either side of b, so a delete that worked on a range of ids
        // would take b too.
        auto *job = new ItemDeleteJob(Item::List{a, c});
        QVERIFY(job->exec());
        QCOMPARE(job->deletedItems().size(), 2);
        const Item::List left = StoreFixture::items(inbox);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id(), b.id());
    }

    void collectionFormEmptiesTheCollectionButKeepsIt()
    {
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        for (int i = 0; i < 5; ++i) {
            StoreFixture::item(inbox);
        }
        StoreFixture::item(other);
        auto *job = new ItemDeleteJob(inbox);
        QVERIFY(job->exec());
        QCOMPARE(job->deletedItems().size(), 5);
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        QCOMPARE(StoreFixture::items(other).size(), 1);
        // A Base fetch asks for the folder itself, which must still exist although all its items
        // are gone.
        auto *fetch = new CollectionFetchJob(inbox, CollectionFetchJob::Base);
        QVERIFY(fetch->exec());
        QCOMPARE(fetch->collections().size(), 1);
    }

    void limitedCollectionFormDeletesTheOldestItemsOnly()
    {
        const Collection other = StoreFixture::collection(QStringLiteral("limited other"));
        const Collection folder = StoreFixture::collection(QStringLiteral("limited"));
        Item::List items;
        for (int i = 0; i < 5; ++i) {
            items.append(StoreFixture::item(folder));
        }
        const Item outside = StoreFixture::item(other);
        auto *job = new ItemDeleteJob(folder);
        // Five items with a limit of 3: the items at 0, 1 and 2 go, those at 3 and 4 stay.
        job->setLimit(3);
        QVERIFY(job->exec());
        QCOMPARE(job->deletedItems().size(), 3);
        QCOMPARE(job->deletedItems().at(0).id(), items.at(0).id());
        const Item::List left = StoreFixture::items(folder);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(0).id(), items.at(3).id());
        QCOMPARE(left.at(1).id(), items.at(4).id());
        QCOMPARE(StoreFixture::items(other).size(), 1);
        QCOMPARE(StoreFixture::items(other).constFirst().id(), outside.id());
        // A limit above what is left takes the rest and no more.
        job = new ItemDeleteJob(folder);
        // Two items are left, so a limit of 10 deletes two and is not an error.
        job->setLimit(10);
        QVERIFY(job->exec());
        QCOMPARE(job->deletedItems().size(), 2);
        QVERIFY(StoreFixture::items(folder).isEmpty());
    }

    void emptyCollectionSucceeds()
    {
        auto *job = new ItemDeleteJob(inbox);
        QVERIFY(job->exec());
        // Nothing to delete counts as success, unlike a folder that does not exist.
        QVERIFY(job->deletedItems().isEmpty());
    }

    void missingTargetFailsAndDeletesNothing_data()
    {
        QTest::addColumn<bool>("byCollection");
        QTest::addColumn<int>("error");
        QTest::newRow("missing item among present ones") << false << int(Job::ItemNotFound);
        QTest::newRow("missing collection") << true << int(Job::CollectionNotFound);
    }
    void missingTargetFailsAndDeletesNothing()
    {
        QFETCH(bool, byCollection);
        QFETCH(int, error);
        const Item present = StoreFixture::item(inbox);
        // The list form puts the present item before the missing one, so a job that deleted as it
        // went would already have removed it when the error came up.
        ItemDeleteJob *job = byCollection ? new ItemDeleteJob(Collection(inbox.id() + 10))
                                          : new ItemDeleteJob(Item::List{present, Item(present.id() + 10)});
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QCOMPARE(StoreFixture::items(inbox).size(), 1);
    }
};

QTEST_GUILESS_MAIN(ItemDeleteJobTest)
#include "itemdeletejobtest.moc"
