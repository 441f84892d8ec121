// StandardMailActionManager: the folder and message actions of a mail
// client. Adds the mail actions (marking, trash, duplicates) to the generic
// StandardActionManager it owns, words the generic actions for mail, keeps
// every mail action enabled, checked and labelled by the selections, and
// carries the mail actions out by starting a command or job; it changes the
// store only through those.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/standardactionmanager.h>

class QAction;
class QItemSelectionModel;
class QWidget;

class VActionCollection;
class VLocalizedString;

namespace Orvel {

class CommandBase;
class FavoriteCollectionsModel;
class StandardMailActionManagerPrivate;

class ORVELVELLUM_EXPORT StandardMailActionManager : public QObject
{
    Q_OBJECT
public:
    // The mail actions, numbered after the generic ones.
    enum Type : int {
        MarkAsRead = StandardActionManager::LastType,
        MarkAsUnread,
        MarkAsImportant,
        MarkAsActionItem,
        MarkAllAsRead,
        MarkAllAsReadRecursive,
        MarkAllAsUnread,
        MarkAllAsImportant,
        MarkAllAsActionItem,
        MoveToTrash,
        MoveAllToTrash,
        RemoveDuplicates,
        EmptyAllTrash,
        EmptyTrash,
        LastType
    };
    Q_ENUM(Type)

    // actionCollection receives the actions (not owned); parent is the
    // widget dialogs are shown over and the QObject parent of the manager.
    // No action is created yet.
    explicit StandardMailActionManager(VActionCollection *actionCollection, QWidget *parent = nullptr);
    ~StandardMailActionManager() override;

    // Creates the mail action once, in the action collection under its
    // object name; later calls return the same action. Null for a value
    // outside the mail types.
    QAction *createAction(Type type);
    // The generic action, created by the generic manager when needed, with
    // the mail wording applied (again) on every call.
    QAction *createAction(StandardActionManager::Type type);
    // Every mail and generic action, worded for mail, with its state set.
    void createAllActions();

    // The created action, or null; nothing is created here.
    QAction *action(Type type) const;
    QAction *action(StandardActionManager::Type type) const;

    // With intercept true the action still enables and emits triggered(),
    // but the manager starts nothing for it: the caller acts instead.
    void interceptAction(Type type, bool intercept = true);
    void interceptAction(StandardActionManager::Type type, bool intercept = true);

    // A text with singular and plural forms for a generic action.
    void setActionText(StandardActionManager::Type type, const VLocalizedString &text);

    // The selections of the folder view and the message list, each over an
    // EntityTreeModel or a proxy of one; not null, not owned. The action
    // state follows them and the rows of the models behind them.
    void setCollectionSelectionModel(QItemSelectionModel *selectionModel);
    void setItemSelectionModel(QItemSelectionModel *selectionModel);

    void setCollectionPropertiesPageNames(const QStringList &names);
    void setFavoriteCollectionsModel(FavoriteCollectionsModel *favoritesModel);
    void setFavoriteSelectionModel(QItemSelectionModel *selectionModel);

    Collection::List selectedCollections() const;
    Item::List selectedItems() const;

    // Sets the state of the four single-message marking actions from these
    // messages (none: disables them); emits nothing.
    void setItems(const Item::List &items);

    // Marks the messages, or every message of the folders, with the status
    // written as the actions' data: an optional "!" (remove the status), for
    // folders an optional ":" (their subfolders too), then one of "R", "U",
    // "G", "K". With checkIntercept, an intercepted action type of that
    // status starts nothing.
    void markItemsAs(const QByteArray &typeStr, const Item::List &items, bool checkIntercept = true);
    void markAllItemsAs(const QByteArray &typeStr, const Collection::List &collections, bool checkIntercept = true);

    // The generic manager, for its other operations; owned by this manager.
    StandardActionManager *standardActionManager() const;

Q_SIGNALS:
    // After the enabled, checked or text state of the mail actions, or of
    // the generic ones, was updated.
    void actionStateUpdated();
    // The manager started a command for an action of this type. The command
    // has not run yet; it deletes itself once it has reported, so a
    // listener may follow its progress and result and may cancel it.
    void commandStarted(Orvel::CommandBase *command, Orvel::StandardMailActionManager::Type type);

private:
    friend class StandardMailActionManagerPrivate;
    std::unique_ptr<StandardMailActionManagerPrivate> d;
};

} // namespace Orvel
