// StandardActionManager: the table of the generic actions (names, texts,
// icons, shortcuts), their state from the selections and the rights of the
// folders, and their handlers. Every change of the store goes through a
// storage job; every question and failure through VMessageBox. Entities a
// handler is still working on are not handed to a second job, so an action
// triggered twice does its work once.
#include "standardactionmanager.h"

#include "agentinstance.h"
#include "agentinstancecreatejob.h"
#include "agentinstanceremovejob.h"
#include "agentmanager.h"
#include "collectioncopyjob.h"
#include "collectioncreatejob.h"
#include "collectiondeletejob.h"
#include "collectionfetchjob.h"
#include "collectionmodifyjob.h"
#include "collectionmovejob.h"
#include "entitytreemodel.h"
#include "favoritecollectionsmodel.h"
#include "itemcopyjob.h"
#include "itemdeletejob.h"
#include "itemmodifyjob.h"
#include "itemmovejob.h"
#include "servermanager.h"
#include "specialcollectionattribute.h"
#include "transactionsequence.h"
#include "trashoriginattribute.h"
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vmessagebox.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

// Gives a client ready-made actions for folders, items, resources and favorites, and carries them
// out. createAction() builds a QAction from a row of the static table and stores it; from then on
// update() re-reads the selections after model, clipboard or agent changes and sets the action's
// state, counted text and icon. A triggered action goes through trigger(), which reads the
// selection again and picks a handler. Handlers create jobs and pass them to watch(), which holds
// the ids as busy until the result arrives, or they call an agent over D-Bus. The selection lists
// and busy sets in the private class are shared by these paths.
Q_LOGGING_CATEGORY(lcActions, "log_orvel_storage_actions", QtInfoMsg)

namespace Orvel {

namespace {

// What a count in an action's text counts.
enum class Subject { None, Collections, Items, Resources, Favorites };

// One row of the static action table. Rows are found by using the action type as the index, so a
// new type needs its row at the same position; a row in the wrong place would give an action
// another one's name, icon and counting.
struct ActionEntry {
    // Serves as the key in the client's action collection, or as the QObject name if there is
    // none. The entries menu of a "To menu" action takes the same name with "_entries" added.
    const char *objectName;
    const char *icon;
    // Decides which list countFor() measures. It also tells allTrashed() and anyTrashed() whether
    // to look at items or at collections, so a trash action with the wrong subject would examine
    // the wrong selection.
    Subject subject;
    // Set for the offline toggle alone, whose check mark shows the state of the selected
    // resources.
    bool checkable;
};

// By Type; the object names follow "orvel_<thing>_<verb>".
const ActionEntry actionTable[StandardActionManager::LastType] = {
    {"orvel_collection_create", "folder-new", Subject::None, false},
    {"orvel_collection_copy", "edit-copy", Subject::Collections, false},
    {"orvel_collection_delete", "edit-delete", Subject::Collections, false},
    {"orvel_collection_synchronize", "view-refresh", Subject::Collections, false},
    {"orvel_collection_properties", "configure", Subject::None, false},
    {"orvel_item_copy", "edit-copy", Subject::Items, false},
    {"orvel_paste", "edit-paste", Subject::None, false},
    {"orvel_item_delete", "edit-delete", Subject::Items, false},
    {"orvel_subscriptions_manage", "folder-bookmarks", Subject::None, false},
    {"orvel_favorite_add", "bookmark-new", Subject::None, false},
    {"orvel_favorite_remove", "edit-delete", Subject::None, false},
    {"orvel_favorite_rename", "edit-rename", Subject::None, false},
    {"orvel_collection_copy_to_menu", "edit-copy", Subject::None, false},
    {"orvel_item_copy_to_menu", "edit-copy", Subject::None, false},
    {"orvel_item_move_to_menu", "go-jump", Subject::None, false},
    {"orvel_collection_move_to_menu", "go-jump", Subject::None, false},
    {"orvel_item_cut", "edit-cut", Subject::Items, false},
    {"orvel_collection_cut", "edit-cut", Subject::Collections, false},
    {"orvel_resource_create", "folder-new", Subject::None, false},
    {"orvel_resource_delete", "edit-delete", Subject::Resources, false},
    {"orvel_resource_properties", "configure", Subject::None, false},
    {"orvel_resource_synchronize", "view-refresh", Subject::Resources, false},
    {"orvel_resource_work_offline", "network-disconnect", Subject::None, true},
    {"orvel_collection_copy_to_dialog", "edit-copy", Subject::None, false},
    {"orvel_collection_move_to_dialog", "go-jump", Subject::None, false},
    {"orvel_item_copy_to_dialog", "edit-copy", Subject::None, false},
    {"orvel_item_move_to_dialog", "go-jump", Subject::None, false},
    {"orvel_collection_synchronize_recursive", "view-refresh", Subject::Collections, false},
    {"orvel_collection_move_to_trash", "user-trash", Subject::Collections, false},
    {"orvel_item_move_to_trash", "user-trash", Subject::Items, false},
    {"orvel_collection_restore_from_trash", "view-refresh", Subject::Collections, false},
    {"orvel_item_restore_from_trash", "view-refresh", Subject::Items, false},
    {"orvel_collection_trash_restore", "user-trash", Subject::Collections, false},
    {"orvel_collection_trash_restore_alternative", "user-trash", Subject::Collections, false},
    {"orvel_item_trash_restore", "user-trash", Subject::Items, false},
    {"orvel_item_trash_restore_alternative", "user-trash", Subject::Items, false},
    {"orvel_favorite_synchronize", "view-refresh", Subject::None, false},
    {"orvel_collection_tree_synchronize", "view-refresh", Subject::None, false},
    {"orvel_collection_rename", "edit-rename", Subject::None, false},
};

// The text an action gets when it is created. Counted texts are completed
// with the number of selected entries on every change of the selection;
// the others are set once.
VLocalizedString defaultActionText(StandardActionManager::Type type)
{
    using T = StandardActionManager;
    // Plural texts are returned unfilled; updateText() puts in the count later, so one text serves
    // for 1 and for 5 selected entries. The combined trash actions start with their "move"
    // wording, and restoreText() supplies the other half. LastType is the number of types rather
    // than an action, and so gets an empty text.
    switch (type) {
    case T::CreateCollection:
        return vli18n("&New Collection...");
    case T::CopyCollections:
        return vli18np("&Copy Collection", "&Copy %1 Collections");
    case T::DeleteCollections:
        return vli18np("&Delete Collection", "&Delete %1 Collections");
    case T::SynchronizeCollections:
        return vli18np("&Synchronize Collection", "&Synchronize %1 Collections");
    case T::CollectionProperties:
        return vli18n("Collection &Properties");
    case T::CopyItems:
        return vli18np("&Copy Item", "&Copy %1 Items");
    case T::Paste:
        return vli18n("&Paste");
    case T::DeleteItems:
        return vli18np("&Delete Item", "&Delete %1 Items");
    case T::ManageLocalSubscriptions:
        return vli18n("Manage Local &Subscriptions...");
    case T::AddToFavoriteCollections:
        return vli18n("Add to Favorite Collections");
    case T::RemoveFromFavoriteCollections:
        return vli18n("Remove from Favorite Collections");
    case T::RenameFavoriteCollection:
        return vli18n("Rename Favorite...");
    case T::CopyCollectionToMenu:
        return vli18n("Copy Collection To...");
    case T::CopyItemToMenu:
        return vli18n("Copy Item To...");
    case T::MoveItemToMenu:
        return vli18n("Move Item To...");
    case T::MoveCollectionToMenu:
        return vli18n("Move Collection To...");
    case T::CutItems:
        return vli18np("&Cut Item", "&Cut %1 Items");
    case T::CutCollections:
        return vli18np("&Cut Collection", "&Cut %1 Collections");
    case T::CreateResource:
        return vli18n("Create Resource...");
    case T::DeleteResources:
        return vli18np("&Delete Resource", "&Delete %1 Resources");
    case T::ResourceProperties:
        return vli18n("&Resource Properties");
    case T::SynchronizeResources:
        return vli18np("Synchronize Resource", "Synchronize %1 Resources");
    case T::ToggleWorkOffline:
        return vli18n("Work Offline");
    case T::CopyCollectionToDialog:
        return vli18n("Copy Collection To...");
    case T::MoveCollectionToDialog:
        return vli18n("Move Collection To...");
    case T::CopyItemToDialog:
        return vli18n("Copy Item To...");
    case T::MoveItemToDialog:
        return vli18n("Move Item To...");
    case T::SynchronizeCollectionsRecursive:
        return vli18np("&Synchronize Collection Recursively", "&Synchronize %1 Collections Recursively");
    case T::MoveCollectionsToTrash:
        return vli18np("&Move Collection to Trash", "&Move %1 Collections to Trash");
    case T::MoveItemsToTrash:
        return vli18np("&Move Item to Trash", "&Move %1 Items to Trash");
    case T::RestoreCollectionsFromTrash:
        return vli18np("&Restore Collection from Trash", "&Restore %1 Collections from Trash");
    case T::RestoreItemsFromTrash:
        return vli18np("&Restore Item from Trash", "&Restore %1 Items from Trash");
    case T::MoveToTrashRestoreCollection:
    case T::MoveToTrashRestoreCollectionAlternative:
        return vli18np("&Move Collection to Trash", "&Move %1 Collections to Trash");
    case T::MoveToTrashRestoreItem:
    case T::MoveToTrashRestoreItemAlternative:
        return vli18np("&Move Item to Trash", "&Move %1 Items to Trash");
    case T::SynchronizeFavoriteCollections:
        return vli18n("Synchronize &Favorite Collections");
    case T::SynchronizeCollectionTree:
        return vli18n("Synchronize Collection Tree");
    case T::RenameCollection:
        return vli18n("&Rename Collection...");
    case T::LastType:
        break;
    }
    return VLocalizedString();
}

// A counted type has its text stored by createAction() and filled in again on each state update.
// For the others the subject is None, but countFor() still finds a number for them, because dialog
// titles and error texts may need one.
bool isCounted(StandardActionManager::Type type)
{
    return actionTable[type].subject != Subject::None;
}

// The restore texts of the combined trash actions, used while they restore.
VLocalizedString restoreText(StandardActionManager::Type type)
{
    // Meant for the four combined trash types only: whatever is not one of the two collection
    // types is taken to be about items.
    if (type == StandardActionManager::MoveToTrashRestoreCollection
        || type == StandardActionManager::MoveToTrashRestoreCollectionAlternative) {
        return vli18np("&Restore Collection from Trash", "&Restore %1 Collections from Trash");
    }
    return vli18np("&Restore Item from Trash", "&Restore %1 Items from Trash");
}

// An empty sequence means that the action gets no key, and createAction() tests for that before
// setting a default shortcut. CopyCollections, for instance, falls to the default branch because
// Ctrl+C already belongs to CopyItems.
QKeySequence defaultShortcut(StandardActionManager::Type type)
{
    // Only one action of a kind takes a key, so that a client creating
    // them all has no ambiguous shortcuts; the trash actions leave Delete
    // to the client.
    switch (type) {
    case StandardActionManager::CopyItems:
        return QKeySequence(Qt::CTRL + Qt::Key_C);
    case StandardActionManager::CutItems:
        return QKeySequence(Qt::CTRL + Qt::Key_X);
    case StandardActionManager::Paste:
        return QKeySequence(Qt::CTRL + Qt::Key_V);
    case StandardActionManager::DeleteItems:
        return QKeySequence(Qt::SHIFT + Qt::Key_Delete);
    case StandardActionManager::SynchronizeCollections:
        return QKeySequence(Qt::Key_F5);
    case StandardActionManager::SynchronizeCollectionsRecursive:
        return QKeySequence(Qt::CTRL + Qt::Key_F5);
    case StandardActionManager::RenameCollection:
        return QKeySequence(Qt::Key_F2);
    default:
        return QKeySequence();
    }
}

// The generic dialog texts. "%1" is the number of entries, except in the
// error texts, where it is the error detail (and "%2" the number), and in
// the titles of the properties dialogs, where it is the entity's name.
VLocalizedString defaultContextText(StandardActionManager::Type type, StandardActionManager::TextContext context)
{
    using T = StandardActionManager;
    // Types whose failures read alike share one group of texts. A context that a type has no text
    // for leaves its inner switch and ends at the empty text at the bottom, which contextText()
    // takes as "show the detail alone".
    switch (type) {
    case T::CreateCollection:
        switch (context) {
        case T::DialogTitle:
            return vli18nc("@title:window", "New Collection");
        case T::DialogText:
            return vli18n("Name of the new collection:");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Collection creation failed");
        case T::ErrorMessageText:
            return vli18n("Could not create collection: %1");
        default:
            break;
        }
        break;
    // A type that asks before acting needs both message box texts, as confirm() requests them. The
    // plural form is picked by the number of entries: 1 gives "this collection", 3 gives "3
    // collections".
    case T::DeleteCollections:
        switch (context) {
        case T::MessageBoxTitle:
            return vli18ncp("@title:window", "Delete collection?", "Delete collections?");
        case T::MessageBoxText:
            return vli18np("Do you really want to delete this collection and all its sub-collections?",
                           "Do you really want to delete %1 collections and all their sub-collections?");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Collection deletion failed");
        case T::ErrorMessageText:
            return vli18n("Could not delete collection: %1");
        default:
            break;
        }
        break;
    case T::CollectionProperties:
        switch (context) {
        case T::DialogTitle:
            return vli18nc("@title:window", "Properties of Collection %1");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Changing the collection failed");
        case T::ErrorMessageText:
            return vli18n("Could not change the collection: %1");
        default:
            break;
        }
        break;
    case T::DeleteItems:
        switch (context) {
        case T::MessageBoxTitle:
            return vli18ncp("@title:window", "Delete item?", "Delete items?");
        case T::MessageBoxText:
            return vli18np("Do you really want to delete the selected item?", "Do you really want to delete %1 items?");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Item deletion failed");
        case T::ErrorMessageText:
            return vli18n("Could not delete item: %1");
        default:
            break;
        }
        break;
    // Pasting asks nothing and opens no dialog, so its error texts are enough.
    case T::Paste:
        if (context == T::ErrorMessageTitle) {
            return vli18nc("@title:window", "Paste failed");
        }
        if (context == T::ErrorMessageText) {
            return vli18n("Could not paste: %1");
        }
        break;
    case T::RenameFavoriteCollection:
        if (context == T::DialogTitle) {
            return vli18nc("@title:window", "Rename Favorite");
        }
        if (context == T::DialogText) {
            return vli18n("Name:");
        }
        break;
    // The clipboard, menu and dialog ways of copying share these texts. The title is used by the
    // folder chooser, which chooseTarget() opens for the dialog types.
    case T::CopyCollectionToMenu:
    case T::CopyItemToMenu:
    case T::CopyCollectionToDialog:
    case T::CopyItemToDialog:
    case T::CopyCollections:
    case T::CopyItems:
        if (context == T::DialogTitle) {
            return vli18nc("@title:window", "Copy To");
        }
        if (context == T::ErrorMessageTitle) {
            return vli18nc("@title:window", "Copying failed");
        }
        if (context == T::ErrorMessageText) {
            return vli18n("Could not copy: %1");
        }
        break;
    case T::MoveItemToMenu:
    case T::MoveCollectionToMenu:
    case T::MoveCollectionToDialog:
    case T::MoveItemToDialog:
    case T::CutItems:
    case T::CutCollections:
        if (context == T::DialogTitle) {
            return vli18nc("@title:window", "Move To");
        }
        if (context == T::ErrorMessageTitle) {
            return vli18nc("@title:window", "Moving failed");
        }
        if (context == T::ErrorMessageText) {
            return vli18n("Could not move: %1");
        }
        break;
    case T::CreateResource:
        switch (context) {
        case T::DialogTitle:
            return vli18nc("@title:window", "Create Resource");
        case T::DialogText:
            return vli18n("Type of the new resource:");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Resource creation failed");
        case T::ErrorMessageText:
            return vli18n("Could not create resource: %1");
        default:
            break;
        }
        break;
    case T::DeleteResources:
        switch (context) {
        case T::MessageBoxTitle:
            return vli18ncp("@title:window", "Delete Resource?", "Delete Resources?");
        case T::MessageBoxText:
            return vli18np("Do you really want to delete this resource and everything it holds?",
                           "Do you really want to delete %1 resources and everything they hold?");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Resource deletion failed");
        case T::ErrorMessageText:
            return vli18n("Could not delete resource: %1");
        default:
            break;
        }
        break;
    // Switching a resource offline is a change of the resource too, so its failures are worded
    // like those of the properties dialog.
    case T::ResourceProperties:
    case T::ToggleWorkOffline:
        switch (context) {
        case T::DialogTitle:
            return vli18nc("@title:window", "Properties of Resource %1");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Changing the resource failed");
        case T::ErrorMessageText:
            return vli18n("Could not change the resource: %1");
        default:
            break;
        }
        break;
    case T::SynchronizeCollections:
    case T::SynchronizeResources:
    case T::SynchronizeCollectionsRecursive:
    case T::SynchronizeFavoriteCollections:
    case T::SynchronizeCollectionTree:
        if (context == T::ErrorMessageTitle) {
            return vli18nc("@title:window", "Synchronization failed");
        }
        if (context == T::ErrorMessageText) {
            return vli18n("Could not synchronize: %1");
        }
        break;
    // One wording covers both directions, since a combined action may be moving or restoring when
    // it fails.
    case T::MoveCollectionsToTrash:
    case T::MoveItemsToTrash:
    case T::MoveToTrashRestoreCollection:
    case T::MoveToTrashRestoreCollectionAlternative:
    case T::MoveToTrashRestoreItem:
    case T::MoveToTrashRestoreItemAlternative:
    case T::RestoreCollectionsFromTrash:
    case T::RestoreItemsFromTrash:
        if (context == T::ErrorMessageTitle) {
            return vli18nc("@title:window", "Trash operation failed");
        }
        if (context == T::ErrorMessageText) {
            return vli18n("Could not move to or from the trash: %1");
        }
        break;
    case T::RenameCollection:
        switch (context) {
        case T::DialogTitle:
            return vli18nc("@title:window", "Rename Collection");
        case T::DialogText:
            return vli18n("New name:");
        case T::ErrorMessageTitle:
            return vli18nc("@title:window", "Renaming failed");
        case T::ErrorMessageText:
            return vli18n("Could not rename collection: %1");
        default:
            break;
        }
        break;
    default:
        break;
    }
    return VLocalizedString();
}

// Clipboard format: one line per entity, "collection <id>" or "item <id>".
const QString entitiesMimeType = QStringLiteral("application/x-orvel-entities");
// Present (with any content) when the entities were cut, not copied.
const QString cutMimeType = QStringLiteral("application/x-orvel-cut");

// The parent's id is compared with that of the store's root, so only direct children of the root
// count. Such a collection stands for its whole resource: it is excluded from deleting and moving
// here, and it is what the resource actions look for.
bool isTopLevel(const Collection &collection)
{
    return collection.parentCollection().id() == Collection::root().id();
}

// An entity counts as trashed when it carries the mark that moveToTrash() adds, not because of the
// folder it lies in. Something put into a trash folder by an ordinary move has no mark and cannot
// be restored from here.
bool isTrashed(const Collection &collection)
{
    return collection.hasAttribute<TrashOriginAttribute>();
}

bool isTrashed(const Item &item)
{
    return item.hasAttribute<TrashOriginAttribute>();
}

// Recognizes the folder that receives trashed entities, as opposed to something that lies in it. A
// collection without the special attribute is an ordinary folder, hence the null test before the
// type is compared.
bool isTrashFolder(const Collection &collection)
{
    const auto *special = collection.attribute<SpecialCollectionAttribute>();
    return special && special->collectionType() == "trash";
}

// Only the collection rows of a model, for the folder chooser.
class CollectionsOnlyModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Rows of the model may be items as well as collections; a row without a value for the
    // collection role is dropped, together with whatever lies below it. Column 0 is asked because
    // the chooser shows that column alone.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        return sourceModel()->index(row, 0, parent).data(EntityTreeModel::CollectionRole).isValid();
    }
    bool filterAcceptsColumn(int column, const QModelIndex &) const override { return column == 0; }
};

} // namespace

