// EntityTreeModel on a real store, with a fatal model tester attached: the
// fill, every kind of change by this process and by another, a fill that
// overlaps with another process's writes, a folder removed while it is
// filled, notices for items never seen, a lost-notice resync, roles and
// indexes through proxies, and drops.
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include "modelfixture.h"
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/session.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

class EntityTreeModelTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection inbox;
    Collection archive;
    Collection sub;

    void prepareStore() override
    {
        inbox = folder(QStringLiteral("inbox"));
        archive = folder(QStringLiteral("archive"));
        sub = folder(QStringLiteral("sub"), inbox);
        QVERIFY(inbox.isValid() && archive.isValid() && sub.isValid());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(StoreFixture::item(inbox, i < 3 ? Item::Flags{"\\SEEN"} : Item::Flags{}).isValid());
        }
        QVERIFY(StoreFixture::item(archive).isValid());
        QVERIFY(StoreFixture::item(archive).isValid());
        QVERIFY(StoreFixture::item(sub).isValid());
    }

    // The model under test for a data row: the whole tree, or the
    // invisible fetch of the inbox.
    struct Subject {
        std::unique_ptr<Monitor> monitor{new Monitor};
        std::unique_ptr<EntityTreeModel> model;
        bool tree = true;
        QVector<Collection::Id> itemsOf;
    };

    void makeSubject(Subject &s, bool tree)
    {
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
    }

    static Shown expected(const Subject &s)
    {
        return inStore(s.tree, s.itemsOf);
    }

