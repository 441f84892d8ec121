// MailActions: the folder and message actions of the window (mark, move to
// trash, empty trash, remove duplicates, new and delete folder,
// favourites), from the mail action manager, in the window's action
// collection under the manager's names. The window builds its menus,
// toolbar and context menus from these names only. Emptying the trash and
// removing duplicates are taken over here, so that they show their
// progress in the window (and duplicate removal can be cancelled).
#pragma once

#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

#include <QObject>

#include <functional>

class QAbstractItemModel;
class QAction;
class QItemSelectionModel;
class QWidget;
class VActionCollection;

namespace Orvel {
class FavoriteCollectionsModel;
class StandardMailActionManager;
} // namespace Orvel

namespace OrvelMail {

// What the actions need from the window: the selection, a model of the
// folders, and the places where progress and errors are shown.
class ActionContext
{
public:
    virtual ~ActionContext() = default;
    virtual Orvel::Item::List selectedMessages() const = 0;
    virtual Orvel::Collection currentFolder() const = 0;
    virtual const QAbstractItemModel *folderModel() const = 0;
    virtual Orvel::FavoriteCollectionsModel *favoritesModel() const = 0;
    virtual QWidget *dialogParent() const = 0;
    // A long task: shows progress; a null cancel cannot be stopped.
    virtual bool beginTask(const QString &text, const std::function<void()> &cancel) = 0;
    virtual void endTask(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
};

class MailActions : public QObject
{
    Q_OBJECT
public:
    // The names under which the actions are in the collection.
    static const char markRead[];
    static const char markUnread[];
    static const char markImportant[];
    static const char moveToTrash[];
    static const char emptyTrash[];
    static const char removeDuplicates[];
    static const char createFolder[];
    static const char deleteFolder[];
    static const char addToFavorites[];
    static const char removeFromFavorites[];

    // The selections the actions follow; not owned. parentWidget is where
    // the manager's dialogs and message boxes are shown.
    MailActions(VActionCollection *collection, ActionContext *context, QWidget *parentWidget,
                QItemSelectionModel *folderSelection, QItemSelectionModel *messageSelection,
                QItemSelectionModel *favoriteSelection);

private:
    void emptyAllTrash();
    void removeDuplicatesOfCurrentFolder();

    Orvel::StandardMailActionManager *m_manager;
    ActionContext *m_context;
};

} // namespace OrvelMail
