// FavoriteCollectionsModel over a live entity tree model, with fatal model
// testers: the setters, their persisted form, labels, rows that follow
// the store (a favourite's folder renamed, moved, removed and back), and
// malformed settings.
#include "modelfixture.h"
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/favoritecollectionsmodel.h>
#include <OrvelVellumStorage/monitor.h>

#include <QTest>

using namespace Orvel;
using namespace ModelFixture;

// Each slot builds its own Monitor and EntityTreeModel and waits for full population before it
// puts a favourites model on top, so a row missing later cannot be blamed on a tree that is still
// loading.
class FavoriteCollectionsModelTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection inbox;
    Collection archive;
    Collection sub;

    // sub starts beneath inbox so that it can later be moved to archive, and the one item in inbox
    // is what the unread count of 1 rests on.
    void prepareStore() override
    {
        inbox = folder(QStringLiteral("inbox"));
        archive = folder(QStringLiteral("archive"));
        sub = folder(QStringLiteral("sub"), inbox);
        QVERIFY(StoreFixture::item(inbox).isValid());
    }

    // The file lies in the store's own directory, and every favourites model here gets its group
    // through this path.
    VConfigGroup settings()
    {
        return VSharedConfig::openConfig(store->dir->filePath(QStringLiteral("favoritesrc")),
                                         VSharedConfig::SimpleConfig)
            ->group(QStringLiteral("Favorites"));
    }

    // Reads top-level rows in model order, so comparing the result checks order, duplicates and
    // absent rows as well as membership.
    static QList<Collection::Id> rowsOf(const QAbstractItemModel &model)
    {
        QList<Collection::Id> ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.append(model.index(row, 0).data(EntityTreeModel::CollectionIdRole).toLongLong());
        }
        return ids;
    }

