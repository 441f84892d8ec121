// EntityTreeModel on a real store, with a fatal model tester attached: the
// fill, every kind of change by this process and by another, a fill that
// overlaps with another process's writes, a folder removed while it is
// filled, the join of a fill with the notices before and after its read,
// changes deep below a watched folder, notices for items never seen, a
// lost-notice resync, roles and indexes through proxies, and drops.
#include "modelfixture.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/itemcopyjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/session.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

// Records every item row a model inserts, as (item, collection).
struct Insertions {
    // Pairs and not just item ids, because an item that is moved is rightly inserted a second
    // time, in another collection.
    QVector<QPair<Item::Id, Collection::Id>> rows;

    // The lambda keeps a pointer to this object, so it must stay where it is while the model still
    // inserts rows. Attach it before the event loop turns, or the first rows of the fill are
    // missed.
    void attach(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this, model](const QModelIndex &parent, int first, int last) {
                             // The range of rowsInserted includes its last row: first 4 and last 6
                             // are three rows.
                             for (int row = first; row <= last; ++row) {
                                 const QModelIndex index = model->index(row, 0, parent);
                                 // Folder rows have a value for CollectionIdRole and item rows
                                 // have none, which is how the two are told apart.
                                 if (!index.data(EntityTreeModel::CollectionIdRole).isValid()) {
                                     const auto item = index.data(EntityTreeModel::ItemRole).value<Item>();
                                     rows.append({item.id(), item.parentCollection().id()});
                                 }
                             }
                         });
    }
    // No row inserted twice into one collection.
    bool onceEach() const
    {
        // The set drops repeated pairs, so the sizes differ exactly when a pair occurs twice. Item
        // 7 in collections 1 and 2 gives 2 and 2 and passes; item 7 twice in collection 1 gives 1
        // and 2.
        return QSet<QPair<Item::Id, Collection::Id>>(rows.cbegin(), rows.cend()).size() == rows.size();
    }
};

class EntityTreeModelTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection inbox;
    Collection archive;
    Collection sub;

    // Leaves 5 items in the inbox, 2 in archive and 1 in sub, 8 in all. The tests below count on
    // these numbers.
    void prepareStore() override
    {
        inbox = folder(QStringLiteral("inbox"));
        archive = folder(QStringLiteral("archive"));
        sub = folder(QStringLiteral("sub"), inbox);
        QVERIFY(inbox.isValid() && archive.isValid() && sub.isValid());
        for (int i = 0; i < 5; ++i) {
            // The first three are read and the other two are not, which gives the unread count of
            // 2 that indexesAndHeadersThroughProxies() checks.
            QVERIFY(StoreFixture::item(inbox, i < 3 ? Item::Flags{"\\SEEN"} : Item::Flags{}).isValid());
        }
        QVERIFY(StoreFixture::item(archive).isValid());
        QVERIFY(StoreFixture::item(archive).isValid());
        QVERIFY(StoreFixture::item(sub).isValid());
    }

    // The model under test for a data row: the whole tree, or the
    // invisible fetch of the inbox.
    struct Subject {
        // Declared before the model, as the model is given a plain pointer to it. Members are
        // destroyed in reverse order, so the model goes first.
        std::unique_ptr<Monitor> monitor{new Monitor};
        std::unique_ptr<EntityTreeModel> model;
        bool tree = true;
        // The folders whose items are expected to show. It stays empty for the whole tree, where
        // expected() sets no such limit.
        QVector<Collection::Id> itemsOf;
    };

    // The watch list, the strategy and the tester are all set before the event loop turns for the
    // first time, so the fill runs with the right settings and under the tester's eyes. Returns
    // once the model is filled. A failed wait leaves only this function, not the test that called
    // it.
    void makeSubject(Subject &s, bool tree)
    {
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive
                                                 : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
    }

    // Worked out anew at every call. The QTRY_COMPARE checks evaluate both sides on each try, so
    // the model is held against the store as it is at that moment.
    static Shown expected(const Subject &s) { return inStore(s.tree, s.itemsOf, s.tree); }

