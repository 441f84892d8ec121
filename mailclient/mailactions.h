// MailActions: the folder and message actions of the window (mark, move to
// trash, empty trash, remove duplicates, new and delete folder,
// favourites), created in the window's action collection under fixed names
// and carried out by the library's commands and jobs. The window builds its
// menus, toolbar and context menus from these names only, so the actions
// can come from the action managers instead without touching the menus.
#pragma once

#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

#include <QObject>

#include <functional>

class QAbstractItemModel;
class QAction;
class QWidget;
class VActionCollection;

namespace Orvel {
class FavoriteCollectionsModel;
class MessageStatus;
}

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

    MailActions(VActionCollection *collection, ActionContext *context, QObject *parent = nullptr);

    // Enables the actions by the current selection; the window calls it
    // whenever a selection changes.
    void updateState();

private:
    QAction *add(const char *name, const QString &text, const QString &icon, const QKeySequence &shortcut,
                 void (MailActions::*slot)());
    void mark(const Orvel::MessageStatus &status, bool invert, const QString &failure);
    void slotMarkRead();
    void slotMarkUnread();
    void slotMarkImportant();
    void slotMoveToTrash();
    void slotEmptyTrash();
    void slotRemoveDuplicates();
    void slotCreateFolder();
    void slotDeleteFolder();
    void slotAddToFavorites();
    void slotRemoveFromFavorites();

    VActionCollection *m_collection;
    ActionContext *m_context;
};

} // namespace OrvelMail
