// StandardActionManager on a real store: the action table, the enable and
// text state for each selection shape, every handler's effect on the
// store, reworded texts, interception, and bad input (a selection the
// store no longer allows, a vanished source, double triggers).
#include "actionfixture.h"
#include "foreigndatabase.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/favoritecollectionsmodel.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/trashoriginattribute.h>

#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

using namespace Orvel;
using namespace ModelFixture;
using namespace ActionFixture;
using T = StandardActionManager;

// Drives the handlers of the action manager through a Client, against a store that prepareStore
// fills with a small folder tree and three items. A test selects folders or items, checks the
// state of the actions, triggers one and reads the result back from the store instead of trusting
// the model. Store jobs finish after trigger() returns, so results are awaited with the QTRY
// macros, and checks that nothing happened wait a fixed time first. A modal dialog needs its
// callback queued before the trigger, and message boxes are answered by whichever Answers object
// is alive.
Q_DECLARE_METATYPE(StandardActionManager::Type)

class StandardActionManagerTest : public StoreTestCase
{
    Q_OBJECT

private:
    // These members keep the state they had when prepareStore ran. They serve as handles for
    // selecting and for ids; a test that needs the current name, rights or parent reads the folder
    // again with StoreFixture::stored.
    Collection top;
    Collection inbox;
    Collection archive;
    Collection locked;
    Collection trash;
    Item first;
    Item second;
    Item lockedItem;

    void prepareStore() override
    {
        top = folder(QStringLiteral("top"));
        inbox = folder(QStringLiteral("inbox"), top);
        archive = folder(QStringLiteral("archive"), top);
        // Filled first, then closed.
        locked = folder(QStringLiteral("locked"), top);
        // The enable tests need an item whose folder forbids changes. It has to be created while
        // the folder still accepts items.
        lockedItem = StoreFixture::item(locked);
        locked.setRights(Collection::ReadOnly);
        QVERIFY((new CollectionModifyJob(locked))->exec());
        // Read back from the store, so the comparison below checks the rights that were saved and
        // not the value set a few lines earlier.
        locked = StoreFixture::stored(locked);
        QCOMPARE(locked.rights(), Collection::Rights(Collection::ReadOnly));
        // Built by hand because the folder needs the special collection attribute "trash" before
        // it is created. It belongs to resource_a, like the items the trash tests move, and sits
        // beside inbox and archive below top.
        Collection t = StoreFixture::newCollection(QStringLiteral("trash"), QStringLiteral("resource_a"), top);
        t.setRights(Collection::AllRights);
        t.addAttribute(new SpecialCollectionAttribute("trash"));
        auto *trashJob = new CollectionCreateJob(t);
        QVERIFY(trashJob->exec());
        trash = trashJob->collection();
        first = StoreFixture::fullItem(inbox, "first");
        second = StoreFixture::fullItem(inbox, "second");
        QVERIFY(first.isValid() && second.isValid() && lockedItem.isValid());
    }

