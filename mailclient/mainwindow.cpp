// MainWindow: the window owns its models and views; every storage change
// is made by an action, a dialog or the import, through the library's jobs
// and commands. The window keeps at most one long task running at a time,
// so that the progress in the status bar always belongs to it.
#include "mainwindow.h"

#include "composer.h"
#include "dispatcheragent.h"
#include "importtask.h"
#include "messageviewer.h"
#include "progresspanel.h"
#include "transportdialog.h"

#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/messagemodel.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/entitymimetypefiltermodel.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/favoritecollectionsmodel.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Orvel;

namespace OrvelMail {

namespace {

// The client's own actions; the folder and message actions are named in
// MailActions.
const char composeAction[] = "compose";
// These names are the keys under which createActions() stores the actions and createMenus() finds
// them, and they become the object names as well.
const char sendQueuedAction[] = "send_queued";
const char importMboxAction[] = "import_mbox";
const char importMaildirAction[] = "import_maildir";
const char transportsAction[] = "transports";
const char quitAction[] = "quit";
const char aboutAction[] = "about";

// The agent manager's status signal is not limited to one agent; this identifier picks out the
// dispatcher in dispatcherStatusChanged().
const char dispatcherIdentifier[] = "orvel_maildispatcher_agent";

// Column 3 of the message model is the date.
const int dateColumn = 3;

} // namespace

// The order of construction matters. A view has a selection model only after setModel(),
// createActions() hands those selection models to MailActions, and createMenus() looks up what
// createActions() stored. The local folders are requested last, because their result may select a
// folder or open the error bar.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_actions(new VActionCollection(this))
{
    setWindowTitle(i18nc("@title:window", "Orvel Mail"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("orvel-mail"), QIcon::fromTheme(QStringLiteral("mail-client"))));

    // The folder tree: every collection, no items.
    m_folderMonitor.reset(new Monitor);
    m_folderModel = new EntityTreeModel(m_folderMonitor.get(), this);
    m_folderModel->setItemPopulationStrategy(EntityTreeModel::NoItemPopulation);
    m_folders = new EntityMimeTypeFilterModel(this);
    m_folders->setCollectionsOnly();
    m_folders->setSourceModel(m_folderModel);
    // Built on the unfiltered tree, so its indexes mean nothing to the folder view; the handler
    // for favourites below goes through the collection to get from one to the other.
    m_favorites = new FavoriteCollectionsModel(
        m_folderModel, VSharedConfig::openConfig()->group(QStringLiteral("FavoriteCollections")), this);

    m_favoriteView = new QTreeView;
    m_favoriteView->setObjectName(QStringLiteral("favorites"));
    m_favoriteView->setModel(m_favorites);
    m_favoriteView->setRootIsDecorated(false);
    m_favoriteView->setHeaderHidden(true);
    m_folderView = new QTreeView;
    m_folderView->setObjectName(QStringLiteral("folders"));
    m_folderView->setModel(m_folders);
    m_folderView->setHeaderHidden(true);
    m_folderView->setAcceptDrops(true);
    m_folderView->setDropIndicatorShown(true);
    // Folders accept dropped messages but cannot be dragged themselves; the message list is the
    // side that drags.
    m_folderView->setDragDropMode(QAbstractItemView::DropOnly);
    m_folderView->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *left = new QSplitter(Qt::Vertical);
    left->addWidget(m_favoriteView);
    left->addWidget(m_folderView);
    left->setStretchFactor(1, 3);

    m_sortedMessages = new QSortFilterProxyModel(this);
    // The proxy sorts by the display text unless told otherwise, and a date written for the reader
    // need not sort in order of time.
    m_sortedMessages->setSortRole(Qt::EditRole);
    m_messageList = new QTreeView;
    m_messageList->setObjectName(QStringLiteral("messages"));
    // The list keeps this proxy for as long as the window lives, and showFolder() exchanges just
    // the proxy's source. Giving the view a new model would also give it a new selection model,
    // and both the connection made below and the one MailActions holds would be left on the old
    // one.
    m_messageList->setModel(m_sortedMessages);
    m_messageList->setRootIsDecorated(false);
    m_messageList->setSortingEnabled(true);
    m_messageList->setDragEnabled(true);
    m_messageList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // selectedMessages() asks for selectedRows(), which returns a row only when all its columns
    // are selected, so selection has to go by whole rows.
    m_messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messageList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_messageList->setAllColumnsShowFocus(true);
    m_viewer = new MessageViewer;
    m_viewer->setObjectName(QStringLiteral("viewer"));
    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(m_messageList);
    right->addWidget(m_viewer);
    right->setStretchFactor(1, 2);

    auto *panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(left);
    panes->addWidget(right);
    // Width gained by enlarging the window goes to the message side, while the folder side keeps
    // its size.
    panes->setStretchFactor(1, 3);
    panes->setSizes({240, 760});

    m_errorBar = new QFrame;
    m_errorBar->setObjectName(QStringLiteral("errorBar"));
    m_errorBar->setFrameShape(QFrame::StyledPanel);
    m_errorBar->setStyleSheet(QStringLiteral("#errorBar { background: #fde7e9; border: 1px solid #d13438; }"));
    m_errorLabel = new QLabel;
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *closeError = new QToolButton;
    closeError->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    closeError->setText(i18nc("@action:button close the error bar", "Close"));
    closeError->setToolTip(i18nc("@info:tooltip", "Hide this message"));
    auto *errorLayout = new QHBoxLayout(m_errorBar);
    errorLayout->addWidget(m_errorLabel, 1);
    errorLayout->addWidget(closeError);
    // Hidden is also the state that means "no error": errorText() and showError() both test it, so
    // the bar must start hidden.
    m_errorBar->hide();
    connect(closeError, &QToolButton::clicked, this, [this] {
        m_errorLabel->clear();
        m_errorBar->hide();
    });

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_errorBar);
    layout->addWidget(panes, 1);
    setCentralWidget(central);