// Holds the state behind the public class and does its work. The public methods mostly check the
// type and forward to it; signals are emitted through q, which also serves as parent of the jobs
// and as context of the connections.
class StandardActionManagerPrivate
{
public:
    // A text given by the client for one type and context. It is either a fixed string or a
    // localized text, and isLocalized says which of the two members counts.
    struct ContextText {
        QString fixed;
        VLocalizedString localized;
        bool isLocalized = false;
    };

    StandardActionManager *q = nullptr;
    // May be null. Actions then belong to the manager alone and get their object name set
    // directly.
    VActionCollection *actionCollection = nullptr;
    QWidget *parentWidget = nullptr;
    // The models belong to the client and may be destroyed before the manager. QPointer turns null
    // in that case, so readers test it before use, and a lost model simply reads as an empty
    // selection.
    QPointer<QItemSelectionModel> collectionSelection;
    QPointer<QItemSelectionModel> itemSelection;
    QPointer<FavoriteCollectionsModel> favoritesModel;
    QPointer<QItemSelectionModel> favoriteSelection;
    // Null for a type that was not created yet or whose QAction has been deleted since. Loops over
    // the types have to skip those entries, and createAction() may fill them again.
    QPointer<QAction> actions[StandardActionManager::LastType];
    // Types the client handles itself. trigger() and the menu entries return early for them, while
    // their state and texts are still kept up to date.
    QSet<int> intercepted;
    // Texts that are filled with the current count on each state update. For a combined trash
    // action, having an entry here means that the client chose its text, which stops the switching
    // between "move" and "restore".
    QHash<int, VLocalizedString> actionTexts;
    // The key is the type times 16 plus the context, so types do not collide as long as a context
    // stays below 16. Type 2 with context 3 gives 35, type 3 with context 3 gives 51. The setters
    // and contextText() must build it in the same way.
    QHash<int, ContextText> contextTexts;
    // An empty filter lets everything pass. It limits the enabled targets in the folder menus and
    // the types offered for a new resource.
    QStringList mimeTypeFilter;
    QStringList capabilityFilter;
    QStringList pageNames{QStringLiteral("General")};
    // The connections to the current selections and models, kept so that connectModels() can drop
    // them before it connects anew.
    QList<QMetaObject::Connection> modelConnections;

    // Entities a started job still works on.
    QSet<Collection::Id> busyCollections;
    // Filled and emptied by watch(), and by moveToTrash() while it looks up the trash folders. An
    // id that was not removed again would shut its item out of later jobs.
    QSet<Item::Id> busyItems;

