// MailActions: the folder and message actions of the window (mark, move to
// trash, empty trash, remove duplicates, new and delete folder,
// favourites), from the mail action manager, in the window's action
// collection under the manager's names. The window builds its menus,
// toolbar and context menus from these names only. Every command behind
// them shows its progress in the window and can be cancelled there when it
// can stop half way; emptying the trash and removing duplicates are started
// here, the rest by the manager.
#pragma once

#include <OrvelVellum/standardmailactionmanager.h>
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
class CommandBase;
class FavoriteCollectionsModel;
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
    // A long task: shows its progress; a null cancel cannot be stopped.
    // Returns the task's number, or 0 when another task holds the progress.
    // A task the user started says so in the window; a yielding one (often
    // over at once, like marking one message) is refused silently and gives
    // the progress up to the next task that begins.
    virtual int beginTask(const QString &text, const std::function<void()> &cancel, bool yielding = false) = 0;
    // processed of total; total 0 shows a busy bar. Ignores a task that has
    // ended or given the progress up.
    virtual void setTaskProgress(int task, qint64 processed, qint64 total) = 0;
    virtual void endTask(int task, const QString &text) = 0;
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
    static const char markAllRead[];
    static const char markAllReadRecursive[];
    static const char markAllUnread[];
    static const char moveToTrash[];
    static const char moveAllToTrash[];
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
    // What the window says about one kind of command.
    struct Texts {
        QString running;
        QString done;
        QString cancelled;
        // The failure, with the command's own reason when it gave one.
        std::function<QString(const QString &reason)> failed;
    };
    static Texts textsFor(Orvel::StandardMailActionManager::Type type);

    // Shows the command's progress until it is gone (it may report once per
    // folder), lets the user cancel it when it can be, and says how it
    // ended. False when the window refused the task; the command is then
    // neither executed nor followed.
    bool follow(Orvel::CommandBase *command, const Texts &texts, bool yielding);
    void emptyAllTrash();
    void removeDuplicatesOfCurrentFolder();

    Orvel::StandardMailActionManager *m_manager;
    ActionContext *m_context;
};

} // namespace OrvelMail
