// ItemMoveJob on a real store: moves within a resource, refuses moves into
// another resource's collection and missing targets, all or nothing.
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/job.h>
#include "storefixture.h"

#include <QTest>

using namespace Orvel;

class ItemMoveJobTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void movesItemsKeepingTheirData()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection archive = StoreFixture::collection(QStringLiteral("archive"));
        const Item a = StoreFixture::item(inbox, {"\\SEEN"}, StoreFixture::message("moved"));
        const Item b = StoreFixture::item(inbox);
        auto *job = new ItemMoveJob(Item::List{a}, archive);
        QVERIFY(job->exec());
        QCOMPARE(job->items().first().parentCollection().id(), archive.id());

        const Item::List moved = StoreFixture::items(archive);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().id(), a.id());
        QCOMPARE(moved.first().flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(StoreFixture::stored(a, true).payloadData(), StoreFixture::message("moved"));
        QCOMPARE(StoreFixture::items(inbox).first().id(), b.id());
    }

    void refusedMoveLeavesEverythingInPlace_data()
    {
        QTest::addColumn<QString>("destinationResource");
        QTest::addColumn<bool>("foreignItem");
        QTest::addColumn<bool>("missingItem");
        QTest::addColumn<bool>("missingDestination");
        QTest::addColumn<int>("error");
        QTest::newRow("other resource") << QStringLiteral("resource_b") << false << false << false << int(Job::CrossResourceMove);
        QTest::newRow("one item of another resource")
            << QStringLiteral("resource_a") << true << false << false << int(Job::CrossResourceMove);
        QTest::newRow("missing item") << QStringLiteral("resource_a") << false << true << false << int(Job::ItemNotFound);
        QTest::newRow("missing destination") << QStringLiteral("resource_a") << false << false << true << int(Job::CollectionNotFound);
    }
    void refusedMoveLeavesEverythingInPlace()
    {
        QFETCH(QString, destinationResource);
        QFETCH(bool, foreignItem);
        QFETCH(bool, missingItem);
        QFETCH(bool, missingDestination);
        QFETCH(int, error);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection elsewhere = StoreFixture::collection(QStringLiteral("elsewhere"), QStringLiteral("resource_b"));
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
            items.append(Item(foreign.id() + 100));
        }
        auto *job = new ItemMoveJob(items, missingDestination ? Collection(destination.id() + 100) : destination);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        if (error == Job::CrossResourceMove) {
            QVERIFY2(job->errorText().contains(QStringLiteral("resource_b")), qPrintable(job->errorText()));
        }

        const Item::List left = StoreFixture::items(inbox);
        QCOMPARE(left.size(), 1);
        const Item kept = StoreFixture::stored(a, true);
        QCOMPARE(kept.parentCollection().id(), inbox.id());
        QCOMPARE(kept.flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(kept.revision(), a.revision());
        QCOMPARE(kept.payloadData(), message);
        // The other resource's collection holds its own item only.
        QCOMPARE(StoreFixture::items(elsewhere).size(), 1);
        if (destination != elsewhere) {
            QVERIFY(StoreFixture::items(destination).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(ItemMoveJobTest)
#include "itemmovejobtest.moc"