    // The selection as it was last read.
    Collection::List collections;
    // Rows selected in the favorites view, kept apart from those of the folder tree because
    // favoriteCandidates() prefers them.
    Collection::List favoriteCollections;
    Item::List items;
    // The collection each selected item was found in, by item id. Rights are judged by it, and it
    // gives the resource and the origin folder of an item that goes to the trash. readSelection()
    // also uses it to notice duplicates.
    QHash<Item::Id, Collection> itemParents;

    void connectModels();
    void readSelection();
    void update();
    void updateActionStates();
    void updateText(StandardActionManager::Type type, const VLocalizedString &text, int count);
    int countFor(StandardActionManager::Type type) const;

    QString contextText(StandardActionManager::Type type, StandardActionManager::TextContext context, int count,
                        const QString &detail = QString()) const;
    void reportError(StandardActionManager::Type type, const QString &detail, int count = 1);
    bool confirm(StandardActionManager::Type type, int count);

    // Selection helpers.
    AgentInstance::List selectedResources() const;
    Collection::List favoriteCandidates(bool favorites) const;
    bool mayDeleteItems(const Item::List &items) const;
    bool mayMoveCollections(const Collection::List &collections) const;
    bool acceptsMimeTypes(const Collection &target) const;
    bool clipboardHasEntities(bool *hasItems, bool *hasCollections) const;
    bool allTrashed(StandardActionManager::Type type) const;
    bool anyTrashed(StandardActionManager::Type type) const;
    bool restoresNow(StandardActionManager::Type type) const;

    // Handlers.
    void trigger(StandardActionManager::Type type);
    void createCollection();
    void deleteCollections();
    void deleteItems();
    void copyToClipboard(bool collectionsToo, bool cut);
    void paste();
    void transfer(StandardActionManager::Type type, const Collection &target, bool move, bool collectionsToo);
    void chooseTarget(StandardActionManager::Type type, bool move, bool collectionsToo);
    void fillMenu(StandardActionManager::Type type, QMenu *menu);
    void renameCollection();
    void collectionProperties();
    void synchronizeSelected(StandardActionManager::Type type);
    void callAgent(StandardActionManager::Type type, const QString &resource, const QString &method,
                   const QVariantList &arguments);
    void createResource();
    void deleteResources();
    void resourceProperties();
    void toggleWorkOffline(bool offline);
    void moveToTrash(StandardActionManager::Type type, bool collectionsToo);
    void restoreFromTrash(StandardActionManager::Type type, bool collectionsToo);
    void addFavorites();
    void removeFavorites();
    void renameFavorite();

    // Starts job, marks the entities busy until it reports, and reports a
    // failure through the type's error texts.
    void watch(StandardActionManager::Type type, Job *job, const QList<Collection::Id> &collectionIds,
               const QList<Item::Id> &itemIds, int count, const std::function<void()> &onSuccess = {});
    Item::List idleItems(const Item::List &items) const;
    Collection::List idleCollections(const Collection::List &collections) const;
};

// Drops all model connections and builds them from the current pointers. It has to run whenever
// one of the pointers is replaced; otherwise the old model would go on causing updates while the
// new one would cause none.
void StandardActionManagerPrivate::connectModels()
{
    // The old connections must go first, or a second call would connect the same model twice and
    // run update() twice for one change.
    for (const QMetaObject::Connection &c : qAsConst(modelConnections)) {
        QObject::disconnect(c);
    }
    modelConnections.clear();
    const auto refresh = [this] {
        update();
    };
    const auto watchModel = [this, refresh](const QAbstractItemModel *model) {
        if (!model) {
            return;
        }
        // Rights, names and trash marks change in the rows; removed rows
        // leave the selection without a selectionChanged().
        modelConnections << QObject::connect(model, &QAbstractItemModel::dataChanged, q, refresh);
        modelConnections << QObject::connect(model, &QAbstractItemModel::rowsRemoved, q, refresh);
        modelConnections << QObject::connect(model, &QAbstractItemModel::rowsInserted, q, refresh);
        modelConnections << QObject::connect(model, &QAbstractItemModel::modelReset, q, refresh);
    };
    for (QItemSelectionModel *selection :
         {collectionSelection.data(), itemSelection.data(), favoriteSelection.data()}) {
        if (!selection) {
            continue;
        }
        // The selection and its model are both watched: the first tells which rows are chosen, the
        // second whether the data of those rows changed.
        modelConnections << QObject::connect(selection, &QItemSelectionModel::selectionChanged, q, refresh);
        watchModel(selection->model());
    }
    // The favorites model is watched directly as well, because it can be set without a selection
    // model, and the favorite actions depend on its content.
    watchModel(favoritesModel.data());
}

// Rebuilds the four selection containers from the models. Nothing is kept from the previous call,
// so a handler that lets an event loop run, for example with a dialog, must work on its own copies
// or read the selection again afterwards.
void StandardActionManagerPrivate::readSelection()
{
    collections.clear();
    favoriteCollections.clear();
    items.clear();
    itemParents.clear();
    const auto collectionsOf = [](QItemSelectionModel *selection) {
        Collection::List result;
        if (!selection || !selection->model()) {
            return result;
        }
        // selectedRows() gives one index per fully selected row, in column 0, so a row with
        // several columns is met once. The same entity may still show up in more than one row,
        // which is why duplicates are dropped below.
        for (const QModelIndex &index : selection->selectedRows()) {
            const QVariant value = index.data(EntityTreeModel::CollectionRole);
            // A row that is no collection has no value for this role and is passed over without a
            // fuss.
            if (value.isValid()) {
                const Collection collection = value.value<Collection>();
                if (collection.isValid() && !result.contains(collection)) {
                    result.append(collection);
                }
            }
        }
        return result;
    };
    collections = collectionsOf(collectionSelection);
    favoriteCollections = collectionsOf(favoriteSelection);
    if (itemSelection && itemSelection->model()) {
        for (const QModelIndex &index : itemSelection->selectedRows()) {
            const Item item = index.data(EntityTreeModel::ItemRole).value<Item>();
            // The parent map doubles as the set of items already seen: if item 12 is selected in
            // two rows, the second row is skipped and the parent found first is kept.
            if (!item.isValid() || itemParents.contains(item.id())) {
                continue;
            }
            items.append(item);
            itemParents.insert(item.id(), index.data(EntityTreeModel::ParentCollectionRole).value<Collection>());
        }
    }
}

// The usual reaction to a change. The selection has to be read first, since both the signal and
// the action states are taken from it. Clients hear of the new selection before the states are
// set, and are told again once they are.
void StandardActionManagerPrivate::update()
{
    readSelection();
    Q_EMIT q->selectionsChanged(collections, favoriteCollections, items);
    updateActionStates();
    Q_EMIT q->actionStateUpdated();
}

// Gives the number that fills an action's text and picks its plural form. Types without a counted
// subject come to the second switch, because their dialogs and errors may still mention a number;
// those about items or favorites are listed there and the rest count collections.
int StandardActionManagerPrivate::countFor(StandardActionManager::Type type) const
{
    switch (actionTable[type].subject) {
    case Subject::Collections:
        return collections.size();
    case Subject::Items:
        return items.size();
    case Subject::Resources:
        return selectedResources().size();
    case Subject::Favorites:
        return favoriteCollections.size();
    case Subject::None:
        break;
    }
    switch (type) {
    case StandardActionManager::CopyItemToMenu:
    case StandardActionManager::MoveItemToMenu:
    case StandardActionManager::CopyItemToDialog:
    case StandardActionManager::MoveItemToDialog:
        return items.size();
    case StandardActionManager::RemoveFromFavoriteCollections:
    case StandardActionManager::RenameFavoriteCollection:
        return favoriteCandidates(true).size();
    default:
        return collections.size();
    }
}

void StandardActionManagerPrivate::updateText(StandardActionManager::Type type, const VLocalizedString &text, int count)
{
    // Nothing selected reads as the singular, not as "0 items".
    actions[type]->setText(text.subs(qMax(1, count)).toString());
}

// Maps the selected top-level collections to the agents that own them. Deeper folders are ignored,
// unknown agents are left out, and two top-level collections of one resource give a single entry,
// so a resource is not handled twice.
AgentInstance::List StandardActionManagerPrivate::selectedResources() const
{
    AgentInstance::List result;
    for (const Collection &collection : collections) {
        if (!isTopLevel(collection)) {
            continue;
        }
        const AgentInstance instance = AgentManager::self()->instance(collection.resource());
        if (instance.isValid() && !result.contains(instance)) {
            result.append(instance);
        }
    }
    return result;
}

// With false, gives the tree's selected collections that are not favorites yet. With true, a
// selection in the favorites view wins outright, and only without one are the tree's collections
// that are favorites used. Collections 4 and 7 selected in the tree with 7 a favorite give 4 for
// adding and 7 for removing. Without a favorites model both lists are empty.
Collection::List StandardActionManagerPrivate::favoriteCandidates(bool favorites) const
{
    Collection::List result;
    if (!favoritesModel) {
        return result;
    }
    const QList<Collection::Id> ids = favoritesModel->collectionIds();
    if (favorites && !favoriteCollections.isEmpty()) {
        return favoriteCollections;
    }
    for (const Collection &collection : collections) {
        if (ids.contains(collection.id()) == favorites) {
            result.append(collection);
        }
    }
    return result;
}

// The right belongs to the folder an item lies in, so it is looked up through itemParents. One
// item that may not be deleted refuses the whole list, and so does an empty list. Moving asks the
// same question, as it takes the item out of its folder.
bool StandardActionManagerPrivate::mayDeleteItems(const Item::List &list) const
{
    for (const Item &item : list) {
        const Collection parent = itemParents.value(item.id());
        if (!(parent.rights() & Collection::CanDeleteItem)) {
            return false;
        }
    }
    return !list.isEmpty();
}

// Moving a folder takes it away from its parent, so the right to delete it is required. One folder
// that fails the test refuses the whole selection, and an empty selection is refused too.
bool StandardActionManagerPrivate::mayMoveCollections(const Collection::List &list) const
{
    for (const Collection &collection : list) {
        // A resource's top collection goes with its resource.
        if (isTopLevel(collection) || !(collection.rights() & Collection::CanDeleteCollection)) {
            return false;
        }
    }
    return !list.isEmpty();
}

// One shared type is enough. With a filter of A and B, a folder that holds B and C passes, while
// one that holds only C does not. A folder that names no content types passes as well, since there
// is nothing to compare.
bool StandardActionManagerPrivate::acceptsMimeTypes(const Collection &target) const
{
    if (mimeTypeFilter.isEmpty() || target.contentMimeTypes().isEmpty()) {
        return true;
    }
    for (const QString &mimeType : mimeTypeFilter) {
        if (target.contentMimeTypes().contains(mimeType)) {
            return true;
        }
    }
    return false;
}

// Only the beginnings of the lines are looked at, which is enough to enable Paste; paste() itself
// checks the ids. Both flags may come back true, and both are false if the clipboard holds another
// format.
bool StandardActionManagerPrivate::clipboardHasEntities(bool *hasItems, bool *hasCollections) const
{
    *hasItems = false;
    *hasCollections = false;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(entitiesMimeType)) {
        return false;
    }
    // The trailing newline yields an empty last line, which matches neither word.
    const QList<QByteArray> lines = data->data(entitiesMimeType).split('\n');
    for (const QByteArray &line : lines) {
        *hasItems = *hasItems || line.startsWith("item ");
        *hasCollections = *hasCollections || line.startsWith("collection ");
    }
    return *hasItems || *hasCollections;
}

