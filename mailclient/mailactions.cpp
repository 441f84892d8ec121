// MailActions: every action reports its failure in the window; the
// commands themselves only log the job errors they meet.
#include "mailactions.h"

#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/movetotrashcommand.h>
#include <OrvelVellum/removeduplicatesjob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/favoritecollectionsmodel.h>

#include <QAction>
#include <QIcon>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

using namespace Orvel;

namespace OrvelMail {

const char MailActions::markRead[] = "mark_read";
const char MailActions::markUnread[] = "mark_unread";
const char MailActions::markImportant[] = "mark_important";
const char MailActions::moveToTrash[] = "move_to_trash";
const char MailActions::emptyTrash[] = "empty_trash";
const char MailActions::removeDuplicates[] = "remove_duplicates";
const char MailActions::createFolder[] = "create_folder";
const char MailActions::deleteFolder[] = "delete_folder";
const char MailActions::addToFavorites[] = "add_to_favorites";
const char MailActions::removeFromFavorites[] = "remove_from_favorites";

namespace {

// A folder of the library's own (inbox, outbox, trash, …) or an account's
// root is not the user's to delete.
bool isDeletableFolder(const Collection &folder)
{
    return folder.isValid() && folder.parentCollection() != Collection::root()
        && SpecialMailCollections::specialCollectionType(folder) == SpecialMailCollections::Invalid;
}

} // namespace

MailActions::MailActions(VActionCollection *collection, ActionContext *context, QObject *parent)
    : QObject(parent)
    , m_collection(collection)
    , m_context(context)
{
    add(markRead, i18nc("@action", "Mark as &Read"), QStringLiteral("mail-mark-read"), QKeySequence(Qt::CTRL | Qt::Key_R),
        &MailActions::slotMarkRead);
    add(markUnread, i18nc("@action", "Mark as &Unread"), QStringLiteral("mail-mark-unread"),
        QKeySequence(Qt::CTRL | Qt::Key_U), &MailActions::slotMarkUnread);
    add(markImportant, i18nc("@action", "Mark as &Important"), QStringLiteral("mail-mark-important"),
        QKeySequence(Qt::CTRL | Qt::Key_I), &MailActions::slotMarkImportant);
    add(moveToTrash, i18nc("@action", "&Move to Trash"), QStringLiteral("user-trash"), QKeySequence(Qt::Key_Delete),
        &MailActions::slotMoveToTrash);
    add(emptyTrash, i18nc("@action", "&Empty Trash"), QStringLiteral("trash-empty"), QKeySequence(),
        &MailActions::slotEmptyTrash);
    add(removeDuplicates, i18nc("@action", "Remove &Duplicate Messages"), QStringLiteral("edit-copy"),
        QKeySequence(Qt::CTRL | Qt::Key_Asterisk), &MailActions::slotRemoveDuplicates);
    add(createFolder, i18nc("@action", "&New Folder…"), QStringLiteral("folder-new"), QKeySequence(),
        &MailActions::slotCreateFolder);
    add(deleteFolder, i18nc("@action", "&Delete Folder"), QStringLiteral("edit-delete"), QKeySequence(),
        &MailActions::slotDeleteFolder);
    add(addToFavorites, i18nc("@action", "Add to &Favourites"), QStringLiteral("bookmark-new"), QKeySequence(),
        &MailActions::slotAddToFavorites);
    add(removeFromFavorites, i18nc("@action", "Remove from F&avourites"), QStringLiteral("bookmark-remove"),
        QKeySequence(), &MailActions::slotRemoveFromFavorites);
    updateState();
}

QAction *MailActions::add(const char *name, const QString &text, const QString &icon, const QKeySequence &shortcut,
                          void (MailActions::*slot)())
{
    auto *action = new QAction(QIcon::fromTheme(icon), text, this);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        VActionCollection::setDefaultShortcut(action, shortcut);
        action->setShortcut(shortcut);
    }
    connect(action, &QAction::triggered, this, slot);
    m_collection->addAction(QLatin1String(name), action);
    return action;
}

void MailActions::updateState()
{
    const bool messages = !m_context->selectedMessages().isEmpty();
    const Collection folder = m_context->currentFolder();
    const auto enable = [this](const char *name, bool on) {
        if (QAction *a = m_collection->action(QLatin1String(name))) {
            a->setEnabled(on);
        }
    };
    enable(markRead, messages);
    enable(markUnread, messages);
    enable(markImportant, messages);
    enable(moveToTrash, messages);
    enable(removeDuplicates, folder.isValid() && folder.parentCollection() != Collection::root());
    enable(createFolder, folder.isValid());
    enable(deleteFolder, isDeletableFolder(folder));
    FavoriteCollectionsModel *favorites = m_context->favoritesModel();
    const bool favorite = favorites && favorites->collectionIds().contains(folder.id());
    enable(addToFavorites, folder.isValid() && favorites && !favorite);
    enable(removeFromFavorites, favorite);
}

