// StandardMailActionManager: the table of the mail actions, the mail wording
// of the generic actions, the state rules and the handlers. A handler starts
// commands or a job and leaves the outcome to them: commands report and
// delete themselves, and the manager is their parent.
#include "standardmailactionmanager.h"
#include "standardmailactionmanager_p.h"

#include "emptytrashcommand.h"
#include "markascommand.h"
#include "messagestatus.h"
#include "movetotrashcommand.h"
#include "orvelmime_debug.h"
#include "removeduplicatesjob.h"
#include "specialmailcollections.h"
#include "trashlookup_p.h"

#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumMime/vellummessage.h>

#include <QAction>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMap>

#include <algorithm>

namespace Orvel {

namespace {

// One row of the mail action table, translated.
struct MailActionEntry {
    // Name under which createAction registers the action in the action collection, or the object
    // name when there is no collection.
    const char *name = nullptr;
    // Icon theme name; null leaves the action without an icon.
    const char *icon = nullptr;
    // Argument for the marking handlers: a status letter, with ':' in front for a recursive
    // request. Null for actions whose handler reads nothing from the action.
    const char *data = nullptr;
    // Key plus modifiers as one integer; 0 means that no default shortcut is set.
    int shortcut = 0;
    QString text;
    // Short form of the text. When it is empty, createAction sets no icon text and QAction derives
    // one from the main text.
    QString iconText;
    QString helpText;
};

// Builds the row on each call, so the texts are in the language active at that moment. For a value
// without a row the result has a null name; createAction checks isMailType first and so does not
// get that far.
MailActionEntry mailActionEntry(StandardMailActionManager::Type type)
{
    using M = StandardMailActionManager;
    const int ctrl = int(Qt::CTRL);
    switch (type) {
    case M::MarkAsRead:
        return {"orvel_mark_as_read",
                "mail-mark-read",
                "R",
                ctrl + Qt::Key_R,
                i18n("&Mark Message as Read"),
                i18n("Mark as Read"),
                i18n("Mark selected messages as read.")};
    case M::MarkAsUnread:
        return {"orvel_mark_as_unread",
                "mail-mark-unread",
                "U",
                ctrl + Qt::Key_U,
                i18n("&Mark Message as Unread"),
                i18n("Mark as Unread"),
                i18n("Mark selected messages as unread.")};
    // The letter is just the starting value. updateItemActions later switches it between "G" and
    // "!G", depending on whether the whole selection already carries the mark.
    case M::MarkAsImportant:
        return {"orvel_mark_as_important",
                "mail-mark-important",
                "G",
                0,
                i18n("&Mark Message as Important"),
                i18n("Mark as Important"),
                i18n("Mark selected messages as important.")};
    case M::MarkAsActionItem:
        return {"orvel_mark_as_action_item",
                "mail-mark-task",
                "K",
                0,
                i18n("&Mark Message as Action Item"),
                i18n("Mark as Action Item"),
                i18n("Mark selected messages as action items.")};
    // Same letter as MarkAsRead. What tells the two apart is the type captured in createAction,
    // which sends this one to onMarkAllAs and so to folders instead of messages.
    case M::MarkAllAsRead:
        return {"orvel_mark_all_as_read",
                "mail-mark-read",
                "R",
                0,
                i18n("Mark &All Messages as Read"),
                i18n("Mark All as Read"),
                i18n("Mark all messages as read.")};
    // The ':' makes markAllItemsAs descend into subfolders: ":R" is split into the recursive flag
    // and the letter "R".
    case M::MarkAllAsReadRecursive:
        return {"orvel_mark_all_as_read_recursive",
                "mail-mark-read",
                ":R",
                0,
                i18n("Mark &All Messages as Read Recursively"),
                i18n("Mark All as Read Recursively"),
                i18n("Mark all messages as read recursively.")};
    case M::MarkAllAsUnread:
        return {"orvel_mark_all_as_unread",
                "mail-mark-unread",
                "U",
                0,
                i18n("Mark &All Messages as Unread"),
                i18n("Mark All as Unread"),
                i18n("Mark all messages as unread.")};
    // Nothing in updateActions puts a '!' in front of the letters of the mark-all actions, so
    // unlike the message actions they do not turn into a "remove mark" action.
    case M::MarkAllAsImportant:
        return {"orvel_mark_all_as_important",
                "mail-mark-important",
                "G",
                0,
                i18n("Mark &All Messages as Important"),
                i18n("Mark All as Important"),
                i18n("Mark all messages as important.")};
    case M::MarkAllAsActionItem:
        return {"orvel_mark_all_as_action_item",
                "mail-mark-task",
                "K",
                0,
                i18n("Mark &All Messages as Action Item"),
                i18n("Mark All as Action Item"),
                i18n("Mark all messages as action items.")};
    case M::MoveToTrash:
        return {"orvel_move_to_trash",
                "user-trash",
                nullptr,
                Qt::Key_Delete,
                i18n("Move to &Trash"),
                QString(),
                i18n("Move selected messages to the trash folder.")};
    case M::MoveAllToTrash:
        return {"orvel_move_all_to_trash",
                "user-trash",
                nullptr,
                0,
                i18n("Move All to &Trash"),
                QString(),
                i18n("Move all messages to the trash folder.")};
    case M::RemoveDuplicates:
        // The asterisk key itself, so that Ctrl+* on the keypad works too
        // (Shift+8 would be a different and layout-bound sequence).
        return {"orvel_remove_duplicates",
                nullptr,
                nullptr,
                ctrl + Qt::Key_Asterisk,
                i18n("Remove &Duplicate Messages"),
                QString(),
                i18n("Remove duplicate messages.")};
    case M::EmptyAllTrash:
        return {"orvel_empty_all_trash",
                nullptr,
                nullptr,
                0,
                i18n("Empty All &Trash Folders"),
                QString(),
                i18n("Permanently delete all messages from all trash folders.")};
    case M::EmptyTrash:
        return {"orvel_empty_trash",
                nullptr,
                nullptr,
                0,
                i18n("E&mpty Trash"),
                QString(),
                i18n("Permanently delete all messages from the trash folder.")};
    // Bound of the enum, not an action; it gets the empty entry below.
    case M::LastType:
        break;
    }
    return {};
}

// Half-open range check: MarkAsRead is accepted, LastType is not. It takes an int so that values
// outside the enum can be tested too. A new mail action must sit between these two values to be
// accepted here and reached by createAllActions.
bool isMailType(int type)
{
    return type >= StandardMailActionManager::MarkAsRead && type < StandardMailActionManager::LastType;
}

} // namespace

// The generic manager is still unset after this; the public constructor creates it once this
// object exists, because its connections call back into it.
StandardMailActionManagerPrivate::StandardMailActionManagerPrivate(VActionCollection *collection, QWidget *parent,
                                                                   StandardMailActionManager *manager)
    : actionCollection(collection)
    , parentWidget(parent)
    , q(manager)
{
}

StandardMailActionManagerPrivate::~StandardMailActionManagerPrivate()
{
    // The pointer may already be null, in which case delete does nothing. The public destructor's
    // body has cut the connections to the manager by then, so signals sent during this deletion
    // find no receiver there.
    delete genericManager.data();
}

void StandardMailActionManagerPrivate::setHelpText(QAction *action, const QString &text)
{
    action->setStatusTip(text);
    action->setToolTip(text);
    // A what's-this text that is already set stays, so a longer explanation is not replaced by the
    // short help text.
    if (action->whatsThis().isEmpty()) {
        action->setWhatsThis(text);
    }
}

// ---- Mail wording of the generic actions ----------------------------------

void StandardMailActionManagerPrivate::applyGenericWording(StandardActionManager::Type type)
{
    // Can run repeatedly for the same type, since it just sets texts again; createAction relies on
    // that.
    StandardActionManager *generic = genericManager.data();
    if (!generic) {
        return;
    }
    QAction *action = generic->action(type);
    // A text on the action itself needs the action; the texts kept by the
    // generic manager do not.
    auto setText = [action](const QString &text) {
        if (action) {
            action->setText(text);
        }
    };
    // For the account actions, whose long what's-this texts contain markup: status tip and tool
    // tip keep what they had.
    auto setWhatsThis = [action](const QString &text) {
        if (action) {
            action->setWhatsThis(text);
        }
    };
    // The what's-this text is set first because setHelpText fills it just when it is empty;
    // without this line a text from the generic manager would survive the rewording.
    auto setHelp = [action](const QString &text) {
        if (action) {
            action->setWhatsThis(text);
            setHelpText(action, text);
        }
    };

    using S = StandardActionManager;
    switch (type) {
    case S::CreateCollection:
        setText(i18n("Add Folder..."));
        setHelp(i18n("Add a new folder to the currently selected account."));
        generic->setContextText(S::CreateCollection, S::DialogTitle, i18nc("@title:window", "New Folder"));
        // The %1 stays open here, because the error message is not known until the operation
        // fails. The titles need no argument and are passed as finished strings.
        generic->setContextText(S::CreateCollection, S::ErrorMessageText, vli18n("Could not create folder: %1"));
        generic->setContextText(S::CreateCollection, S::ErrorMessageTitle, i18n("Folder creation failed"));
        break;
    case S::CopyCollections:
        // Both plural forms are handed over unresolved, as the number of selected folders changes
        // later. With 1 folder the text is "Copy Folder", with 3 it is "Copy 3 Folders".
        generic->setActionText(S::CopyCollections, vli18np("Copy Folder", "Copy %1 Folders"));
        setHelp(i18n("Copy the selected folders to the clipboard."));
        generic->setContextText(S::CollectionProperties, S::DialogTitle,
                                vli18nc("@title:window", "Properties of Folder %1"));
        break;
    case S::DeleteCollections:
        generic->setActionText(S::DeleteCollections, vli18np("Delete Folder", "Delete %1 Folders"));
        setHelp(i18n("Delete the selected folders from the account."));
        generic->setContextText(S::DeleteCollections, S::MessageBoxText,
                                vli18np("Do you really want to delete this folder and all its sub-folders?",
                                        "Do you really want to delete %1 folders and all their sub-folders?"));
        generic->setContextText(S::DeleteCollections, S::MessageBoxTitle,
                                vli18ncp("@title:window", "Delete folder?", "Delete folders?"));
        generic->setContextText(S::DeleteCollections, S::ErrorMessageText, vli18n("Could not delete folder: %1"));
        generic->setContextText(S::DeleteCollections, S::ErrorMessageTitle, i18n("Folder deletion failed"));
        break;
    case S::SynchronizeCollections:
        // The plural form has no %1: the count picks the form but is not shown.
        generic->setActionText(S::SynchronizeCollections, vli18np("Update Folder", "Update Folders"));
        setHelp(i18n("Update the contents of the selected folders."));
        break;
    case S::CollectionProperties:
        setText(i18n("Folder Properties"));
        setHelp(i18n("Open a dialog to edit the properties of the selected folder."));
        break;
    case S::CopyItems:
        generic->setActionText(S::CopyItems, vli18np("Copy Message", "Copy %1 Messages"));
        setHelp(i18n("Copy the selected messages to the clipboard."));
        break;
    case S::Paste:
        generic->setContextText(S::Paste, S::ErrorMessageText, vli18n("Could not paste message: %1"));
        generic->setContextText(S::Paste, S::ErrorMessageTitle, i18n("Paste failed"));
        break;
    case S::DeleteItems:
        generic->setActionText(S::DeleteItems, vli18np("Delete Message", "Delete %1 Messages"));
        setHelp(i18n("Delete the selected messages from the folder."));
        generic->setContextText(
            S::DeleteItems, S::MessageBoxText,
            vli18np("Do you really want to delete the selected message?", "Do you really want to delete %1 messages?"));
        generic->setContextText(S::DeleteItems, S::MessageBoxTitle,
                                vli18ncp("@title:window", "Delete Message?", "Delete Messages?"));
        generic->setContextText(S::DeleteItems, S::ErrorMessageText, vli18n("Could not delete message: %1"));
        generic->setContextText(S::DeleteItems, S::ErrorMessageTitle, i18n("Message deletion failed"));
        break;
    case S::CutItems:
        generic->setActionText(S::CutItems, vli18np("Cut Message", "Cut %1 Messages"));
        setHelp(i18n("Cut the selected message from the folder."));
        break;
    case S::CutCollections:
        generic->setActionText(S::CutCollections, vli18np("Cut Folder", "Cut %1 Folders"));
        setHelp(i18n("Cut the selected folders from the account."));
        break;
    case S::CreateResource:
        setText(i18n("Add &Account..."));
        setWhatsThis(i18n("Add a new account<p>You will be presented with a dialog where you can select "
                          "the type of the account that shall be added.</p>"));
        generic->setContextText(S::CreateResource, S::DialogTitle, i18nc("@title:window", "Add Account"));
        generic->setContextText(S::CreateResource, S::ErrorMessageText, vli18n("Could not create account: %1"));
        generic->setContextText(S::CreateResource, S::ErrorMessageTitle, i18n("Account creation failed"));
        break;
    case S::DeleteResources:
        generic->setActionText(S::DeleteResources, vli18np("&Delete Account", "&Delete %1 Accounts"));
        setWhatsThis(i18n("Delete the selected accounts<p>The currently selected accounts will be deleted, "
                          "along with all the messages they contain.</p>"));
        generic->setContextText(
            S::DeleteResources, S::MessageBoxText,
            vli18np("Do you really want to delete this account?", "Do you really want to delete %1 accounts?"));
        generic->setContextText(S::DeleteResources, S::MessageBoxTitle,
                                vli18ncp("@title:window", "Delete Account?", "Delete Accounts?"));
        break;
    case S::ResourceProperties:
        setText(i18n("Account Properties..."));
        setWhatsThis(i18n("Open a dialog to edit properties of the selected account."));
        break;
    case S::SynchronizeResources:
        generic->setActionText(S::SynchronizeResources, vli18np("Update Account", "Update %1 Accounts"));
        setWhatsThis(i18n("Updates the content of all folders of the selected accounts."));
        break;
    case S::SynchronizeCollectionsRecursive:
        generic->setActionText(
            S::SynchronizeCollectionsRecursive,
            vli18np("Update This Folder and All Its Subfolders", "Update These Folders and All Their Subfolders"));
        setHelp(i18n("Update the contents of the selected folders and all their subfolders."));
        break;
    // Types without mail wording keep the texts of the generic manager. applyAllGenericWording
    // depends on this, as it passes in every value of its range.
    default:
        break;
    }
}

// Walks the enum by number, both ends included, so a type placed after
// SynchronizeFavoriteCollections would not be reached. Types whose action has not been created
// still get the texts that the generic manager keeps.
void StandardMailActionManagerPrivate::applyAllGenericWording()
{
    for (int type = StandardActionManager::CreateCollection;
         type <= StandardActionManager::SynchronizeFavoriteCollections; ++type) {
        applyGenericWording(StandardActionManager::Type(type));
    }
}

// ---- State ----------------------------------------------------------------

void StandardMailActionManagerPrivate::updateActions(const Collection::List &collections,
                                                     const Collection::List &favoriteCollections,
                                                     const Item::List &items)
{
    // The parameter mirrors the selectionsChanged signal, but favorites have no influence on the
    // states; refreshActions therefore passes an empty list.
    Q_UNUSED(favoriteCollections);
    const bool hasItems = !items.isEmpty();
    // Message states depend on the messages alone, so they are settled before the folders are
    // looked at.
    updateItemActions(items);

    // Each of these four values can change once and then stays: the "any" values and specialFolder
    // go from false to true, canDeleteItems from true to false. The guards in the loop skip work
    // for a value that has already changed.
    bool anyUnread = false;
    bool anyRead = false;
    bool canDeleteItems = true;
    bool specialFolder = false;
    const SpecialMailCollections *special = SpecialMailCollections::self();
    for (const Collection &collection : collections) {
        // An invalid collection has no usable rights or counts; skipping it keeps it from
        // switching off deletion for the valid ones.
        if (!collection.isValid()) {
            continue;
        }
        const CollectionStatistics statistics = collection.statistics();
        if (!anyUnread) {
            anyUnread = statistics.unreadCount() > 0;
        }
        if (!anyRead) {
            // Unknown statistics (negative counts) say nothing about read
            // messages.
            anyRead = statistics.count() > statistics.unreadCount() && statistics.count() > 0;
        }
        if (canDeleteItems) {
            // One folder without the right is enough to turn deletion off for the whole selection.
            canDeleteItems = collection.rights().testFlag(Collection::CanDeleteItem);
        }
        if (!specialFolder) {
            for (const SpecialMailCollections::Type kind :
                 {SpecialMailCollections::Inbox, SpecialMailCollections::Outbox, SpecialMailCollections::SentMail,
                  SpecialMailCollections::Trash, SpecialMailCollections::Drafts, SpecialMailCollections::Templates}) {
                // Compares with the default collection of each kind. One match in the selection is
                // enough, even if the other folders are ordinary ones.
                if (collection == special->defaultCollection(kind)) {
                    specialFolder = true;
                    // Leaves the loop over the kinds; the remaining folders are still examined for
                    // the other three values.
                    break;
                }
            }
        }
        // All four values have reached their final state here, so further folders cannot change
        // the result.
        if (anyUnread && anyRead && !canDeleteItems && specialFolder) {
            break;
        }
    }

    // Kept in a member because keepSpecialFoldersUndeletable runs again later, from the generic
    // manager's actionStateUpdated, when the folder list is no longer at hand.
    specialFolderSelected = specialFolder;
    keepSpecialFoldersUndeletable();
    // Actions are created on demand, so a type may have no entry; value() then yields null and the
    // state is skipped.
    auto setEnabled = [this](StandardMailActionManager::Type type, bool enabled) {
        if (QAction *action = actions.value(type)) {
            action->setEnabled(enabled);
        }
    };
    // Needs both: messages to move and the right to delete in every valid selected folder, since
    // moving takes the messages out of them.
    setEnabled(StandardMailActionManager::MoveToTrash, hasItems && canDeleteItems);
    setEnabled(StandardMailActionManager::RemoveDuplicates, canDeleteItems);
    // Marking all as read makes sense while something is unread, and the reverse below. The other
    // mark-all actions and the trash actions are not switched here; their handlers check the
    // selection or the model themselves.
    setEnabled(StandardMailActionManager::MarkAllAsRead, anyUnread);
    setEnabled(StandardMailActionManager::MarkAllAsUnread, anyRead);

    // Sent after the states above are set, so a listener that reads them sees the new ones.
    Q_EMIT q->actionStateUpdated();
}

// Can just disable, not enable: turning the action back on is left to the generic manager. It must
// therefore run after that manager has set its own states, or its result would be overwritten.
void StandardMailActionManagerPrivate::keepSpecialFoldersUndeletable()
{
    if (!specialFolderSelected || !genericManager) {
        return;
    }
    if (QAction *deleteFolders = genericManager->action(StandardActionManager::DeleteCollections)) {
        deleteFolders->setEnabled(false);
    }
}

// Recomputes the states from the current selection. It serves changes that come without a
// selection change, such as new rows or changed message flags, and the first state after setup.
void StandardMailActionManagerPrivate::refreshActions()
{
    if (!genericManager) {
        return;
    }
    updateActions(genericManager->selectedCollections(), Collection::List(), genericManager->selectedItems());
}

void StandardMailActionManagerPrivate::updateItemActions(const Item::List &items)
{
    using M = StandardMailActionManager;
    QAction *markAsRead = actions.value(M::MarkAsRead);
    QAction *markAsUnread = actions.value(M::MarkAsUnread);
    QAction *markAsImportant = actions.value(M::MarkAsImportant);
    QAction *markAsActionItem = actions.value(M::MarkAsActionItem);

    // Just the enabled state changes here; letter, text and check mark stay as the last non-empty
    // selection left them, and the next non-empty one sets them again.
    if (items.isEmpty()) {
        for (QAction *action : {markAsRead, markAsUnread, markAsImportant, markAsActionItem}) {
            if (action) {
                action->setEnabled(false);
            }
        }
        return;
    }

    // Each value starts true and a single message can clear it. With two read messages and one
    // unread, both allRead and allUnread end up false, so both read actions are enabled.
    bool allRead = true;
    bool allUnread = true;
    bool allImportant = true;
    bool allActionItem = true;
    for (const Item &item : items) {
        MessageStatus status;
        status.setStatusFromFlags(item.flags());
        if (status.isRead()) {
            allUnread = false;
        } else {
            allRead = false;
        }
        if (!status.isImportant()) {
            allImportant = false;
        }
        if (!status.isToAct()) {
            allActionItem = false;
        }
    }

    if (markAsRead) {
        // When all messages are read the letter becomes "!R", but the action is disabled in the
        // same step, so a click sends the plain "R".
        applyMarkState(markAsRead, allRead);
        markAsRead->setEnabled(!allRead);
    }
    if (markAsUnread) {
        applyMarkState(markAsUnread, allUnread);
        markAsUnread->setEnabled(!allUnread);
    }
    if (markAsImportant) {
        // An action has to be checkable before it can show a check mark, so this comes ahead of
        // setChecked.
        markAsImportant->setCheckable(true);
        applyMarkState(markAsImportant, allImportant);
        // QAction toggles its own check mark on a click; this puts it back in line with the
        // messages. It emits toggled, not triggered, so it does not start the handler.
        markAsImportant->setChecked(allImportant);
        // A mixed selection counts as not marked: the text offers to mark, the letter is "G", and
        // a click marks all of them. Once all are marked, the same action removes the mark.
        markAsImportant->setText(allImportant ? i18n("Remove Important Mark") : i18n("&Mark Message as Important"));
        markAsImportant->setEnabled(true);
    }
    if (markAsActionItem) {
        markAsActionItem->setCheckable(true);
        applyMarkState(markAsActionItem, allActionItem);
        markAsActionItem->setChecked(allActionItem);
        markAsActionItem->setText(allActionItem ? i18n("Remove Action Item Mark")
                                                : i18n("&Mark Message as Action Item"));
        markAsActionItem->setEnabled(true);
    }
}

// Keeps at most one '!' in front of the letter however often the state is refreshed. "G" with all
// marked becomes "!G", a further refresh leaves it, and a mixed selection brings back "G". Without
// the startsWith checks a second refresh would give "!!G", of which markItemsAs strips just one
// sign.
void StandardMailActionManagerPrivate::applyMarkState(QAction *action, bool allMarked)
{
    QByteArray data = action->data().toByteArray();
    if (allMarked && !data.startsWith('!')) {
        data.prepend('!');
    } else if (!allMarked && data.startsWith('!')) {
        data.remove(0, 1);
    }
    // toByteArray returned a copy, so the changed value has to be written back to the action.
    action->setData(QVariant(data));
}

// ---- Marking --------------------------------------------------------------

void StandardMailActionManagerPrivate::markItemsAs(const QByteArray &typeStr, const Item::List &items,
                                                   bool checkIntercept)
{
    qCDebug(ORVELMIME_LOG) << "Mark mail as: " << typeStr;
    QByteArray str = typeStr;
    bool invert = false;
    // The sign is cut off first, so that the status and the comparisons below see the bare letter:
    // "!G" becomes "G" with invert set, which removes the mark.
    if (str.startsWith('!')) {
        invert = true;
        str.remove(0, 1);
    }
    MessageStatus status;
    status.setStatusFromStr(QString::fromLatin1(str));

    // Any letter other than U, K and G counts as MarkAsRead, both for interception and for the
    // type told to listeners.
    StandardMailActionManager::Type type = StandardMailActionManager::MarkAsRead;
    if (str == "U") {
        type = StandardMailActionManager::MarkAsUnread;
        // Unread is the absence of read: marking unread removes the read
        // status, and "!U" (remove unread) sets it.
        status.setRead(true);
        // "U" ends with invert true, which takes the read status away; "!U" arrives with invert
        // true and ends with false, which sets it.
        invert = !invert;
    } else if (str == "K") {
        type = StandardMailActionManager::MarkAsActionItem;
    } else if (str == "G") {
        type = StandardMailActionManager::MarkAsImportant;
    }
    // Interception goes by type and ignores the sign, so intercepting MarkAsImportant stops "G"
    // and "!G" alike. A caller that passes false gets the marking done even for an intercepted
    // type.
    if (checkIntercept && interceptedActions.contains(type)) {
        return;
    }
    auto *command = new MarkAsCommand(status, items, invert, q);
    startCommand(command, type);
}

void StandardMailActionManagerPrivate::markAllItemsAs(const QByteArray &typeStr, const Collection::List &collections,
                                                      bool checkIntercept)
{
    qCDebug(ORVELMIME_LOG) << "Mark all as: " << typeStr;
    // The prefixes are no status letters, so the whole string reads as the
    // status.
    MessageStatus status;
    // Parsed from the whole string, before the prefixes are removed from the copy below.
    status.setStatusFromStr(QString::fromLatin1(typeStr));

    QByteArray str = typeStr;
    bool invert = false;
    bool recursive = false;
    // The order of the prefixes matters: "!:R" yields invert, recursive and "R". In ":!R" the '!'
    // would stay in the string, because this test comes before the ':' is cut off.
    if (str.startsWith('!')) {
        invert = true;
        str.remove(0, 1);
    }
    if (str.startsWith(':')) {
        recursive = true;
        str.remove(0, 1);
    }

    // The recursive type is tested last, so it applies to requests that are not U, K or G. ":R"
    // becomes MarkAllAsReadRecursive, while ":U" is reported as MarkAllAsUnread but still covers
    // the subfolders, since the recursive flag goes to the command separately.
    StandardMailActionManager::Type type = StandardMailActionManager::MarkAllAsRead;
    if (str == "U") {
        type = StandardMailActionManager::MarkAllAsUnread;
        status.setRead(true);
        invert = !invert;
    } else if (str == "K") {
        type = StandardMailActionManager::MarkAllAsActionItem;
    } else if (str == "G") {
        type = StandardMailActionManager::MarkAllAsImportant;
    } else if (recursive) {
        // The recursive request has an action type of its own; intercepting
        // that type must keep the subtree from being marked.
        type = StandardMailActionManager::MarkAllAsReadRecursive;
    }
    // The type is settled before this test, so each kind of request can be intercepted on its own.
    if (checkIntercept && interceptedActions.contains(type)) {
        return;
    }
    auto *command = new MarkAsCommand(status, collections, invert, recursive, q);
    startCommand(command, type);
}

// ---- Handlers -------------------------------------------------------------

const QAbstractItemModel *StandardMailActionManagerPrivate::collectionModel() const
{
    // Null until setCollectionSelectionModel has been given a selection model, and again null if
    // that one has no model.
    return collectionSelectionModel ? collectionSelectionModel->model() : nullptr;
}

// The trash handlers ask this before building a command: a true result also guarantees that
// collectionModel() is not null.
bool StandardMailActionManagerPrivate::hasCollectionSelection() const
{
    return collectionSelectionModel && collectionSelectionModel->model()
        && !collectionSelectionModel->selection().indexes().isEmpty();
}

void StandardMailActionManagerPrivate::startCommand(CommandBase *command, StandardMailActionManager::Type type)
{
    // Told before execute(), so that a listener sees every progress report.
    Q_EMIT q->commandStarted(command, type);
    // The command may delete itself once it runs, so callers finish their bookkeeping before
    // startCommand and do not touch the pointer afterwards.
    command->execute();
}

// Marks ids as busy until the work object is destroyed, which covers success and failure alike.
// Callers pass ids that are not in the set yet; otherwise the end of one run would release ids
// that another run still holds. Must be called before the work is started.
void StandardMailActionManagerPrivate::holdWhileRunning(QObject *work, QSet<qint64> *busy, const QSet<qint64> &ids)
{
    *busy += ids;
    // The set is a member of this object and the connection's context is the
    // manager, so the set outlives every call of the functor.
    QObject::connect(work, &QObject::destroyed, q, [busy, ids] {
        *busy -= ids;
    });
}

void StandardMailActionManagerPrivate::onMarkAs(QAction *action)
{
    // The messages are those selected at the moment of the click, not a list given earlier to
    // setItems.
    const Item::List items = q->selectedItems();
    if (items.isEmpty() || !action) {
        return;
    }
    // The letter is read from the action now, so it carries the '!' that the last state update may
    // have added. Interception is respected because this is the user's click.
    markItemsAs(action->data().toByteArray(), items, true);
}

void StandardMailActionManagerPrivate::onMarkAllAs(QAction *action)
{
    const Collection::List collections = q->selectedCollections();
    if (collections.isEmpty() || !action) {
        return;
    }
    markAllItemsAs(action->data().toByteArray(), collections, true);
}

// Groups the selected messages by parent folder and starts one command per group. Messages 1 and 2
// in folder 10 and message 3 in folder 11 give two commands, one for 1 and 2 and one for 3.
void StandardMailActionManagerPrivate::onMoveToTrash()
{
    if (interceptedActions.contains(StandardMailActionManager::MoveToTrash) || !hasCollectionSelection()) {
        return;
    }
    const Item::List items = q->selectedItems();
    if (items.isEmpty()) {
        return;
    }
    // One command per folder: a command sends all its messages to the trash
    // of the first one's folder, and deletes them for good when that folder
    // is the trash, so a mixed selection must not share one. Messages still
    // on their way from an earlier run are left to that run.
    QMap<Collection::Id, Item::List> byFolder;
    for (const Item &item : items) {
        // If every selected message is already on its way, the map stays empty and no command is
        // started.
        if (!messagesBeingTrashed.contains(item.id())) {
            byFolder[item.parentCollection().id()].append(item);
        }
    }
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        auto *command = new MoveToTrashCommand(collectionModel(), it.value(), q);
        // Just the ids of this group, so that a folder that finishes early releases its own
        // messages and not those of the other commands.
        QSet<qint64> ids;
        for (const Item &item : it.value()) {
            ids.insert(item.id());
        }
        holdWhileRunning(command, &messagesBeingTrashed, ids);
        startCommand(command, StandardMailActionManager::MoveToTrash);
    }
}