// The empty test is needed because all_of is true for an empty range, and without it a restore
// action would be enabled with nothing selected.
bool StandardActionManagerPrivate::allTrashed(StandardActionManager::Type type) const
{
    if (actionTable[type].subject == Subject::Items) {
        return !items.isEmpty() && std::all_of(items.begin(), items.end(), [](const Item &i) {
            return isTrashed(i);
        });
    }
    return !collections.isEmpty() && std::all_of(collections.begin(), collections.end(), [](const Collection &c) {
        return isTrashed(c);
    });
}

// An empty selection gives false here without a separate test, as any_of finds nothing.
bool StandardActionManagerPrivate::anyTrashed(StandardActionManager::Type type) const
{
    if (actionTable[type].subject == Subject::Items) {
        return std::any_of(items.begin(), items.end(), [](const Item &i) {
            return isTrashed(i);
        });
    }
    return std::any_of(collections.begin(), collections.end(), [](const Collection &c) {
        return isTrashed(c);
    });
}

// Decides direction, text and icon of the combined trash actions. With three items selected and
// one of them trashed, the plain action moves and the alternative restores. The handlers then pick
// their share: moveToTrash() passes over marked entities, restoreFromTrash() over unmarked ones.
bool StandardActionManagerPrivate::restoresNow(StandardActionManager::Type type) const
{
    // The combined action restores a selection that is all in the trash;
    // its alternative restores as soon as anything selected is.
    if (type == StandardActionManager::MoveToTrashRestoreCollectionAlternative
        || type == StandardActionManager::MoveToTrashRestoreItemAlternative) {
        return anyTrashed(type);
    }
    return allTrashed(type);
}

// Sets enabled state, text and, for the offline toggle, the check mark of the existing actions. It
// works on the lists as last read, so a caller that needs fresh ones goes through update(). Values
// that several cases use are worked out once before the loop.
void StandardActionManagerPrivate::updateActionStates()
{
    using T = StandardActionManager;
    const int collectionCount = collections.size();
    // Stays an invalid collection unless exactly one is selected, so testing single.isValid()
    // covers both "none" and "several".
    const Collection single = collectionCount == 1 ? collections.first() : Collection();
    const bool hasItems = !items.isEmpty();
    const AgentInstance::List resources = selectedResources();
    // True when the selection consists of top-level collections and at least one of their agents
    // is known. A mix of a resource and an ordinary folder turns the resource actions off, so it
    // stays clear what they would act on.
    const bool onlyResources = !collections.isEmpty() && resources.size() > 0
        && std::all_of(collections.begin(), collections.end(), [](const Collection &c) {
               return isTopLevel(c);
           });
    bool clipboardItems = false;
    bool clipboardCollections = false;
    const bool clipboard = clipboardHasEntities(&clipboardItems, &clipboardCollections);

    for (int i = 0; i < T::LastType; ++i) {
        const auto type = T::Type(i);
        // Actions are created on demand, so a type without one is passed over.
        QAction *action = actions[type];
        if (!action) {
            continue;
        }
        bool enabled = false;
        switch (type) {
        case T::CreateCollection:
            enabled = single.isValid() && (single.rights() & Collection::CanCreateCollection);
            break;
        case T::CopyCollections:
        case T::CopyCollectionToMenu:
        case T::CopyCollectionToDialog:
            enabled = collectionCount > 0;
            break;
        case T::DeleteCollections:
            // As with moving, a resource's top collection is excluded; it is removed through the
            // action for deleting resources.
            enabled =
                collectionCount > 0 && std::all_of(collections.begin(), collections.end(), [](const Collection &c) {
                    return !isTopLevel(c) && (c.rights() & Collection::CanDeleteCollection);
                });
            break;
        case T::SynchronizeCollections:
        case T::SynchronizeCollectionsRecursive:
        case T::SynchronizeCollectionTree:
            enabled = collectionCount > 0;
            break;
        case T::CollectionProperties:
            enabled = single.isValid();
            break;
        case T::CopyItems:
        case T::CopyItemToMenu:
        case T::CopyItemToDialog:
            enabled = hasItems;
            break;
        case T::Paste:
            // Each kind found on the clipboard asks for its own right in the target. Items and
            // folders together need both, while a kind that is not there asks for nothing.
            enabled = clipboard && single.isValid()
                && (!clipboardItems || (single.rights() & Collection::CanCreateItem))
                && (!clipboardCollections || (single.rights() & Collection::CanCreateCollection));
            break;
        case T::DeleteItems:
        // Cutting has to be allowed now even though the items leave their folder only when they
        // are pasted, because the right of the source folder is known here and not in paste().
        case T::CutItems:
        case T::MoveItemToMenu:
        case T::MoveItemToDialog:
            enabled = mayDeleteItems(items);
            break;
        case T::ManageLocalSubscriptions:
            // The store keeps no subscription state of collections.
            enabled = false;
            break;
        case T::AddToFavoriteCollections:
            enabled = !favoriteCandidates(false).isEmpty();
            break;
        case T::RemoveFromFavoriteCollections:
            enabled = !favoriteCandidates(true).isEmpty();
            break;
        case T::RenameFavoriteCollection:
            enabled = favoriteCandidates(true).size() == 1;
            break;
        case T::MoveCollectionToMenu:
        case T::MoveCollectionToDialog:
        case T::CutCollections:
            enabled = mayMoveCollections(collections);
            break;
        case T::CreateResource:
            enabled = true;
            break;
        case T::DeleteResources:
        case T::SynchronizeResources:
            enabled = onlyResources;
            break;
        case T::ResourceProperties:
            enabled = onlyResources && resources.size() == 1;
            break;
        // The mark is set only when all selected resources are offline. With one online and one
        // offline it is clear, so the next click asks for offline and changes just the one still
        // online.
        case T::ToggleWorkOffline: {
            enabled = onlyResources;
            const bool offline = enabled && std::all_of(resources.begin(), resources.end(), [](const AgentInstance &r) {
                                     return !r.isOnline();
                                 });
            // The mark is set here to match the agents, not by the user, so toggled() is held
            // back. The blocker ends with this block, and the setEnabled() call after the switch
            // signals as usual.
            QSignalBlocker blocker(action);
            action->setChecked(offline);
            break;
        }
        case T::MoveCollectionsToTrash:
            // Marked folders are refused, since a second mark would replace their real origin. The
            // trash folder itself is refused because it is the target of the move.
            enabled = mayMoveCollections(collections) && !anyTrashed(type)
                && std::none_of(collections.begin(), collections.end(), isTrashFolder);
            break;
        case T::MoveItemsToTrash:
            enabled = mayDeleteItems(items) && !anyTrashed(type);
            break;
        case T::RestoreCollectionsFromTrash:
            // Restoring moves the folder out of the trash again, so it needs the same right as any
            // other move.
            enabled = allTrashed(type) && mayMoveCollections(collections);
            break;
        case T::RestoreItemsFromTrash:
            enabled = allTrashed(type) && mayDeleteItems(items);
            break;
        case T::MoveToTrashRestoreCollection:
        case T::MoveToTrashRestoreCollectionAlternative:
            // Trashed folders are allowed here, unlike for the plain move to the trash, because
            // the action then restores them. The rights are the same for both directions.
            enabled =
                mayMoveCollections(collections) && std::none_of(collections.begin(), collections.end(), isTrashFolder);
            break;
        case T::MoveToTrashRestoreItem:
        case T::MoveToTrashRestoreItemAlternative:
            enabled = mayDeleteItems(items);
            break;
        case T::SynchronizeFavoriteCollections:
            enabled = favoritesModel && favoritesModel->rowCount() > 0;
            break;
        case T::RenameCollection:
            enabled = single.isValid() && (single.rights() & Collection::CanChangeCollection);
            break;
        case T::LastType:
            break;
        }
        action->setEnabled(enabled);

        // The comparison relies on the four combined types standing next to each other in the
        // enumeration, in the order of the table. A type inserted between them would be treated as
        // a combined one.
        const bool combined = type >= T::MoveToTrashRestoreCollection && type <= T::MoveToTrashRestoreItemAlternative;
        if (combined && !actionTexts.contains(type)) {
            // Direction and wording come from the same test that trigger() uses, so the text tells
            // what a click will do.
            updateText(type, restoresNow(type) ? restoreText(type) : defaultActionText(type), countFor(type));
            action->setIcon(QIcon::fromTheme(QLatin1String(restoresNow(type) ? "view-refresh" : "user-trash")));
        } else if (actionTexts.contains(type)) {
            updateText(type, actionTexts.value(type), countFor(type));
        }
    }
}

// Finds the text for a type and context, client texts before the defaults, and fills it in. A
// non-null detail takes the place of "%1"; otherwise the count does. Title requests in error
// reports pass a null detail for that reason.
QString StandardActionManagerPrivate::contextText(StandardActionManager::Type type,
                                                  StandardActionManager::TextContext context, int count,
                                                  const QString &detail) const
{
    const int key = type * 16 + context;
    VLocalizedString text;
    if (contextTexts.contains(key)) {
        const ContextText &given = contextTexts[key];
        if (!given.isLocalized) {
            // A fixed string has one placeholder at most to fill: with a count of 3 and no detail,
            // "Delete %1 entries?" becomes "Delete 3 entries?". Without "%1" it is returned as it
            // is, since QString::arg() warns when it finds no marker.
            return given.fixed.contains(QLatin1String("%1"))
                ? given.fixed.arg(detail.isNull() ? QString::number(count) : detail)
                : given.fixed;
        }
        text = given.localized;
    } else {
        text = defaultContextText(type, context);
    }
    // A type without an error text still shows what went wrong, as the bare detail.
    if (text.isEmpty()) {
        return detail;
    }
    // Filling the detail first keeps "%1" the detail of error texts; the
    // count still picks the plural form.
    if (!detail.isNull()) {
        text = text.subs(detail);
    }
    return text.subs(count).toString();
}

// The single place where failures are shown. The message gets the detail, while the title is asked
// for without one, so that a long error text does not end up in the window title.
void StandardActionManagerPrivate::reportError(StandardActionManager::Type type, const QString &detail, int count)
{
    qCDebug(lcActions) << "Action" << actionTable[type].objectName << "failed:" << detail;
    VMessageBox::error(parentWidget, contextText(type, StandardActionManager::ErrorMessageText, count, detail),
                       contextText(type, StandardActionManager::ErrorMessageTitle, count, QString()));
}

// True only if the user chose to continue; closing or cancelling the box gives false. Callers make
// their list before asking and work on that list afterwards, so what is deleted is what was
// confirmed.
bool StandardActionManagerPrivate::confirm(StandardActionManager::Type type, int count)
{
    return VMessageBox::warningContinueCancel(
               parentWidget, contextText(type, StandardActionManager::MessageBoxText, count),
               contextText(type, StandardActionManager::MessageBoxTitle, count), VStandardGuiItem::cont(),
               VStandardGuiItem::cancel(), QString(), VMessageBox::Dangerous)
        == VMessageBox::Continue;
}

// Leaves out the items that a running job holds. Handlers that start jobs call this instead of
// using the selection directly, and an empty result means that there is nothing to do.
Item::List StandardActionManagerPrivate::idleItems(const Item::List &list) const
{
    Item::List result;
    for (const Item &item : list) {
        if (!busyItems.contains(item.id())) {
            result.append(item);
        }
    }
    return result;
}