    m_statusLabel = new QLabel;
    statusBar()->addWidget(m_statusLabel, 1);
    m_progress = new ProgressPanel;
    statusBar()->addPermanentWidget(m_progress);

    createActions();
    createMenus();

    // An index without a collection, as when the current folder goes away, gives an invalid
    // Collection, and showFolder() then leaves the shown folder as it is.
    connect(m_folderView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                showFolder(current.data(EntityTreeModel::CollectionRole).value<Collection>());
            });
    connect(m_favoriteView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                const Collection folder = current.data(EntityTreeModel::CollectionRole).value<Collection>();
                if (folder.isValid()) {
                    // The folder tree follows, which shows the folder.
                    const QModelIndex index = EntityTreeModel::modelIndexForCollection(m_folders, folder);
                    // Changing the current index of the tree triggers the handler above, which
                    // calls showFolder(). The direct call is for a favourite that the filtered
                    // tree does not hold.
                    if (index.isValid()) {
                        m_folderView->setCurrentIndex(index);
                    } else {
                        showFolder(folder);
                    }
                }
            });
    connect(m_messageList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                m_viewer->showItem(current.data(EntityTreeModel::ItemRole).value<Item>());
            });
    connect(m_viewer, &MessageViewer::errorOccurred, this, &MainWindow::showError);
    connect(m_folderModel, &EntityTreeModel::collectionTreeFetched, m_folderView, &QTreeView::expandAll);
    connect(m_folderView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The menu is found by its object name and used without a test, so createMenus() must have
        // created it under exactly this name, as a child of the window. The same holds for the
        // message menu below.
        auto *menu = qobject_cast<QMenu *>(findChild<QMenu *>(QStringLiteral("folderContextMenu")));
        // A scroll area reports the position relative to its viewport, not to the whole widget, so
        // it is the viewport that maps it to the screen.
        menu->popup(m_folderView->viewport()->mapToGlobal(pos));
    });
    connect(m_messageList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        auto *menu = qobject_cast<QMenu *>(findChild<QMenu *>(QStringLiteral("messageContextMenu")));
        menu->popup(m_messageList->viewport()->mapToGlobal(pos));
    });
    connect(AgentManager::self(), &AgentManager::instanceStatusChanged, this, &MainWindow::dispatcherStatusChanged);

    resize(1100, 700);
    requestLocalFolders();
}