// Unlike onMoveToTrash, one command takes all the folders. Their ids are therefore held together
// and released together when that command is gone.
void StandardMailActionManagerPrivate::onMoveAllToTrash()
{
    if (interceptedActions.contains(StandardMailActionManager::MoveAllToTrash) || !hasCollectionSelection()) {
        return;
    }
    Collection::List collections;
    QSet<qint64> ids;
    for (const Collection &collection : q->selectedCollections()) {
        // The second test drops a folder that occurs twice in the selection, so the command gets
        // it once.
        if (!foldersBeingTrashed.contains(collection.id()) && !ids.contains(collection.id())) {
            collections.append(collection);
            ids.insert(collection.id());
        }
    }
    if (collections.isEmpty()) {
        return;
    }
    if (collections.size() > 1) {
        // The command reads the folders from the last to the first and
        // deletes what already lies in a trash folder. Reading the trash
        // folders first keeps the messages moved there from the other
        // selected folders out of that deletion.
        std::stable_partition(collections.begin(), collections.end(), [](const Collection &collection) {
            // True sorts a folder to the front, so trash folders end up last and are read first. A
            // selection of trash, A, B becomes A, B, trash and is read as trash, B, A; the stable
            // variant keeps A ahead of B.
            return !isTrashFolder(collection);
        });
    }
    auto *command = new MoveToTrashCommand(collectionModel(), collections, q);
    holdWhileRunning(command, &foldersBeingTrashed, ids);
    startCommand(command, StandardMailActionManager::MoveAllToTrash);
}