Collection::List StandardActionManagerPrivate::idleCollections(const Collection::List &list) const
{
    Collection::List result;
    for (const Collection &collection : list) {
        if (!busyCollections.contains(collection.id())) {
            result.append(collection);
        }
    }
    return result;
}

// Follows a job from here to its result. The ids go into the busy sets at once and come out when
// the job reports, whether it failed or not; a path that kept them after a failure would block the
// entities for good. The final update() then shows the outcome in the action states.
void StandardActionManagerPrivate::watch(StandardActionManager::Type type, Job *job,
                                         const QList<Collection::Id> &collectionIds, const QList<Item::Id> &itemIds,
                                         int count, const std::function<void()> &onSuccess)
{
    for (Collection::Id id : collectionIds) {
        busyCollections.insert(id);
    }
    for (Item::Id id : itemIds) {
        busyItems.insert(id);
    }
    // The ids are captured by value because the callers' lists are long gone when the job
    // finishes. With q as context, the connection ends with the manager and the lambda does not
    // run on a destroyed object.
    QObject::connect(job, &VJob::result, q, [this, type, collectionIds, itemIds, count, onSuccess](VJob *finished) {
        for (Collection::Id id : collectionIds) {
            busyCollections.remove(id);
        }
        for (Item::Id id : itemIds) {
            busyItems.remove(id);
        }
        if (finished->error()) {
            reportError(type, finished->errorString(), count);
        } else if (onSuccess) {
            onSuccess();
        }
        update();
    });
}

namespace {
// Reduces the entities to ids for watch(), which has to keep them beyond the life of the handler.
QList<Collection::Id> idsOf(const Collection::List &list)
{
    QList<Collection::Id> ids;
    for (const Collection &c : list) {
        ids.append(c.id());
    }
    return ids;
}

QList<Item::Id> idsOf(const Item::List &list)
{
    QList<Item::Id> ids;
    for (const Item &i : list) {
        ids.append(i.id());
    }
    return ids;
}
} // namespace

// Entry point for triggered actions. Intercepted types stop before anything is read, so the
// client's own slot on the action does the work alone. The handlers below rely on the selection
// having been read here and do not read it again at their start.
void StandardActionManagerPrivate::trigger(StandardActionManager::Type type)
{
    using T = StandardActionManager;
    if (intercepted.contains(type)) {
        return;
    }
    // The selection as it is now, not as it was at the last signal.
    readSelection();
    switch (type) {
    case T::CreateCollection:
        createCollection();
        break;
    case T::CopyCollections:
        copyToClipboard(true, false);
        break;
    case T::DeleteCollections:
        deleteCollections();
        break;
    case T::SynchronizeCollections:
    case T::SynchronizeCollectionsRecursive:
    case T::SynchronizeResources:
    case T::SynchronizeFavoriteCollections:
    case T::SynchronizeCollectionTree:
        synchronizeSelected(type);
        break;
    case T::CollectionProperties:
        collectionProperties();
        break;
    case T::CopyItems:
        copyToClipboard(false, false);
        break;
    case T::Paste:
        paste();
        break;
    case T::DeleteItems:
        deleteItems();
        break;
    case T::AddToFavoriteCollections:
        addFavorites();
        break;
    case T::RemoveFromFavoriteCollections:
        removeFavorites();
        break;
    case T::RenameFavoriteCollection:
        renameFavorite();
        break;
    case T::CutItems:
        copyToClipboard(false, true);
        break;
    case T::CutCollections:
        copyToClipboard(true, true);
        break;
    case T::CreateResource:
        createResource();
        break;
    case T::DeleteResources:
        deleteResources();
        break;
    case T::ResourceProperties:
        resourceProperties();
        break;
    case T::ToggleWorkOffline:
        // Qt flips a checkable action before it emits triggered(), so isChecked() is already the
        // state the user asks for, not the one before the click.
        toggleWorkOffline(actions[type]->isChecked());
        break;
    case T::CopyCollectionToDialog:
        chooseTarget(type, false, true);
        break;
    case T::MoveCollectionToDialog:
        chooseTarget(type, true, true);
        break;
    case T::CopyItemToDialog:
        chooseTarget(type, false, false);
        break;
    case T::MoveItemToDialog:
        chooseTarget(type, true, false);
        break;
    case T::MoveCollectionsToTrash:
        moveToTrash(type, true);
        break;
    case T::MoveItemsToTrash:
        moveToTrash(type, false);
        break;
    case T::RestoreCollectionsFromTrash:
        restoreFromTrash(type, true);
        break;
    case T::RestoreItemsFromTrash:
        restoreFromTrash(type, false);
        break;
    case T::MoveToTrashRestoreCollection:
    case T::MoveToTrashRestoreCollectionAlternative:
        // The direction is decided again from the selection just read, because the text on the
        // action may be older than that.
        restoresNow(type) ? restoreFromTrash(type, true) : moveToTrash(type, true);
        break;
    case T::MoveToTrashRestoreItem:
    case T::MoveToTrashRestoreItemAlternative:
        restoresNow(type) ? restoreFromTrash(type, false) : moveToTrash(type, false);
        break;
    case T::RenameCollection:
        renameCollection();
        break;
    // Menus act through their entries.
    case T::CopyCollectionToMenu:
    case T::CopyItemToMenu:
    case T::MoveItemToMenu:
    case T::MoveCollectionToMenu:
    case T::ManageLocalSubscriptions:
    case T::LastType:
        break;
    }
}

// Asks for a name and creates a folder below the one selected. The right is tested again because
// it may have been withdrawn since the action was last enabled.
void StandardActionManagerPrivate::createCollection()
{
    const auto type = StandardActionManager::CreateCollection;
    if (collections.size() != 1) {
        return;
    }
    const Collection parent = collections.first();
    if (!(parent.rights() & Collection::CanCreateCollection)) {
        reportError(type, i18n("The collection \"%1\" does not allow new sub-collections.", parent.name()));
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(parentWidget, contextText(type, StandardActionManager::DialogTitle, 1),
                                               contextText(type, StandardActionManager::DialogText, 1),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok || name.isEmpty()) {
        return;
    }
    Collection collection;
    collection.setName(name);
    collection.setParentCollection(parent);
    collection.setResource(parent.resource());
    // The new folder takes over the resource and the content types of its parent, so it can hold
    // the same kinds of items. It has no id yet, which is why watch() gets no id to mark as busy.
    collection.setContentMimeTypes(parent.contentMimeTypes());
    watch(type, new CollectionCreateJob(collection, q), {}, {}, 1);
}

// Starts one job per folder, so a failure of one does not stop the others and each is reported by
// itself. Each of them releases only its own id, and the full count is passed along for the error
// wording.
void StandardActionManagerPrivate::deleteCollections()
{
    const auto type = StandardActionManager::DeleteCollections;
    const Collection::List list = idleCollections(collections);
    if (list.isEmpty()) {
        return;
    }
    if (!confirm(type, list.size())) {
        return;
    }
    for (const Collection &collection : list) {
        watch(type, new CollectionDeleteJob(collection, q), {collection.id()}, {}, list.size());
    }
}

// Unlike folders, the items go into a single job, so they share one result and are released
// together.
void StandardActionManagerPrivate::deleteItems()
{
    const auto type = StandardActionManager::DeleteItems;
    const Item::List list = idleItems(items);
    if (list.isEmpty()) {
        return;
    }
    if (!confirm(type, list.size())) {
        return;
    }
    watch(type, new ItemDeleteJob(list, q), {}, idsOf(list), list.size());
}

// Writes ids rather than content. Two copied items give "item 12" and "item 15" on separate lines,
// and paste() has the store do the rest. Cutting changes nothing in the store yet; it only adds
// the second format.
void StandardActionManagerPrivate::copyToClipboard(bool collectionsToo, bool cut)
{
    QByteArray lines;
    if (collectionsToo) {
        for (const Collection &collection : qAsConst(collections)) {
            lines += "collection " + QByteArray::number(collection.id()) + '\n';
        }
    } else {
        for (const Item &item : qAsConst(items)) {
            lines += "item " + QByteArray::number(item.id()) + '\n';
        }
    }
    // An empty selection leaves the clipboard alone instead of wiping what the user copied before.
    if (lines.isEmpty()) {
        return;
    }
    auto *data = new QMimeData;
    data->setData(entitiesMimeType, lines);
    if (cut) {
        // Only the presence of this format is tested, in paste(); its content is not read.
        data->setData(cutMimeType, "1");
    }
    // The clipboard takes ownership of the data, so it is not deleted here. The change is
    // signalled by the clipboard and so brings the state of Paste up to date.
    QApplication::clipboard()->setMimeData(data);
}

// Reads the ids back from the clipboard, checks them and starts the jobs. The entities are built
// from bare ids, so neither names nor rights of the sources are known at this point.
void StandardActionManagerPrivate::paste()
{
    const auto type = StandardActionManager::Paste;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (collections.size() != 1 || !data || !data->hasFormat(entitiesMimeType)) {
        return;
    }
    const Collection target = collections.first();
    const bool cut = data->hasFormat(cutMimeType);
    Item::List pastedItems;
    Collection::List pastedCollections;
    for (const QByteArray &line : data->data(entitiesMimeType).split('\n')) {
        // A usable line has exactly two parts, the second of them a number. "item 12" passes; the
        // empty line after the last newline, "item x" and "item 1 2" are skipped. value(1) gives
        // an empty array where there is no second part, so it can be read before the size is
        // tested.
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const qint64 id = parts.value(1).toLongLong(&ok);
        if (parts.size() != 2 || !ok) {
            continue;
        }
        if (parts.first() == "item") {
            pastedItems.append(Item(id));
        } else if (parts.first() == "collection") {
            pastedCollections.append(Collection(id));
        }
    }
    pastedItems = idleItems(pastedItems);
    pastedCollections = idleCollections(pastedCollections);
    if (pastedItems.isEmpty() && pastedCollections.isEmpty()) {
        return;
    }
    // Tested for the whole list before anything starts, so a refused paste does nothing at all and
    // leaves a cut on the clipboard.
    for (const Collection &collection : qAsConst(pastedCollections)) {
        if (collection == target) {
            reportError(type, i18n("A collection cannot be pasted into itself."));
            return;
        }
    }
    // A cut is pasted once: the clipboard forgets it when the move is on its
    // way, so a second paste has nothing to move.
    if (cut) {
        // The contents were parsed above because the data pointer must not be used after this
        // call. Clearing also signals a clipboard change, which re-reads the selection; target and
        // the two lists are local copies and keep their values.
        QApplication::clipboard()->clear();
    }
    // Items and folders together, so a failure of either part is worded for the whole paste.
    const int count = pastedItems.size() + pastedCollections.size();
    if (!pastedItems.isEmpty()) {
        Job *job = cut ? static_cast<Job *>(new ItemMoveJob(pastedItems, target, q))
                       : static_cast<Job *>(new ItemCopyJob(pastedItems, target, q));
        watch(type, job, {}, idsOf(pastedItems), count);
    }
    for (const Collection &collection : qAsConst(pastedCollections)) {
        Job *job = cut ? static_cast<Job *>(new CollectionMoveJob(collection, target, q))
                       : static_cast<Job *>(new CollectionCopyJob(collection, target, q));
        watch(type, job, {collection.id()}, {}, count);
    }
}

// Common end of the menu and dialog actions: copies or moves the selected folders or items to the
// target. The caller must have read the selection just before, since the lists are taken as they
// are. An invalid target, such as a chooser accepted without a current row, does nothing.
void StandardActionManagerPrivate::transfer(StandardActionManager::Type type, const Collection &target, bool move,
                                            bool collectionsToo)
{
    if (!target.isValid()) {
        return;
    }
    if (collectionsToo) {
        const Collection::List list = idleCollections(collections);
        // This loop runs through the whole list before the first job is made. If the target is
        // among three selected folders, none of them is transferred.
        for (const Collection &collection : list) {
            if (collection == target) {
                reportError(type, i18n("A collection cannot be copied or moved into itself."), list.size());
                return;
            }
        }
        // The folder jobs take one collection each, so there is a job and a result per folder,
        // while the items further down share one.
        for (const Collection &collection : list) {
            Job *job = move ? static_cast<Job *>(new CollectionMoveJob(collection, target, q))
                            : static_cast<Job *>(new CollectionCopyJob(collection, target, q));
            watch(type, job, {collection.id()}, {}, list.size());
        }
        return;
    }
    const Item::List list = idleItems(items);
    if (list.isEmpty()) {
        return;
    }
    Job *job = move ? static_cast<Job *>(new ItemMoveJob(list, target, q))
                    : static_cast<Job *>(new ItemCopyJob(list, target, q));
    watch(type, job, {}, idsOf(list), list.size());
}

// Shows the tree of the selection's model as a chooser and transfers to the row picked in it.
// Without a folder model, or with nothing to transfer, no dialog opens. Layout, view and filter
// belong to the dialog and go away with it.
void StandardActionManagerPrivate::chooseTarget(StandardActionManager::Type type, bool move, bool collectionsToo)
{
    if (!collectionSelection || !collectionSelection->model()
        || (collectionsToo ? collections.isEmpty() : items.isEmpty())) {
        return;
    }
    QDialog dialog(parentWidget);
    dialog.setObjectName(QStringLiteral("orvel_collection_chooser"));
    dialog.setWindowTitle(contextText(type, StandardActionManager::DialogTitle, countFor(type)));
    auto *layout = new QVBoxLayout(&dialog);
    auto *view = new QTreeView(&dialog);
    auto *filter = new CollectionsOnlyModel(&dialog);
    // The cast is needed because setSourceModel() wants a non-const model. The filter only reads
    // from it.
    filter->setSourceModel(const_cast<QAbstractItemModel *>(collectionSelection->model()));
    view->setModel(filter);
    view->header()->hide();
    view->expandAll();
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The index belongs to the filter model, but roles are passed through to the source, so the
    // collection can be read from it directly.
    const Collection target = view->currentIndex().data(EntityTreeModel::CollectionRole).value<Collection>();
    // The selection may have changed while the dialog was open.
    readSelection();
    transfer(type, target, move, collectionsToo);
}

// Builds the folder tree as nested menus, anew each time the menu is about to show, so that it
// fits the current folders, rights and selection. Folders that cannot be a target stay visible but
// disabled, which keeps the way open to those below them.
void StandardActionManagerPrivate::fillMenu(StandardActionManager::Type type, QMenu *menu)
{
    using T = StandardActionManager;
    menu->clear();
    const bool collectionsToo = type == T::CopyCollectionToMenu || type == T::MoveCollectionToMenu;
    const bool move = type == T::MoveItemToMenu || type == T::MoveCollectionToMenu;
    readSelection();
    const QAbstractItemModel *model = collectionSelection ? collectionSelection->model() : nullptr;
    if (!model) {
        return;
    }
    // The folders the selected items lie in now. They are ruled out as targets of a move, which
    // would change nothing there, but not of a copy.
    QSet<Collection::Id> sources;
    for (const Item &item : qAsConst(items)) {
        sources.insert(itemParents.value(item.id()).id());
    }
    // A moved or copied folder arrives as a new sub-collection, an item as a new item, so the
    // target must grant the matching right.
    const Collection::Right needed = collectionsToo ? Collection::CanCreateCollection : Collection::CanCreateItem;
    // Calls itself for each level, which a lambda can do only through a named std::function. It
    // captures by reference and must therefore not outlive this method.
    std::function<void(QMenu *, const QModelIndex &)> fill = [&](QMenu *into, const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QVariant value = index.data(EntityTreeModel::CollectionRole);
            if (!value.isValid()) {
                continue;
            }
            const Collection collection = value.value<Collection>();
            const bool allowed = (collection.rights() & needed) && acceptsMimeTypes(collection)
                && !(collectionsToo ? collections.contains(collection) : (move && sources.contains(collection.id())));
            bool hasChildren = false;
            // A row with children is not enough, as they may all be items. The scan stops at the
            // first child that is a collection, and only then does a submenu make sense.
            for (int child = 0; child < model->rowCount(index) && !hasChildren; ++child) {
                hasChildren = model->index(child, 0, index).data(EntityTreeModel::CollectionRole).isValid();
            }
            const QString name = index.data(Qt::DisplayRole).toString();
            QMenu *target = into;
            if (hasChildren) {
                target = into->addMenu(name);
            }
            // An entry that opens a submenu cannot be picked as a target itself, so a folder with
            // sub-folders gets a first entry for itself. "Inbox" with a child "Work" becomes a
            // submenu "Inbox" that holds Into "Inbox", a separator and "Work".
            QAction *entry = target->addAction(hasChildren ? i18n("Into \"%1\"", name) : name);
            // The id is what the triggered handler in createAction() works from. A submenu's own
            // title entry gets no data and is told apart by that.
            entry->setData(collection.id());
            entry->setEnabled(allowed);
            if (hasChildren) {
                target->addSeparator();
                fill(target, index);
            }
        }
    };
    fill(menu, QModelIndex());
}