    // Returns the ids in ascending order, so a comparison does not depend on the order in which
    // the store lists items. Expected lists must be written in that order too: first is created
    // before second, hence {first.id(), second.id()}.
    static QList<Item::Id> idsIn(const Collection &c)
    {
        QList<Item::Id> ids;
        for (const Item &i : StoreFixture::items(c)) {
            ids << i.id();
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Names of the direct sub-folders only, sorted, so expected lists are alphabetical: archive,
    // inbox, locked, trash. A fetch that fails gives an empty list, the same as a folder without
    // children.
    static QStringList childNames(const Collection &parent)
    {
        auto *job = new CollectionFetchJob(parent, CollectionFetchJob::FirstLevel);
        QStringList names;
        if (job->exec()) {
            for (const Collection &c : job->collections()) {
                names << c.name();
            }
        }
        names.sort();
        return names;
    }

    // Queues the answer to the next input dialog, so it must be called before the action is
    // triggered: the dialog runs its own event loop, and the timer of onNextDialog fires inside
    // it. Each call serves one dialog. The text is captured by value because the callback runs
    // after this function has returned.
    static void acceptInput(const QString &text)
    {
        onNextDialog([text](QWidget *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            QVERIFY(input);
            input->setTextValue(text);
            input->accept();
        });
    }

    // Picks target in the folder chooser and accepts it.
    static void chooseFolder(const Collection &target)
    {
        onNextDialog([target](QWidget *dialog) {
            // The callback takes whatever modal dialog is active, so the object name is checked
            // first to make sure the folder chooser is the one that opened.
            QCOMPARE(dialog->objectName(), QStringLiteral("orvel_collection_chooser"));
            auto *view = dialog->findChild<QTreeView *>();
            QVERIFY(view);
            // The index is looked up in the view's own model. An index belongs to the model that
            // made it, so one taken from the client's model could not be used here if the chooser
            // shows a different model.
            const QModelIndex index = EntityTreeModel::modelIndexForCollection(view->model(), target);
            QVERIFY(index.isValid());
            view->setCurrentIndex(index);
            static_cast<QDialog *>(dialog)->accept();
        });
    }

    // A member and not a local of initTestCase: QTemporaryDir removes its folder when destroyed,
    // and the icon theme has to stay on disk while later tests create their actions.
    QTemporaryDir icons;

private Q_SLOTS:
    void initTestCase()
    {
        // The list has to cover the icon names used in actionTable_data. QIcon::fromTheme gives a
        // null icon without a name for an icon it can't find, and the name comparison in
        // actionTable would then fail on a system without a theme. A new icon name in the table
        // needs an entry here as well.
        QVERIFY(
            installIconTheme(icons.path(),
                             {QStringLiteral("folder-new"), QStringLiteral("edit-copy"), QStringLiteral("edit-delete"),
                              QStringLiteral("view-refresh"), QStringLiteral("configure"), QStringLiteral("edit-paste"),
                              QStringLiteral("folder-bookmarks"), QStringLiteral("bookmark-new"),
                              QStringLiteral("edit-rename"), QStringLiteral("go-jump"), QStringLiteral("edit-cut"),
                              QStringLiteral("network-disconnect"), QStringLiteral("user-trash")}));
    }

    // One row per action type, with the texts and shortcuts as they are before anything is
    // selected. A changed object name, text or default shortcut shows up here, and a new type
    // needs a new row.
    void actionTable_data()
    {
        // A column of this type works only because the enum is declared as a metatype at the top
        // of the file.
        QTest::addColumn<T::Type>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QKeySequence>("shortcut");
        // The object name doubles as the name of the row, so a failure tells which action is
        // wrong. Leaving out the key means that the action must have no shortcut at all, not that
        // the shortcut goes unchecked.
        const auto row = [](T::Type type, const char *name, const char *text, const char *icon, QKeySequence key = {}) {
            QTest::newRow(name) << type << QString::fromLatin1(name) << QString::fromUtf8(text)
                                << QString::fromLatin1(icon) << key;
        };
        row(T::CreateCollection, "orvel_collection_create", "&New Collection...", "folder-new");
        row(T::CopyCollections, "orvel_collection_copy", "&Copy Collection", "edit-copy");
        row(T::DeleteCollections, "orvel_collection_delete", "&Delete Collection", "edit-delete");
        row(T::SynchronizeCollections, "orvel_collection_synchronize", "&Synchronize Collection", "view-refresh",
            Qt::Key_F5);
        row(T::CollectionProperties, "orvel_collection_properties", "Collection &Properties", "configure");
        row(T::CopyItems, "orvel_item_copy", "&Copy Item", "edit-copy", Qt::CTRL + Qt::Key_C);
        row(T::Paste, "orvel_paste", "&Paste", "edit-paste", Qt::CTRL + Qt::Key_V);
        row(T::DeleteItems, "orvel_item_delete", "&Delete Item", "edit-delete", Qt::SHIFT + Qt::Key_Delete);
        row(T::ManageLocalSubscriptions, "orvel_subscriptions_manage", "Manage Local &Subscriptions...",
            "folder-bookmarks");
        row(T::AddToFavoriteCollections, "orvel_favorite_add", "Add to Favorite Collections", "bookmark-new");
        row(T::RemoveFromFavoriteCollections, "orvel_favorite_remove", "Remove from Favorite Collections",
            "edit-delete");
        row(T::RenameFavoriteCollection, "orvel_favorite_rename", "Rename Favorite...", "edit-rename");
        row(T::CopyCollectionToMenu, "orvel_collection_copy_to_menu", "Copy Collection To...", "edit-copy");
        row(T::CopyItemToMenu, "orvel_item_copy_to_menu", "Copy Item To...", "edit-copy");
        row(T::MoveItemToMenu, "orvel_item_move_to_menu", "Move Item To...", "go-jump");
        row(T::MoveCollectionToMenu, "orvel_collection_move_to_menu", "Move Collection To...", "go-jump");
        row(T::CutItems, "orvel_item_cut", "&Cut Item", "edit-cut", Qt::CTRL + Qt::Key_X);
        row(T::CutCollections, "orvel_collection_cut", "&Cut Collection", "edit-cut");
        row(T::CreateResource, "orvel_resource_create", "Create Resource...", "folder-new");
        row(T::DeleteResources, "orvel_resource_delete", "&Delete Resource", "edit-delete");
        row(T::ResourceProperties, "orvel_resource_properties", "&Resource Properties", "configure");
        row(T::SynchronizeResources, "orvel_resource_synchronize", "Synchronize Resource", "view-refresh");
        row(T::ToggleWorkOffline, "orvel_resource_work_offline", "Work Offline", "network-disconnect");
        row(T::CopyCollectionToDialog, "orvel_collection_copy_to_dialog", "Copy Collection To...", "edit-copy");
        row(T::MoveCollectionToDialog, "orvel_collection_move_to_dialog", "Move Collection To...", "go-jump");
        row(T::CopyItemToDialog, "orvel_item_copy_to_dialog", "Copy Item To...", "edit-copy");
        row(T::MoveItemToDialog, "orvel_item_move_to_dialog", "Move Item To...", "go-jump");
        row(T::SynchronizeCollectionsRecursive, "orvel_collection_synchronize_recursive",
            "&Synchronize Collection Recursively", "view-refresh", Qt::CTRL + Qt::Key_F5);
        row(T::MoveCollectionsToTrash, "orvel_collection_move_to_trash", "&Move Collection to Trash", "user-trash");
        row(T::MoveItemsToTrash, "orvel_item_move_to_trash", "&Move Item to Trash", "user-trash");
        row(T::RestoreCollectionsFromTrash, "orvel_collection_restore_from_trash", "&Restore Collection from Trash",
            "view-refresh");
        row(T::RestoreItemsFromTrash, "orvel_item_restore_from_trash", "&Restore Item from Trash", "view-refresh");
        row(T::MoveToTrashRestoreCollection, "orvel_collection_trash_restore", "&Move Collection to Trash",
            "user-trash");
        row(T::MoveToTrashRestoreCollectionAlternative, "orvel_collection_trash_restore_alternative",
            "&Move Collection to Trash", "user-trash");
        // The combined action starts out with the text for moving. trashAndRestore sees the same
        // action change to "&Restore Item from Trash" once an item that lies in the trash is
        // selected.
        row(T::MoveToTrashRestoreItem, "orvel_item_trash_restore", "&Move Item to Trash", "user-trash");
        row(T::MoveToTrashRestoreItemAlternative, "orvel_item_trash_restore_alternative", "&Move Item to Trash",
            "user-trash");
        row(T::SynchronizeFavoriteCollections, "orvel_favorite_synchronize", "Synchronize &Favorite Collections",
            "view-refresh");
        row(T::SynchronizeCollectionTree, "orvel_collection_tree_synchronize", "Synchronize Collection Tree",
            "view-refresh");
        row(T::RenameCollection, "orvel_collection_rename", "&Rename Collection...", "edit-rename", Qt::Key_F2);
    }

    // Checks one action from creation to its final properties. The order matters: action() has to
    // be asked before createAction, because it must only look up and never create.
    void actionTable()
    {
        QFETCH(T::Type, type);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QKeySequence, shortcut);
        Client client;
        QVERIFY(client.populated());
        QCOMPARE(client.manager->action(type), nullptr);
        QAction *action = client.action(type);
        QVERIFY(action);
        // A second createAction returns the existing object. The other tests rely on this, since
        // client.action() goes through createAction each time and would otherwise trigger a fresh
        // action and not the one whose state they checked.
        QCOMPARE(client.action(type), action);
        QCOMPARE(client.manager->action(type), action);
        QCOMPARE(action->objectName(), name);
        // The action is also registered in the collection under its object name, which is how
        // throughARealMenu finds the entries for its context menu.
        QCOMPARE(client.actionCollection.action(name), action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->icon().name(), icon);
        QCOMPARE(action->shortcut(), shortcut);
        // The collection keeps the default apart from the current shortcut, so both are compared;
        // here nothing has changed the current one.
        QCOMPARE(VActionCollection::defaultShortcut(action), shortcut);
        QCOMPARE(action->isCheckable(), type == T::ToggleWorkOffline);
    }

    void createAllActions()
    {
        Client client;
        client.manager->createAllActions();
        // LastType is the end marker of the enum and so equals the number of types: one action for
        // each, none missing and none registered twice.
        QCOMPARE(client.actionCollection.count(), int(T::LastType));
        // Values just outside the range, LastType itself and -1, must give a null pointer and not
        // an action.
        QCOMPARE(client.manager->createAction(T::LastType), nullptr);
        QCOMPARE(client.manager->createAction(T::Type(-1)), nullptr);
        QCOMPARE(client.manager->action(T::LastType), nullptr);
        // No two actions share a shortcut, so none of them is ambiguous.
        QSet<QString> keys;
        for (QAction *action : client.actionCollection.actions()) {
            // Actions without a shortcut are skipped, or the second of them would count as a clash
            // on the empty string. Keys are compared as text, so F5 and Ctrl+F5 are different
            // entries.
            if (!action->shortcut().isEmpty()) {
                QVERIFY2(!keys.contains(action->shortcut().toString()), qPrintable(action->objectName()));
                keys.insert(action->shortcut().toString());
            }
        }
    }

    // Which of these types are enabled, and the counted texts, by shape.
    void enableState_data()
    {
        // Folders are given by name and items by their position in the list that enableState
        // builds: 0 is first, 1 is second, 2 is lockedItem.
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QList<int>>("itemRows");
        // The full set of enabled types and not a selection of them: a type that is missing from a
        // row must be disabled, unless enableState compares it with another action. Paste is in no
        // row because Client empties the clipboard.
        QTest::addColumn<QList<int>>("enabled");
        QTest::addColumn<QString>("copyCollectionsText");
        QTest::addColumn<QString>("deleteItemsText");
        // Creating a resource depends on no selection, so it is the one action enabled here, and
        // it appears in every other row as well. The counted texts show their singular form when
        // nothing is selected.
        QTest::newRow("nothing") << QStringList() << QList<int>() << QList<int>{T::CreateResource} << "&Copy Collection"
                                 << "&Delete Item";
        // The base case for a single folder with full rights; the folder rows that follow differ
        // from it by the rule they test.
        QTest::newRow("one folder")
            << QStringList{QStringLiteral("inbox")} << QList<int>()
            << QList<int>{T::CreateCollection,       T::CopyCollections,        T::DeleteCollections,
                          T::SynchronizeCollections, T::CollectionProperties,   T::CutCollections,
                          T::CreateResource,         T::MoveCollectionsToTrash, T::MoveToTrashRestoreCollection,
                          T::RenameCollection}
            << "&Copy Collection"
            << "&Delete Item";
        // Compared with one folder, creating a sub-folder, the properties and renaming drop out,
        // since they work on exactly one folder. The count goes into the text: two folders give
        // "&Copy 2 Collections".
        QTest::newRow("two folders") << QStringList{QStringLiteral("inbox"), QStringLiteral("archive")} << QList<int>()
                                     << QList<int>{T::CopyCollections,
                                                   T::DeleteCollections,
                                                   T::SynchronizeCollections,
                                                   T::CutCollections,
                                                   T::CreateResource,
                                                   T::MoveCollectionsToTrash,
                                                   T::MoveToTrashRestoreCollection}
                                     << "&Copy 2 Collections"
                                     << "&Delete Item";
        // Only what leaves the folder unchanged remains: copying it, synchronising it and looking
        // at its properties. Deleting, cutting, renaming, trashing and adding a sub-folder are all
        // off.
        QTest::newRow("read-only folder")
            << QStringList{QStringLiteral("locked")} << QList<int>()
            << QList<int>{T::CopyCollections, T::SynchronizeCollections, T::CollectionProperties, T::CreateResource}
            << "&Copy Collection"
            << "&Delete Item";
        // The top folder has the rights for a sub-folder and a new name, but deleting, cutting and
        // both trash actions are off although the folder itself is not read-only.
        QTest::newRow("a resource's top folder")
            << QStringList{QStringLiteral("top")} << QList<int>()
            << QList<int>{T::CreateCollection,     T::CopyCollections, T::SynchronizeCollections,
                          T::CollectionProperties, T::CreateResource,  T::RenameCollection}
            << "&Copy Collection"
            << "&Delete Item";
        // The trash folder may be deleted, cut and renamed like another folder, but it can't be
        // moved to the trash. Restoring is off as well.
        QTest::newRow("trash folder") << QStringList{QStringLiteral("trash")} << QList<int>()
                                      << QList<int>{T::CreateCollection,     T::CopyCollections,
                                                    T::DeleteCollections,    T::SynchronizeCollections,
                                                    T::CollectionProperties, T::CutCollections,
                                                    T::CreateResource,       T::RenameCollection}
                                      << "&Copy Collection"
                                      << "&Delete Item";
        QTest::newRow("one item") << QStringList() << QList<int>{0}
                                  << QList<int>{T::CopyItems,      T::DeleteItems,      T::CutItems,
                                                T::CreateResource, T::MoveItemsToTrash, T::MoveToTrashRestoreItem}
                                  << "&Copy Collection"
                                  << "&Delete Item";
        // The same types as for one item, because none of the item actions needs a single one.
        // Only the text changes, from "&Delete Item" to "&Delete 2 Items".
        QTest::newRow("two items") << QStringList() << QList<int>{0, 1}
                                   << QList<int>{T::CopyItems,      T::DeleteItems,      T::CutItems,
                                                 T::CreateResource, T::MoveItemsToTrash, T::MoveToTrashRestoreItem}
                                   << "&Copy Collection"
                                   << "&Delete 2 Items";
        // Position 2 is the item in the locked folder. It can be copied away, but deleting,
        // cutting and trashing would change a folder that allows no changes.
        QTest::newRow("item in a read-only folder")
            << QStringList() << QList<int>{2} << QList<int>{T::CopyItems, T::CreateResource} << "&Copy Collection"
            << "&Delete Item";
    }

    // Turns a row of names and positions into a selection and compares every action with the row,
    // either directly or by way of the action whose rule it shares.
    void enableState()
    {
        QFETCH(QStringList, folders);
        QFETCH(QList<int>, itemRows);
        QFETCH(QList<int>, enabled);
        QFETCH(QString, copyCollectionsText);
        QFETCH(QString, deleteItemsText);
        const QHash<QString, Collection> byName{
            {QStringLiteral("top"), top},       {QStringLiteral("inbox"), inbox}, {QStringLiteral("archive"), archive},
            {QStringLiteral("locked"), locked}, {QStringLiteral("trash"), trash},
        };
        // The order is what the item positions in the data rows refer to; reordering this list
        // changes the meaning of those rows.
        const Item::List all{first, second, lockedItem};
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        // The copy/move menus and dialogs follow the copy, cut and delete rules.
        const QList<int> menusToo{T::CopyCollectionToMenu,
                                  T::CopyCollectionToDialog,
                                  T::CopyItemToMenu,
                                  T::CopyItemToDialog,
                                  T::MoveItemToMenu,
                                  T::MoveItemToDialog,
                                  T::MoveCollectionToMenu,
                                  T::MoveCollectionToDialog,
                                  T::SynchronizeCollectionsRecursive,
                                  T::SynchronizeCollectionTree,
                                  T::MoveToTrashRestoreCollectionAlternative,
                                  T::MoveToTrashRestoreItemAlternative};
        Collection::List selected;
        for (const QString &name : folders) {
            selected << byName.value(name);
        }
        Item::List items;
        for (int row : itemRows) {
            items << all.at(row);
        }
        // Set up after the actions are created and before the selection is made, so it counts only
        // what the selection causes.
        QSignalSpy states(client.manager.get(), &T::actionStateUpdated);
        client.select(selected, items);
        // Selecting nothing while nothing was selected changes neither selection model, so no
        // signal may come. With any folder or item selected there must be at least one.
        QCOMPARE(states.isEmpty(), selected.isEmpty() && items.isEmpty());
        for (int type = 0; type < T::LastType; ++type) {
            if (menusToo.contains(type)) {
                continue;
            }
            // The object name is passed along because the loop runs over all types and the failed
            // condition alone would not tell which one is wrong.
            QVERIFY2(client.manager->action(T::Type(type))->isEnabled() == enabled.contains(type),
                     client.manager->action(T::Type(type))->objectName().toLatin1().constData());
        }
        // Compares a menu, dialog or variant action with the action it follows. The data rows can
        // therefore leave these types out, and both stay in step whatever the selection is.
        const auto same = [&](T::Type a, T::Type b) {
            QVERIFY2(client.manager->action(a)->isEnabled() == client.manager->action(b)->isEnabled(),
                     client.manager->action(a)->objectName().toLatin1().constData());
        };
        same(T::CopyCollectionToMenu, T::CopyCollections);
        same(T::CopyCollectionToDialog, T::CopyCollections);
        same(T::CopyItemToMenu, T::CopyItems);
        same(T::CopyItemToDialog, T::CopyItems);
        same(T::MoveItemToMenu, T::CutItems);
        same(T::MoveItemToDialog, T::CutItems);
        same(T::MoveCollectionToMenu, T::CutCollections);
        same(T::MoveCollectionToDialog, T::CutCollections);
        same(T::SynchronizeCollectionsRecursive, T::SynchronizeCollections);
        same(T::SynchronizeCollectionTree, T::SynchronizeCollections);
        same(T::MoveToTrashRestoreCollectionAlternative, T::MoveToTrashRestoreCollection);
        same(T::MoveToTrashRestoreItemAlternative, T::MoveToTrashRestoreItem);
        QCOMPARE(client.manager->action(T::CopyCollections)->text(), copyCollectionsText);
        QCOMPARE(client.manager->action(T::DeleteItems)->text(), deleteItemsText);
        // Folders are compared in the order they were selected; for items the number is enough
        // here.
        QCOMPARE(client.manager->selectedCollections(), selected);
        QCOMPARE(client.manager->selectedItems().size(), items.size());
    }

    void selectionSignals()
    {
        Client client;
        QVERIFY(client.populated());
        // The signal carries the selected folders, the selected favorites and the selected items,
        // in that order, as arguments 0, 1 and 2.
        QSignalSpy changed(client.manager.get(), &T::selectionsChanged);
        QSignalSpy updated(client.manager.get(), &T::actionStateUpdated);
        client.select({inbox, archive});
        QVERIFY(!changed.isEmpty());
        // The last signal is read, not the only one: select() updates the folder model and the
        // item model one after the other, so intermediate signals are allowed and only the final
        // state counts.
        QCOMPARE(changed.last().at(0).value<Collection::List>(), (Collection::List{inbox, archive}));
        QVERIFY(changed.last().at(1).value<Collection::List>().isEmpty());
        QVERIFY(changed.last().at(2).value<Item::List>().isEmpty());
        QVERIFY(!updated.isEmpty());
        changed.clear();
        // An empty folder list also clears the old folder selection, so the signal must now report
        // no folders and one item.
        client.select({}, {first});
        QVERIFY(!changed.isEmpty());
        QVERIFY(changed.last().at(0).value<Collection::List>().isEmpty());
        QCOMPARE(changed.last().at(2).value<Item::List>().size(), 1);
        QCOMPARE(changed.last().at(2).value<Item::List>().first().id(), first.id());
    }

    // Texts given by a caller: counted action texts, confirmation texts
    // with the count, error texts with the detail.
    void rewordedTexts()
    {
        Client client;
        QVERIFY(client.populated());
        // Created before the new texts are set, which shows that setActionText also reaches an
        // action that already exists.
        QAction *deleteFolders = client.action(T::DeleteCollections);
        // A singular and a plural form: one folder gives "Delete Folder", while two fill in the
        // count and give "Delete 2 Folders".
        client.manager->setActionText(T::DeleteCollections, vli18np("Delete Folder", "Delete %1 Folders"));
        client.manager->setContextText(T::DeleteCollections, T::MessageBoxText,
                                       vli18np("Delete this folder?", "Delete %1 folders?"));
        client.manager->setContextText(T::DeleteCollections, T::MessageBoxTitle, QStringLiteral("Sure?"));
        client.select({inbox});
        QCOMPARE(deleteFolders->text(), QStringLiteral("Delete Folder"));
        client.select({inbox, archive});
        QCOMPARE(deleteFolders->text(), QStringLiteral("Delete 2 Folders"));
        {
            // Cancelling lets the question be read without deleting anything; the check after the
            // block confirms that all four folders are still there.
            Answers answers(VMessageBox::Cancel);
            deleteFolders->trigger();
            QCOMPARE(answers.asked.size(), 1);
            QCOMPARE(answers.asked.first().text, QStringLiteral("Delete 2 folders?"));
            QCOMPARE(answers.asked.first().title, QStringLiteral("Sure?"));
        }
        QCOMPARE(childNames(top),
                 (QStringList{QStringLiteral("archive"), QStringLiteral("inbox"), QStringLiteral("locked"),
                              QStringLiteral("trash")}));

        // The error text gets the store's reason as "%1".
        client.manager->setContextText(T::Paste, T::ErrorMessageText, vli18n("No paste: %1"));
        client.manager->setContextText(T::Paste, T::ErrorMessageTitle, QStringLiteral("Paste failed"));
        QAction *paste = client.action(T::Paste);
        client.select({}, {first});
        client.action(T::CopyItems)->trigger();
        // The item is deleted behind the clipboard's back: it was copied first, so the clipboard
        // still names it, but pasting can no longer fetch it.
        QVERIFY((new ItemDeleteJob(first))->exec());
        client.select({archive});
        // Paste stays enabled because the state depends on what the clipboard holds and on the
        // target folder, not on whether the copied item still exists. The failure therefore shows
        // up only after the trigger.
        QVERIFY(paste->isEnabled());
        Answers answers;
        paste->trigger();
        QTRY_COMPARE(answers.errors(), 1);
        QVERIFY(answers.asked.first().text.startsWith(QStringLiteral("No paste: ")));
        // Longer than the prefix alone, so a reason really was put in place of "%1". The wording
        // of that reason belongs to the store and is not checked.
        QVERIFY(answers.asked.first().text.size() > QStringLiteral("No paste: ").size());
        QCOMPARE(answers.asked.first().title, QStringLiteral("Paste failed"));
        QVERIFY(StoreFixture::items(archive).isEmpty());
    }

    void createAndRenameCollection()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({inbox});
        acceptInput(QStringLiteral("new one"));
        client.action(T::CreateCollection)->trigger();
        // The new folder is looked for in the store below the folder that was selected, which
        // shows both the name typed and the parent chosen.
        QTRY_COMPARE(childNames(inbox), QStringList{QStringLiteral("new one")});

        client.select({archive});
        acceptInput(QStringLiteral("old mail"));
        client.action(T::RenameCollection)->trigger();
        QTRY_COMPARE(StoreFixture::stored(archive).name(), QStringLiteral("old mail"));

        // Cancelled or emptied dialogs change nothing.
        onNextDialog([](QWidget *dialog) {
            static_cast<QDialog *>(dialog)->reject();
        });
        // The archive is still selected, so this opens the rename dialog again. The answer for the
        // next dialog may be queued only once this one is closed, because a waiting timer takes
        // whichever modal dialog it finds first.
        client.action(T::RenameCollection)->trigger();
        // Spaces alone count as an empty name, so accepting the dialog must not create a folder.
        acceptInput(QStringLiteral("   "));
        client.select({inbox});
        client.action(T::CreateCollection)->trigger();
        // There is no event to wait for when nothing should happen, so the store gets a moment in
        // which a wrong change would appear.
        QTest::qWait(100);
        QCOMPARE(childNames(inbox), QStringList{QStringLiteral("new one")});
        QCOMPARE(StoreFixture::stored(archive).name(), QStringLiteral("old mail"));
    }