// Works on folders alone, so it needs no collection model and checks just the selected folders. It
// runs a job instead of a command, so no commandStarted is emitted for it.
void StandardMailActionManagerPrivate::onRemoveDuplicates()
{
    if (interceptedActions.contains(StandardMailActionManager::RemoveDuplicates)) {
        return;
    }
    Collection::List collections;
    QSet<qint64> ids;
    for (const Collection &collection : q->selectedCollections()) {
        if (!foldersBeingDeduplicated.contains(collection.id()) && !ids.contains(collection.id())) {
            collections.append(collection);
            ids.insert(collection.id());
        }
    }
    if (collections.isEmpty()) {
        return;
    }
    auto *job = new RemoveDuplicatesJob(collections, q);
    // Commands report their own errors; for the job this has to be done here.
    QObject::connect(job, &VJob::finished, q, [](VJob *finished) {
        if (finished->error()) {
            reportJobError(finished);
        }
    });
    holdWhileRunning(job, &foldersBeingDeduplicated, ids);
}

void StandardMailActionManagerPrivate::onEmptyTrash()
{
    if (interceptedActions.contains(StandardMailActionManager::EmptyTrash) || !hasCollectionSelection()) {
        return;
    }
    const Collection::List collections = q->selectedCollections();
    // Acts on exactly one folder: none or several are ignored. The size test comes first because
    // constFirst must not be called on an empty list.
    if (collections.size() != 1 || trashFoldersBeingEmptied.contains(collections.constFirst().id())) {
        return;
    }
    auto *command = new EmptyTrashCommand(collections.constFirst(), q);
    // Held by folder id, so emptying one trash folder does not block the same action for another.
    holdWhileRunning(command, &trashFoldersBeingEmptied, {collections.constFirst().id()});
    startCommand(command, StandardMailActionManager::EmptyTrash);
}

