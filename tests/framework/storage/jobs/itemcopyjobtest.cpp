// ItemCopyJob on a real store: copies keep payload, flags and attributes,
// within a resource and into another; the originals stay as they were; a
// refused or failed copy writes nothing.
#include "storefixture.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/itemcopyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Copies items from the inbox that the base class provides into an archive folder, then checks
// both ends: the copies in the archive and the originals in the inbox. One data-driven slot covers
// copies that succeed, within a resource and across two. The other sets up one obstacle per row
// before the job runs and expects its error, an empty archive and an untouched original.
// StoreFixture writes the full items and later recognises them by the name given, so a copy is
// checked for its content and not just its presence.
class ItemCopyJobTest : public InboxTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void copiesKeepPayloadFlagsAndAttributes_data()
    {
        QTest::addColumn<QString>("destinationResource");
        QTest::newRow("same resource") << QStringLiteral("resource_a");
        QTest::newRow("another resource") << QStringLiteral("resource_b");
    }
    void copiesKeepPayloadFlagsAndAttributes()
    {
        QFETCH(QString, destinationResource);
        const Collection archive = StoreFixture::collection(QStringLiteral("archive"), destinationResource);
        const Item a = StoreFixture::fullItem(inbox, "a");
        const Item b = StoreFixture::fullItem(inbox, "b");

        // The list is in reverse order of creation, so a job that returned its copies sorted by
        // the originals' ids would fail the order checks below.
        auto *job = new ItemCopyJob(Item::List{b, a}, archive);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Item::List copies = job->copiedItems();
        QCOMPARE(copies.size(), 2);
        // In the order of the originals, as new items without remote id.
        QVERIFY(StoreFixture::holdsFullItem(copies.at(0), "b"));
        QVERIFY(StoreFixture::holdsFullItem(copies.at(1), "a"));
        for (const Item &copy : copies) {
            QVERIFY(copy.id() != a.id() && copy.id() != b.id());
            QCOMPARE(copy.parentCollection().id(), archive.id());
            // The remote id is read back from the store, because the item the job returns could
            // lack it while the stored row has one.
            QVERIFY(StoreFixture::stored(copy).remoteId().isEmpty());
        }
        QCOMPARE(StoreFixture::items(archive).size(), 2);

        // The originals are untouched.
        QVERIFY(StoreFixture::holdsFullItem(a, "a"));
        const Item original = StoreFixture::stored(a);
        QCOMPARE(original.parentCollection().id(), inbox.id());
        QCOMPARE(original.remoteId(), a.remoteId());
        // An unchanged revision shows that copying did not count as a write to the original.
        QCOMPARE(original.revision(), a.revision());
        QCOMPARE(StoreFixture::items(inbox).size(), 2);
    }

    void failedCopyWritesNothing_data()
    {
        QTest::addColumn<bool>("missingOriginal");
        QTest::addColumn<bool>("destinationDeleted");
        QTest::addColumn<bool>("destinationReadOnly");
        QTest::addColumn<int>("error");
        // Each row switches on exactly one obstacle, so the expected error can only come from that
        // one.
        QTest::newRow("one original missing") << true << false << false << int(Job::ItemNotFound);
        QTest::newRow("destination deleted meanwhile") << false << true << false << int(Job::CollectionNotFound);
        QTest::newRow("destination without rights") << false << false << true << int(Job::AccessDenied);
    }
    void failedCopyWritesNothing()
    {
        QFETCH(bool, missingOriginal);
        QFETCH(bool, destinationDeleted);
        QFETCH(bool, destinationReadOnly);
        QFETCH(int, error);
        Collection archive = StoreFixture::collection(QStringLiteral("archive"), QStringLiteral("resource_b"));
        const Item a = StoreFixture::fullItem(inbox, "a");
        Item::List items{a};
        if (missingOriginal) {
            // The valid item comes first in the list and the missing one second, so a job that
            // copied item by item without undoing would leave a copy of the first behind.
            items.append(Item(a.id() + 100));
        }
        if (destinationDeleted) {
            // The local archive object keeps its id after the delete, so the copy job is given a
            // folder that existed a moment ago.
            QVERIFY((new CollectionDeleteJob(archive))->exec());
        }
        if (destinationReadOnly) {
            // Only the right to create items is taken away and all others stay, which ties the
            // refusal to that single right.
            archive.setRights(Collection::Rights(Collection::AllRights & ~Collection::CanCreateItem));
            QVERIFY((new CollectionModifyJob(archive))->exec());
        }

        auto *job = new ItemCopyJob(items, archive);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(job->copiedItems().isEmpty());
        if (destinationReadOnly) {
            // The text must name the folder that refused, not merely say that access was denied.
            QVERIFY2(job->errorText().contains(QStringLiteral("\"archive\"")), qPrintable(job->errorText()));
        }
        QVERIFY(StoreFixture::items(archive).isEmpty());
        QCOMPARE(StoreFixture::items(inbox).size(), 1);
        QVERIFY(StoreFixture::holdsFullItem(a, "a"));
    }
};

QTEST_GUILESS_MAIN(ItemCopyJobTest)
#include "itemcopyjobtest.moc"