// Asks for a new name, with the current one filled in, and stores it in a local copy of the
// collection. The shown folder changes only when the store has accepted the change and the model
// follows.
void StandardActionManagerPrivate::renameCollection()
{
    const auto type = StandardActionManager::RenameCollection;
    if (collections.size() != 1) {
        return;
    }
    Collection collection = collections.first();
    if (!(collection.rights() & Collection::CanChangeCollection)) {
        reportError(type, i18n("The collection \"%1\" may not be changed.", collection.name()));
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(parentWidget, contextText(type, StandardActionManager::DialogTitle, 1),
                                               contextText(type, StandardActionManager::DialogText, 1),
                                               QLineEdit::Normal, collection.name(), &ok)
                             .trimmed();
    // The busy test stands after the dialog because another job may have taken up the folder while
    // it was open. An unchanged name needs no job.
    if (!ok || name.isEmpty() || name == collection.name() || busyCollections.contains(collection.id())) {
        return;
    }
    collection.setName(name);
    watch(type, new CollectionModifyJob(collection, q), {collection.id()}, {}, 1);
}

namespace {
// Puts the rights into a list for the properties dialog: the rights to create and delete items
// give "add items, delete items". With none of the six rights set, it says "read only".
QString rightsText(Collection::Rights rights)
{
    QStringList parts;
    if (rights & Collection::CanCreateItem) {
        parts << i18n("add items");
    }
    if (rights & Collection::CanChangeItem) {
        parts << i18n("change items");
    }
    if (rights & Collection::CanDeleteItem) {
        parts << i18n("delete items");
    }
    if (rights & Collection::CanCreateCollection) {
        parts << i18n("add sub-collections");
    }
    if (rights & Collection::CanChangeCollection) {
        parts << i18n("change the collection");
    }
    if (rights & Collection::CanDeleteCollection) {
        parts << i18n("delete the collection");
    }
    return parts.isEmpty() ? i18n("read only") : parts.join(QLatin1String(", "));
}
} // namespace

// Shows name and rights of the single selected folder and stores a changed name. Without the right
// to change the folder the name is read-only, but the dialog still opens, so the rights can be
// looked at.
void StandardActionManagerPrivate::collectionProperties()
{
    const auto type = StandardActionManager::CollectionProperties;
    if (collections.size() != 1) {
        return;
    }
    Collection collection = collections.first();
    QDialog dialog(parentWidget);
    dialog.setObjectName(QStringLiteral("orvel_collection_properties_dialog"));
    // The name is passed as the detail and so fills "%1" of the title, where other texts would get
    // the count.
    dialog.setWindowTitle(contextText(type, StandardActionManager::DialogTitle, 1, collection.name()));
    auto *layout = new QVBoxLayout(&dialog);
    auto *tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);
    QLineEdit *nameEdit = nullptr;
    // Only the general page is known here; the names of pages that do not
    // exist are passed over.
    const QString general = QStringLiteral("General");
    // The general page is always shown, even if the client's list leaves it out, because the name
    // field lives on it. In that case the client's list is replaced as a whole.
    QStringList names = pageNames.contains(general) ? pageNames : QStringList{general};
    for (const QString &page : qAsConst(names)) {
        if (page != general) {
            qCDebug(lcActions) << "No collection properties page named" << page;
            continue;
        }
        auto *widget = new QWidget(tabs);
        widget->setObjectName(QStringLiteral("orvel_collection_properties_general"));
        auto *form = new QFormLayout(widget);
        nameEdit = new QLineEdit(collection.name(), widget);
        nameEdit->setObjectName(QStringLiteral("orvel_collection_name"));
        nameEdit->setReadOnly(!(collection.rights() & Collection::CanChangeCollection));
        form->addRow(i18n("Name:"), nameEdit);
        auto *rights = new QLabel(rightsText(collection.rights()), widget);
        rights->setObjectName(QStringLiteral("orvel_collection_rights"));
        rights->setWordWrap(true);
        form->addRow(i18n("Rights:"), rights);
        tabs->addTab(widget, i18nc("@title:tab", "General"));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !nameEdit) {
        return;
    }
    const QString name = nameEdit->text().trimmed();
    // The same conditions as in renameCollection(), plus the read-only state, which stands for the
    // missing right to change the folder.
    if (name.isEmpty() || name == collection.name() || nameEdit->isReadOnly()
        || busyCollections.contains(collection.id())) {
        return;
    }
    collection.setName(name);
    watch(type, new CollectionModifyJob(collection, q), {collection.id()}, {}, 1);
}

// Sends one method call to a resource's agent and returns without waiting, so the interface does
// not block on a slow agent. Only failures are reported; a good answer needs no action here. These
// calls mark nothing as busy.
void StandardActionManagerPrivate::callAgent(StandardActionManager::Type type, const QString &resource,
                                             const QString &method, const QVariantList &arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportError(type, i18n("There is no session bus; the resource \"%1\" cannot be reached.", resource));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServerManager::agentServiceName(ServerManager::Resource, resource),
                                       QStringLiteral("/"), QStringLiteral("org.velt.Orvel.Agent.Control"), method);
    call.setArguments(arguments);
    // The watcher belongs to the manager in case no answer comes before the end. Otherwise it is
    // deleted in its own handler, by deleteLater() because its signal is still being delivered.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), q);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, q, [this, type, resource](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (w->isError()) {
                reportError(type, i18n("The resource \"%1\" did not answer: %2", resource, w->error().message()));
            }
        });
}