void StandardMailActionManagerPrivate::onEmptyAllTrash()
{
    // Independent of the selection: a collection model is enough, because the command gets the
    // model instead of a folder.
    if (interceptedActions.contains(StandardMailActionManager::EmptyAllTrash) || !collectionModel()
        || emptyingAllTrash) {
        return;
    }
    auto *command = new EmptyTrashCommand(collectionModel(), q);
    // One flag is enough, as the action covers all trash folders at once. It is set before the
    // command starts and cleared when the command is destroyed, whatever the outcome.
    emptyingAllTrash = true;
    QObject::connect(command, &QObject::destroyed, q, [this] {
        emptyingAllTrash = false;
    });
    startCommand(command, StandardMailActionManager::EmptyAllTrash);
}

// ---- StandardMailActionManager --------------------------------------------

StandardMailActionManager::StandardMailActionManager(VActionCollection *actionCollection, QWidget *parent)
    : QObject(parent)
    , d(new StandardMailActionManagerPrivate(actionCollection, parent, this))
{
    // Created in the body because the lambdas below reach it and the states through d, which has
    // to be complete first.
    d->genericManager = new StandardActionManager(actionCollection, parent);
    connect(d->genericManager.data(), &StandardActionManager::selectionsChanged, this,
            [this](const Collection::List &collections, const Collection::List &favorites, const Item::List &items) {
                d->updateActions(collections, favorites, items);
            });
    // The generic manager sets its own action states after it has told of
    // the selection, so the special folders are kept undeletable here too.
    connect(d->genericManager.data(), &StandardActionManager::actionStateUpdated, this, [this] {
        d->keepSpecialFoldersUndeletable();
        // Passes the signal on after the correction above. Together with the emission in
        // updateActions, one selection change can reach listeners twice.
        Q_EMIT actionStateUpdated();
    });
    d->genericManager->setMimeTypeFilter({Vellum::Message::mimeType()});
    d->genericManager->setCapabilityFilter({QStringLiteral("Resource")});
}