    void deleteCollectionsAndItems()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({archive});
        {
            Answers no(VMessageBox::Cancel);
            client.action(T::DeleteCollections)->trigger();
            // The question is asked inside trigger(), so it can be checked at once; only the
            // deletion itself has to be waited for.
            QCOMPARE(no.asked.size(), 1);
            QCOMPARE(no.asked.first().text,
                     QStringLiteral("Do you really want to delete this collection and all its sub-collections?"));
            QCOMPARE(no.asked.first().title, QStringLiteral("Delete collection?"));
        }
        QVERIFY(StoreFixture::stored(archive).isValid());
        {
            Answers yes;
            client.action(T::DeleteCollections)->trigger();
            // Reading a deleted folder back gives an invalid collection, which is the sign that
            // the job is done. The default answer of Answers is Continue, which confirms the
            // question.
            QTRY_VERIFY(!StoreFixture::stored(archive).isValid());
            QCOMPARE(yes.errors(), 0);
        }
        // Two items, so the question carries the count. It is read straight after the trigger,
        // while the deletion is awaited through the empty inbox.
        client.select({}, {first, second});
        Answers yes;
        client.action(T::DeleteItems)->trigger();
        QCOMPARE(yes.asked.first().text, QStringLiteral("Do you really want to delete 2 items?"));
        QTRY_VERIFY(StoreFixture::items(inbox).isEmpty());
        QCOMPARE(yes.errors(), 0);
    }

    void copyCutAndPaste()
    {
        Client client;
        QVERIFY(client.populated());
        QAction *paste = client.action(T::Paste);
        client.select({archive});
        // Client has emptied the clipboard, so a writable target alone is not enough to enable
        // pasting.
        QVERIFY(!paste->isEnabled());

        client.select({}, {first});
        client.action(T::CopyItems)->trigger();
        client.select({archive});
        QVERIFY(paste->isEnabled());
        paste->trigger();
        QTRY_COMPARE(StoreFixture::items(archive).size(), 1);
        // The copy has to carry the whole content and not just exist; the next check shows that
        // copying left both originals in the inbox.
        QVERIFY(StoreFixture::holdsFullItem(StoreFixture::items(archive).first(), "first"));
        QCOMPARE(idsIn(inbox), (QList<Item::Id>{first.id(), second.id()}));

        // A cut moves once; the clipboard forgets it.
        client.select({}, {second});
        client.action(T::CutItems)->trigger();
        client.select({archive});
        paste->trigger();
        // The second trigger comes before the first move has finished. It must find nothing left
        // to paste, otherwise the same item would be moved again or an error would follow.
        paste->trigger();
        QTRY_VERIFY(idsIn(archive).contains(second.id()));
        QCOMPARE(idsIn(inbox), QList<Item::Id>{first.id()});
        // The copy of first plus the moved second make two. A repeated paste that copied would
        // make three.
        QCOMPARE(StoreFixture::items(archive).size(), 2);
        QVERIFY(!paste->isEnabled());

        // A read-only target takes nothing.
        client.select({}, {first});
        client.action(T::CopyItems)->trigger();
        client.select({locked});
        // The clipboard holds a valid item at this point, so it is the read-only target alone that
        // disables pasting.
        QVERIFY(!paste->isEnabled());

        // Folders: a copy and a move.
        client.select({archive});
        client.action(T::CopyCollections)->trigger();
        client.select({inbox});
        QVERIFY(paste->isEnabled());
        paste->trigger();
        // This is a copy with an id of its own. The original archive still lies below top and is
        // what the member refers to, so the next selection cuts the original and not the copy.
        QTRY_COMPARE(childNames(inbox), QStringList{QStringLiteral("archive")});
        client.select({archive});
        client.action(T::CutCollections)->trigger();
        client.select({trash});
        paste->trigger();
        QTRY_COMPARE(childNames(trash), QStringList{QStringLiteral("archive")});
        // The folder is looked up by its old id and has a new parent, which tells a real move from
        // a copy followed by a delete.
        QCOMPARE(StoreFixture::stored(archive).parentCollection().id(), trash.id());
    }

    void copyAndMoveToDialog()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({}, {first});
        // The choice is queued before the trigger, since the chooser blocks until the callback has
        // accepted it.
        chooseFolder(archive);
        client.action(T::CopyItemToDialog)->trigger();
        QTRY_COMPARE(StoreFixture::items(archive).size(), 1);
        client.select({}, {second});
        chooseFolder(archive);
        client.action(T::MoveItemToDialog)->trigger();
        QTRY_VERIFY(idsIn(archive).contains(second.id()));
        // The copy left first in the inbox and the move took second away, so exactly one id
        // remains.
        QCOMPARE(idsIn(inbox), QList<Item::Id>{first.id()});

        client.select({archive});
        chooseFolder(inbox);
        client.action(T::MoveCollectionToDialog)->trigger();
        // Checked by id, so the folder itself has moved. From here on the archive lies inside the
        // inbox, which is copied as a whole in the next step.
        QTRY_COMPARE(StoreFixture::stored(archive).parentCollection().id(), inbox.id());
        client.select({inbox});
        chooseFolder(trash);
        client.action(T::CopyCollectionToDialog)->trigger();
        QTRY_COMPARE(childNames(trash), QStringList{QStringLiteral("inbox")});

        // Rejected: nothing moves.
        client.select({}, {first});
        onNextDialog([](QWidget *dialog) {
            static_cast<QDialog *>(dialog)->reject();
        });
        client.action(T::MoveItemToDialog)->trigger();
        // The rejected dialog has closed by now; the wait would let a move that was started anyway
        // reach the store.
        QTest::qWait(100);
        QCOMPARE(idsIn(inbox), QList<Item::Id>{first.id()});
    }

    // As a client shows them: a context menu built from the action
    // collection, the move-to submenu opened and an entry chosen.
    void throughARealMenu()
    {
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        QMenu contextMenu;
        for (const char *name :
             {"orvel_item_copy", "orvel_item_move_to_menu", "orvel_item_copy_to_menu", "orvel_item_delete"}) {
            // The entries come from the action collection by object name, the way a client would
            // build its menu, and not from the manager.
            contextMenu.addAction(client.actionCollection.action(QLatin1String(name)));
        }
        client.select({}, {first});
        QAction *moveTo = client.actionCollection.action(QStringLiteral("orvel_item_move_to_menu"));
        QVERIFY(moveTo->isEnabled());
        QMenu *targets = moveTo->menu();
        QVERIFY(targets);
        contextMenu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&contextMenu));
        // Makes the entry current as the keyboard or mouse would, so Qt opens its submenu by
        // itself. That may take a moment, and the entries are read only after the submenu is
        // visible.
        contextMenu.setActiveAction(moveTo);
        QTRY_VERIFY(targets->isVisible());
        // "top" has sub-folders: its own submenu, whose entries are the
        // folders; the item's own folder and the read-only one are disabled.
        QMenu *underTop = nullptr;
        // Takes the entry that has a menu of its own. With the folders of prepareStore, top is the
        // only root folder, so there is no doubt which submenu this is.
        for (QAction *entry : targets->actions()) {
            if (entry->menu()) {
                underTop = entry->menu();
            }
        }
        QVERIFY(underTop);
        QAction *archiveEntry = nullptr;
        for (QAction *entry : underTop->actions()) {
            // Each folder entry carries the folder id as its data, so entries are matched by id
            // and not by their text.
            if (entry->data().toLongLong() == archive.id()) {
                archiveEntry = entry;
            }
            // Moving an item into the folder it already lies in would do nothing, and the locked
            // folder accepts none, so both entries must be disabled.
            if (entry->data().toLongLong() == inbox.id() || entry->data().toLongLong() == locked.id()) {
                QVERIFY(!entry->isEnabled());
            }
        }
        QVERIFY(archiveEntry && archiveEntry->isEnabled());
        Answers answers;
        archiveEntry->trigger();
        contextMenu.close();
        QTRY_COMPARE(idsIn(archive), QList<Item::Id>{first.id()});
        QCOMPARE(idsIn(inbox), QList<Item::Id>{second.id()});
        // Choosing a target is confirmation enough: a move through the menu asks no question and
        // reports no error.
        QCOMPARE(answers.asked.size(), 0);

        // The copy menu, opened again, copies.
        QMenu *copyTargets = client.actionCollection.action(QStringLiteral("orvel_item_copy_to_menu"))->menu();
        client.select({}, {second});
        // Announces the menu without showing it, so that its entries are built for the new
        // selection.
        Q_EMIT copyTargets->aboutToShow();
        QAction *toArchive = nullptr;
        // findChildren searches nested menus too, so the entry is found below the submenu for top
        // without opening it.
        for (QAction *entry : copyTargets->findChildren<QAction *>()) {
            if (entry->data().toLongLong() == archive.id()) {
                toArchive = entry;
            }
        }
        QVERIFY(toArchive);
        toArchive->trigger();
        // The copy gets a new id that the test doesn't know, so only the number is compared. The
        // inbox must still hold second, unlike after the move.
        QTRY_COMPARE(idsIn(archive).size(), 2);
        QCOMPARE(idsIn(inbox), QList<Item::Id>{second.id()});
    }

    void trashAndRestore()
    {
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        client.select({}, {first});
        client.action(T::MoveItemsToTrash)->trigger();
        QTRY_COMPARE(idsIn(trash), QList<Item::Id>{first.id()});
        const Item trashed = StoreFixture::stored(first, true);
        QVERIFY(trashed.hasAttribute<TrashOriginAttribute>());
        // The item remembers the folder it came from; restoring depends on this id to know where
        // to put it back.
        QCOMPARE(trashed.attribute<TrashOriginAttribute>()->origin(), inbox.id());

        // In the trash: restore is offered, moving there again is not.
        QTRY_VERIFY(!EntityTreeModel::modelIndexesForItem(client.model.get(), first).isEmpty()
                    && EntityTreeModel::modelIndexesForItem(client.model.get(), first)
                           .first()
                           .data(EntityTreeModel::ItemRole)
                           .value<Item>()
                           .hasAttribute<TrashOriginAttribute>());
        // Selected again only after the model's copy of the item has the attribute. The store is
        // changed before the model hears of it, and a selection made too early would give the
        // action states of an item not yet in the trash.
        client.select({}, {first});
        QVERIFY(!client.action(T::MoveItemsToTrash)->isEnabled());
        QVERIFY(client.action(T::RestoreItemsFromTrash)->isEnabled());
        QCOMPARE(client.action(T::MoveToTrashRestoreItem)->text(), QStringLiteral("&Restore Item from Trash"));
        // The same action that moves to the trash now restores, because it decides by the selected
        // item. The item has to be back in its folder of origin with the mark removed and its
        // content intact.
        client.action(T::MoveToTrashRestoreItem)->trigger();
        QTRY_VERIFY(idsIn(inbox).contains(first.id()));
        QVERIFY(idsIn(trash).isEmpty());
        QVERIFY(!StoreFixture::stored(first).hasAttribute<TrashOriginAttribute>());
        QVERIFY(StoreFixture::holdsFullItem(first, "first"));

        // Folders the same way.
        client.select({archive});
        client.action(T::MoveToTrashRestoreCollection)->trigger();
        QTRY_COMPARE(StoreFixture::stored(archive).parentCollection().id(), trash.id());
        QTRY_VERIFY(EntityTreeModel::modelIndexForCollection(client.model.get(), archive)
                        .data(EntityTreeModel::CollectionRole)
                        .value<Collection>()
                        .hasAttribute<TrashOriginAttribute>());
        // As with the item, the selection waits until the model shows the origin on the folder.
        client.select({archive});
        QVERIFY(client.action(T::RestoreCollectionsFromTrash)->isEnabled());
        client.action(T::RestoreCollectionsFromTrash)->trigger();
        // Restored through the separate restore action this time, and back below top, where it was
        // before.
        QTRY_COMPARE(StoreFixture::stored(archive).parentCollection().id(), top.id());
        QVERIFY(!StoreFixture::stored(archive).hasAttribute<TrashOriginAttribute>());
    }

    void trashWithoutTrashFolder()
    {
        // A resource without a trash folder: a clear message, nothing moved.
        const Collection other = folder(QStringLiteral("other"), Collection::root(), QStringLiteral("resource_b"));
        const Collection below = folder(QStringLiteral("below"), other, QStringLiteral("resource_b"));
        const Item item = StoreFixture::item(below);
        Client client;
        QVERIFY(client.populated());
        client.select({}, {item});
        Answers answers;
        client.action(T::MoveItemsToTrash)->trigger();
        QTRY_COMPARE(answers.errors(), 1);
        // The message has to name the resource, so the user knows which one has no trash folder.
        QVERIFY(answers.asked.first().text.contains(QStringLiteral("resource_b")));
        QCOMPARE(idsIn(below), QList<Item::Id>{item.id()});
        // The mark of origin must not stay behind when the move did not take place.
        QVERIFY(!StoreFixture::stored(item).hasAttribute<TrashOriginAttribute>());
    }

    void favorites()
    {
        Client client;
        QVERIFY(client.populated());
        FavoriteCollectionsModel favorites(
            client.model.get(),
            VSharedConfig::openConfig(store->dir->filePath(QStringLiteral("favoritesrc")), VSharedConfig::SimpleConfig)
                ->group(QStringLiteral("Favorites")));
        // Favorites have a selection model of their own, so a favorite can be selected without
        // touching the folder selection.
        QItemSelectionModel favoriteSelection(&favorites);
        client.manager->setFavoriteCollectionsModel(&favorites);
        client.manager->setFavoriteSelectionModel(&favoriteSelection);
        client.manager->createAllActions();
        // Nothing is selected and the list of favorites is empty, so neither adding nor
        // synchronising has anything to work on.
        QVERIFY(!client.action(T::AddToFavoriteCollections)->isEnabled());
        QVERIFY(!client.action(T::SynchronizeFavoriteCollections)->isEnabled());
        client.select({inbox, archive});
        QVERIFY(client.action(T::AddToFavoriteCollections)->isEnabled());
        QVERIFY(!client.action(T::RemoveFromFavoriteCollections)->isEnabled());
        client.action(T::AddToFavoriteCollections)->trigger();
        // The list keeps the order of the selection, which is why row 0 is the inbox further down.
        // Adding needs no store job, so the result is there at once.
        QCOMPARE(favorites.collectionIds(), (QList<Collection::Id>{inbox.id(), archive.id()}));
        // Both selected folders are favorites by now, so there is nothing left to add, and
        // synchronising is possible because the list is no longer empty.
        QVERIFY(!client.action(T::AddToFavoriteCollections)->isEnabled());
        QVERIFY(client.action(T::SynchronizeFavoriteCollections)->isEnabled());

        QSignalSpy changed(client.manager.get(), &T::selectionsChanged);
        favoriteSelection.select(favorites.index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(!changed.isEmpty());
        // Argument 1 of the signal holds the favorites: row 0, the inbox.
        QCOMPARE(changed.last().at(1).value<Collection::List>(), Collection::List{inbox});
        QVERIFY(client.action(T::RenameFavoriteCollection)->isEnabled());
        acceptInput(QStringLiteral("Mine"));
        client.action(T::RenameFavoriteCollection)->trigger();
        // Renaming sets the label shown in the list of favorites, and it is there as soon as the
        // dialog has closed.
        QCOMPARE(favorites.favoriteLabel(inbox), QStringLiteral("Mine"));
        client.action(T::RemoveFromFavoriteCollections)->trigger();
        // Only the selected favorite is removed; the archive stays in the list.
        QCOMPARE(favorites.collectionIds(), QList<Collection::Id>{archive.id()});
    }

    void collectionProperties_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("changeable") << false;
        QTest::newRow("read-only") << true;
    }

    void collectionProperties()
    {
        QFETCH(bool, readOnly);
        const Collection target = readOnly ? locked : archive;
        Client client;
        QVERIFY(client.populated());
        // One known page and one unknown name. The unknown one must be passed over quietly, which
        // is why the dialog is expected to have exactly one page.
        client.manager->setCollectionPropertiesPageNames({QStringLiteral("General"), QStringLiteral("Unknown")});
        client.select({target});
        QString title;
        QString rights;
        bool nameReadOnly = false;
        int pages = 0;
        // The locals can be captured by reference because trigger() returns only after the dialog
        // is closed. Had no dialog come up, the title would still be empty and the first
        // comparison below would fail.
        onNextDialog([&](QWidget *dialog) {
            title = dialog->windowTitle();
            pages = dialog->findChild<QTabWidget *>()->count();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("orvel_collection_name"));
            QVERIFY(name);
            nameReadOnly = name->isReadOnly();
            rights = dialog->findChild<QLabel *>(QStringLiteral("orvel_collection_rights"))->text();
            // A read-only line edit still takes text set by code. Accepting the dialog with a
            // changed name therefore shows that a read-only folder keeps its old name even then.
            name->setText(QStringLiteral("renamed"));
            static_cast<QDialog *>(dialog)->accept();
        });
        client.action(T::CollectionProperties)->trigger();
        QCOMPARE(title, QStringLiteral("Properties of Collection %1").arg(target.name()));
        QCOMPARE(pages, 1);
        QCOMPARE(nameReadOnly, readOnly);
        QCOMPARE(rights.contains(QStringLiteral("read only")), readOnly);
        if (readOnly) {
            // Gives a wrong rename time to reach the store before the old name is confirmed.
            QTest::qWait(100);
            QCOMPARE(StoreFixture::stored(target).name(), target.name());
        } else {
            QTRY_COMPARE(StoreFixture::stored(target).name(), QStringLiteral("renamed"));
        }
    }

    void resources()
    {
        // A real resource instance is needed here, with its mail directory kept inside the
        // directory of the test store. Its root folder is what the resource actions are applied
        // to.
        auto *create = new AgentInstanceCreateJob(QStringLiteral("orvel_maildir_resource"));
        create->setOptions({{QStringLiteral("Path"), store->dir->filePath(QStringLiteral("maildir"))}});
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const AgentInstance instance = create->instance();
        const Collection root = create->rootCollection();
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        client.select({inbox});
        // An ordinary folder such as the inbox must not offer the resource actions; selecting the
        // root folder of the new instance must.
        QVERIFY(!client.action(T::DeleteResources)->isEnabled());
        QVERIFY(!client.action(T::ToggleWorkOffline)->isEnabled());
        client.select({root});
        QVERIFY(client.action(T::DeleteResources)->isEnabled());
        QVERIFY(client.action(T::ResourceProperties)->isEnabled());
        QVERIFY(client.action(T::SynchronizeResources)->isEnabled());
        QVERIFY(!client.action(T::ToggleWorkOffline)->isChecked());

        // The first trigger takes the resource offline and checks the action, the second reverses
        // both. The state is read from the agent manager and not from the action alone.
        client.action(T::ToggleWorkOffline)->trigger();
        QVERIFY(!AgentManager::self()->instance(instance.identifier()).isOnline());
        QVERIFY(client.action(T::ToggleWorkOffline)->isChecked());
        client.action(T::ToggleWorkOffline)->trigger();
        QVERIFY(AgentManager::self()->instance(instance.identifier()).isOnline());

        onNextDialog([](QWidget *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("orvel_resource_name"))->setText(QStringLiteral("My Mail"));
            static_cast<QDialog *>(dialog)->accept();
        });
        client.action(T::ResourceProperties)->trigger();
        // The name is compared without waiting, since the properties dialog has closed when
        // trigger() returns.
        QCOMPARE(AgentManager::self()->instance(instance.identifier()).name(), QStringLiteral("My Mail"));

        {
            Answers no(VMessageBox::Cancel);
            client.action(T::DeleteResources)->trigger();
            QCOMPARE(no.asked.size(), 1);
        }
        QVERIFY(AgentManager::self()->instance(instance.identifier()).isValid());
        Answers yes;
        client.action(T::DeleteResources)->trigger();
        QTRY_VERIFY(!AgentManager::self()->instance(instance.identifier()).isValid());
        // Deleting a resource takes its folders along. They may disappear a little later than the
        // instance, so each is waited for; the inbox of the other resource has to survive.
        QTRY_VERIFY(!StoreFixture::stored(root).isValid());
        QCOMPARE(yes.errors(), 0);
        QVERIFY(StoreFixture::stored(inbox).isValid());
    }

    void createResource()
    {
        Client client;
        QVERIFY(client.populated());
        const int before = AgentManager::self()->instances().size();
        QStringList offered;
        onNextDialog([&offered](QWidget *dialog) {
            auto *list = dialog->findChild<QListWidget *>();
            for (int row = 0; row < list->count(); ++row) {
                // The list entries keep the type identifier in their user data, so the type is
                // found without relying on the displayed name.
                offered << list->item(row)->data(Qt::UserRole).toString();
                if (offered.last() == QLatin1String("orvel_maildir_resource")) {
                    list->setCurrentRow(row);
                }
            }
            static_cast<QDialog *>(dialog)->accept();
        });
        client.action(T::CreateResource)->trigger();
        // Only resources are offered, not the dispatcher agent.
        QVERIFY(offered.contains(QStringLiteral("orvel_maildir_resource")));
        QVERIFY(!offered.contains(QStringLiteral("orvel_maildispatcher_agent")));
        // One more instance than before. The new one is expected at the end of the list, which is
        // where its type is checked.
        QTRY_COMPARE(AgentManager::self()->instances().size(), before + 1);
        QCOMPARE(AgentManager::self()->instances().last().type().identifier(),
                 QStringLiteral("orvel_maildir_resource"));
    }

    void interceptedActionsDoNothing()
    {
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        // Interception turns off the built-in handler only. The action stays enabled and still
        // emits triggered, so a client can connect a handler of its own.
        client.manager->interceptAction(T::DeleteItems);
        client.manager->interceptAction(T::CopyItems);
        client.manager->interceptAction(T::MoveItemsToTrash);
        client.select({}, {first});
        QVERIFY(client.action(T::DeleteItems)->isEnabled());
        // Emptied once more so that entities found on the clipboard later could only come from the
        // intercepted copy action.
        QApplication::clipboard()->clear();
        QSignalSpy triggered(client.action(T::DeleteItems), &QAction::triggered);
        Answers answers;
        client.action(T::DeleteItems)->trigger();
        client.action(T::CopyItems)->trigger();
        client.action(T::MoveItemsToTrash)->trigger();
        QCOMPARE(triggered.size(), 1);
        QTest::qWait(100);
        QCOMPARE(answers.asked.size(), 0);
        const QMimeData *clipboard = QApplication::clipboard()->mimeData();
        QVERIFY(!clipboard || !clipboard->hasFormat(QStringLiteral("application/x-orvel-entities")));
        QCOMPARE(idsIn(inbox), (QList<Item::Id>{first.id(), second.id()}));
        // Given back, the handler runs again.
        client.manager->interceptAction(T::DeleteItems, false);
        // The Answers object is still in place and confirms the question, so this trigger deletes
        // the item that the intercepted one left alone.
        client.action(T::DeleteItems)->trigger();
        QTRY_COMPARE(idsIn(inbox), QList<Item::Id>{second.id()});
    }

    void triggeredTwiceQuickly()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({}, {first});
        Answers answers;
        client.action(T::DeleteItems)->trigger();
        // The first job has not finished, so the item still exists and is still selected. The
        // repeated trigger must neither ask again nor start a second job, which would fail on an
        // item already gone.
        client.action(T::DeleteItems)->trigger();
        client.select({archive});
        client.action(T::DeleteCollections)->trigger();
        client.action(T::DeleteCollections)->trigger();
        QTRY_COMPARE(idsIn(inbox), QList<Item::Id>{second.id()});
        QTRY_VERIFY(!StoreFixture::stored(archive).isValid());
        QTest::qWait(100);
        // One question each, no failure of a second job.
        QCOMPARE(answers.asked.size(), 2);
        QCOMPARE(answers.errors(), 0);
    }

    void storeRefusesWhatTheModelAllowed()
    {
        // The rights change where the model does not see it; the store
        // enforces them and the user reads why.
        Client client;
        QVERIFY(client.populated());
        client.select({}, {first});
        QVERIFY(client.action(T::DeleteItems)->isEnabled());
        // Changes the rights in the database itself, so the model gets no notice and the action
        // stays enabled from the check above.
        QVERIFY(writeForeignDatabase(
            store->path, {QStringLiteral("UPDATE collections SET rights = 0 WHERE id = %1").arg(inbox.id())}));
        Answers answers;
        client.action(T::DeleteItems)->trigger();
        QTRY_COMPARE(answers.errors(), 1);
        // The question about deleting comes first and the error after it, so the error is the last
        // entry and not the first.
        QCOMPARE(answers.asked.last().title, QStringLiteral("Item deletion failed"));
        QVERIFY(answers.asked.last().text.startsWith(QStringLiteral("Could not delete item: ")));
        QCOMPARE(idsIn(inbox), (QList<Item::Id>{first.id(), second.id()}));
    }

    void selectionVanishes()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({archive}, {first});
        QVERIFY(client.action(T::DeleteCollections)->isEnabled());
        QVERIFY(client.action(T::DeleteItems)->isEnabled());
        // Both are deleted by jobs of the test and not by the actions, as if another program had
        // done it while they were selected.
        QVERIFY((new CollectionDeleteJob(archive))->exec());
        QVERIFY((new ItemDeleteJob(first))->exec());
        // Rows removed from the model also leave the selection, and the actions have to follow
        // without a new select(). The news arrives through the monitor, hence the wait.
        QTRY_VERIFY(!client.action(T::DeleteCollections)->isEnabled());
        QTRY_VERIFY(!client.action(T::DeleteItems)->isEnabled());
        QVERIFY(client.manager->selectedCollections().isEmpty());
        QVERIFY(client.manager->selectedItems().isEmpty());
        Answers answers;
        // Triggered with nothing left to delete: no question may appear, and second, which was
        // never selected, has to stay.
        client.action(T::DeleteItems)->trigger();
        QCOMPARE(answers.asked.size(), 0);
        QCOMPARE(idsIn(inbox), QList<Item::Id>{second.id()});
    }

    void subscriptionsAreDisabled()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({inbox});
        // This action is off even with a folder selected, and it is listed as enabled in no row of
        // enableState_data either.
        QVERIFY(!client.action(T::ManageLocalSubscriptions)->isEnabled());
    }
};

QTEST_MAIN(StandardActionManagerTest)
#include "standardactionmanagertest.moc"
