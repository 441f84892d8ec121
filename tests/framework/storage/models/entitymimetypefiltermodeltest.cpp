// EntityMimeTypeFilterModel over a live entity tree model, with fatal model
// testers on both: the folder tree and the item list follow every change
// of the store, and the filters select by mime type.
#include "modelfixture.h"
#include <OrvelVellumStorage/entitymimetypefiltermodel.h>
#include <OrvelVellumStorage/monitor.h>

#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

class EntityMimeTypeFilterModelTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection inbox;
    Collection archive;

    // The row counts in mimeTypeListsSelectRows() come from here: two folders at the top, and five
    // rows below the inbox, namely sub and four items. A QVERIFY that fails here leaves only this
    // function.
    void prepareStore() override
    {
        inbox = folder(QStringLiteral("inbox"));
        archive = folder(QStringLiteral("archive"));
        QVERIFY(folder(QStringLiteral("sub"), inbox).isValid());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(StoreFixture::item(inbox).isValid());
        }
        QVERIFY(StoreFixture::item(archive).isValid());
    }

private Q_SLOTS:
    void folderTreeFollowsTheStore()
    {
        // The filter and both testers are attached before the event loop first runs, so they see
        // the fill itself and not just its outcome.
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        EntityMimeTypeFilterModel folders;
        folders.setCollectionsOnly();
        folders.setSourceModel(&model);
        attachTester(&folders);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(folders.headerGroup(), EntityTreeModel::CollectionTreeHeaders);
        // No item rows, and nothing to fetch for them.
        QVERIFY(!folders.canFetchMore(EntityTreeModel::modelIndexForCollection(&folders, inbox)));
        // The lambda is the check handed to changeTheStore(). No folder has the id -1, so the
        // expected state has folders but no items.
        changeTheStore(store->path, inbox, archive, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownIn(&folders), inStore(true, {-1}), 10000);
        });
    }

    void itemListFollowsTheStore()
    {
        Monitor monitor;
        // Only the inbox is watched, and the invisible fetch leaves out folder rows. The expected
        // state is therefore the inbox's own items, without those of sub or archive.
        monitor.setCollectionMonitored(inbox);
        EntityTreeModel model(&monitor);
        model.setCollectionFetchStrategy(EntityTreeModel::InvisibleCollectionFetch);
        attachTester(&model);
        EntityMimeTypeFilterModel items;
        items.setItemsOnly();
        items.setSourceModel(&model);
        attachTester(&items);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(items.headerGroup(), EntityTreeModel::ItemListHeaders);
        changeTheStore(store->path, inbox, archive, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownIn(&items), inStore(false, {inbox.id()}), 10000);
        });
    }

    // topRows counts the rows without a parent, which are folders here. A list naming only
    // text/calendar matches neither of them and gives 0, and a type found in both lists is left
    // out.
    void mimeTypeListsSelectRows_data()
    {
        QTest::addColumn<QStringList>("included");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<int>("topRows");
        QTest::newRow("nothing set: everything") << QStringList() << QStringList() << 2;
        QTest::newRow("collections included") << QStringList{Collection::mimeType()} << QStringList() << 2;
        QTest::newRow("collections excluded") << QStringList() << QStringList{Collection::mimeType()} << 0;
        QTest::newRow("another type only") << QStringList{QStringLiteral("text/calendar")} << QStringList() << 0;
        QTest::newRow("excluded wins") << QStringList{Collection::mimeType()} << QStringList{Collection::mimeType()}
                                       << 0;
    }

    void mimeTypeListsSelectRows()
    {
        QFETCH(QStringList, included);
        QFETCH(QStringList, excluded);
        QFETCH(int, topRows);
        Monitor monitor;
        EntityTreeModel model(&monitor);
        EntityMimeTypeFilterModel filter;
        // The filters are set before there is a source model, so they have to hold for rows that
        // arrive later.
        filter.addMimeTypeInclusionFilters(included);
        filter.addMimeTypeExclusionFilters(excluded);
        filter.setSourceModel(&model);
        attachTester(&filter);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        QCOMPARE(filter.rowCount(), topRows);
        QCOMPARE(filter.mimeTypeInclusionFilters(), included);
        // The filters are cleared with the model already filled, so the hidden rows must come back
        // without a new fill. Below the inbox that makes 5: one folder and four items.
        filter.clearFilters();
        QCOMPARE(filter.rowCount(), 2);
        QCOMPARE(filter.rowCount(EntityTreeModel::modelIndexForCollection(&filter, inbox)), 5);
    }
};

QTEST_MAIN(EntityMimeTypeFilterModelTest)
#include "entitymimetypefiltermodeltest.moc"
