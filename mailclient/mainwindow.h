// MainWindow: the window of orvel-mail on the store of the current
// instance: favourites and the folder tree on the left, the messages of the
// selected folder and the selected message on the right, menus, a toolbar
// and context menus built from the action collection, and a status bar
// that shows the one long task and lets the user cancel it. Errors are
// shown in a bar at the top of the window.
#pragma once

#include "mailactions.h"

#include <OrvelVellumStorage/agentinstance.h>
#include <OrvelVellumStorage/collection.h>

#include <QMainWindow>

#include <memory>

class QFrame;
class QItemSelectionModel;
class QLabel;
class QSortFilterProxyModel;
class QTreeView;
class VActionCollection;

namespace Orvel {
class EntityMimeTypeFilterModel;
class EntityTreeModel;
class FavoriteCollectionsModel;
class MessageModel;
class Monitor;
} // namespace Orvel

namespace OrvelMail {

class MessageViewer;
class ProgressPanel;

class MainWindow : public QMainWindow, public ActionContext
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    VActionCollection *actionCollection() const;
    QTreeView *folderView() const;
    QTreeView *messageList() const;
    MessageViewer *messageViewer() const;
    ProgressPanel *progressPanel() const;
    // The error bar's text; empty while it is hidden.
    QString errorText() const;
    // The last message of the status bar.
    QString statusText() const;

    // ActionContext
    Orvel::Item::List selectedMessages() const override;
    Orvel::Collection currentFolder() const override;
    const QAbstractItemModel *folderModel() const override;
    Orvel::FavoriteCollectionsModel *favoritesModel() const override;
    QWidget *dialogParent() const override;
    int beginTask(const QString &text, const std::function<void()> &cancel, bool yielding = false) override;
    void setTaskProgress(int task, qint64 processed, qint64 total) override;
    void endTask(int task, const QString &text) override;
    void showError(const QString &text) override;

Q_SIGNALS:
    // The default local folders are there (or could not be made).
    void localFoldersReady();

private:
    void createActions();
    void createMenus();
    void requestLocalFolders();
    void showFolder(const Orvel::Collection &folder);
    void compose();
    void sendQueued();
    void dispatch();
    void importMailbox(bool maildir);
    void showTransports();
    void showAbout();
    void dispatcherStatusChanged(const Orvel::AgentInstance &instance);
    void setStatus(const QString &text);

    VActionCollection *m_actions;
    MailActions *m_mailActions = nullptr;

    std::unique_ptr<Orvel::Monitor> m_folderMonitor;
    Orvel::EntityTreeModel *m_folderModel = nullptr;
    Orvel::EntityMimeTypeFilterModel *m_folders = nullptr;
    Orvel::FavoriteCollectionsModel *m_favorites = nullptr;
    QTreeView *m_favoriteView = nullptr;
    QTreeView *m_folderView = nullptr;

    // The list of the shown folder: a monitor on it and a message model
    // over that monitor, replaced whenever another folder is shown.
    std::unique_ptr<Orvel::Monitor> m_messageMonitor;
    std::unique_ptr<Orvel::MessageModel> m_messageModel;
    QSortFilterProxyModel *m_sortedMessages = nullptr;
    QTreeView *m_messageList = nullptr;
    MessageViewer *m_viewer = nullptr;
    Orvel::Collection m_currentFolder;

    QFrame *m_errorBar = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    ProgressPanel *m_progress = nullptr;
    // The task the progress panel shows (0: none) and the last number given.
    int m_task = 0;
    int m_lastTask = 0;
    bool m_taskYields = false;
    // While the dispatcher sends what the user released: the task showing it.
    int m_sending = 0;
    bool m_dispatcherWasRunning = false;
};

} // namespace OrvelMail