// Turns the five synchronizing actions into agent calls. Each call goes to the resource that owns
// the collection, so a selection across several resources reaches several agents.
void StandardActionManagerPrivate::synchronizeSelected(StandardActionManager::Type type)
{
    using T = StandardActionManager;
    switch (type) {
    case T::SynchronizeCollections:
    case T::SynchronizeCollectionsRecursive:
        for (const Collection &collection : qAsConst(collections)) {
            callAgent(type, collection.resource(), QStringLiteral("synchronizeCollection"),
                      {qlonglong(collection.id()), type == T::SynchronizeCollectionsRecursive});
        }
        break;
    case T::SynchronizeFavoriteCollections:
        if (favoritesModel) {
            // Goes through the whole favorites model and not through a selection, because this
            // action is about all favorites.
            for (int row = 0; row < favoritesModel->rowCount(); ++row) {
                const auto collection =
                    favoritesModel->index(row, 0).data(EntityTreeModel::CollectionRole).value<Collection>();
                if (collection.isValid()) {
                    callAgent(type, collection.resource(), QStringLiteral("synchronizeCollection"),
                              {qlonglong(collection.id()), false});
                }
            }
        }
        break;
    case T::SynchronizeResources:
        for (const AgentInstance &instance : selectedResources()) {
            callAgent(type, instance.identifier(), QStringLiteral("synchronize"), {});
        }
        break;
    case T::SynchronizeCollectionTree: {
        // The folder tree is fetched per resource, so each resource is asked once: two selected
        // folders of one resource and one of another make two calls, not three.
        QStringList done;
        for (const Collection &collection : qAsConst(collections)) {
            if (!done.contains(collection.resource())) {
                done << collection.resource();
                callAgent(type, collection.resource(), QStringLiteral("synchronizeCollectionTree"), {});
            }
        }
        break;
    }
    default:
        break;
    }
}

// Lets the user pick an agent type and creates an instance of it. The list is narrowed to
// resources that pass both client filters, and accepting the dialog with no entry chosen creates
// nothing.
void StandardActionManagerPrivate::createResource()
{
    const auto type = StandardActionManager::CreateResource;
    QDialog dialog(parentWidget);
    dialog.setObjectName(QStringLiteral("orvel_resource_type_chooser"));
    dialog.setWindowTitle(contextText(type, StandardActionManager::DialogTitle, 1));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(contextText(type, StandardActionManager::DialogText, 1), &dialog));
    auto *list = new QListWidget(&dialog);
    for (const AgentType &agentType : AgentManager::self()->types()) {
        const QStringList capabilities = agentType.capabilities();
        if (!capabilities.contains(QLatin1String("Resource"))) {
            continue;
        }
        // One capability out of the filter is enough, and an empty filter admits all. The content
        // types below follow the same rule, and a type has to pass both tests.
        const bool capable = capabilityFilter.isEmpty()
            || std::any_of(capabilityFilter.begin(), capabilityFilter.end(), [&capabilities](const QString &c) {
                                 return capabilities.contains(c);
                             });
        const QStringList mimeTypes = agentType.mimeTypes();
        const bool holds = mimeTypeFilter.isEmpty()
            || std::any_of(mimeTypeFilter.begin(), mimeTypeFilter.end(), [&mimeTypes](const QString &m) {
                               return mimeTypes.contains(m);
                           });
        if (!capable || !holds) {
            continue;
        }
        auto *entry = new QListWidgetItem(QIcon::fromTheme(agentType.iconName()), agentType.name(), list);
        // The name shown need not be unique, so the identifier is kept with the entry and handed
        // to the job.
        entry->setData(Qt::UserRole, agentType.identifier());
        entry->setToolTip(agentType.description());
    }
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
        return;
    }
    watch(type, new AgentInstanceCreateJob(list->currentItem()->data(Qt::UserRole).toString(), q), {}, {}, 1);
}

// Asks once for all selected resources and then removes each with its own job. The resources are
// collected before the question, so the answer applies to exactly those.
void StandardActionManagerPrivate::deleteResources()
{
    const auto type = StandardActionManager::DeleteResources;
    const AgentInstance::List resources = selectedResources();
    if (resources.isEmpty() || !confirm(type, resources.size())) {
        return;
    }
    for (const AgentInstance &instance : resources) {
        auto *job = new AgentInstanceRemoveJob(instance, q);
        // The user confirmed deleting the resources with what they hold.
        job->setRemoveCollections(true);
        // The selected collections of this resource are marked as busy with it, so no delete or
        // move is started on them while the resource is being removed.
        QList<Collection::Id> roots;
        for (const Collection &collection : qAsConst(collections)) {
            if (collection.resource() == instance.identifier()) {
                roots << collection.id();
            }
        }
        watch(type, job, roots, {}, resources.size());
    }
}

// Shows name and type of the one selected resource and renames it if the name was changed. No job
// is involved: setName() answers at once, so the error is read straight after it.
void StandardActionManagerPrivate::resourceProperties()
{
    const auto type = StandardActionManager::ResourceProperties;
    const AgentInstance::List resources = selectedResources();
    if (resources.size() != 1) {
        return;
    }
    AgentInstance instance = resources.first();
    QDialog dialog(parentWidget);
    dialog.setObjectName(QStringLiteral("orvel_resource_properties_dialog"));
    dialog.setWindowTitle(contextText(type, StandardActionManager::DialogTitle, 1, instance.name()));
    auto *form = new QFormLayout(&dialog);
    auto *nameEdit = new QLineEdit(instance.name(), &dialog);
    nameEdit->setObjectName(QStringLiteral("orvel_resource_name"));
    form->addRow(i18n("Name:"), nameEdit);
    form->addRow(i18n("Type:"), new QLabel(instance.type().name(), &dialog));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty() || name == instance.name()) {
        return;
    }
    if (!instance.setName(name)) {
        reportError(type, AgentManager::self()->lastError());
    }
}

// Brings the selected resources to the requested state. Those already there are skipped: for
// offline set to true, an instance that is not online compares false with false and is left alone.
// One failure does not stop the rest.
void StandardActionManagerPrivate::toggleWorkOffline(bool offline)
{
    const auto type = StandardActionManager::ToggleWorkOffline;
    for (AgentInstance instance : selectedResources()) {
        if (instance.isOnline() == !offline) {
            continue;
        }
        if (!instance.setIsOnline(!offline)) {
            reportError(type, AgentManager::self()->lastError());
        }
    }
    // If a resource refused the change, the click has left the check mark wrong. The update sets
    // it back to what the agents report.
    update();
}

// Works in two stages, as the trash folders are not known from the selection. First the folders of
// the store are fetched, then marks and moves are put into one sequence. Entities that are marked
// already, and trash folders themselves, are left out at the start.
void StandardActionManagerPrivate::moveToTrash(StandardActionManager::Type type, bool collectionsToo)
{
    Collection::List trashCollections;
    Item::List trashItems;
    QStringList resources;
    if (collectionsToo) {
        for (const Collection &collection : idleCollections(collections)) {
            if (!isTrashed(collection) && !isTrashFolder(collection)) {
                trashCollections << collection;
                // One entry per entity, so a resource may stand here several times. The list
                // serves only to check that each resource involved has a trash folder.
                resources << collection.resource();
            }
        }
    } else {
        for (const Item &item : idleItems(items)) {
            if (!isTrashed(item)) {
                trashItems << item;
                resources << itemParents.value(item.id()).resource();
            }
        }
    }
    if (trashCollections.isEmpty() && trashItems.isEmpty()) {
        return;
    }
    const int count = trashCollections.size() + trashItems.size();
    const QList<Collection::Id> collectionIds = idsOf(trashCollections);
    const QList<Item::Id> itemIds = idsOf(trashItems);
    // Busy from the lookup of the trash folders on, so a second trigger
    // meanwhile does not move them again.
    for (Collection::Id id : collectionIds) {
        busyCollections.insert(id);
    }
    for (Item::Id id : itemIds) {
        busyItems.insert(id);
    }
    auto *lookup = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, q);
    QObject::connect(lookup, &VJob::result, q, [=](VJob *job) {
        // The lookup is over, so its hold on the ids ends here, also when it failed. On success
        // watch() takes them again further down, before control returns to the event loop, so no
        // other trigger gets in between.
        for (Collection::Id id : collectionIds) {
            busyCollections.remove(id);
        }
        for (Item::Id id : itemIds) {
            busyItems.remove(id);
        }
        if (job->error()) {
            reportError(type, job->errorString(), count);
            return;
        }
        // Maps a resource to its trash folder. If a resource has more than one, the first in the
        // fetched list is used.
        QHash<QString, Collection> trashOf;
        for (const Collection &c : static_cast<CollectionFetchJob *>(job)->collections()) {
            if (isTrashFolder(c) && !trashOf.contains(c.resource())) {
                trashOf.insert(c.resource(), c);
            }
        }
        // Checked for all resources before the sequence exists. If one of them has no trash
        // folder, nothing is moved, not even the entities of the others.
        for (const QString &resource : resources) {
            if (!trashOf.contains(resource)) {
                reportError(type, i18n("The resource \"%1\" has no trash collection.", resource), count);
                return;
            }
        }
        // Marking and moving in one transaction: an entity in the trash
        // always knows where it came from, and a failed move leaves no mark.
        auto *sequence = new TransactionSequence(q);
        for (Collection collection : trashCollections) {
            // The origin is taken from the parent before the move, since afterwards the parent
            // would be the trash folder. The mark is the only record of where to restore to.
            collection.addAttribute(new TrashOriginAttribute(collection.parentCollection().id()));
            new CollectionModifyJob(collection, sequence);
            new CollectionMoveJob(collection, trashOf.value(collection.resource()), sequence);
        }
        // A move job has one target, so the items are grouped by trash folder. Items 12 and 13 of
        // a resource with trash 40 and item 20 of one with trash 55 give two moves: 12 and 13 to
        // 40, and 20 to 55.
        QHash<Collection::Id, Item::List> byTrash;
        for (Item item : trashItems) {
            const Collection parent = itemParents.value(item.id());
            const Collection trash = trashOf.value(parent.resource());
            // An item without a mark that already lies in the trash is passed over. Marking it
            // would name the trash as its origin, and restoring it would then lead nowhere.
            if (parent == trash) {
                continue;
            }
            item.addAttribute(new TrashOriginAttribute(parent.id()));
            auto *modify = new ItemModifyJob(item, sequence);
            // Only the mark is meant to change, so the payload is left out of the job and no
            // revision is compared.
            modify->setIgnorePayload(true);
            modify->disableRevisionCheck();
            byTrash[trash.id()].append(item);
        }
        for (auto it = byTrash.cbegin(); it != byTrash.cend(); ++it) {
            new ItemMoveJob(it.value(), Collection(it.key()), sequence);
        }
        watch(type, sequence, collectionIds, itemIds, count);
    });
}

// Brings marked entities back to the folder named in their mark. No lookup is needed here, unlike
// on the way to the trash, because the mark already holds the target's id.
void StandardActionManagerPrivate::restoreFromTrash(StandardActionManager::Type type, bool collectionsToo)
{
    Collection::List restoredCollections;
    QHash<Collection::Id, Item::List> byOrigin;
    QList<Item::Id> itemIds;
    if (collectionsToo) {
        for (Collection collection : idleCollections(collections)) {
            if (isTrashed(collection)) {
                restoredCollections << collection;
            }
        }
    } else {
        for (Item item : idleItems(items)) {
            if (const auto *mark = item.attribute<TrashOriginAttribute>()) {
                // Grouped by origin, as each move job has one target. Items 12 and 13 from folder
                // 7 and item 20 from folder 9 make two moves in the same transaction.
                byOrigin[mark->origin()].append(item);
                itemIds << item.id();
            }
        }
    }
    if (restoredCollections.isEmpty() && itemIds.isEmpty()) {
        return;
    }
    // Unmarking and moving back in one transaction, as moving to the trash.
    auto *sequence = new TransactionSequence(q);
    for (Collection collection : qAsConst(restoredCollections)) {
        // The origin must be read before the next line removes the attribute that holds it. The
        // pointer needs no test, as only marked collections were put into this list.
        const Collection origin(collection.attribute<TrashOriginAttribute>()->origin());
        collection.removeAttribute<TrashOriginAttribute>();
        new CollectionModifyJob(collection, sequence);
        new CollectionMoveJob(collection, origin, sequence);
    }
    for (auto it = byOrigin.begin(); it != byOrigin.end(); ++it) {
        // The items are changed in place, by reference, so the move job below gets the same
        // unmarked items that the modify jobs store.
        for (Item &item : it.value()) {
            item.removeAttribute<TrashOriginAttribute>();
            auto *modify = new ItemModifyJob(item, sequence);
            modify->setIgnorePayload(true);
            modify->disableRevisionCheck();
        }
        new ItemMoveJob(it.value(), Collection(it.key()), sequence);
    }
    watch(type, sequence, idsOf(restoredCollections), itemIds, restoredCollections.size() + itemIds.size());
}