void MailActions::mark(const MessageStatus &status, bool invert, const QString &failure)
{
    const Item::List messages = m_context->selectedMessages();
    if (messages.isEmpty()) {
        return;
    }
    auto *command = new MarkAsCommand(status, messages, invert, this);
    connect(command, &CommandBase::result, this, [this, failure](CommandBase::Result result) {
        if (result == CommandBase::Failure) {
            m_context->showError(failure);
        }
    });
    command->execute();
}

void MailActions::slotMarkRead()
{
    mark(MessageStatus::statusRead(), false, i18n("Could not mark the messages as read."));
}

void MailActions::slotMarkUnread()
{
    mark(MessageStatus::statusRead(), true, i18n("Could not mark the messages as unread."));
}

void MailActions::slotMarkImportant()
{
    // A toggle: when every selected message is important already, the mark
    // is taken off them.
    bool allImportant = true;
    for (const Item &item : m_context->selectedMessages()) {
        MessageStatus status;
        status.setStatusFromFlags(item.flags());
        allImportant = allImportant && status.isImportant();
    }
    mark(MessageStatus::statusImportant(), allImportant, i18n("Could not change the important mark of the messages."));
}

void MailActions::slotMoveToTrash()
{
    const Item::List messages = m_context->selectedMessages();
    if (messages.isEmpty()) {
        return;
    }
    auto *command = new MoveToTrashCommand(m_context->folderModel(), messages, this);
    connect(command, &CommandBase::result, this, [this](CommandBase::Result result) {
        if (result == CommandBase::Failure) {
            m_context->showError(i18n("Could not move the messages to the trash."));
        }
    });
    command->execute();
}

void MailActions::slotEmptyTrash()
{
    // The command asks before it deletes; it cannot be stopped half way,
    // its deletion being one transaction.
    auto *command = new EmptyTrashCommand(m_context->folderModel(), this);
    if (!m_context->beginTask(i18nc("@info:status", "Emptying the trash…"), {})) {
        delete command;
        return;
    }
    connect(command, &CommandBase::result, this, [this](CommandBase::Result result) {
        if (result == CommandBase::Failure) {
            m_context->endTask(QString());
            m_context->showError(i18n("Could not empty the trash."));
        } else {
            m_context->endTask(i18nc("@info:status", "The trash is empty."));
        }
    });
    command->execute();
}

void MailActions::slotRemoveDuplicates()
{
    const Collection folder = m_context->currentFolder();
    if (!folder.isValid()) {
        return;
    }
    auto *job = new RemoveDuplicatesJob(folder, this);
    QPointer<RemoveDuplicatesJob> guard(job);
    if (!m_context->beginTask(i18nc("@info:status", "Removing duplicate messages…"), [guard] {
            if (guard) {
                guard->kill(VJob::EmitResult);
            }
        })) {
        job->kill();
        return;
    }
    connect(job, &VJob::result, this, [this](VJob *job) {
        if (job->error() == VJob::KilledJobError) {
            m_context->endTask(i18nc("@info:status", "Duplicate removal cancelled."));
        } else if (job->error()) {
            m_context->endTask(QString());
            m_context->showError(i18n("Could not remove the duplicate messages: %1", job->errorString()));
        } else {
            m_context->endTask(i18nc("@info:status", "Duplicate messages removed."));
        }
    });
}

void MailActions::slotCreateFolder()
{
    const Collection parent = m_context->currentFolder();
    if (!parent.isValid()) {
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(m_context->dialogParent(), i18nc("@title:window", "New Folder"),
                                               i18nc("@label:textbox", "Name of the new folder:"), QLineEdit::Normal,
                                               QString(), &ok)
                             .trimmed();
    if (!ok || name.isEmpty()) {
        return;
    }
    Collection folder;
    folder.setName(name);
    folder.setParentCollection(parent);
    folder.setContentMimeTypes({Vellum::Message::mimeType(), Collection::mimeType()});
    auto *job = new CollectionCreateJob(folder, this);
    connect(job, &VJob::result, this, [this, name](VJob *job) {
        if (job->error()) {
            m_context->showError(i18n("Could not create the folder \"%1\": %2", name, job->errorString()));
        }
    });
}

void MailActions::slotDeleteFolder()
{
    const Collection folder = m_context->currentFolder();
    if (!isDeletableFolder(folder)) {
        return;
    }
    const auto answer = QMessageBox::warning(
        m_context->dialogParent(), i18nc("@title:window", "Delete Folder"),
        i18n("Delete the folder \"%1\" with all its messages and subfolders?", folder.name()),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) {
        return;
    }
    auto *job = new CollectionDeleteJob(folder, this);
    connect(job, &VJob::result, this, [this](VJob *job) {
        if (job->error()) {
            m_context->showError(i18n("Could not delete the folder: %1", job->errorString()));
        }
    });
}

void MailActions::slotAddToFavorites()
{
    if (FavoriteCollectionsModel *favorites = m_context->favoritesModel()) {
        favorites->addCollection(m_context->currentFolder());
    }
    updateState();
}

void MailActions::slotRemoveFromFavorites()
{
    if (FavoriteCollectionsModel *favorites = m_context->favoritesModel()) {
        favorites->removeCollection(m_context->currentFolder());
    }
    updateState();
}

} // namespace OrvelMail