StandardMailActionManager::~StandardMailActionManager()
{
    // Nothing the generic manager does while it goes may reach the state
    // being torn down.
    if (d->genericManager) {
        // With null for signal and slot this removes every connection from the generic manager to
        // this object, including the lambdas, which use this object as their context.
        disconnect(d->genericManager.data(), nullptr, this, nullptr);
    }
}

// Creates an action once and returns the same one afterwards, so the handler is not connected
// twice. A new action keeps its default state until the next update; createAllActions does that
// refresh itself.
QAction *StandardMailActionManager::createAction(Type type)
{
    if (QAction *existing = d->actions.value(type)) {
        return existing;
    }
    // Rejects LastType and values outside the enum, for which there is no table row.
    if (!isMailType(type)) {
        return nullptr;
    }
    const MailActionEntry entry = mailActionEntry(type);
    // The widget is the parent and deletes the action, not this manager; the map holds a plain
    // reference to it.
    auto *action = new QAction(d->parentWidget.data());
    if (entry.icon) {
        action->setIcon(QIcon::fromTheme(QLatin1String(entry.icon)));
    }
    action->setText(entry.text);
    if (!entry.iconText.isEmpty()) {
        action->setIconText(entry.iconText);
    }
    // The what's-this text is still empty, so the help text fills it too.
    d->setHelpText(action, entry.helpText);
    d->actions.insert(type, action);
    if (d->actionCollection) {
        d->actionCollection->addAction(QLatin1String(entry.name), action);
    } else {
        action->setObjectName(QLatin1String(entry.name));
    }
    if (entry.data) {
        // Stored as a QByteArray because applyMarkState and the handlers read it back with
        // toByteArray.
        action->setData(QVariant(QByteArray(entry.data)));
    }
    if (entry.shortcut) {
        VActionCollection::setDefaultShortcut(action, QKeySequence(entry.shortcut));
    }

    // The manager is the context, so the connection ends with it even if the action lives on with
    // the widget. The bool from triggered is ignored: whether a mark is set or removed is decided
    // by the '!' in the action's data.
    connect(action, &QAction::triggered, this, [this, type, action](bool) {
        switch (type) {
        case MarkAsRead:
        case MarkAsUnread:
        case MarkAsImportant:
        case MarkAsActionItem:
            d->onMarkAs(action);
            break;
        case MarkAllAsRead:
        case MarkAllAsReadRecursive:
        case MarkAllAsUnread:
        case MarkAllAsImportant:
        case MarkAllAsActionItem:
            d->onMarkAllAs(action);
            break;
        case MoveToTrash:
            d->onMoveToTrash();
            break;
        case MoveAllToTrash:
            d->onMoveAllToTrash();
            break;
        case RemoveDuplicates:
            d->onRemoveDuplicates();
            break;
        case EmptyAllTrash:
            d->onEmptyAllTrash();
            break;
        case EmptyTrash:
            d->onEmptyTrash();
            break;
        case LastType:
            break;
        }
    });
    return action;
}