private Q_SLOTS:
    // Qt::UserRole is 256, so the eleventh role after it is 267. The numbers are written out so
    // that a value inserted into one of the enums, which would shift those behind it, fails here.
    void rolesAreNumberedFromTheUserRole()
    {
        QCOMPARE(int(EntityTreeModel::CollectionRole), 267);
        QCOMPARE(int(EntityTreeModel::CollectionRole), Qt::UserRole + 11);
        QCOMPARE(int(EntityTreeModel::InvisibleCollectionFetch), 3);
        QCOMPARE(int(EntityTreeModel::ItemListHeaders), 2);
    }

    // Four later tests take their rows from this function too, so a row added here also runs in
    // those.
    void followsEveryChangeOfTheStore_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::newRow("collection tree") << true;
        QTest::newRow("invisible fetch of the inbox") << false;
    }

    // Makes one change at a time and waits after each until the model equals the store, so that a
    // failure points to a single kind of change. Under the invisible fetch several steps must
    // leave the list as it is, such as those on the new subfolder and its item.
    void followsEveryChangeOfTheStore()
    {
        QFETCH(bool, tree);
        Subject s;
        makeSubject(s, tree);
        QCOMPARE(shownIn(s.model.get()), expected(s));
        // The invisible fetch lists the inbox's own items, not its subfolder's.
        QCOMPARE(shownIn(s.model.get()).items.size(), tree ? 8 : 5);

        const Item added = StoreFixture::item(inbox, {"$TODO"});
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QVERIFY(shownIn(s.model.get()).items.contains(added.id()));

        // One flag is set and another cleared in the same job, so the comparison further down
        // finds a flag wrongly kept as well as one not added.
        Item flagged = added;
        flagged.setFlag("\\FLAGGED");
        flagged.clearFlag("$TODO");
        auto *modify = new ItemModifyJob(flagged);
        modify->setIgnorePayload(true);
        QVERIFY(modify->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QCOMPARE(shownIn(s.model.get()).items.value(added.id()).second, Item::Flags({"\\FLAGGED"}));

        // In the tree the item changes its parent; in the invisible fetch it leaves the list, as
        // archive is not shown there.
        QVERIFY((new ItemMoveJob(added, archive))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        const Item::List inInbox = StoreFixture::items(inbox);
        QVERIFY((new ItemDeleteJob(inInbox.first()))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        // A folder made after the fill, with an item in it at once: the tree has to show both, the
        // inbox's message list neither.
        Collection created = folder(QStringLiteral("new"), inbox);
        QVERIFY(StoreFixture::item(created).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        created.setName(QStringLiteral("renamed"));
        QVERIFY((new CollectionModifyJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);

        QVERIFY(moveCollection(store->path, created, inbox, archive));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        if (tree) {
            // The second value kept for a folder is the id of its parent. The row's own parent
            // index is checked too, so that both the data and the place in the tree have changed.
            QCOMPARE(shownIn(s.model.get()).collections.value(created.id()).second, archive.id());
            QCOMPARE(EntityTreeModel::modelIndexForCollection(s.model.get(), created)
                         .parent()
                         .data(EntityTreeModel::CollectionIdRole)
                         .toLongLong(),
                     archive.id());
        }

        // The folder still holds its item, so the tree has to lose both.
        QVERIFY((new CollectionDeleteJob(created))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 5000);
        QVERIFY(!shownIn(s.model.get()).collections.contains(created.id()));

        // Another process adds, flags and deletes.
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("3")}));
        // Read after the helper has added its three, so last() is one of the helper's items and
        // first() is one that was there before.
        const Item::List now = StoreFixture::items(inbox);
        QVERIFY(runHelper(
            {QStringLiteral("flag"), store->path, QString::number(now.last().id()), QStringLiteral("$WATCHED")}));
        QVERIFY(runHelper({QStringLiteral("delete"), store->path, QString::number(now.first().id())}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 10000);
    }

    // The fill overlaps with another process's writes: notices come before,
    // during and after it, and the model ends equal to the store.
    void fillJoinsTheNoticesOfAnotherProcess_data() { followsEveryChangeOfTheStore_data(); }

    // The helper stops halfway until the test writes it a line. With 30 rounds, rounds 0 to 14 are
    // committed before the model is made, and rounds 15 to 29 run once its first rows are in. The
    // 300 extra items make the fill long enough to overlap with them.
    void fillJoinsTheNoticesOfAnotherProcess()
    {
        QFETCH(bool, tree);
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("300")}));
        const int rounds = 30;
        QProcess helper;
        // The helper's error output goes straight to the test's own; its standard output stays
        // readable here, as the word "half" has to be found in it.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(STORE_TEST_HELPER),
                     {QStringLiteral("churn"), store->path, QString::number(inbox.id()), QString::number(archive.id()),
                      QString::number(rounds)});
        QByteArray said;
        // The output is added up, as a read may return only part of a line and the lines of the
        // rounds come before the word waited for.
        QTRY_VERIFY_WITH_TIMEOUT((said += helper.readAllStandardOutput()).contains("half"), 30000);

        Subject s;
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        // Built by hand and not with makeSubject(), which returns only after the fill is complete
        // and so would leave nothing to overlap with.
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive
                                                 : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        // Let the other process go on as soon as the first rows are in.
        QTRY_VERIFY_WITH_TIMEOUT(s.model->rowCount() > 0, 10000);
        // The line break matters: the helper reads a whole line and would go on waiting without
        // it.
        helper.write("go\n");
        QVERIFY(helper.waitForBytesWritten(10000));
        // Waits with the event loop turning, so that the model goes on filling and taking notices
        // while the helper writes. A blocking wait would put all its work after the helper's end.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 60000);
        QCOMPARE(helper.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 10000);
    }

    // The 3000 items are there to keep the fill of this folder going when its first rows show. The
    // folder is then deleted, and the model must drop the rows it has, stop expecting the rest and
    // still report itself as filled.
    void folderRemovedWhileFillingLeavesAConsistentModel()
    {
        const Collection big = folder(QStringLiteral("big"));
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(big.id()), QStringLiteral("3000")}));
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        bool removing = false;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &parent) {
            // Only rows directly below the big folder count, which are its items. The flag keeps
            // later insertions from starting a second delete job.
            if (!removing && parent.data(EntityTreeModel::CollectionIdRole).toLongLong() == big.id()) {
                removing = true;
                // Started but not run with exec(): the handler is called from within the model's
                // insertion, and a nested event loop there could deliver further changes before
                // the insertion is over.
                new CollectionDeleteJob(big);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(removing, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!EntityTreeModel::modelIndexForCollection(&model, big).isValid(), 10000);
        // Checked after the folder has gone: a model still waiting for that folder's items would
        // never become fully populated.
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
        // item() is read after the job has ended, so the job must not delete itself; the test does
        // that.
        create->setAutoDelete(false);
        QVERIFY(create->exec());
        Item unseen = create->item();
        delete create;
        // Time for a notice to arrive if one were sent by mistake. The check after it could
        // otherwise pass merely by being early.
        QTest::qWait(200);
        QVERIFY(!shownIn(&model).items.contains(unseen.id()));

        unseen.setFlag("\\SEEN");
        // This job runs outside the ignored session, so the monitor hears of the change. The
        // notice is about an item the model has no row for, and it must add exactly one.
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
        // Set up after the fill, so that a reset counted here can only come from the lost notices.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        auto *create = new ItemCreateJob(StoreFixture::mailItem(), archive, &hidden);
        QVERIFY(create->exec());
        StoreFixture::item(inbox);
        // 8 items from the start and the one just added to the inbox make 9. The store has 10: the
        // item made in the ignored session is missing until the reload.
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model).items.size(), 9, 5000);

        // Another writer adds two notices and prunes the journal past what
        // the monitor has read.
        const QString copyNewest = QStringLiteral(
            "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
            " SELECT session, kind, collection_id, target_id, resource, entities, detail FROM change_journal"
            " WHERE id = (SELECT max(id) FROM change_journal)");
        // If the newest id is 40, the copies get 41 and 42, and everything below 42 is deleted. A
        // monitor that has read up to 40 then finds 42 next and has missed 41. It all happens in
        // one transaction, so that no reader can take in 41 before it is gone.
        QVERIFY(writeForeignDatabase(
            store->path,
            {QStringLiteral("BEGIN IMMEDIATE"), copyNewest, copyNewest,
             QStringLiteral("DELETE FROM change_journal WHERE id < (SELECT max(id) FROM change_journal)"),
             QStringLiteral("COMMIT")}));
        // Exactly one reset: a gap in the notices should make the model load again once, not once
        // for each notice. The model is empty for a while after it, so the fill is waited for
        // before the comparison.
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        // The reload shows what no notice told: the hidden session's item.
        QCOMPARE(shownIn(&model), inStore(true));
    }

    // Two proxies are stacked, the outer one sorted downwards, so that rows there need not match
    // the rows of the source. The static lookups are given the outer proxy and must return indexes
    // that belong to it, not to the tree model underneath.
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
        // A folder the model does not have gives an invalid index.
        QVERIFY(!EntityTreeModel::modelIndexForCollection(&second, Collection(123456)).isValid());

        const Item item = StoreFixture::items(archive).first();
        const QModelIndexList indexes = EntityTreeModel::modelIndexesForItem(&second, item);
        QCOMPARE(indexes.size(), 1);
        QCOMPARE(indexes.first().model(), &second);
        QCOMPARE(indexes.first().data(EntityTreeModel::ItemIdRole).toLongLong(), item.id());
        QCOMPARE(indexes.first().data(EntityTreeModel::ParentCollectionRole).value<Collection>().name(),
                 QStringLiteral("archive"));
        QCOMPARE(indexes.first().data(EntityTreeModel::MimeTypeRole).toString(), QStringLiteral("message/rfc822"));
        // Roles of the other kind of entity are empty.
        QVERIFY(!indexes.first().data(EntityTreeModel::CollectionRole).isValid());
        QVERIFY(!proxied.data(EntityTreeModel::ItemIdRole).isValid());
        // The first row at the top is a folder, and a folder reports the collection type as its
        // mime type.
        QCOMPARE(model.index(0, 0).data(EntityTreeModel::MimeTypeRole).toString(), Collection::mimeType());
        // 5 items in the inbox, 3 of them with the \SEEN flag, leave 2 unread.
        QCOMPARE(
            EntityTreeModel::modelIndexForCollection(&model, inbox).data(EntityTreeModel::UnreadCountRole).toLongLong(),
            2);

        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        // A header group is asked for by adding a multiple of the offset to the role.
        // ItemListHeaders is 2, so this is the display role plus two offsets.
        QCOMPARE(
            model
                .headerData(0, Qt::Horizontal,
                            Qt::DisplayRole + EntityTreeModel::ItemListHeaders * EntityTreeModel::HeaderGroupRoleOffset)
                .toString(),
            QStringLiteral("Name"));
        // There is no group 7, so the answer is an invalid value and not the header of some other
        // group.
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole + 7 * EntityTreeModel::HeaderGroupRoleOffset)
                     .isValid());
    }

    // With this strategy the folders are read at once and the items of a folder only after
    // fetchMore() on it. The wait is for the folder tree alone, as no items are due yet.
    void lazyPopulationReadsItemsWhenAsked()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        model.setItemPopulationStrategy(EntityTreeModel::LazyPopulation);
        QTRY_VERIFY_WITH_TIMEOUT(model.isCollectionTreeFetched(), 10000);
        const QModelIndex index = EntityTreeModel::modelIndexForCollection(&model, inbox);
        QCOMPARE(model.rowCount(index), 1); // sub only
        QVERIFY(model.canFetchMore(index));
        // Archive has no rows yet but may have items, so it has to report children. A view would
        // otherwise not offer to open it, and its items would never be asked for.
        QVERIFY(model.hasChildren(EntityTreeModel::modelIndexForCollection(&model, archive)));
        // Set up before fetchMore(), so that the signal cannot be missed.
        QSignalSpy populated(&model, &EntityTreeModel::collectionPopulated);
        model.fetchMore(index);
        QTRY_COMPARE_WITH_TIMEOUT(populated.count(), 1, 5000);
        QCOMPARE(populated.first().at(0).value<Collection::Id>(), inbox.id());
        // The subfolder that was there and the inbox's 5 items. Archive was not asked for and
        // stays unread.
        QCOMPARE(model.rowCount(index), 6);
        QVERIFY(!model.canFetchMore(index));
        QVERIFY(model.isCollectionPopulated(inbox.id()));
        QVERIFY(!model.isCollectionPopulated(archive.id()));
    }

    // Changes committed by another process before the fill's read: their
    // notices reach the model only after the fill (another monitor holds
    // the change reader meanwhile) and are dropped, as the read has them.
    // An item added and moved away, one removed, one flagged: no row
    // appears, moves or goes for them.
    void fillDropsTheNoticesItsReadHas_data() { followsEveryChangeOfTheStore_data(); }

    void fillDropsTheNoticesItsReadHas()
    {
        QFETCH(bool, tree);
        // Made before the helper's writes, so that it is told of them. Its handler below is what
        // holds up their delivery to the model.
        Monitor blocker;
        Subject s;
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        // Read before the helper adds its item, so at(0) and at(1) are old items. The list read
        // after it ends with the new one, which is then moved away.
        const Item::List before = StoreFixture::items(inbox);
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("1")}));
        const Item movedAway = StoreFixture::items(inbox).last();
        QVERIFY(runHelper(
            {QStringLiteral("move"), store->path, QString::number(movedAway.id()), QString::number(archive.id())}));
        QVERIFY(runHelper({QStringLiteral("delete"), store->path, QString::number(before.at(0).id())}));
        QVERIFY(runHelper(
            {QStringLiteral("flag"), store->path, QString::number(before.at(1).id()), QStringLiteral("$WATCHED")}));

        bool blocked = false;
        // Turns the event loop from inside the signal until the model is filled. The delivery of
        // the notices stays stuck in this handler meanwhile, while the model's own jobs go on. The
        // handler uses s.model, so the event loop must not turn between this connect and the line
        // that makes the model.
        connect(&blocker, &Monitor::itemsAdded, this, [&] {
            // Further notices of added items, such as the one for the marker below, must not start
            // the wait again.
            if (blocked) {
                return;
            }
            blocked = true;
            QElapsedTimer waited;
            waited.start();
            // The time limit turns a fill that never ends into a failed check further down instead
            // of a test that hangs.
            while (!s.model->isFullyPopulated() && waited.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        });
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive
                                                 : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        Insertions insertions;
        insertions.attach(s.model.get());
        QTRY_VERIFY_WITH_TIMEOUT(blocked, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
        QCOMPARE(shownIn(s.model.get()), expected(s));

        // A change after them all: once it shows, they have been handled.
        QSignalSpy removed(s.model.get(), &QAbstractItemModel::rowsRemoved);
        // Its notice comes after those of the helper, so once the marker shows, the earlier ones
        // have been dealt with. Without it the checks below could pass before the old notices had
        // arrived at all.
        const Item marker = StoreFixture::item(inbox);
        QTRY_VERIFY_WITH_TIMEOUT(shownIn(s.model.get()).items.contains(marker.id()), 5000);
        QCOMPARE(shownIn(s.model.get()), expected(s));
        QCOMPARE(removed.count(), 0);
        QVERIFY2(insertions.onceEach(), "a row was shown twice");
        // One insertion for each item shown. In the tree that is 8 and the helper's one, less the
        // deleted one, plus the marker, which makes 9. In the inbox it is 5: the moved item is not
        // among them.
        QCOMPARE(insertions.rows.size(), expected(s).items.size());
        // The flag is in the model although its notice was dropped, because the read already had
        // it.
        QVERIFY(shownIn(s.model.get()).items.value(before.at(1).id()).second.contains("$WATCHED"));
    }

    // Changes committed by another process once the fill has its first
    // rows, to items its read has not handed over yet: a flag, a removal,
    // a move away, new items. The rest of the read (older) loses to them.
    void fillAppliesTheNoticesAfterItsRead_data() { followsEveryChangeOfTheStore_data(); }

    // The opposite order to fillDropsTheNoticesItsReadHas(): the writes come after the read has
    // begun, so what the fill still hands over is older than the notices. A model that trusted the
    // later rows would lose the flag and bring back the deleted and the moved item.
    void fillAppliesTheNoticesAfterItsRead()
    {
        QFETCH(bool, tree);
        QVERIFY(
            runHelper({QStringLiteral("create"), store->path, QString::number(inbox.id()), QStringLiteral("3000")}));
        const Item::List stored = StoreFixture::items(inbox);
        // The three items are taken from the end of the list, which the fill is expected to hand
        // over last. With 5 and 3000 items they are at 3004, 3003 and 3002.
        const Item last = stored.at(stored.size() - 1);
        const Item removedItem = stored.at(stored.size() - 2);
        const Item movedItem = stored.at(stored.size() - 3);
        Subject s;
        s.tree = tree;
        if (!tree) {
            s.monitor->setCollectionMonitored(inbox);
            s.itemsOf = {inbox.id()};
        }
        s.model.reset(new EntityTreeModel(s.monitor.get()));
        s.model->setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive
                                                 : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(s.model.get());
        Insertions insertions;
        insertions.attach(s.model.get());
        bool written = false;
        bool ok = true;
        connect(s.model.get(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &parent, int first) {
            const QModelIndex index = s.model->index(first, 0, parent);
            // Waits for the first item row of the inbox. A folder row yields an empty item here,
            // whose parent is not the inbox, and so is passed over.
            if (written || index.data(EntityTreeModel::ItemRole).value<Item>().parentCollection().id() != inbox.id()) {
                return;
            }
            written = true;
            const QString path = store->path;
            // Run inside the insertion, so the model cannot take the next part of the read before
            // these writes are done. The chain stops at the first command that fails. The result
            // is checked outside, because a QVERIFY in here would leave only the lambda.
            ok = runHelper({QStringLiteral("flag"), path, QString::number(last.id()), QStringLiteral("$WATCHED")})
                && runHelper({QStringLiteral("delete"), path, QString::number(removedItem.id())})
                && runHelper(
                     {QStringLiteral("move"), path, QString::number(movedItem.id()), QString::number(archive.id())})
                && runHelper({QStringLiteral("create"), path, QString::number(inbox.id()), QStringLiteral("2")});
        });
        QTRY_VERIFY_WITH_TIMEOUT(written, 10000);
        QVERIFY(ok);
        QTRY_VERIFY_WITH_TIMEOUT(s.model->isFullyPopulated(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(s.model.get()), expected(s), 10000);
        // Exactly this flag: a row from the older read put over the notice would have none.
        QCOMPARE(shownIn(s.model.get()).items.value(last.id()).second, Item::Flags({"$WATCHED"}));
        QVERIFY(!shownIn(s.model.get()).items.contains(removedItem.id()));
        // The moved item may have been shown in the inbox and then in archive, which is allowed.
        // Twice in the same folder is not.
        QVERIFY2(insertions.onceEach(), "a row was shown twice in one collection");
    }

    // The recursive strategy and the invisible fetch over a given folder
    // follow changes two levels below it, made by this process and by
    // another, in folders listed by the load and in one made afterwards.
    void followsChangesDeepBelowAWatchedFolder_data() { followsEveryChangeOfTheStore_data(); }

    void followsChangesDeepBelowAWatchedFolder()
    {
        QFETCH(bool, tree);
        // Two levels below the watched inbox, by way of sub, and there before the load.
        const Collection deep = folder(QStringLiteral("deep"), sub);
        QVERIFY(StoreFixture::item(deep).isValid());
        Monitor monitor;
        monitor.setCollectionMonitored(inbox);
        EntityTreeModel model(&monitor);
        model.setCollectionFetchStrategy(tree ? EntityTreeModel::FetchCollectionsRecursive
                                              : EntityTreeModel::InvisibleCollectionFetch);
        attachTester(&model);
        // What a model of the inbox's subtree shows, as the store has it: a
        // message list (the invisible fetch) holds the inbox's own items.
        auto subtree = [&] {
            // Takes the store's whole folder list and keeps what lies at or below the inbox, as
            // the helper used elsewhere gives the folders of the entire store.
            Shown all = inStore(true, {inbox.id()}, tree);
            Shown shown;
            shown.items = all.items;
            if (tree) {
                for (auto it = all.collections.cbegin(); it != all.collections.cend(); ++it) {
                    Collection::Id id = it.key();
                    // Climbs from the folder through its parents until it meets the inbox or runs
                    // out of them. For deep the steps are deep, sub, inbox, so it is kept; archive
                    // goes straight to the root, id 0, and is left out. An id not in the list
                    // gives 0 as well, so the loop ends.
                    while (id > 0 && id != inbox.id()) {
                        id = all.collections.value(id).second;
                    }
                    if (id == inbox.id()) {
                        // The inbox is recorded with parent 0, as it is the top row of this model
                        // whatever its parent in the store is.
                        shown.collections.insert(it.key(),
                                                 {it.value().first, it.key() == inbox.id() ? 0 : it.value().second});
                    }
                }
            }
            return shown;
        };
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(shownIn(&model), subtree());
        if (tree) {
            // 5 in the inbox, 1 in sub and 1 in deep.
            QCOMPARE(shownIn(&model).items.size(), 7);
        }
        // The caller's watch list is its own again once the model is gone.
        const Collection::List watchedByCaller = {inbox};

        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(deep.id()), QStringLiteral("2")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        const Item inDeep = StoreFixture::items(deep).first();
        QVERIFY(
            runHelper({QStringLiteral("flag"), store->path, QString::number(inDeep.id()), QStringLiteral("$WATCHED")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        // Out of the watched subtree: the tree must drop the item and not look for a row for
        // archive, which it does not have.
        QVERIFY(runHelper(
            {QStringLiteral("move"), store->path, QString::number(inDeep.id()), QString::number(archive.id())}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        // The way back in, for an item that was outside the subtree. The tree has no row for it to
        // move and must show it anew.
        QVERIFY((new ItemMoveJob(StoreFixture::items(archive).first(), deep))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);

        // Made after the load, so the tree has to begin watching it by itself. The changes that
        // the other process makes in it afterwards show whether it did.
        const Collection deeper = folder(QStringLiteral("deeper"), deep);
        QVERIFY(StoreFixture::item(deeper).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        QVERIFY(runHelper({QStringLiteral("create"), store->path, QString::number(deeper.id()), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        QVERIFY(runHelper(
            {QStringLiteral("delete"), store->path, QString::number(StoreFixture::items(deeper).first().id())}));
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        // Takes deeper along with it, so both have to leave the tree and the list of watched
        // folders.
        QVERIFY((new CollectionDeleteJob(deep))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), subtree(), 10000);
        // The recursive tree watches the inbox and sub; the message list
        // watches what the caller gave.
        QCOMPARE(monitor.collectionsMonitored().size(), tree ? 2 : 1);
        // Switching to a strategy without folders must hand back the watch list the model had
        // extended, here with sub. What remains is the inbox alone, as set at the start.
        model.setCollectionFetchStrategy(EntityTreeModel::FetchNoCollections);
        QCOMPARE(monitor.collectionsMonitored(), watchedByCaller);
    }

    // Drops: what the rights the model knows allow is done by the store's
    // move and copy jobs; the rest is refused and changes nothing.
    void drops_data()
    {
        QTest::addColumn<QString>("dragged"); // "item:<folder>" or "folder:<folder>"
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        const int move = Qt::MoveAction;
        const int copy = Qt::CopyAction;
        QTest::newRow("item moved") << "item:inbox" << move << "archive" << true;
        QTest::newRow("item copied") << "item:inbox" << copy << "archive" << true;
        QTest::newRow("item moved to another resource") << "item:inbox" << move << "elsewhere" << true;
        // Copying into the same folder makes a second item and is allowed; moving there would
        // change nothing and is refused.
        QTest::newRow("item copied into its own folder") << "item:inbox" << copy << "inbox" << true;
        QTest::newRow("item moved onto its own folder") << "item:inbox" << move << "inbox" << false;
        QTest::newRow("item moved into a read-only folder") << "item:inbox" << move << "read only" << false;
        QTest::newRow("item copied into a read-only folder") << "item:inbox" << copy << "read only" << false;
        // A move takes the item out of its folder and so needs the right to delete there. A copy
        // leaves it in place, which is why the next but one row with the same source is accepted.
        QTest::newRow("item moved out of a folder that keeps its items") << "item:keeps" << move << "archive" << false;
        QTest::newRow("item copied out of a folder that keeps its items") << "item:keeps" << copy << "archive" << true;
        QTest::newRow("item linked") << "item:inbox" << int(Qt::LinkAction) << "archive" << false;
        QTest::newRow("folder moved") << "folder:sub" << move << "archive" << true;
        QTest::newRow("folder copied") << "folder:sub" << copy << "archive" << true;
        QTest::newRow("folder copied beside itself") << "folder:sub" << copy << "inbox" << false;
        QTest::newRow("folder moved onto its parent") << "folder:sub" << move << "inbox" << false;
        // A folder put into itself or below itself would be cut off from the root, so moves of
        // that kind are refused; the copy into the subtree is refused as well.
        QTest::newRow("folder moved into itself") << "folder:inbox" << move << "inbox" << false;
        QTest::newRow("folder moved into its subtree") << "folder:inbox" << move << "sub" << false;
        QTest::newRow("folder copied into its subtree") << "folder:inbox" << copy << "sub" << false;
        QTest::newRow("folder moved into a read-only folder") << "folder:sub" << move << "read only" << false;
        // The right to delete the folder is needed only for taking it away, so the copy in the
        // next row is accepted.
        QTest::newRow("folder that may not go moved") << "folder:fixed" << move << "archive" << false;
        QTest::newRow("folder that may not go copied") << "folder:fixed" << copy << "archive" << true;
    }

    void drops()
    {
        QFETCH(QString, dragged);
        QFETCH(int, action);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        // "read only" allows nothing; "keeps" no deleting of items, "fixed"
        // no deleting (or moving) of itself.
        Collection readOnly = folder(QStringLiteral("read only"));
        readOnly.setRights(Collection::ReadOnly);
        QVERIFY((new CollectionModifyJob(readOnly))->exec());
        Collection keeps = folder(QStringLiteral("keeps"));
        // All rights but one, so that a refusal can only come from the missing one.
        keeps.setRights(Collection::Rights(Collection::AllRights) & ~Collection::Rights(Collection::CanDeleteItem));
        QVERIFY((new CollectionModifyJob(keeps))->exec());
        QVERIFY(StoreFixture::item(keeps).isValid());
        Collection fixed = folder(QStringLiteral("fixed"));
        fixed.setRights(Collection::Rights(Collection::AllRights)
                        & ~Collection::Rights(Collection::CanDeleteCollection));
        QVERIFY((new CollectionModifyJob(fixed))->exec());
        const Collection elsewhere =
            folder(QStringLiteral("elsewhere"), Collection::root(), QStringLiteral("resource_b"));
        const QHash<QString, Collection> folders{{QStringLiteral("inbox"), inbox},
                                                 {QStringLiteral("archive"), archive},
                                                 {QStringLiteral("sub"), sub},
                                                 {QStringLiteral("read only"), readOnly},
                                                 {QStringLiteral("keeps"), keeps},
                                                 {QStringLiteral("fixed"), fixed},
                                                 {QStringLiteral("elsewhere"), elsewhere}};

        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(model.supportedDropActions(), Qt::MoveAction | Qt::CopyAction);
        const QModelIndex targetIndex = EntityTreeModel::modelIndexForCollection(&model, folders.value(target));
        QVERIFY(targetIndex.isValid());
        // The drop flag is a matter of the target alone. Most refused rows have a target that can
        // take drops, and are refused for what is dragged or how.
        QCOMPARE(bool(model.flags(targetIndex) & Qt::ItemIsDropEnabled), target != QLatin1String("read only"));

        const Collection from = folders.value(dragged.section(QLatin1Char(':'), 1));
        const bool items = dragged.startsWith(QLatin1String("item:"));
        const Item item = items ? StoreFixture::items(from).first() : Item();
        // value(0) of an empty list is an invalid index, so an item not found fails the next check
        // and does not read past the end.
        const QModelIndex draggedIndex = items ? EntityTreeModel::modelIndexesForItem(&model, item).value(0)
                                               : EntityTreeModel::modelIndexForCollection(&model, from);
        QVERIFY(draggedIndex.isValid());
        QVERIFY(model.flags(draggedIndex) & Qt::ItemIsDragEnabled);
        // mimeData() passes ownership of the object to its caller.
        std::unique_ptr<QMimeData> data(model.mimeData({draggedIndex}));
        // Taken before the drop, as the state a refused drop must leave behind and the numbers an
        // accepted one is measured by.
        const Shown before = inStore(true);
        const int targetItems = StoreFixture::items(folders.value(target)).size();
        const Collection::Id parentBefore = StoreFixture::stored(from).parentCollection().id();

        // Row -1 means a drop onto the target itself and not between two of its rows. Both calls
        // must give the same answer, as a view uses the first to show whether the second would
        // work.
        QCOMPARE(model.canDropMimeData(data.get(), Qt::DropAction(action), -1, 0, targetIndex), accepted);
        QCOMPARE(model.dropMimeData(data.get(), Qt::DropAction(action), -1, 0, targetIndex), accepted);
        if (!accepted) {
            // A job started in spite of the refusal would need a moment to change the store.
            QTest::qWait(100);
            QCOMPARE(inStore(true), before);
            QCOMPARE(shownIn(&model), before);
            return;
        }
        const Collection destination = folders.value(target);
        const bool copied = action == Qt::CopyAction;
        if (items) {
            // An accepted drop has only started its job, so the result is waited for. The target
            // gains one item in either case, also for a copy within the same folder.
            QTRY_COMPARE_WITH_TIMEOUT(StoreFixture::items(destination).size(), targetItems + 1, 5000);
            // A moved item keeps its id and is now found in the target. After a copy the same id
            // is still in the old folder, as the copy has its own.
            QCOMPARE(StoreFixture::stored(item).parentCollection().id(), copied ? from.id() : destination.id());
        } else {
            // Looks for the folder by name among the target's direct children, since a copy has a
            // new id that is not known here. A failed fetch counts as not found and is tried
            // again.
            auto named = [&] {
                auto *job = new CollectionFetchJob(destination, CollectionFetchJob::FirstLevel);
                if (!job->exec()) {
                    return false;
                }
                const Collection::List children = job->collections();
                return std::any_of(children.cbegin(), children.cend(), [&](const Collection &c) {
                    return c.name() == from.name();
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(named(), 5000);
            QCOMPARE(StoreFixture::stored(from).parentCollection().id(), copied ? parentBefore : destination.id());
        }
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(true), 5000);
    }

    // Where the model's view of the rights is out of date, the store
    // refuses the drop (AccessDenied) and nothing changes.
    void dropTheStoreRefusesChangesNothing()
    {
        Monitor monitor;
        Session hidden("hidden");
        monitor.ignoreSession(&hidden);
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        Collection locked = archive;
        locked.setRights(Collection::ReadOnly);
        // Changed in the ignored session, so the model is not told and still takes archive for a
        // folder that can be written to.
        QVERIFY((new CollectionModifyJob(locked, &hidden))->exec());
        const Item item = StoreFixture::items(inbox).first();
        std::unique_ptr<QMimeData> data(model.mimeData({EntityTreeModel::modelIndexesForItem(&model, item).value(0)}));
        const QModelIndex archiveIndex = EntityTreeModel::modelIndexForCollection(&model, archive);
        const Shown before = inStore(true);
        // True only means that the model accepted the drop and handed it on. The store's refusal
        // comes later, which is why neither call reports it.
        QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, -1, 0, archiveIndex));
        QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, archiveIndex));
        // The same copy run directly, to show that it is the rights that make the store refuse.
        auto *denied = new ItemCopyJob(item, archive);
        QVERIFY(!denied->exec());
        QCOMPARE(denied->error(), int(Job::AccessDenied));
        // Both drops work in the background; this gives them time to end before the store and the
        // model are compared with the earlier state.
        QTest::qWait(200);
        QCOMPARE(inStore(true), before);
        QCOMPARE(shownIn(&model), before);
    }

    void renamingThroughTheModelRenamesInTheStore()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        const QModelIndex index = EntityTreeModel::modelIndexForCollection(&model, archive);
        QVERIFY(model.flags(index) & Qt::ItemIsEditable);
        // An empty name is refused at once, so no job is started for it.
        QVERIFY(!model.setData(index, QString()));
        QVERIFY(model.setData(index, QStringLiteral("old mail")));
        // setData() returns before the store has been changed, so the new name is waited for. The
        // store is read as well, as a model that only changed its own row would pass the first
        // check.
        QTRY_COMPARE_WITH_TIMEOUT(index.data().toString(), QStringLiteral("old mail"), 5000);
        QCOMPARE(StoreFixture::stored(archive).name(), QStringLiteral("old mail"));
    }
};

// Builds a GUI application if Qt's GUI module is linked in, not the bare core one the sequence
// tests use.
QTEST_MAIN(EntityTreeModelTest)
#include "entitytreemodeltest.moc"
