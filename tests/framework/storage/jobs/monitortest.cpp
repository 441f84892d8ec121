// Monitor on a real store: each change kind reaches it once, item by item
// and in batches, with items read by its scope; filters and ignored
// sessions hold back what they should, and a monitor a change does not
// concern costs no read; monitors share one read of each change; a
// rolled-back transaction tells nothing; lost notices ask for a resync;
// another process's changes arrive too, and a folder loaded once and kept
// up by the notices ends equal to the store.
#include "changereader_p.h"
#include "foreigndatabase.h"
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/session.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;
using Orvel::Internal::ChangeReader;

namespace {

// Makes changes through jobs, a helper process or direct writes to the database file, and compares
// the signals of Monitor with what was changed. The signals arrive while the event loop runs, so
// monitors and their listeners are set up before the change they are to hear, and the cases wait
// for a count with a time limit. That a change is not told is mostly shown by a later change that
// must be told: its notice has to be the first one heard. The small functions in front reduce item
// lists to ids, or to ids with flags, so that comparisons do not depend on the order of reading.
QSet<Item::Id> idsOf(const Item::List &items)
{
    QSet<Item::Id> ids;
    for (const Item &item : items) {
        ids.insert(item.id());
    }
    return ids;
}

// The items of a folder by id, with their flags: what a message list shows.
using FolderRows = QMap<Item::Id, Item::Flags>;

// A QMap keeps its keys sorted, so two results are equal whenever they hold the same ids with the
// same flags. If an id came twice, the flags of its last item would stay.
FolderRows rowsOf(const Item::List &items)
{
    FolderRows rows;
    for (const Item &item : items) {
        rows.insert(item.id(), item.flags());
    }
    return rows;
}

} // namespace

class MonitorTest : public InboxTestCase
{
    Q_OBJECT

private:
    // A second folder beside the inbox, used as the target of moves and as the place of changes
    // that must be told apart from those in the inbox.
    Collection archive;

    // Runs the helper program to its end and returns true for exit code 0. The wait does not turn
    // this thread's event loop, so its timers and queued signals are held up until the helper is
    // done. A helper that cannot be started, or that takes longer than 30 seconds, gives false,
    // and in the second case the destructor of QProcess kills it.
    bool runHelper(const QStringList &arguments)
    {
        QProcess helper;
        helper.start(QStringLiteral(STORE_TEST_HELPER), arguments);
        if (!helper.waitForFinished(30000)) {
            return false;
        }
        return helper.exitCode() == 0;
    }

    // The base class goes first, since the archive can only be added once there is a store to hold
    // it.
    void prepareStore() override
    {
        InboxTestCase::prepareStore();
        archive = StoreFixture::collection(QStringLiteral("archive"));
        QVERIFY(archive.isValid());
    }

private Q_SLOTS:
    void addedItemComesWithTheMonitorsScope()
    {
        Monitor monitor;
        // The scope asks for a single payload part. The item in the notice must therefore bring
        // its subject along, without a fetch by the listener.
        monitor.itemFetchScope().fetchPayloadPart("ENVELOPE");
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        const Item created = StoreFixture::item(inbox, {"\\SEEN"}, StoreFixture::message("watched"));
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
        const Item item = added.first().at(0).value<Item>();
        QCOMPARE(item.id(), created.id());
        QVERIFY(item.hasPayload());
        QVERIFY(item.payloadData().contains("Subject: watched"));
        QCOMPARE(added.first().at(1).value<Collection>().id(), inbox.id());
    }

    // The three items get the same change in one job: one flag set, one cleared. It has to arrive
    // as a single notice that lists all three items, with the added and the removed flags in
    // separate sets.
    void flagChangesOfABatchArriveAsOneNotice()
    {
        Item::List batch;
        for (int i = 0; i < 3; ++i) {
            batch.append(StoreFixture::item(inbox, {"$TODO"}));
        }
        Monitor monitor;
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        QSignalSpy changed(&monitor, &Monitor::itemChanged);
        // The loop takes the items by reference, so the batch itself carries the new flags into
        // the job.
        for (Item &item : batch) {
            item.setFlag("\\SEEN");
            item.clearFlag("$TODO");
        }
        QVERIFY((new ItemModifyJob(batch))->exec());
        // Only the batch notice is waited for. The three single notices are counted right after
        // it, so they must have come along with it.
        QTRY_COMPARE_WITH_TIMEOUT(flags.count(), 1, 5000);
        QCOMPARE(flags.first().at(0).value<Item::List>().size(), 3);
        QCOMPARE(flags.first().at(1).value<QSet<QByteArray>>(), QSet<QByteArray>({"\\SEEN"}));
        QCOMPARE(flags.first().at(2).value<QSet<QByteArray>>(), QSet<QByteArray>({"$TODO"}));
        // Told item by item too, as a change of the part "FLAGS".
        QCOMPARE(changed.count(), 3);
        for (const QList<QVariant> &signal : qAsConst(changed)) {
            QCOMPARE(signal.at(1).value<QSet<QByteArray>>(), QSet<QByteArray>({"FLAGS"}));
        }
    }

