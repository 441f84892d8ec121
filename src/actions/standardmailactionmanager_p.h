// The state of a StandardMailActionManager and its private operations: the
// action table, the mail wording of the generic actions, the state rules and
// the handlers. Handlers only start commands and jobs; they never touch the
// store themselves.
#pragma once

#include "standardmailactionmanager.h"

#include <QHash>
#include <QPointer>
#include <QSet>

class QAbstractItemModel;

namespace Orvel {

class StandardMailActionManagerPrivate
{
public:
    StandardMailActionManagerPrivate(VActionCollection *collection, QWidget *parent,
                                     StandardMailActionManager *manager);
    ~StandardMailActionManagerPrivate();

    void updateActions(const Collection::List &collections, const Collection::List &favoriteCollections,
                       const Item::List &items);
    void refreshActions();
    // Disables the generic delete-folders action while a special folder is
    // among the selected ones.
    void keepSpecialFoldersUndeletable();
    void updateItemActions(const Item::List &items);
    void applyMarkState(QAction *action, bool allMarked);
    void markItemsAs(const QByteArray &typeStr, const Item::List &items, bool checkIntercept);
    void markAllItemsAs(const QByteArray &typeStr, const Collection::List &collections, bool checkIntercept);

    void applyGenericWording(StandardActionManager::Type type);
    void applyAllGenericWording();
    static void setHelpText(QAction *action, const QString &text);

    void onMarkAs(QAction *action);
    void onMarkAllAs(QAction *action);
    void onMoveToTrash();
    void onMoveAllToTrash();
    void onRemoveDuplicates();
    void onEmptyTrash();
    void onEmptyAllTrash();

    // The model behind the folder selection; null while none is set.
    const QAbstractItemModel *collectionModel() const;
    bool hasCollectionSelection() const;
    // Announces the command (commandStarted()) and executes it.
    void startCommand(CommandBase *command, StandardMailActionManager::Type type);
    // Remembers ids as busy until the object (a command or job) is gone.
    void holdWhileRunning(QObject *work, QSet<qint64> *busy, const QSet<qint64> &ids);

    VActionCollection *actionCollection = nullptr;
    QPointer<QWidget> parentWidget;
    // Owned; a QPointer because it is also a child of the parent widget,
    // which may delete it first.
    QPointer<StandardActionManager> genericManager;
    // Not owned; a QPointer so that a selection model deleted by the client
    // leaves the handlers nothing to act on instead of a dangling pointer.
    QPointer<QItemSelectionModel> collectionSelectionModel;
    QHash<StandardMailActionManager::Type, QAction *> actions;
    QSet<StandardMailActionManager::Type> interceptedActions;
    StandardMailActionManager *q = nullptr;

    // What destructive work is running, so that an action triggered again
    // before the first run ended does not act on the same entries twice
    // (a second trash move of messages that already lie in the trash would
    // delete them for good).
    QSet<qint64> messagesBeingTrashed;
    QSet<qint64> foldersBeingTrashed;
    QSet<qint64> foldersBeingDeduplicated;
    QSet<qint64> trashFoldersBeingEmptied;
    bool emptyingAllTrash = false;
    // A special folder was among the folders of the last state update.
    bool specialFolderSelected = false;
};

} // namespace Orvel