// favoriteCandidates() has already dropped the folders that are favorites, so none is added twice.
// The update moves the folders from "add" to "remove" in the action states.
void StandardActionManagerPrivate::addFavorites()
{
    if (!favoritesModel) {
        return;
    }
    for (const Collection &collection : favoriteCandidates(false)) {
        favoritesModel->addCollection(collection);
    }
    update();
}

// The candidates are a list of their own, so removing entries from the model does not disturb the
// loop.
void StandardActionManagerPrivate::removeFavorites()
{
    if (!favoritesModel) {
        return;
    }
    for (const Collection &collection : favoriteCandidates(true)) {
        favoritesModel->removeCollection(collection);
    }
    update();
}

// Changes only the label in the favorites model; the collection keeps its name. Unlike in
// renameCollection(), an empty text is passed on too.
void StandardActionManagerPrivate::renameFavorite()
{
    const auto type = StandardActionManager::RenameFavoriteCollection;
    const Collection::List candidates = favoriteCandidates(true);
    if (!favoritesModel || candidates.size() != 1) {
        return;
    }
    const Collection collection = candidates.first();
    bool ok = false;
    const QString label = QInputDialog::getText(parentWidget, contextText(type, StandardActionManager::DialogTitle, 1),
                                                contextText(type, StandardActionManager::DialogText, 1),
                                                QLineEdit::Normal, favoritesModel->favoriteLabel(collection), &ok);
    // The model may have gone while the dialog was open.
    if (ok && favoritesModel) {
        favoritesModel->setFavoriteLabel(collection, label.trimmed());
    }
}

// Connects the sources of change that are independent of any model: the clipboard for Paste, and
// the agents for the resource actions. No action exists yet; the client adds models and actions
// afterwards, in whichever order it likes.
StandardActionManager::StandardActionManager(VActionCollection *actionCollection, QWidget *parent)
    : QObject(parent)
    , d(new StandardActionManagerPrivate)
{
    d->q = this;
    d->actionCollection = actionCollection;
    d->parentWidget = parent;
    // A changed clipboard can enable or disable Paste, also when another application changed it.
    if (QApplication::clipboard()) {
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            d->update();
        });
    }
    connect(AgentManager::self(), &AgentManager::instanceOnline, this, [this] {
        d->update();
    });
    connect(AgentManager::self(), &AgentManager::instanceRemoved, this, [this] {
        d->update();
    });
}

// The connected lambdas work on the private object. QObject would cut them only in its own
// destructor, after this class's members are gone, so they are cut here first.
StandardActionManager::~StandardActionManager()
{
    for (const QMetaObject::Connection &c : qAsConst(d->modelConnections)) {
        disconnect(c);
    }
}

// Replacing the model rebuilds all connections and brings the states up to date at once. Null is
// accepted: the selection then reads as empty and the actions that need one are disabled. The
// other three setters work alike.
void StandardActionManager::setCollectionSelectionModel(QItemSelectionModel *selectionModel)
{
    d->collectionSelection = selectionModel;
    d->connectModels();
    d->update();
}

void StandardActionManager::setItemSelectionModel(QItemSelectionModel *selectionModel)
{
    d->itemSelection = selectionModel;
    d->connectModels();
    d->update();
}

// The favorites model supplies both the ids that tell favorites from other folders and the labels.
// Without it the favorite actions stay disabled and their handlers return early.
void StandardActionManager::setFavoriteCollectionsModel(FavoriteCollectionsModel *favoritesModel)
{
    d->favoritesModel = favoritesModel;
    d->connectModels();
    d->update();
}

void StandardActionManager::setFavoriteSelectionModel(QItemSelectionModel *selectionModel)
{
    d->favoriteSelection = selectionModel;
    d->connectModels();
    d->update();
}

// Returns the action of a type and builds it on the first call, so asking twice gives the same
// object. If the action was deleted in the meantime, the stored pointer is null and a new one is
// made. Types outside the table give null.
QAction *StandardActionManager::createAction(Type type)
{
    if (type < 0 || type >= LastType) {
        return nullptr;
    }
    if (d->actions[type]) {
        return d->actions[type];
    }
    const ActionEntry &entry = actionTable[type];
    auto *action = new QAction(this);
    // The combined trash actions switch between two texts until a caller
    // gives one of its own.
    const bool combined = type >= MoveToTrashRestoreCollection && type <= MoveToTrashRestoreItemAlternative;
    // Storing the default text is what makes updateActionStates() fill in the count from now on. A
    // text the client set before the action was created is kept.
    if (isCounted(type) && !combined && !d->actionTexts.contains(type)) {
        d->actionTexts.insert(type, defaultActionText(type));
    }
    // A first text in the singular. If one is stored for the type, the state update at the end
    // replaces it.
    action->setText(defaultActionText(type).subs(1).toString());
    action->setIcon(QIcon::fromTheme(QLatin1String(entry.icon)));
    action->setCheckable(entry.checkable);
    if (!defaultShortcut(type).isEmpty()) {
        VActionCollection::setDefaultShortcut(action, defaultShortcut(type));
    }
    const bool isMenu = type == CopyCollectionToMenu || type == CopyItemToMenu || type == MoveItemToMenu
        || type == MoveCollectionToMenu;
    if (isMenu) {
        // The menu belongs to no widget; the action deletes it with itself.
        auto *menu = new QMenu();
        menu->setObjectName(QLatin1String(entry.objectName) + QLatin1String("_entries"));
        connect(action, &QObject::destroyed, menu, &QObject::deleteLater);
        action->setMenu(menu);
        // Filling the menu only when it opens avoids building the folder tree on each change of a
        // model.
        connect(menu, &QMenu::aboutToShow, this, [this, type, menu] {
            d->fillMenu(type, menu);
        });
        // QMenu passes the triggered() signal of nested menus up to the outermost one, so this one
        // connection serves the entries of all levels.
        connect(menu, &QMenu::triggered, this, [this, type](QAction *entry) {
            // trigger() is not involved for menu entries, so interception has to be tested here as
            // well. Entries without data name no folder and are ignored.
            if (d->intercepted.contains(type) || !entry->data().isValid()) {
                return;
            }
            d->readSelection();
            const bool collectionsToo = type == CopyCollectionToMenu || type == MoveCollectionToMenu;
            const bool move = type == MoveItemToMenu || type == MoveCollectionToMenu;
            // The target as the model knows it now; gone means nothing to do.
            const QAbstractItemModel *model = d->collectionSelection ? d->collectionSelection->model() : nullptr;
            // The entry keeps an id only. Looking it up again gives the collection with its
            // present data, where a stored copy could be out of date.
            const QModelIndex index = model
                ? EntityTreeModel::modelIndexForCollection(model, Collection(entry->data().toLongLong()))
                : QModelIndex();
            if (!index.isValid()) {
                d->reportError(type, i18n("The target collection no longer exists."));
                return;
            }
            d->transfer(type, index.data(EntityTreeModel::CollectionRole).value<Collection>(), move, collectionsToo);
        });
    }
    if (d->actionCollection) {
        d->actionCollection->addAction(QLatin1String(entry.objectName), action);
    } else {
        action->setObjectName(QLatin1String(entry.objectName));
    }
    connect(action, &QAction::triggered, this, [this, type] {
        d->trigger(type);
    });
    // Has to come before the state update, which looks only at stored actions; otherwise the new
    // action would stay enabled until the next change.
    d->actions[type] = action;
    d->updateActionStates();
    Q_EMIT actionStateUpdated();
    return action;
}

// Actions that exist already are kept as they are, so this can follow single calls of
// createAction().
void StandardActionManager::createAllActions()
{
    for (int type = 0; type < LastType; ++type) {
        createAction(Type(type));
    }
}

// Does not create anything: null means that the type is invalid or that its action was not
// created.
QAction *StandardActionManager::action(Type type) const
{
    if (type < 0 || type >= LastType) {
        return nullptr;
    }
    return d->actions[type];
}

// May be called before the action exists, as the set is consulted only when something is
// triggered. Intercepting twice has no further effect, and one call with false ends it.
void StandardActionManager::interceptAction(Type type, bool intercept)
{
    if (type < 0 || type >= LastType) {
        return;
    }
    if (intercept) {
        d->intercepted.insert(type);
    } else {
        d->intercepted.remove(type);
    }
}

// The text is kept even if the action is not there yet, and applied when it is created. For a
// combined trash action it replaces both wordings, and the icon stops switching too. A "%1" in it
// receives the number of selected entries, at least 1.
void StandardActionManager::setActionText(Type type, const VLocalizedString &text)
{
    if (type < 0 || type >= LastType) {
        return;
    }
    d->actionTexts.insert(type, text);
    if (d->actions[type]) {
        d->updateText(type, text, d->countFor(type));
    }
}

// Stores a ready string, replacing any earlier text for the same type and context, localized or
// not. A "%1" in it is filled when the text is shown.
void StandardActionManager::setContextText(Type type, TextContext context, const QString &text)
{
    if (type < 0 || type >= LastType) {
        return;
    }
    StandardActionManagerPrivate::ContextText entry;
    entry.fixed = text;
    d->contextTexts.insert(type * 16 + context, entry);
}

// Unlike the overload with a plain string, this one keeps the plural forms, and the count picks
// one when the text is shown.
void StandardActionManager::setContextText(Type type, TextContext context, const VLocalizedString &text)
{
    if (type < 0 || type >= LastType) {
        return;
    }
    StandardActionManagerPrivate::ContextText entry;
    entry.localized = text;
    entry.isLocalized = true;
    d->contextTexts.insert(type * 16 + context, entry);
}

// No update is needed, because the filter is read only when a folder menu or the list of resource
// types is built.
void StandardActionManager::setMimeTypeFilter(const QStringList &mimeTypes)
{
    d->mimeTypeFilter = mimeTypes;
}

void StandardActionManager::setCapabilityFilter(const QStringList &capabilities)
{
    d->capabilityFilter = capabilities;
}

// The names are looked at when the dialog opens. Only "General" has a page; other names are logged
// and skipped.
void StandardActionManager::setCollectionPropertiesPageNames(const QStringList &names)
{
    d->pageNames = names;
}

// Reads the models at the time of the call, so the result is right even before a change signal has
// been handled. The method is const for callers but refreshes the lists in the private object.
Collection::List StandardActionManager::selectedCollections() const
{
    d->readSelection();
    return d->collections;
}

// Refreshes the shared lists in the same way; items without a valid id and duplicates are already
// left out.
Item::List StandardActionManager::selectedItems() const
{
    d->readSelection();
    return d->items;
}

} // namespace Orvel
