// SelectionProxyModel: the items of the folders selected in a folder view
// over a live entity tree model, with fatal model testers on every model:
// it follows the selection and every change of the store, reads lazily
// populated folders when they are selected, and drops a selected folder
// that is removed.
#include "modelfixture.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/entitymimetypefiltermodel.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/selectionproxymodel.h>

#include <QItemSelectionModel>
#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

class SelectionProxyModelTest : public StoreTestCase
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
        for (int i = 0; i < 4; ++i) {
            QVERIFY(StoreFixture::item(inbox, i % 2 ? Item::Flags{"\\SEEN"} : Item::Flags{}).isValid());
        }
        QVERIFY(StoreFixture::item(archive).isValid());
        QVERIFY(StoreFixture::item(sub).isValid());
    }

    // A folder view's stack: the entity model, its folders-only filter with
    // a selection model, and the selection proxy over the entity model.
    struct Stack {
        Monitor monitor;
        EntityTreeModel model{&monitor};
        EntityMimeTypeFilterModel folders;
        QItemSelectionModel selection{&folders};
        SelectionProxyModel selected{&selection};

        Stack(EntityTreeModel::ItemPopulationStrategy population)
        {
            model.setItemPopulationStrategy(population);
            folders.setCollectionsOnly();
            folders.setSourceModel(&model);
            selected.setSourceModel(&model);
            attachTester(&model);
            attachTester(&folders);
            attachTester(&selected);
        }

        void select(const Collection &collection, QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Select)
        {
            selection.select(EntityTreeModel::modelIndexForCollection(&folders, collection), how);
        }
    };

    // The items of the given folders as the selection proxy shows them.
    static Shown itemsIn(const QVector<Collection::Id> &collections) { return inStore(false, collections); }

private Q_SLOTS:
    void showsTheItemsOfTheSelectedFoldersAsTheStoreChanges()
    {
        Stack s(EntityTreeModel::ImmediatePopulation);
        QTRY_VERIFY_WITH_TIMEOUT(s.model.isFullyPopulated(), 10000);
        QCOMPARE(s.selected.rowCount(), 0);
        s.select(inbox);
        QCOMPARE(shownIn(&s.selected), itemsIn({inbox.id()}));
        s.select(archive);
        QCOMPARE(shownIn(&s.selected), itemsIn({inbox.id(), archive.id()}));
        QCOMPARE(s.selected.columnCount(), 1);
        QCOMPARE(s.selected.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));

        changeTheStore(store->path, inbox, archive, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownIn(&s.selected), itemsIn({inbox.id(), archive.id()}), 10000);
        });

        s.select(inbox, QItemSelectionModel::Deselect);
        QCOMPARE(shownIn(&s.selected), itemsIn({archive.id()}));
        // Its rows map onto the entity model's and back.
        const QModelIndex row = s.selected.index(0, 0);
        const QModelIndex source = s.selected.mapToSource(row);
        QCOMPARE(source.data(EntityTreeModel::ItemIdRole), row.data(EntityTreeModel::ItemIdRole));
        QCOMPARE(s.selected.mapFromSource(source), row);
        QCOMPARE(EntityTreeModel::modelIndexesForItem(&s.selected, source.data(EntityTreeModel::ItemRole).value<Item>())
                     .value(0),
                 row);
    }

    void selectingALazyFolderReadsIt()
    {
        Stack s(EntityTreeModel::LazyPopulation);
        QTRY_VERIFY_WITH_TIMEOUT(s.model.isCollectionTreeFetched(), 10000);
        s.select(archive);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&s.selected), itemsIn({archive.id()}), 5000);
        StoreFixture::item(archive);
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&s.selected), itemsIn({archive.id()}), 5000);
    }

    void removedSelectedFolderLeavesTheList()
    {
        Stack s(EntityTreeModel::ImmediatePopulation);
        QTRY_VERIFY_WITH_TIMEOUT(s.model.isFullyPopulated(), 10000);
        s.select(sub);
        s.select(archive);
        QCOMPARE(shownIn(&s.selected), itemsIn({sub.id(), archive.id()}));
        // The parent goes, and with it the selected folder below it.
        QVERIFY((new CollectionDeleteJob(inbox))->exec());
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(&s.selected), itemsIn({archive.id()}), 5000);
    }
};

QTEST_MAIN(SelectionProxyModelTest)
#include "selectionproxymodeltest.moc"