// The message model and its monitor are members and are destroyed before the QMainWindow base, but
// the list and the proxy are child objects that the base deletes later. Both are detached here so
// that neither still refers to a model that is gone.
MainWindow::~MainWindow()
{
    // The views go before the models they show.
    m_messageList->setModel(nullptr);
    m_sortedMessages->setSourceModel(nullptr);
}

void MainWindow::createActions()
{
    // Registers one action of the client under its name and returns it for connecting. An empty
    // key sequence leaves the action without a shortcut.
    const auto add = [this](const char *name, const QString &text, const QString &icon, const QKeySequence &shortcut) {
        auto *action = new QAction(QIcon::fromTheme(icon), text, this);
        action->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty()) {
            VActionCollection::setDefaultShortcut(action, shortcut);
            action->setShortcut(shortcut);
        }
        m_actions->addAction(QLatin1String(name), action);
        return action;
    };
    connect(add(composeAction, i18nc("@action", "&New Message…"), QStringLiteral("mail-message-new"),
                QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &MainWindow::compose);
    connect(add(sendQueuedAction, i18nc("@action", "&Send Queued Messages"), QStringLiteral("mail-send"),
                QKeySequence(Qt::CTRL | Qt::Key_L)),
            &QAction::triggered, this, &MainWindow::sendQueued);
    connect(add(importMboxAction, i18nc("@action", "Import &Mbox File…"), QStringLiteral("document-import"),
                QKeySequence()),
            &QAction::triggered, this, [this] {
                importMailbox(false);
            });
    connect(add(importMaildirAction, i18nc("@action", "Import Mail&dir…"), QStringLiteral("document-import"),
                QKeySequence()),
            &QAction::triggered, this, [this] {
                importMailbox(true);
            });
    connect(add(transportsAction, i18nc("@action", "&Transports…"), QStringLiteral("configure"), QKeySequence()),
            &QAction::triggered, this, &MainWindow::showTransports);
    // Closing the last window ends app.exec() in main(), so quitting takes the same path as the
    // window's close button.
    connect(add(quitAction, i18nc("@action", "&Quit"), QStringLiteral("application-exit"),
                QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &QWidget::close);
    connect(add(aboutAction, i18nc("@action", "&About Orvel Mail"), QStringLiteral("help-about"), QKeySequence()),
            &QAction::triggered, this, &MainWindow::showAbout);

    // The folder and message actions. They fill the same collection under
    // their names; the menus below only look the names up.
    m_mailActions = new MailActions(m_actions, this, this, m_folderView->selectionModel(),
                                    m_messageList->selectionModel(), m_favoriteView->selectionModel());
    // Has to run after MailActions was created, so that the manager's actions are in the
    // collection and get added to the window too.
    for (QAction *action : m_actions->actions()) {
        // Shortcuts work wherever the focus is in the window.
        addAction(action);
    }
}

void MainWindow::createMenus()
{
    // A null name stands for a separator. A name that is not in the collection is passed over
    // without a message, so an action that does not appear in a menu is first to be looked for
    // among the names.
    const auto fill = [this](QMenu *menu, const QList<const char *> &names) {
        for (const char *name : names) {
            if (!name) {
                menu->addSeparator();
            } else if (QAction *action = m_actions->action(QLatin1String(name))) {
                // The same QAction object goes into the menus, the toolbar and the context menus,
                // so enabling or disabling it shows in all of them at once.
                menu->addAction(action);
            }
        }
    };
    QMenu *file = menuBar()->addMenu(i18nc("@title:menu", "&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    fill(file, {importMboxAction, importMaildirAction, nullptr, quitAction});
    QMenu *message = menuBar()->addMenu(i18nc("@title:menu", "&Message"));
    message->setObjectName(QStringLiteral("messageMenu"));
    fill(message,
         {composeAction, sendQueuedAction, nullptr, MailActions::markRead, MailActions::markUnread,
          MailActions::markImportant, nullptr, MailActions::moveToTrash});
    QMenu *folder = menuBar()->addMenu(i18nc("@title:menu", "F&older"));
    folder->setObjectName(QStringLiteral("folderMenu"));
    fill(folder,
         {MailActions::createFolder, MailActions::deleteFolder, nullptr, MailActions::addToFavorites,
          MailActions::removeFromFavorites, nullptr, MailActions::markAllRead, MailActions::markAllReadRecursive,
          MailActions::markAllUnread, MailActions::moveAllToTrash, nullptr, MailActions::removeDuplicates,
          MailActions::emptyTrash});
    QMenu *settings = menuBar()->addMenu(i18nc("@title:menu", "&Settings"));
    settings->setObjectName(QStringLiteral("settingsMenu"));
    fill(settings, {transportsAction});
    QMenu *help = menuBar()->addMenu(i18nc("@title:menu", "&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    fill(help, {aboutAction});

    QToolBar *tools = addToolBar(i18nc("@title:window toolbar", "Main Toolbar"));
    tools->setObjectName(QStringLiteral("mainToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // In a bare brace list all elements must have one type, so the null pointer is cast to const
    // char *. The calls to fill() need no cast because their parameter type already settles it.
    for (const char *name : {composeAction, sendQueuedAction, static_cast<const char *>(nullptr), MailActions::markRead,
                             MailActions::markUnread, MailActions::markImportant, MailActions::moveToTrash}) {
        if (!name) {
            tools->addSeparator();
        } else if (QAction *action = m_actions->action(QLatin1String(name))) {
            tools->addAction(action);
        }
    }

    auto *folderContext = new QMenu(this);
    folderContext->setObjectName(QStringLiteral("folderContextMenu"));
    // Repeats the list of the Folder menu entry for entry; a change to one has to be made in the
    // other to keep them alike.
    fill(folderContext,
         {MailActions::createFolder, MailActions::deleteFolder, nullptr, MailActions::addToFavorites,
          MailActions::removeFromFavorites, nullptr, MailActions::markAllRead, MailActions::markAllReadRecursive,
          MailActions::markAllUnread, MailActions::moveAllToTrash, nullptr, MailActions::removeDuplicates,
          MailActions::emptyTrash});
    auto *messageContext = new QMenu(this);
    messageContext->setObjectName(QStringLiteral("messageContextMenu"));
    fill(messageContext,
         {MailActions::markRead, MailActions::markUnread, MailActions::markImportant, nullptr,
          MailActions::moveToTrash});
}

// The answer comes later through the job's result, so the window is already usable, with no folder
// chosen, while this is under way.
void MainWindow::requestLocalFolders()
{
    // Creates the local folders on the first run; the tree shows them as
    // they arrive. A store that cannot be opened fails here first.
    auto *job = new SpecialMailCollectionsRequestJob(this);
    job->requestDefaultCollection(SpecialMailCollections::Inbox);
    connect(job, &VJob::result, this, [this, job] {
        if (job->error()) {
            showError(i18n("Could not open the local mail folders of the store at %1: %2", Store::storePath(),
                           job->errorString()));
        } else {
            // The folders carry their names in the user's language.
            for (SpecialMailCollections::Type type :
                 {SpecialMailCollections::LocalRoot, SpecialMailCollections::Inbox, SpecialMailCollections::Outbox,
                  SpecialMailCollections::SentMail, SpecialMailCollections::Trash, SpecialMailCollections::Drafts,
                  SpecialMailCollections::Templates}) {
                SpecialMailCollections::self()->verifyI18nDefaultCollection(type);
            }
            const Collection inbox = job->collection();
            // Shows the inbox once the tree holds it.
            const auto select = [this, inbox] {
                // This runs now, when the tree has been fetched and at each insertion of rows.
                // Once a folder is shown it does nothing more, so folders arriving late do not
                // pull the user back to the inbox.
                if (m_currentFolder.isValid()) {
                    return;
                }
                const QModelIndex index = EntityTreeModel::modelIndexForCollection(m_folders, inbox);
                if (index.isValid()) {
                    m_folderView->setCurrentIndex(index);
                }
            };
            // Covers a tree that already holds the inbox, for which no further signal might come;
            // the two connections cover one that is still loading.
            select();
            connect(m_folderModel, &EntityTreeModel::collectionTreeFetched, this, select);
            connect(m_folderModel, &QAbstractItemModel::rowsInserted, this, select);
        }
        // Sent after a failure as well, so whoever waits for it is not left waiting and can find
        // the reason in errorText().
        Q_EMIT localFoldersReady();
    });
    job->start();
}

// Replaces the model and the monitor of the message list. They are taken down from the view side
// inwards and built up again in the opposite order, so that no object refers to one already
// destroyed.
void MainWindow::showFolder(const Collection &folder)
{
    if (!folder.isValid()) {
        return;
    }
    m_currentFolder = folder;
    m_viewer->showItem(Item());
    // The proxy lets go of the old model before that model is destroyed in the next line.
    m_sortedMessages->setSourceModel(nullptr);
    // The model goes before its monitor, because it was built on a plain pointer to it.
    m_messageModel.reset();
    m_messageMonitor.reset(new Monitor);
    // Set before the model is created, so that the model finds its folder from the start.
    m_messageMonitor->setCollectionMonitored(folder);
    m_messageModel.reset(new MessageModel(m_messageMonitor.get()));
    m_sortedMessages->setSourceModel(m_messageModel.get());
    // Puts the newest messages on top for each folder shown, replacing whatever order the user had
    // chosen in the previous one.
    m_messageList->sortByColumn(dateColumn, Qt::DescendingOrder);
    // Must follow setSourceModel(): without a source the proxy has no columns, and so there is no
    // section 0 to set.
    m_messageList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Otherwise the last column would compete with the first for the spare width.
    m_messageList->header()->setStretchLastSection(false);
}

VActionCollection *MainWindow::actionCollection() const
{
    return m_actions;
}

QTreeView *MainWindow::folderView() const
{
    return m_folderView;
}

QTreeView *MainWindow::messageList() const
{
    return m_messageList;
}

MessageViewer *MainWindow::messageViewer() const
{
    return m_viewer;
}

ProgressPanel *MainWindow::progressPanel() const
{
    return m_progress;
}

QString MainWindow::errorText() const
{
    // Tests isHidden() and not isVisible(), because a bar inside a window that is not yet shown
    // counts as not visible although it holds an error.
    return m_errorBar->isHidden() ? QString() : m_errorLabel->text();
}

QString MainWindow::statusText() const
{
    return m_statusLabel->text();
}

Item::List MainWindow::selectedMessages() const
{
    Item::List items;
    for (const QModelIndex &index : m_messageList->selectionModel()->selectedRows()) {
        const Item item = index.data(EntityTreeModel::ItemRole).value<Item>();
        // Rows that carry no valid message are left out, so the list can be shorter than the
        // selection, or empty.
        if (item.isValid()) {
            items.append(item);
        }
    }
    return items;
}

Collection MainWindow::currentFolder() const
{
    return m_currentFolder;
}

const QAbstractItemModel *MainWindow::folderModel() const
{
    // Hands out the whole tree rather than the filtered one that the folder view shows.
    return m_folderModel;
}

FavoriteCollectionsModel *MainWindow::favoritesModel() const
{
    return m_favorites;
}

QWidget *MainWindow::dialogParent() const
{
    // The interface asks through a const method, but a dialog needs a parent it can change.
    return const_cast<MainWindow *>(this);
}

int MainWindow::beginTask(const QString &text, const std::function<void()> &cancel, bool yielding)
{
    // Suppose marking messages holds the progress as yielding task 4. Another marking is refused
    // silently, while an import gets number 5 and takes over; the later endTask(4) no longer
    // matches m_task and leaves the import's progress alone. While the import runs, both kinds are
    // refused, and the non-yielding one is told why.
    if (m_task != 0 && (yielding || !m_taskYields)) {
        if (!yielding) {
            showError(i18n("Another task is still running. Wait for it to finish or cancel it first."));
        }
        return 0;
    }
    // A yielding task that still runs goes on unseen; its errors are still
    // shown.
    m_task = ++m_lastTask;
    m_taskYields = yielding;
    // Clears the closing words of the previous task, which would otherwise stand beside the
    // progress of the new one.
    setStatus(QString());
    m_progress->begin(text, cancel);
    return m_task;
}

void MainWindow::setTaskProgress(int task, qint64 processed, qint64 total)
{
    if (task != 0 && task == m_task) {
        m_progress->setProgress(processed, total);
    }
}

void MainWindow::endTask(int task, const QString &text)
{
    // The closing text of a displaced task is dropped too, since it would overwrite the status
    // while another task is at work.
    if (task == 0 || task != m_task) {
        return;
    }
    m_task = 0;
    m_progress->end();
    setStatus(text);
}

void MainWindow::showError(const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    // Several errors of one task are all kept, the newest last.
    const QString shown = m_errorBar->isHidden() ? QString() : m_errorLabel->text();
    // With "A" on display, a new error "B" gives "A" and "B" on two lines. After the user has
    // closed the bar, the next error starts afresh.
    m_errorLabel->setText(shown.isEmpty() ? text : shown + QLatin1Char('\n') + text);
    m_errorBar->show();
}

void MainWindow::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

void MainWindow::compose()
{
    auto *composer = new Composer(this);
    connect(composer, &Composer::queued, this, [this](bool now) {
        if (now) {
            QString error;
            // The message is already stored in the outbox at this point, so a dispatcher that
            // cannot be started delays the sending but loses nothing.
            if (!ensureDispatcherRunning(&error)) {
                showError(i18n("The message is in the outbox, but it cannot be sent yet. %1", error));
                return;
            }
            // Sets just the status and begins no task. With m_sending at 0,
            // dispatcherStatusChanged() ignores the reports about this sending.
            setStatus(i18nc("@info:status", "The message is in the outbox and is being sent."));
        } else {
            setStatus(i18nc("@info:status", "The message is in the outbox."));
        }
    });
    // Returns at once, so the main window stays usable while a message is written, and the handler
    // above runs whenever the composer reports.
    composer->show();
}

// Sending goes through three steps that return to the event loop in between: counting the outbox
// here, starting the dispatcher in dispatch(), and following its status in
// dispatcherStatusChanged(), which ends the task.
void MainWindow::sendQueued()
{
    const Collection outbox = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Outbox);
    if (!outbox.isValid()) {
        setStatus(i18nc("@info:status", "There are no queued messages."));
        return;
    }
    // Counted first: the dispatcher says nothing when there is nothing to
    // send, and the progress would wait for it forever.
    auto *count = new ItemFetchJob(outbox, this);
    connect(count, &VJob::result, this, [this, count] {
        if (count->error()) {
            showError(i18n("Could not read the outbox: %1", count->errorString()));
        } else if (count->items().isEmpty()) {
            setStatus(i18nc("@info:status", "There are no queued messages."));
        } else {
            dispatch();
        }
    });
}

void MainWindow::dispatch()
{
    QString error;
    // Done before the task begins, so that a failure here has no progress to take back.
    if (!ensureDispatcherRunning(&error)) {
        showError(error);
        return;
    }
    // Sending happens in the dispatcher's process. Cancelling stops it after
    // the message in flight: a message is sent or not, never half, and what
    // was not sent stays queued.
    m_sending = beginTask(i18nc("@info:status", "Sending queued messages…"), [this] {
        // The dispatcher goes idle once it has stopped, even when it had
        // not started yet.
        m_dispatcherWasRunning = true;
        DispatcherInterface().abortDispatching();
    });
    if (m_sending == 0) {
        return;
    }
    // Cleared before the dispatcher is asked to start, so an idle report that is still on its way
    // from before does not end the new task at once.
    m_dispatcherWasRunning = false;
    DispatcherInterface().dispatchManually();
}

// A usual round reads: idle, ignored because the flag is false; running, which sets the flag and
// shows the dispatcher's words; idle again, which ends the task.
void MainWindow::dispatcherStatusChanged(const AgentInstance &instance)
{
    if (m_sending == 0 || instance.identifier() != QLatin1String(dispatcherIdentifier)) {
        return;
    }
    switch (instance.status()) {
    case AgentInstance::Running:
        m_dispatcherWasRunning = true;
        // A report without words keeps the text that is already beside the progress.
        if (!instance.statusMessage().isEmpty()) {
            m_progress->setText(instance.statusMessage());
        }
        break;
    case AgentInstance::Idle:
        if (m_dispatcherWasRunning) {
            endTask(m_sending,
                    instance.statusMessage().isEmpty() ? i18nc("@info:status", "Queued messages sent.")
                                                       : instance.statusMessage());
            // Reset so that later idle reports, such as those after a message sent from the
            // composer, are no longer taken for the end of this task.
            m_sending = 0;
        }
        break;
    // Needs no earlier running report, because the dispatcher can fail before it has begun to
    // send.
    case AgentInstance::Broken:
        endTask(m_sending, QString());
        m_sending = 0;
        showError(i18n("The mail dispatcher failed: %1", instance.statusMessage()));
        break;
    case AgentInstance::NotConfigured:
        break;
    }
}

void MainWindow::importMailbox(bool maildir)
{
    Collection target = m_currentFolder;
    // A folder directly below the root is not used as the target; the import then goes to the
    // default inbox, as it does when no folder is chosen.
    if (!target.isValid() || target.parentCollection() == Collection::root()) {
        target = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Inbox);
    }
    // Reached when there is no default inbox to fall back on either.
    if (!target.isValid()) {
        showError(i18n("Choose the folder to import into first."));
        return;
    }
    const QString path = maildir
        ? QFileDialog::getExistingDirectory(this, i18nc("@title:window", "Import Maildir"), QString(),
                                            QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly)
        : QFileDialog::getOpenFileName(this, i18nc("@title:window", "Import Mbox File"), QString(), QString(), nullptr,
                                       QFileDialog::DontUseNativeDialog);
    // The path is empty when the user closed the dialog without choosing, which is not an error.
    if (path.isEmpty()) {
        return;
    }
    // The task can live on the stack because run() returns only when the import has ended. The
    // cancel function refers to this local object, so endTask() has to be reached before the
    // method returns.
    ImportTask task(maildir ? ImportTask::Maildir : ImportTask::Mbox, path, target);
    const int id = beginTask(i18nc("@info:status", "Importing %1…", path), [&task] {
        task.cancel();
    });
    // run() has not been called yet, so nothing was imported, and beginTask() has already told the
    // user.
    if (id == 0) {
        return;
    }
    connect(&task, &ImportTask::progress, this, [this, id](int done, int total) {
        setTaskProgress(id, done, total);
    });
    const bool ok = task.run();
    // The summary is shown after a failure too, because the messages stored up to then remain in
    // the folder.
    endTask(id, task.summary());
    if (!ok) {
        showError(task.errorString());
    }
}

void MainWindow::showTransports()
{
    TransportDialog dialog(this);
    // Blocks here until the dialog is closed, which is why it can be a local object.
    dialog.exec();
}

void MainWindow::showAbout()
{
    // The path tells the user which store is open, since the window title is the same for every
    // instance.
    QMessageBox::about(
        this, i18nc("@title:window", "About Orvel Mail"),
        i18n("Orvel Mail, a small mail client on the store of the current instance.\nStore: %1", Store::storePath()));
}

} // namespace OrvelMail
