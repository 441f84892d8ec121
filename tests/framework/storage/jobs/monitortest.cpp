// Monitor on a real store: each change kind reaches it once, with items read
// by its scope, filters and ignored sessions hold back what they should, a
// rolled-back transaction tells nothing, and another process's changes
// arrive too.
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/session.h>
#include "storefixture.h"
#include <OrvelVellumStorage/transactionsequence.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

class MonitorTest : public InboxTestCase
{
    Q_OBJECT

private:
    Collection archive;

    bool runHelper(const QStringList &arguments)
    {
        QProcess helper;
        helper.start(QStringLiteral(STORE_TEST_HELPER), arguments);
        if (!helper.waitForFinished(30000)) {
            return false;
        }
        return helper.exitCode() == 0;
    }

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

    void flagChangesOfABatchArriveAsOneNotice()
    {
        Item::List batch;
        for (int i = 0; i < 3; ++i) {
            batch.append(StoreFixture::item(inbox, {"$TODO"}));
        }
        Monitor monitor;
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        QSignalSpy changed(&monitor, &Monitor::itemChanged);
        for (Item &item : batch) {
            item.setFlag("\\SEEN");
            item.clearFlag("$TODO");
        }
        QVERIFY((new ItemModifyJob(batch))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(flags.count(), 1, 5000);
        QCOMPARE(flags.first().at(0).value<Item::List>().size(), 3);
        QCOMPARE(flags.first().at(1).value<QSet<QByteArray>>(), QSet<QByteArray>({"\\SEEN"}));
        QCOMPARE(flags.first().at(2).value<QSet<QByteArray>>(), QSet<QByteArray>({"$TODO"}));
        QCOMPARE(changed.count(), 0);
    }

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
            jobs.append(new ItemCreateJob(item, i % 5 ? inbox : archive, sequence));
        }
        QList<Item::Id> created;
        for (ItemCreateJob *job : qAsConst(jobs)) {
            connect(job, &VJob::result, this, [&created, job] {
                created.append(job->item().id());
            });
        }
        QVERIFY(sequence->exec());
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 25, 5000);
        QCOMPARE(added, created);
    }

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
        connect(&monitor, &Monitor::collectionRemoved, this, [&](const Collection &c) {
            QCOMPARE(c.name(), QStringLiteral("renamed"));
            order << QStringLiteral("collection removed");
        });

        new ItemMoveJob(item, archive);
        new ItemDeleteJob(item);
        Collection created = StoreFixture::collection(QStringLiteral("new"), QStringLiteral("resource_a"), inbox);
        created.setName(QStringLiteral("renamed"));
        QVERIFY((new CollectionModifyJob(created))->exec());
        QVERIFY((new CollectionDeleteJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 5000);
        QCOMPARE(order, (QStringList{QStringLiteral("moved"), QStringLiteral("removed"), QStringLiteral("collection added"),
                                     QStringLiteral("collection changed"), QStringLiteral("collection removed")}));
    }

    void filtersLetOnlyTheirChangesThrough()
    {
        const Collection other = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        Monitor byCollection;
        byCollection.setCollectionMonitored(inbox);
        Monitor byResource;
        byResource.setResourceMonitored(QStringLiteral("resource_b"));
        QSignalSpy collectionAdded(&byCollection, &Monitor::itemAdded);
        QSignalSpy resourceAdded(&byResource, &Monitor::itemAdded);

        StoreFixture::item(archive);
        StoreFixture::item(other);
        StoreFixture::item(inbox);
        QTRY_COMPARE_WITH_TIMEOUT(collectionAdded.count(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(resourceAdded.count(), 1, 5000);
        QCOMPARE(collectionAdded.first().at(1).value<Collection>().id(), inbox.id());
        QCOMPARE(resourceAdded.first().at(1).value<Collection>().id(), other.id());
    }

    void ignoredSessionIsNotReported()
    {
        Session quiet;
        Monitor monitor;
        monitor.ignoreSession(&quiet);
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        Item item = StoreFixture::mailItem();
        QVERIFY((new ItemCreateJob(item, inbox, &quiet))->exec());
        StoreFixture::item(archive);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());
    }

    void rolledBackTransactionTellsNothing()
    {
        Monitor monitor;
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        auto *sequence = new TransactionSequence;
        Item item = StoreFixture::mailItem();
        new ItemCreateJob(item, inbox, sequence);
        new ItemCreateJob(item, Collection(9999), sequence);
        QVERIFY(!sequence->exec());
        StoreFixture::item(archive);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 5000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());
    }

    void statisticsFollowItemChanges()
    {
        Monitor monitor;
        QSignalSpy statistics(&monitor, &Monitor::collectionStatisticsChanged);
        StoreFixture::item(inbox);
        StoreFixture::item(inbox, {"\\SEEN"});
        // Two quick additions may be told as one: wait for the final counts.
        QTRY_VERIFY_WITH_TIMEOUT(!statistics.isEmpty() && statistics.last().at(1).value<CollectionStatistics>().count() == 2, 5000);
        QCOMPARE(statistics.last().at(0).value<Collection::Id>(), inbox.id());
        QCOMPARE(statistics.last().at(1).value<CollectionStatistics>().unreadCount(), qint64(1));
    }

    void changesOfAnotherProcessArrive()
    {
        const Item mine = StoreFixture::item(inbox);
        // A process that only listens opens the store by itself.
        Store::close();
        Monitor monitor;
        QSignalSpy added(&monitor, &Monitor::itemAdded);
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(archive.id()), QStringLiteral("2")}));
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 10000);
        QCOMPARE(added.first().at(1).value<Collection>().id(), archive.id());

        QVERIFY(runHelper({QStringLiteral("flag"), store->path, QString::number(mine.id()), QStringLiteral("\\FLAGGED")}));
        QTRY_COMPARE_WITH_TIMEOUT(flags.count(), 1, 10000);
        QCOMPARE(flags.first().at(0).value<Item::List>().first().id(), mine.id());
        QCOMPARE(flags.first().at(1).value<QSet<QByteArray>>(), QSet<QByteArray>({"\\FLAGGED"}));

        QSignalSpy removed(&monitor, &Monitor::itemRemoved);
        QVERIFY(runHelper({QStringLiteral("delete"), store->path, QString::number(mine.id())}));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        QCOMPARE(removed.first().at(0).value<Item>().id(), mine.id());

        QSignalSpy collections(&monitor, &Monitor::collectionAdded);
        QVERIFY(runHelper({QStringLiteral("collection"), store->path, QStringLiteral("made elsewhere"), QStringLiteral("resource_a")}));
        QTRY_COMPARE_WITH_TIMEOUT(collections.count(), 1, 10000);
        QCOMPARE(collections.first().at(0).value<Collection>().name(), QStringLiteral("made elsewhere"));
        QCOMPARE(collections.first().at(1).value<Collection>().id(), Collection::root().id());
    }

    void changedPartsAreNamed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QSet<QByteArray>>("parts");
        QTest::newRow("attribute") << QStringLiteral("attribute") << QSet<QByteArray>{"X-Note"};
        QTest::newRow("payload") << QStringLiteral("payload") << QSet<QByteArray>{"PLD:RFC822"};
        QTest::newRow("remote id") << QStringLiteral("remote id") << QSet<QByteArray>{"REMOTEID"};
    }
    void changedPartsAreNamed()
    {
        QFETCH(QString, change);
        QFETCH(QSet<QByteArray>, parts);
        Item item = StoreFixture::stored(StoreFixture::item(inbox, {}, StoreFixture::message("before")), true);
        QVERIFY(item.isValid());
        Monitor monitor;
        QSignalSpy changed(&monitor, &Monitor::itemChanged);
        QSignalSpy flags(&monitor, &Monitor::itemsFlagsChanged);
        if (change == QLatin1String("attribute")) {
            item.addAttribute(AttributeFactory::self()->createAttribute("X-Note", "noted"));
        } else if (change == QLatin1String("payload")) {
            item.setPayloadFromData(StoreFixture::message("after"));
        } else {
            item.setRemoteId(QStringLiteral("remote-2"));
        }
        auto *job = new ItemModifyJob(item);
        job->setIgnorePayload(change != QLatin1String("payload"));
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QCOMPARE(changed.first().at(0).value<Item>().id(), item.id());
        QCOMPARE(changed.first().at(1).value<QSet<QByteArray>>(), parts);
        QCOMPARE(flags.count(), 0);
    }
};

QTEST_GUILESS_MAIN(MonitorTest)
#include "monitortest.moc"