// Reuses an action that the generic manager already has and creates it otherwise. The mail wording
// is applied on every call, so calling this again also renews the texts.
QAction *StandardMailActionManager::createAction(StandardActionManager::Type type)
{
    if (!d->genericManager) {
        return nullptr;
    }
    QAction *action = d->genericManager->action(type);
    if (!action) {
        action = d->genericManager->createAction(type);
    }
    if (action) {
        d->applyGenericWording(type);
    }
    return action;
}

// The order matters: wording can reach an action's own text just after the action exists, and the
// states are computed last, when all actions are there to receive them.
void StandardMailActionManager::createAllActions()
{
    for (int type = MarkAsRead; type < LastType; ++type) {
        createAction(Type(type));
    }
    if (d->genericManager) {
        d->genericManager->createAllActions();
    }
    d->applyAllGenericWording();
    d->refreshActions();
}

// Null for a type that has not been created yet.
QAction *StandardMailActionManager::action(Type type) const
{
    return d->actions.value(type);
}

QAction *StandardMailActionManager::action(StandardActionManager::Type type) const
{
    return d->genericManager ? d->genericManager->action(type) : nullptr;
}

// An intercepted action still exists and still emits triggered, but the handler here returns
// without doing anything. The application connects to the action and does the work itself.
void StandardMailActionManager::interceptAction(Type type, bool intercept)
{
    if (intercept) {
        d->interceptedActions.insert(type);
    } else {
        d->interceptedActions.remove(type);
    }
}