private Q_SLOTS:
    void rolesAreNumberedFromTheUserRole()
    {
        QCOMPARE(int(EntityTreeModel::CollectionRole), 267);
        QCOMPARE(int(EntityTreeModel::CollectionRole), Qt::UserRole + 11);
        QCOMPARE(int(EntityTreeModel::InvisibleCollectionFetch), 3);
        QCOMPARE(int(EntityTreeModel::ItemListHeaders), 2);
    }

    void followsEveryChangeOfTheStore_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::newRow("collection tree") << true;
        QTest::newRow("invisible fetch of the inbox") << false;
    }

    void followsEveryChangeOfTheStore()
    {
        QFETCH(bool, tree);
        Subject s;
        makeSubject(s, tree);
        QCOMPARE(shownIn(s.model.get()), expected(s));
        QCOMPARE(shownIn(s.model.get()).items.size(), tree ? 8 : 5);

        const Item added = StoreFixture::item(inbox, {"$TODO"});
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QVERIFY(shownIn(s.model.get()).items.contains(added.id()));

        Item flagged = added;
        flagged.setFlag("\\FLAGGED");
        flagged.clearFlag("$TODO");
        auto *modify = new ItemModifyJob(flagged);
        modify->setIgnorePayload(true);
        QVERIFY(modify->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QCOMPARE(shownIn(s.model.get()).items.value(added.id()).second, Item::Flags({"\\FLAGGED"}));

        QVERIFY((new ItemMoveJob(added, archive))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        const Item::List inInbox = StoreFixture::items(inbox);
        QVERIFY((new ItemDeleteJob(inInbox.first()))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        Collection created = folder(QStringLiteral("new"), inbox);
        QVERIFY(StoreFixture::item(created).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        created.setName(QStringLiteral("renamed"));
        QVERIFY((new CollectionModifyJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        QVERIFY(moveCollection(store->path, created, inbox, archive));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        if (tree) {
            QCOMPARE(shownIn(s.model.get()).collections.value(created.id()).second, archive.id());
            QCOMPARE(EntityTreeModel::modelIndexForCollection(s.model.get(), created).parent().data(EntityTreeModel::CollectionIdRole).toLongLong(),
                     archive.id());
        }

        QVERIFY((new CollectionDeleteJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QVERIFY(!shownIn(s.model.get()).collections.contains(created.id()));

        // Another process adds, flags and deletes.
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("3")}));
        const Item::List now = StoreFixture::items(inbox);
        QVERIFY(runHelper({QStringLiteral("flag"), store->path, QString::number(now.last().id()), QStringLiteral("$WATCHED")}));
        QVERIFY(runHelper({QStringLiteral("delete"), store->path, QString::number(now.first().id())}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 10000);
    }

    // The fill overlaps with another process's writes: notices come before,
    // during and after it, and the model ends equal to the store.
    void fillJoinsTheNoticesOfAnotherProcess_data()
    {
        followsEveryChangeOfTheStore_data();
    }

    void fillJoinsTheNoticesOfAnotherProcess()
    {
        QFETCH(bool, tree);
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("300")}));
        const int rounds = 30;
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(STORE_TEST_HELPER), {QStringLiteral("churn"), store->path, QString::number(inbox.id()),
                                                         QString::number(archive.id()), QString::number(rounds)});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += helper.readAllStandardOutput()).contains("half"), 30000);

        Subject s;
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        // Let the other process go on as soon as the first rows are in.
        QTRY_VERIFY_WITH_TIMEOUT(s.model->rowCount() > 0, 10000);
        helper.write("go\n");
        QVERIFY(helper.waitForBytesWritten(10000));
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 60000);
        QCOMPARE(helper.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 10000);
    }

    void folderRemovedWhileFillingLeavesAConsistentModel()
    {
        const Collection big = folder(QStringLiteral("big"));
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(big.id()), QStringLiteral("3000")}));
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        bool removing = false;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &parent) {
            if (!removing && parent.data(EntityTreeModel::CollectionIdRole).toLongLong() == big.id()) {
                removing = true;
                new CollectionDeleteJob(big);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(removing, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!EntityTreeModel::modelIndexForCollection(&model, big).isValid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(shownIn(&model), inStore(true));
    }

    // Items made in a session the monitor ignores are never told; a later
    // notice about one of them shows it.
    void noticeForAnUnseenItemShowsIt()
    {
        Monitor monitor;
        Session hidden("hidden");
        monitor.ignoreSession(&hidden);
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);

        auto *create = new ItemCreateJob(StoreFixture::mailItem(), inbox, &hidden);
        create->setAutoDelete(false);
        QVERIFY(create->exec());
        Item unseen = create->item();
        delete create;
        QTest::qWait(200);
        QVERIFY(!shownIn(&model).items.contains(unseen.id()));

        unseen.setFlag("\\SEEN");
        auto *modify = new ItemModifyJob(unseen);
        modify->setIgnorePayload(true);
        QVERIFY(modify->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(true), 5000);
        QCOMPARE(EntityTreeModel::modelIndexesForItem(&model, unseen).size(), 1);

        // Removing an item the model never showed changes nothing.
        auto *other = new ItemCreateJob(StoreFixture::mailItem(), inbox, &hidden);
        other->setAutoDelete(false);
        QVERIFY(other->exec());
        const Item gone = other->item();
        delete other;
        QVERIFY((new ItemDeleteJob(gone))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(true), 5000);
    }

    void lostNoticesReloadTheModel()
    {
        Monitor monitor;
        Session hidden("hidden");
        monitor.ignoreSession(&hidden);
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        auto *create = new ItemCreateJob(StoreFixture::mailItem(), archive, &hidden);
        QVERIFY(create->exec());
        StoreFixture::item(inbox);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model).items.size(), 9, 5000);

        // Another writer adds two notices and prunes the journal past what
        // the monitor has read.
        const QString copyNewest = QStringLiteral(
            "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
            " SELECT session, kind, collection_id, target_id, resource, entities, detail FROM change_journal"
            " WHERE id = (SELECT max(id) FROM change_journal)");
        QVERIFY(writeForeignDatabase(store->path, {QStringLiteral("BEGIN IMMEDIATE"), copyNewest, copyNewest,
                                                   QStringLiteral("DELETE FROM change_journal WHERE id < (SELECT max(id) FROM change_journal)"),
                                                   QStringLiteral("COMMIT")}));
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        // The reload shows what no notice told: the hidden session's item.
        QCOMPARE(shownIn(&model), inStore(true));
    }

    void indexesAndHeadersThroughProxies()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QSortFilterProxyModel first;
        first.setSourceModel(&model);
        QSortFilterProxyModel second;
        second.setSourceModel(&first);
        second.sort(0, Qt::DescendingOrder);

        const QModelIndex sourceIndex = EntityTreeModel::modelIndexForCollection(&model, sub);
        QVERIFY(sourceIndex.isValid());
        QCOMPARE(sourceIndex.data(EntityTreeModel::CollectionRole).value<Collection>().id(), sub.id());
        QCOMPARE(sourceIndex.data(EntityTreeModel::ParentCollectionRole).value<Collection>().id(), inbox.id());
        QCOMPARE(sourceIndex.data(Qt::DisplayRole).toString(), QStringLiteral("sub"));
        const QModelIndex proxied = EntityTreeModel::modelIndexForCollection(&second, sub);
        QVERIFY(proxied.isValid());
        QCOMPARE(proxied.model(), &second);
        QCOMPARE(proxied.data(EntityTreeModel::CollectionIdRole).toLongLong(), sub.id());
        QVERIFY(!EntityTreeModel::modelIndexForCollection(&second, Collection(123456)).isValid());

        const Item item = StoreFixture::items(archive).first();
        const QModelIndexList indexes = EntityTreeModel::modelIndexesForItem(&second, item);
        QCOMPARE(indexes.size(), 1);
        QCOMPARE(indexes.first().model(), &second);
        QCOMPARE(indexes.first().data(EntityTreeModel::ItemIdRole).toLongLong(), item.id());
        QCOMPARE(indexes.first().data(EntityTreeModel::ParentCollectionRole).value<Collection>().name(), QStringLiteral("archive"));
        QCOMPARE(indexes.first().data(EntityTreeModel::MimeTypeRole).toString(), QStringLiteral("message/rfc822"));
        // Roles of the other kind of entity are empty.
        QVERIFY(!indexes.first().data(EntityTreeModel::CollectionRole).isValid());
        QVERIFY(!proxied.data(EntityTreeModel::ItemIdRole).isValid());
        QCOMPARE(model.index(0, 0).data(EntityTreeModel::MimeTypeRole).toString(), Collection::mimeType());
        QCOMPARE(EntityTreeModel::modelIndexForCollection(&model, inbox).data(EntityTreeModel::UnreadCountRole).toLongLong(), 2);

        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole + EntityTreeModel::ItemListHeaders * EntityTreeModel::HeaderGroupRoleOffset).toString(),
                 QStringLiteral("Name"));
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole + 7 * EntityTreeModel::HeaderGroupRoleOffset).isValid());
    }

    void lazyPopulationReadsItemsWhenAsked()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        model.setItemPopulationStrategy(EntityTreeModel::LazyPopulation);
        QTRY_VERIFY_WITH_TIMEOUT(model.isCollectionTreeFetched(), 10000);
        const QModelIndex index = EntityTreeModel::modelIndexForCollection(&model, inbox);
        QCOMPARE(model.rowCount(index), 1); // sub only
        QVERIFY(model.canFetchMore(index));
        QVERIFY(model.hasChildren(EntityTreeModel::modelIndexForCollection(&model, archive)));
        QSignalSpy populated(&model, &EntityTreeModel::collectionPopulated);
        model.fetchMore(index);
        QTRY_COMPARE_WITH_TIMEOUT(populated.count(), 1, 5000);
        QCOMPARE(populated.first().at(0).value<Collection::Id>(), inbox.id());
        QCOMPARE(model.rowCount(index), 6);
        QVERIFY(!model.canFetchMore(index));
        QVERIFY(model.isCollectionPopulated(inbox.id()));
        QVERIFY(!model.isCollectionPopulated(archive.id()));
    }

    void dropsMoveItemsAndRefuseWhatNoJobOrRightAllows()
    {
        const Collection readOnly = StoreFixture::collection(QStringLiteral("read only"));
        const Collection elsewhere = folder(QStringLiteral("elsewhere"), Collection::root(), QStringLiteral("resource_b"));
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        const Item item = StoreFixture::items(inbox).first();
        const QModelIndex itemIndex = EntityTreeModel::modelIndexesForItem(&model, item).value(0);
        QVERIFY(itemIndex.isValid());
        QVERIFY(model.flags(itemIndex) & Qt::ItemIsDragEnabled);
        std::unique_ptr<QMimeData> dragged(model.mimeData({itemIndex}));
        std::unique_ptr<QMimeData> folderDragged(model.mimeData({EntityTreeModel::modelIndexForCollection(&model, sub)}));
        const QModelIndex archiveIndex = EntityTreeModel::modelIndexForCollection(&model, archive);
        QVERIFY(model.flags(archiveIndex) & Qt::ItemIsDropEnabled);
        QVERIFY(!(model.flags(EntityTreeModel::modelIndexForCollection(&model, readOnly)) & Qt::ItemIsDropEnabled));

        // Refused: copies (no copy job), folders (no collection move job),
        // a collection without the right to create items, another
        // resource, the item's own collection, foreign data.
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::CopyAction, -1, 0, archiveIndex));
        QVERIFY(!model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, archiveIndex));
        QVERIFY(!model.canDropMimeData(folderDragged.get(), Qt::MoveAction, -1, 0, archiveIndex));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, EntityTreeModel::modelIndexForCollection(&model, readOnly)));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, EntityTreeModel::modelIndexForCollection(&model, elsewhere)));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, EntityTreeModel::modelIndexForCollection(&model, inbox)));
        QMimeData foreign;
        foreign.setUrls({QUrl(QStringLiteral("file:///etc/passwd"))});
        QVERIFY(!model.canDropMimeData(&foreign, Qt::MoveAction, -1, 0, archiveIndex));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, QModelIndex()));
        QCOMPARE(model.supportedDropActions(), Qt::DropActions(Qt::MoveAction));

        QVERIFY(model.dropMimeData(dragged.get(), Qt::MoveAction, -1, 0, archiveIndex));
        QTRY_COMPARE_WITH_TIMEOUT(StoreFixture::stored(item).parentCollection().id(), archive.id(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(true), 5000);
    }

    void renamingThroughTheModelRenamesInTheStore()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        const QModelIndex index = EntityTreeModel::modelIndexForCollection(&model, archive);
        QVERIFY(model.flags(index) & Qt::ItemIsEditable);
        QVERIFY(!model.setData(index, QString()));
        QVERIFY(model.setData(index, QStringLiteral("old mail")));
        QTRY_COMPARE_WITH_TIMEOUT(index.data().toString(), QStringLiteral("old mail"), 5000);
        QCOMPARE(StoreFixture::stored(archive).name(), QStringLiteral("old mail"));
    }
};

QTEST_MAIN(EntityTreeModelTest)
#include "entitytreemodeltest.moc"
