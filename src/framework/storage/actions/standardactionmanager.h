// StandardActionManager: the generic folder, item, favourite and account
// actions of a client that shows the store through an EntityTreeModel. It
// creates the actions in the client's action collection, keeps them enabled
// by the selections and the folders' rights, and carries them out through
// the store's jobs, asking and reporting through message boxes. Texts are
// generic (collections, items, resources) until a caller rewords them with
// setActionText() and setContextText().
//
// Object names in the action collection, by type ("orvel_<thing>_<verb>"):
//   0 orvel_collection_create             20 orvel_resource_properties
//   1 orvel_collection_copy               21 orvel_resource_synchronize
//   2 orvel_collection_delete             22 orvel_resource_work_offline
//   3 orvel_collection_synchronize        23 orvel_collection_copy_to_dialog
//   4 orvel_collection_properties         24 orvel_collection_move_to_dialog
//   5 orvel_item_copy                     25 orvel_item_copy_to_dialog
//   6 orvel_paste                         26 orvel_item_move_to_dialog
//   7 orvel_item_delete                   27 orvel_collection_synchronize_recursive
//   8 orvel_subscriptions_manage          28 orvel_collection_move_to_trash
//   9 orvel_favorite_add                  29 orvel_item_move_to_trash
//  10 orvel_favorite_remove               30 orvel_collection_restore_from_trash
//  11 orvel_favorite_rename               31 orvel_item_restore_from_trash
//  12 orvel_collection_copy_to_menu       32 orvel_collection_trash_restore
//  13 orvel_item_copy_to_menu             33 orvel_collection_trash_restore_alternative
//  14 orvel_item_move_to_menu             34 orvel_item_trash_restore
//  15 orvel_collection_move_to_menu       35 orvel_item_trash_restore_alternative
//  16 orvel_item_cut                      36 orvel_favorite_synchronize
//  17 orvel_collection_cut                37 orvel_collection_tree_synchronize
//  18 orvel_resource_create               38 orvel_collection_rename
//  19 orvel_resource_delete
//
// Resources are the top collections of agent instances selected in the
// collection view. Moving to the trash marks the entity with a
// TrashOriginAttribute and moves it into its resource's collection marked
// as "trash" (SpecialCollectionAttribute); restoring moves it back. The
// combined trash actions (32 to 35) restore when every selected entry is
// in the trash, their alternatives when any is, and move to the trash
// otherwise. Item marks are only seen when the item model fetches them.
// Dialog texts: "%1" is the number of entries, in error texts the error
// detail (the number then is "%2"), in the properties titles the name.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include "collection.h"
#include "item.h"
#include "orvelstorageactions_export.h"

class QAction;
class QItemSelectionModel;
class QWidget;

class VActionCollection;
class VLocalizedString;

namespace Orvel {

class FavoriteCollectionsModel;
class StandardActionManagerPrivate;

class ORVELSTORAGEACTIONS_EXPORT StandardActionManager : public QObject
{
    Q_OBJECT
public:
    // The generic actions. The numbers are part of the interface: callers
    // keep tables by them, and a mail client's own types start at LastType.
    enum Type : int {
        CreateCollection = 0,
        CopyCollections = 1,
        DeleteCollections = 2,
        SynchronizeCollections = 3,
        CollectionProperties = 4,
        CopyItems = 5,
        Paste = 6,
        DeleteItems = 7,
        ManageLocalSubscriptions = 8,
        AddToFavoriteCollections = 9,
        RemoveFromFavoriteCollections = 10,
        RenameFavoriteCollection = 11,
        CopyCollectionToMenu = 12,
        CopyItemToMenu = 13,
        MoveItemToMenu = 14,
        MoveCollectionToMenu = 15,
        CutItems = 16,
        CutCollections = 17,
        CreateResource = 18,
        DeleteResources = 19,
        ResourceProperties = 20,
        SynchronizeResources = 21,
        ToggleWorkOffline = 22,
        CopyCollectionToDialog = 23,
        MoveCollectionToDialog = 24,
        CopyItemToDialog = 25,
        MoveItemToDialog = 26,
        SynchronizeCollectionsRecursive = 27,
        MoveCollectionsToTrash = 28,
        MoveItemsToTrash = 29,
        RestoreCollectionsFromTrash = 30,
        RestoreItemsFromTrash = 31,
        MoveToTrashRestoreCollection = 32,
        MoveToTrashRestoreCollectionAlternative = 33,
        MoveToTrashRestoreItem = 34,
        MoveToTrashRestoreItemAlternative = 35,
        SynchronizeFavoriteCollections = 36,
        SynchronizeCollectionTree = 37,
        RenameCollection = 38,
        LastType = 39
    };
    Q_ENUM(Type)

    // Which text of an action's dialogs a context text replaces.
    enum TextContext : int {
        DialogTitle = 0,
        DialogText = 1,
        MessageBoxTitle = 2,
        MessageBoxText = 3,
        MessageBoxAlternativeText = 4,
        ErrorMessageTitle = 5,
        ErrorMessageText = 6
    };
    Q_ENUM(TextContext)

    // actionCollection receives the actions (not owned); parent is the
    // widget dialogs are shown over and the QObject parent of the manager.
    explicit StandardActionManager(VActionCollection *actionCollection, QWidget *parent = nullptr);
    ~StandardActionManager() override;

    // The selection of the folder view and of the message list, each over
    // an EntityTreeModel or a proxy of one. Not owned.
    void setCollectionSelectionModel(QItemSelectionModel *selectionModel);
    void setItemSelectionModel(QItemSelectionModel *selectionModel);
    // The favourites and their selection, for the favourite actions.
    void setFavoriteCollectionsModel(FavoriteCollectionsModel *favoritesModel);
    void setFavoriteSelectionModel(QItemSelectionModel *selectionModel);

    // Creates the action of that type in the action collection once; later
    // calls return the same action. Null for a value outside 0 to 38.
    QAction *createAction(Type type);
    void createAllActions();
    // The action of that type, or null when it was not created.
    QAction *action(Type type) const;

    // With intercept true the action still enables and emits triggered(),
    // but the manager's own handler does nothing: the caller acts instead.
    void interceptAction(Type type, bool intercept = true);

    // A text with singular and plural forms, completed with the number of
    // selected entries ("%1") when the selection changes.
    void setActionText(Type type, const VLocalizedString &text);
    // Replaces one of the dialog texts of an action; the second form is
    // completed with the number of entries and "%1" when it is shown.
    void setContextText(Type type, TextContext context, const QString &text);
    void setContextText(Type type, TextContext context, const VLocalizedString &text);

    // Only folders holding one of these mime types are offered as targets
    // and only accounts of agent types with one of these capabilities.
    void setMimeTypeFilter(const QStringList &mimeTypes);
    void setCapabilityFilter(const QStringList &capabilities);

    // The pages of the folder properties dialog, in order.
    void setCollectionPropertiesPageNames(const QStringList &names);

    Collection::List selectedCollections() const;
    Item::List selectedItems() const;

Q_SIGNALS:
    // After every change of one of the selections.
    void selectionsChanged(const Orvel::Collection::List &selectedCollections,
                           const Orvel::Collection::List &selectedFavoriteCollections,
                           const Orvel::Item::List &selectedItems);
    // After the enabled, checked or text state of the actions was updated.
    void actionStateUpdated();

private:
    std::unique_ptr<StandardActionManagerPrivate> d;
};

} // namespace Orvel