// Generic types are tracked by the generic manager, not in interceptedActions, which is consulted
// for mail types.
void StandardMailActionManager::interceptAction(StandardActionManager::Type type, bool intercept)
{
    if (d->genericManager) {
        d->genericManager->interceptAction(type, intercept);
    }
}

// A later createAction or createAllActions applies the mail wording again and replaces this text
// for the types that have one, so custom texts belong after the creation.
void StandardMailActionManager::setActionText(StandardActionManager::Type type, const VLocalizedString &text)
{
    if (d->genericManager) {
        d->genericManager->setActionText(type, text);
    }
}

void StandardMailActionManager::setCollectionSelectionModel(QItemSelectionModel *selectionModel)
{
    // Null is ignored and the previous selection model stays in use.
    if (!selectionModel || !d->genericManager) {
        return;
    }
    // Kept here as well as in the generic manager, because the trash handlers need the model
    // behind the selection.
    d->collectionSelectionModel = selectionModel;
    d->genericManager->setCollectionSelectionModel(selectionModel);
    if (const QAbstractItemModel *model = selectionModel->model()) {
        // Folders that come or go can alter the states without a selectionsChanged signal, so both
        // row signals trigger a refresh.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
            d->refreshActions();
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            d->refreshActions();
        });
    }
    d->refreshActions();
}