private Q_SLOTS:
    void settersArePersistedAndShown()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        {
            // The inner scope destroys this model before the settings are read again, so the later
            // one can only learn the favourites from what was persisted.
            FavoriteCollectionsModel favorites(&model, settings());
            attachTester(&favorites);
            favorites.addCollection(sub);
            favorites.addCollection(inbox);
            // Adding a favourite twice must neither duplicate nor move it: sub, inbox, sub gives
            // sub, inbox.
            favorites.addCollection(sub);
            QCOMPARE(favorites.collectionIds(), (QList<Collection::Id>{sub.id(), inbox.id()}));
            QCOMPARE(rowsOf(favorites), (QList<Collection::Id>{sub.id(), inbox.id()}));
            favorites.setFavoriteLabel(inbox, QStringLiteral("Mine"));
            QCOMPARE(favorites.index(1, 0).data().toString(), QStringLiteral("Mine"));
            QCOMPARE(favorites.favoriteLabel(sub), QStringLiteral("sub"));
            // setData defaults to the edit role, and an edit made through the view interface must
            // end in the same label that favoriteLabel returns.
            QVERIFY(favorites.setData(favorites.index(0, 0), QStringLiteral("Below")));
            QCOMPARE(favorites.favoriteLabel(sub), QStringLiteral("Below"));
            // An empty label drops the custom one, so the row goes from "Below" back to the
            // folder's own name.
            favorites.setFavoriteLabel(sub, QString());
            QCOMPARE(favorites.index(0, 0).data().toString(), QStringLiteral("sub"));
            // The new list replaces the old one in the order given: sub drops out and archive
            // comes before inbox. The label "Mine" on inbox has to survive this, as the reread at
            // the end expects it.
            favorites.setCollections({archive, inbox});
            QCOMPARE(rowsOf(favorites), (QList<Collection::Id>{archive.id(), inbox.id()}));
            // inbox moves up from row 1 to row 0, the row that the next checks use.
            favorites.removeCollection(archive);
            QCOMPARE(rowsOf(favorites), QList<Collection::Id>{inbox.id()});
            QCOMPARE(EntityTreeModel::modelIndexForCollection(&favorites, inbox), favorites.index(0, 0));
            QCOMPARE(favorites.index(0, 0).data(EntityTreeModel::UnreadCountRole).toLongLong(), 1);
        }
        // Read back from the file by a new model.
        VSharedConfig::openConfig(store->dir->filePath(QStringLiteral("favoritesrc")), VSharedConfig::SimpleConfig)
            ->reparseConfiguration();
        FavoriteCollectionsModel again(&model, settings());
        attachTester(&again);
        QCOMPARE(again.collectionIds(), QList<Collection::Id>{inbox.id()});
        QCOMPARE(again.favoriteLabel(inbox), QStringLiteral("Mine"));
    }

    void rowsFollowTheStore()
    {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        attachTester(&model);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        FavoriteCollectionsModel favorites(&model, settings());
        attachTester(&favorites);
        favorites.setCollections({inbox, archive});
        changeTheStore(store->path, inbox, archive, [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownIn(&model), inStore(true), 10000);
            // There is no wait here: once the tree matches the store, the favourites must already
            // be in step and in their set order.
            QCOMPARE(rowsOf(favorites), (QList<Collection::Id>{inbox.id(), archive.id()}));
        });

        favorites.addCollection(sub);
        sub.setName(QStringLiteral("moved"));
        QVERIFY((new CollectionModifyJob(sub))->exec());
        // sub was appended third, hence row 2. It has no custom label in this test, so the new
        // folder name shows through.
        QTRY_COMPARE_WITH_TIMEOUT(favorites.index(2, 0).data().toString(), QStringLiteral("moved"), 5000);
        QVERIFY(moveCollection(store->path, sub, inbox, archive));
        // The wait is on the tree, where the parent changes. The favourites are a flat list, so
        // sub keeps its third place.
        QTRY_COMPARE_WITH_TIMEOUT(EntityTreeModel::modelIndexForCollection(&model, sub).parent(),
                                  EntityTreeModel::modelIndexForCollection(&model, archive), 5000);
        QCOMPARE(rowsOf(favorites), (QList<Collection::Id>{inbox.id(), archive.id(), sub.id()}));

        // A removed folder's row goes; the favourite stays until removed.
        QVERIFY((new CollectionDeleteJob(archive))->exec());
        // sub now lies beneath archive and goes with it, which takes the rows from three to one.
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(favorites), QList<Collection::Id>{inbox.id()}, 5000);
        QCOMPARE(favorites.collectionIds(), (QList<Collection::Id>{inbox.id(), archive.id(), sub.id()}));
    }

    void malformedSettingsAreSkipped()
    {
        VConfigGroup group = settings();
        // Of the five entries, "x" is no number, "-3" is negative and the second inbox id is a
        // duplicate. What remains is inbox and 999999, which is well formed but names no folder.
        group.writeEntry(QStringLiteral("FavoriteCollectionIds"),
                         QStringList{QStringLiteral("x"), QString::number(inbox.id()), QStringLiteral("-3"),
                                     QString::number(inbox.id()), QStringLiteral("999999")});
        group.writeEntry(QStringLiteral("FavoriteCollectionLabels"), QStringList{QStringLiteral("a")});
        Monitor monitor;
        EntityTreeModel model(&monitor);
        QTRY_VERIFY_WITH_TIMEOUT(model.isFullyPopulated(), 10000);
        FavoriteCollectionsModel favorites(&model, group);
        attachTester(&favorites);
        QCOMPARE(favorites.collectionIds(), (QList<Collection::Id>{inbox.id(), 999999}));
        // A folder the store does not have is kept, not shown.
        QCOMPARE(rowsOf(favorites), QList<Collection::Id>{inbox.id()});
        // One label for five ids does not match up, so "a" must not end up on inbox, which keeps
        // its folder name.
        QCOMPARE(favorites.favoriteLabel(inbox), QStringLiteral("inbox"));
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(FavoriteCollectionsModelTest)
#include "favoritecollectionsmodeltest.moc"