    // Creates 25 items in one transaction and compares the ids the monitor tells with the ids in
    // the order in which the jobs finished.
    void burstOfAdditionsArrivesCompleteAndInOrder()
    {
        Monitor monitor;
        QList<Item::Id> added;
        connect(&monitor, &Monitor::itemAdded, this, [&added](const Item &item) {
            added.append(item.id());
        });
        auto *sequence = new TransactionSequence;
        QList<ItemCreateJob *> jobs;
        for (int i = 0; i < 25; ++i) {
            Item item = StoreFixture::mailItem();
            // With i % 5 as the condition, i = 0, 5, 10, 15 and 20 go to the archive and the other
            // 20 to the inbox, so the order has to hold across two folders. The sequence as parent
            // makes each job part of its transaction.
            jobs.append(new ItemCreateJob(item, i % 5 ? inbox : archive, sequence));
        }
        QList<Item::Id> created;
        for (ItemCreateJob *job : qAsConst(jobs)) {
            // The id is taken when the job reports, as the item has none before it is stored. The
            // job pointer is captured by value because the loop variable is gone by then, while
            // the list of ids outlives exec().
            connect(job, &VJob::result, this, [&created, job] {
                created.append(job->item().id());
            });
        }
        QVERIFY(sequence->exec());
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 25, 5000);
        // Comparing the lists includes their order, so a notice that overtook another fails here
        // just as a wrong id does.
        QCOMPARE(added, created);
    }

    // Five kinds of signal append to one list, which shows their order among each other; a spy for
    // each signal could not.
    void moveRemoveAndCollectionChangesAreReportedInOrder()
    {
        const Item item = StoreFixture::item(inbox);
        Monitor monitor;
        QStringList order;
        connect(&monitor, &Monitor::itemMoved, this, [&](const Item &i, const Collection &from, const Collection &to) {
            QCOMPARE(i.id(), item.id());
            QCOMPARE(from.id(), inbox.id());
            QCOMPARE(to.id(), archive.id());
            order << QStringLiteral("moved");
        });
        connect(&monitor, &Monitor::itemRemoved, this, [&](const Item &i) {
            QCOMPARE(i.id(), item.id());
            // The item has been deleted when this is told, so its mime type has to come with the
            // notice.
            QCOMPARE(i.mimeType(), QStringLiteral("message/rfc822"));
            order << QStringLiteral("removed");
        });
        connect(&monitor, &Monitor::collectionAdded, this, [&](const Collection &c, const Collection &parent) {
            // Reported as it was stored then, not as it is by now.
            QCOMPARE(c.name(), QStringLiteral("new"));
            QCOMPARE(c.resource(), QStringLiteral("resource_a"));
            QCOMPARE(parent.id(), inbox.id());
            order << QStringLiteral("collection added");
        });
        connect(&monitor, &Monitor::collectionChanged, this, [&](const Collection &c) {
            QCOMPARE(c.name(), QStringLiteral("renamed"));
            order << QStringLiteral("collection changed");
        });
        // The collection is told under the name it had last, although it has been deleted.
        connect(&monitor, &Monitor::collectionRemoved, this, [&](const Collection &c) {
            QCOMPARE(c.name(), QStringLiteral("renamed"));
            order << QStringLiteral("collection removed");
        });

        // These two jobs are left to start by themselves. The delete is made after the move, and
        // the list at the end expects it to be told second.
        new ItemMoveJob(item, archive);
        new ItemDeleteJob(item);
        Collection created = StoreFixture::collection(QStringLiteral("new"), QStringLiteral("resource_a"), inbox);
        created.setName(QStringLiteral("renamed"));
        QVERIFY((new CollectionModifyJob(created))->exec());
        QVERIFY((new CollectionDeleteJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 5000);
        QCOMPARE(order,
                 (QStringList{QStringLiteral("moved"), QStringLiteral("removed"), QStringLiteral("collection added"),
                              QStringLiteral("collection changed"), QStringLiteral("collection removed")}));
    }

    // Three items go to three folders, and each monitor may tell of one. The archive is outside
    // both filters, the folder in resource_b matches the resource filter alone, and the inbox
    // matches the collection filter alone.
    void filtersLetOnlyTheirChangesThrough()
    {
        const Collection other = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        Monitor byCollection;
        byCollection.setCollectionMonitored(inbox);
        Monitor byResource;
        byResource.setResourceMonitored(QStringLiteral("resource_b"));
        QSignalSpy collectionAdded(&byCollection, &Monitor::itemAdded);
        QSignalSpy resourceAdded(&byResource, &Monitor::itemAdded);

        // The archive's item is made first, so a filter that let it through would have it as the
        // first entry of its spy and fail the folder comparison below.
        StoreFixture::item(archive);
        StoreFixture::item(other);
        StoreFixture::item(inbox);
        QTRY_COMPARE_WITH_TIMEOUT(collectionAdded.count(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(resourceAdded.count(), 1, 5000);
        QCOMPARE(collectionAdded.first().at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(resourceAdded.first().at(1).value<Collection>().id(), other.id());
    }

    // The first item is created in the ignored session, the second through the fixture outside of
    // it. If the first were told, it would head the spy with the inbox as its folder instead of
    // the archive.
    void ignoredSessionIsNotReported()
    {
        Session quiet;
        Monitor monitor;
        monitor.ignoreSession(&quiet);
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        Item item = StoreFixture::mailItem();
        // The session is passed as the job's parent, which is what ties this change to it.
        QVERIFY((new ItemCreateJob(item, inbox, &quiet))->exec());
        StoreFixture::item(archive);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());
    }

    // One creation that would succeed alone shares a transaction with one that cannot, and the
    // monitor must stay silent about both.
    void rolledBackTransactionTellsNothing()
    {
        Monitor monitor;
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        auto *sequence = new TransactionSequence;
        Item item = StoreFixture::mailItem();
        new ItemCreateJob(item, inbox, sequence);
        // No collection has this id, so this job fails and takes the whole sequence down with it,
        // the valid creation before it included.
        new ItemCreateJob(item, Collection(9999), sequence);
        QVERIFY(!sequence->exec());
        // A change that is committed. Its notice has to be the first, which shows that none came
        // of the item that was rolled back.
        StoreFixture::item(archive);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());
    }

    void statisticsFollowItemChanges()
    {
        Monitor monitor;
        // The counts are read from the newest notice and not from a fixed number of them. The test
        // for an empty spy in the wait below keeps last() from being called when nothing has come
        // yet.
        QSignalSpy statistics(&monitor, &Monitor::collectionStatisticsChanged);
        StoreFixture::item(inbox);
        StoreFixture::item(inbox, {"\\SEEN"});
        // Two quick additions may be told as one: wait for the final counts.
        QTRY_VERIFY_WITH_TIMEOUT(
            !statistics.isEmpty() && statistics.last().at(1).value<CollectionStatistics>().count() == 2, 5000);
        // This signal passes the plain id of the collection, so the value is read as an id and not
        // as a Collection as in the item signals.
        QCOMPARE(statistics.last().at(0).value<Collection::Id>(), inbox.id());
        // Of the two items one has the flag \SEEN, which leaves one unread.
        QCOMPARE(statistics.last().at(1).value<CollectionStatistics>().unreadCount(), qint64(1));
    }

    // After its own first item this process runs no job, so what the monitor tells comes from the
    // helper's writes. Each step lets the helper finish and then waits for the notice.
    void changesOfAnotherProcessArrive()
    {
        const Item mine = StoreFixture::item(inbox);
        // A process that only listens opens the store by itself.
        Store::close();
        Monitor monitor;
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        // The helper is a program of its own, so it gets the path of the store and the ids as
        // text.
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(archive.id()), QStringLiteral("2")}));
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 10000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());

        QVERIFY(
            runHelper({QStringLiteral("flag"), store->path, QString::number(mine.id()), QStringLiteral("\\FLAGGED")}));
        QTRY_COMPARE_WITH_TIMEOUT(flags.count(), 1, 10000);
        QCOMPARE(flags.first().at(0).value<Item::List>().first().id(), mine.id());
        QCOMPARE(flags.first().at(1).value<QSet<QByteArray>>(), QSet<QByteArray>({"\\FLAGGED"}));

        // Made before the helper deletes the item, since a spy does not see earlier signals.
        QSignalSpy removed(&monitor, &Monitor::itemRemoved);
        QVERIFY(runHelper({QStringLiteral("delete"), store->path, QString::number(mine.id())}));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        QCOMPARE(removed.first().at(0).value<Item>().id(), mine.id());

        QSignalSpy collections(&monitor, &Monitor::collectionAdded);
        QVERIFY(runHelper({QStringLiteral("collection"), store->path, QStringLiteral("made elsewhere"),
                           QStringLiteral("resource_a")}));
        QTRY_COMPARE_WITH_TIMEOUT(collections.count(), 1, 10000);
        QCOMPARE(collections.first().at(0).value<Collection>().name(), QStringLiteral("made elsewhere"));
        // The helper was given a name and a resource but no parent, and such a collection is
        // reported below the root.
        QCOMPARE(collections.first().at(1).value<Collection>().id(), Collection::root().id());
    }

    // The same five items are added, moved and deleted, and each step has to be heard as one batch
    // and as five single notices. Each step is waited for before the next one begins, so no two of
    // them can run together in the counts.
    void addedMovedAndRemovedItemsArriveInBatchesAndOneByOne()
    {
        Monitor monitor;
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        QSignalSpy addedBatches(&monitor, &Monitor::itemsAdded);
        QSignalSpy moved(&monitor, &Monitor::itemMoved);
        QSignalSpy movedBatches(&monitor, &Monitor::itemsMoved);
        QSignalSpy removed(&monitor, &Monitor::itemRemoved);
        QSignalSpy removedBatches(&monitor, &Monitor::itemsRemoved);

        auto *sequence = new TransactionSequence;
        QList<ItemCreateJob *> jobs;
        for (int i = 0; i < 5; ++i) {
            jobs.append(new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence));
        }
        Item::List items;
        for (ItemCreateJob *job : qAsConst(jobs)) {
            // The finished job holds the stored item with its id. These copies are what the move
            // and the delete are given later.
            connect(job, &VJob::result, this, [&items, job] {
                items.append(job->item());
            });
        }
        QVERIFY(sequence->exec());
        // All five additions share one transaction and one folder, so a single batch is expected.
        // The single notices are counted after it without a wait of their own.
        QTRY_COMPARE_WITH_TIMEOUT(addedBatches.count(), 1, 5000);
        QCOMPARE(idsOf(addedBatches.first().at(0).value<Item::List>()), idsOf(items));
        QCOMPARE(addedBatches.first().at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(added.count(), 5);

        QVERIFY((new ItemMoveJob(items, archive))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(movedBatches.count(), 1, 5000);
        QCOMPARE(idsOf(movedBatches.first().at(0).value<Item::List>()), idsOf(items));
        QCOMPARE(movedBatches.first().at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(movedBatches.first().at(2).value<Collection>().id(), archive.id());
        QCOMPARE(moved.count(), 5);

        // The copies were taken when the items were created, before the move, and the delete has
        // to accept them all the same.
        QVERIFY((new ItemDeleteJob(items))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(removedBatches.count(), 1, 5000);
        const Item::List gone = removedBatches.first().at(0).value<Item::List>();
        QCOMPARE(idsOf(gone), idsOf(items));
        // Deleted items cannot be read from the store any more, so the notice itself must bring
        // the folder they were last in and their mime type.
        for (const Item &item : gone) {
            QCOMPARE(item.parentCollection().id(), archive.id());
            QCOMPARE(item.mimeType(), QStringLiteral("message/rfc822"));
        }
        QCOMPARE(removed.count(), 5);
    }

    // Each row names a change, the set of part names that itemChanged must pass, and how often
    // itemsFlagsChanged has to come beside it: once for flags, not at all for the rest.
    void changedPartsAreNamed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QSet<QByteArray>>("parts");
        QTest::addColumn<int>("flagNotices");
        QTest::newRow("attribute") << QStringLiteral("attribute") << QSet<QByteArray>{"X-Note"} << 0;
        QTest::newRow("payload") << QStringLiteral("payload") << QSet<QByteArray>{"PLD:RFC822"} << 0;
        QTest::newRow("remote id") << QStringLiteral("remote id") << QSet<QByteArray>{"REMOTEID"} << 0;
        QTest::newRow("flags") << QStringLiteral("flags") << QSet<QByteArray>{"FLAGS"} << 1;
    }
    void changedPartsAreNamed()
    {
        QFETCH(QString, change);
        QFETCH(QSet<QByteArray>, parts);
        QFETCH(int, flagNotices);
        // The item is read back together with its payload, so that the copy to be changed starts
        // from what is stored.
        Item item = StoreFixture::stored(StoreFixture::item(inbox, {}, StoreFixture::message("before")), true);
        QVERIFY(item.isValid());
        Monitor monitor;
        QSignalSpy changed(&monitor, &Monitor::itemChanged);
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        // The last branch takes the row for the remote id without asking for its name, so a new
        // row that has no branch of its own would end up there too.
        if (change == QLatin1String("attribute")) {
            item.addAttribute(AttributeFactory::self()->createAttribute("X-Note", "noted"));
        } else if (change == QLatin1String("payload")) {
            item.setPayloadFromData(StoreFixture::message("after"));
        } else if (change == QLatin1String("flags")) {
            item.setFlag("$LABEL1");
        } else {
            item.setRemoteId(QStringLiteral("remote-2"));
        }
        auto *job = new ItemModifyJob(item);
        // The item was read with its payload, which would otherwise be part of the other changes
        // as well. Only the payload row may send it, or the set of changed parts would not be
        // limited to the one under test.
        job->setIgnorePayload(change != QLatin1String("payload"));
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QCOMPARE(changed.first().at(0).value<Item>().id(), item.id());
        QCOMPARE(changed.first().at(1).value<QSet<QByteArray>>(), parts);
        // Compared after itemChanged has come, since an expected count of zero offers nothing to
        // wait for.
        QCOMPARE(flags.count(), flagNotices);
    }

    // The counters of ChangeReader are static and keep growing over the whole process, so a value
    // is taken before each change and the difference compared. The first half counts reads, the
    // second the items that were read.
    void filteredMonitorReadsOnlyWhatItReports()
    {
        const Item mine = StoreFixture::item(inbox);
        const Item other = StoreFixture::item(inbox);
        Monitor byCollection;
        byCollection.setCollectionMonitored(inbox);
        // This monitor already listens during the first half, where neither of the new items is
        // the one it watches, so it must not add a read there either.
        Monitor byItem;
        byItem.setItemMonitored(mine);
        QSignalSpy collectionAdded(&byCollection, &Monitor::itemAdded);
        QSignalSpy itemFlags(&byItem, &Monitor::itemsFlagsChanged);

        // A change elsewhere, then one the collection's monitor reports:
        // only the second is read.
        const quint64 readsBefore = ChangeReader::itemReads();
        StoreFixture::item(archive);
        const Item created = StoreFixture::item(inbox);
        // The archive's item was made first, so by the time the inbox's item is heard, a read for
        // the archive would show up in the difference.
        QTRY_COMPARE_WITH_TIMEOUT(collectionAdded.count(), 1, 5000);
        QCOMPARE(collectionAdded.first().at(0).value<Item>().id(), created.id());
        QCOMPARE(ChangeReader::itemReads() - readsBefore, quint64(1));

        // Of a change of two items in the archive, the item's monitor
        // wants one: only that one is read.
        QSignalSpy itemMoved(&byItem, &Monitor::itemMoved);
        Item::List both{mine, other};
        // The move takes both items out of the inbox, so the monitor of that collection is no
        // longer concerned when their flags change afterwards.
        QVERIFY((new ItemMoveJob(both, archive))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(itemMoved.count(), 1, 5000);
        // Taken only once the move has been heard, so that whatever was read for the move stays
        // out of the difference.
        const quint64 itemsBefore = ChangeReader::itemsRead();
        for (Item &item : both) {
            item.setFlag("$SEEN-ELSEWHERE");
        }
        auto *modify = new ItemModifyJob(both);
        // The copies date from before the move and may carry an older revision than the store, so
        // the comparison of revisions is turned off for this job.
        modify->disableRevisionCheck();
        modify->setIgnorePayload(true);
        QVERIFY(modify->exec());
        QTRY_COMPARE_WITH_TIMEOUT(itemFlags.count(), 1, 5000);
        QCOMPARE(idsOf(itemFlags.first().at(0).value<Item::List>()), QSet<Item::Id>{mine.id()});
        // Two items were changed by one job, but one is watched: reading both would give 2 here.
        QCOMPARE(ChangeReader::itemsRead() - itemsBefore, quint64(1));
    }

    // Three monitors with different scopes want the same new item, and a fourth is bound to
    // another folder. The three must be served by one read that covers all their scopes together.
    void monitorsShareOneReadOfEachChange()
    {
        Monitor withEnvelope;
        withEnvelope.itemFetchScope().fetchPayloadPart("ENVELOPE");
        Monitor withAttributes;
        withAttributes.itemFetchScope().fetchAllAttributes();
        Monitor plain;
        Monitor ofTheArchive;
        ofTheArchive.setCollectionMonitored(archive);
        QSignalSpy envelopeAdded(&withEnvelope, &Monitor::itemAdded);
        QSignalSpy attributesAdded(&withAttributes, &Monitor::itemAdded);
        QSignalSpy plainAdded(&plain, &Monitor::itemAdded);
        QSignalSpy archiveAdded(&ofTheArchive, &Monitor::itemAdded);

        const quint64 readsBefore = ChangeReader::itemReads();
        Item item = StoreFixture::mailItem(StoreFixture::message("shared"));
        // The item gets an attribute besides its message, so that each of the two special scopes
        // has something to find.
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Note", "noted"));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());
        const Item::Id created = create->item().id();
        // Only the first monitor is waited for. The others are compared at once, so the notice
        // must have gone out to all three by then.
        QTRY_COMPARE_WITH_TIMEOUT(envelopeAdded.count(), 1, 5000);
        QCOMPARE(attributesAdded.count(), 1);
        QCOMPARE(plainAdded.count(), 1);
        QCOMPARE(archiveAdded.count(), 0);
        // A read for each interested monitor would make this 3.
        QCOMPARE(ChangeReader::itemReads() - readsBefore, quint64(1));

        // Each gets at least what its own scope asked for.
        const Item withPayload = envelopeAdded.first().at(0).value<Item>();
        QCOMPARE(withPayload.id(), created);
        QVERIFY(withPayload.payloadData().contains("Subject: shared"));
        QVERIFY(attributesAdded.first().at(0).value<Item>().hasAttribute("X-Note"));
    }

    // Removes journal entries before the monitor has seen them. It must notice the gap and ask for
    // a resync, and then go on with the entries that are left.
    void lostNoticesAskForAResync()
    {
        Monitor monitor;
        // Both signals write to one list, because the place of the resync between the additions
        // matters.
        QStringList heard;
        connect(&monitor, &Monitor::itemAdded, this, [&heard] {
            heard << QStringLiteral("added");
        });
        connect(&monitor, &Monitor::resyncNeeded, this, [&heard] {
            heard << QStringLiteral("resync");
        });
        StoreFixture::item(inbox);
        // Waits until the monitor has read the journal up to this item, so that the entries
        // removed below are certainly newer than its position.
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("added")}, 5000);

        // Between two looks at the journal, another writer adds two
        // notices and prunes the journal up to the newest, past what the
        // monitor has read.
        const QString copyNewest = QStringLiteral(
            "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
            " SELECT session, kind, collection_id, target_id, resource, entities, detail FROM change_journal"
            " WHERE id = (SELECT max(id) FROM change_journal)");
        // If the addition above has id n, the copies get n + 1 and n + 2, and the pruning leaves
        // only n + 2. The monitor stands at n and finds n + 1 missing. One transaction covers it
        // all, so the monitor cannot look in between and read n + 1 before it is deleted.
        QVERIFY(writeForeignDatabase(
            store->path,
            {QStringLiteral("BEGIN IMMEDIATE"), copyNewest, copyNewest,
             QStringLiteral("DELETE FROM change_journal WHERE id < (SELECT max(id) FROM change_journal)"),
             QStringLiteral("COMMIT")}));
        // Told before the notice that survived the pruning.
        QTRY_COMPARE_WITH_TIMEOUT(
            heard, (QStringList{QStringLiteral("added"), QStringLiteral("resync"), QStringLiteral("added")}), 5000);

        // Back in step: the next change comes without another resync.
        StoreFixture::item(inbox);
        // The three entries from above and this addition make four. A second resync before the
        // addition would be the fourth entry and fail the comparison that follows.
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 4, 5000);
        QCOMPARE(heard.last(), QStringLiteral("added"));
    }

    // The move is written straight to the file, as a collection move stores
    // it: the collection's new parent and a journal entry of the move.
    void collectionMoveIsReported()
    {
        Collection moving = StoreFixture::collection(QStringLiteral("moving"), QStringLiteral("resource_a"), inbox);
        moving.setName(QStringLiteral("moved"));
        QVERIFY((new CollectionModifyJob(moving))->exec());
        const Collection unrelated = StoreFixture::collection(QStringLiteral("unrelated"));
        // Three views of the same move: without a filter, bound to the new parent, and bound to a
        // folder that has no part in it. The first two must hear it, the third must not.
        Monitor everything;
        Monitor ofTheDestination;
        ofTheDestination.setCollectionMonitored(archive);
        Monitor ofAnother;
        ofAnother.setCollectionMonitored(unrelated);
        QSignalSpy moved(&everything, &Monitor::collectionMoved);
        QSignalSpy destinationMoved(&ofTheDestination, &Monitor::collectionMoved);
        QSignalSpy anotherMoved(&ofAnother, &Monitor::collectionMoved);

        // The new entry takes its session, resource, entities and detail from the newest entry of
        // kind 7, and gets the old parent and the new parent as its two ids. That newest entry has
        // to be the one about the collection being moved, so no step added before this may write a
        // later one of the same kind. The transaction shows the new parent and the entry together.
        QVERIFY(writeForeignDatabase(
            store->path,
            {QStringLiteral("BEGIN IMMEDIATE"),
             QStringLiteral("UPDATE collections SET parent_id = %1 WHERE id = %2").arg(archive.id()).arg(moving.id()),
             QStringLiteral(
                 "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
                 " SELECT session, 9, %1, %2, resource, entities, detail FROM change_journal WHERE kind = 7"
                 " ORDER BY id DESC LIMIT 1")
                 .arg(inbox.id())
                 .arg(archive.id()),
             QStringLiteral("COMMIT")}));
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 5000);
        const Collection collection = moved.first().at(0).value<Collection>();
        QCOMPARE(collection.id(), moving.id());
        QCOMPARE(collection.name(), QStringLiteral("moved"));
        // The reported collection already has its new parent, while the old one is known only from
        // the second argument of the signal.
        QCOMPARE(collection.parentCollection().id(), archive.id());
        QCOMPARE(moved.first().at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(moved.first().at(2).value<Collection>().id(), archive.id());
        QCOMPARE(destinationMoved.count(), 1);
        // Read when the other two have been told, so a notice wrongly sent to this monitor along
        // with theirs would be counted.
        QCOMPARE(anotherMoved.count(), 0);
    }

    // A message list: loads the folder once, then keeps it up by the
    // notices alone. Notices that arrive before the load has answered are
    // applied after it, joined by id (adding an item that is there, or
    // removing one that is not, changes nothing).
    void folderKeptByNoticesEndsEqualToTheStore()
    {
        for (int i = 0; i < 12; ++i) {
            StoreFixture::item(inbox);
        }
        FolderRows rows;
        bool loaded = false;
        // Changes heard before the load has answered, kept in the order in which they came.
        QVector<std::function<void()>> early;
        // The four item notices go through here, so one place decides between applying a change at
        // once and keeping it for later. A resync does not, as it replaces the rows outright.
        auto apply = [&](const std::function<void()> &change) {
            if (loaded) {
                change();
            } else {
                early.append(change);
            }
        };
        Monitor monitor;
        monitor.setCollectionMonitored(inbox);
        connect(&monitor, &Monitor::itemsAdded, this, [&](const Item::List &items, const Collection &collection) {
            QCOMPARE(collection.id(), inbox.id());
            // The items are captured by value because the change may run long after the signal has
            // returned, when its arguments are gone. The rows are captured by reference, so the
            // change works on what the load has put there.
            apply([&rows, items] {
                for (const Item &item : items) {
                    rows.insert(item.id(), item.flags());
                }
            });
        });
        connect(&monitor, &Monitor::itemsRemoved, this, [&](const Item::List &items) {
            apply([&rows, items] {
                for (const Item &item : items) {
                    rows.remove(item.id());
                }
            });
        });
        // A move concerns the watched folder from either side, so both ends are compared: leaving
        // the inbox removes the row, arriving there adds it.
        connect(&monitor, &Monitor::itemsMoved, this,
                [&](const Item::List &items, const Collection &from, const Collection &to) {
                    apply([&rows, items, from, to, this] {
                        for (const Item &item : items) {
                            if (from.id() == inbox.id()) {
                                rows.remove(item.id());
                            }
                            if (to.id() == inbox.id()) {
                                rows.insert(item.id(), item.flags());
                            }
                        }
                    });
                });
        connect(&monitor, &Monitor::itemsFlagsChanged, this, [&](const Item::List &items) {
            apply([&rows, items] {
                for (const Item &item : items) {
                    // QMap::insert() would add a row for an unknown id, so without this test a
                    // flag notice could bring back an item that has left the folder.
                    if (rows.contains(item.id())) {
                        rows.insert(item.id(), item.flags());
                    }
                }
            });
        });
        int resyncs = 0;
        connect(&monitor, &Monitor::resyncNeeded, this, [&] {
            ++resyncs;
            // Replaces all rows with a fresh read, as the notices no longer tell the full story.
            rows = rowsOf(StoreFixture::items(inbox));
        });

        const int rounds = 40;
        QProcess helper;
        // The helper's error output goes straight to that of the test, while its standard output
        // stays readable here for the words waited for below.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(STORE_TEST_HELPER),
                     {QStringLiteral("churn"), store->path, QString::number(inbox.id()), QString::number(archive.id()),
                      QString::number(rounds)});
        // Load once the first half's notices have come in, then let the
        // other process go on: some notices are older than the load, the
        // rest newer.
        QByteArray said;
        // The output may come in pieces, so it is gathered until the word is complete. The event
        // loop turns during the wait, which lets notices pile up in the meantime.
        QTRY_VERIFY_WITH_TIMEOUT((said += helper.readAllStandardOutput()).contains("half"), 30000);
        // At least one notice has to be waiting, or the replay after the load would go untested.
        QTRY_VERIFY_WITH_TIMEOUT(!early.isEmpty(), 10000);
        // The job starts from the event loop, so further notices may still join the waiting ones
        // before it answers.
        auto *load = new ItemFetchJob(inbox);
        connect(load, &ItemFetchJob::itemsReceived, this, [&](const Item::List &items) {
            rows = rowsOf(items);
        });
        connect(load, &VJob::result, this, [&](VJob *job) {
            QCOMPARE(job->error(), 0);
            // Set before the replay, so that notices from now on are applied directly. A waiting
            // addition that the load already contains writes its row again; one whose item has
            // since been removed adds a row that the later removal takes out.
            loaded = true;
            for (const std::function<void()> &change : qAsConst(early)) {
                change();
            }
            early.clear();
        });
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 10000);
        // The helper has stopped halfway and goes on when it reads this line.
        helper.write("go\n");
        QVERIFY(helper.waitForBytesWritten(10000));
        // The event loop runs meanwhile, so notices are applied while the
        // other process writes.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 60000);
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // What was gathered up to the halfway mark is joined with the rest, so the word is found
        // wherever the output was split.
        QVERIFY((said + helper.readAllStandardOutput()).contains("done"));

        const FolderRows stored = rowsOf(StoreFixture::items(inbox));
        // Each round adds two items for good; half the first twelve go.
        QCOMPARE(stored.size(), 12 + 2 * rounds - 6);
        // The helper has ended, so the stored rows are final, but its last notices may still be on
        // their way; hence a wait and not a plain comparison.
        QTRY_VERIFY_WITH_TIMEOUT(loaded && rows == stored, 10000);
        // A resync would have replaced the rows with a fresh read and so hidden a lost or wrongly
        // applied notice. Only without one does the equality above speak for the notices.
        QCOMPARE(resyncs, 0);
    }
};

QTEST_GUILESS_MAIN(MonitorTest)
#include "monitortest.moc"