// The selection model is not stored here; the selected messages are asked of the generic manager
// whenever they are needed.
void StandardMailActionManager::setItemSelectionModel(QItemSelectionModel *selectionModel)
{
    if (!selectionModel || !d->genericManager) {
        return;
    }
    d->genericManager->setItemSelectionModel(selectionModel);
    if (const QAbstractItemModel *model = selectionModel->model()) {
        // A change in the message data, such as new flags after marking, can leave the selection
        // as it is. The refresh then adapts texts, check marks and letters, for instance from "G"
        // to "!G".
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            d->refreshActions();
        });
    }
    d->refreshActions();
}

void StandardMailActionManager::setCollectionPropertiesPageNames(const QStringList &names)
{
    if (d->genericManager) {
        d->genericManager->setCollectionPropertiesPageNames(names);
    }
}

void StandardMailActionManager::setFavoriteCollectionsModel(FavoriteCollectionsModel *favoritesModel)
{
    if (d->genericManager) {
        d->genericManager->setFavoriteCollectionsModel(favoritesModel);
    }
}

// The selection of favorites goes to the generic manager; the mail states do not depend on it.
void StandardMailActionManager::setFavoriteSelectionModel(QItemSelectionModel *selectionModel)
{
    if (d->genericManager) {
        d->genericManager->setFavoriteSelectionModel(selectionModel);
    }
}

// An empty list when the generic manager is gone, which the handlers treat like an empty
// selection.
Collection::List StandardMailActionManager::selectedCollections() const
{
    return d->genericManager ? d->genericManager->selectedCollections() : Collection::List();
}

Item::List StandardMailActionManager::selectedItems() const
{
    return d->genericManager ? d->genericManager->selectedItems() : Item::List();
}

// Sets the states of the four message marking actions for the given messages. It does not change
// the selection, and the next state update replaces the result with one for the selected messages.
void StandardMailActionManager::setItems(const Item::List &items)
{
    d->updateItemActions(items);
}

// Entry for callers with their own list of messages; the letters and the '!' prefix are the same
// as in the actions' data.
void StandardMailActionManager::markItemsAs(const QByteArray &typeStr, const Item::List &items, bool checkIntercept)
{
    d->markItemsAs(typeStr, items, checkIntercept);
}

void StandardMailActionManager::markAllItemsAs(const QByteArray &typeStr, const Collection::List &collections,
                                               bool checkIntercept)
{
    d->markAllItemsAs(typeStr, collections, checkIntercept);
}

// May be null. The pointer stays owned by the private part, which deletes it, so callers must not.
StandardActionManager *StandardMailActionManager::standardActionManager() const
{
    return d->genericManager.data();
}

} // namespace Orvel
