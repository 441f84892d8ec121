// MailActions: the manager keeps the actions enabled by the selections and
// carries out most of them; the two long ones are intercepted and run here
// with the window's progress and errors.
#include "mailactions.h"

#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/removeduplicatesjob.h>
#include <OrvelVellum/standardmailactionmanager.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/standardactionmanager.h>

#include <QAction>
#include <QPointer>

using namespace Orvel;

namespace OrvelMail {

const char MailActions::markRead[] = "orvel_mark_as_read";
const char MailActions::markUnread[] = "orvel_mark_as_unread";
const char MailActions::markImportant[] = "orvel_mark_as_important";
const char MailActions::moveToTrash[] = "orvel_move_to_trash";
const char MailActions::emptyTrash[] = "orvel_empty_all_trash";
const char MailActions::removeDuplicates[] = "orvel_remove_duplicates";
const char MailActions::createFolder[] = "orvel_collection_create";
const char MailActions::deleteFolder[] = "orvel_collection_delete";
const char MailActions::addToFavorites[] = "orvel_favorite_add";
const char MailActions::removeFromFavorites[] = "orvel_favorite_remove";

MailActions::MailActions(VActionCollection *collection, ActionContext *context, QWidget *parentWidget,
                         QItemSelectionModel *folderSelection, QItemSelectionModel *messageSelection,
                         QItemSelectionModel *favoriteSelection)
    : QObject(parentWidget)
    , m_manager(new StandardMailActionManager(collection, parentWidget))
    , m_context(context)
{
    m_manager->setCollectionSelectionModel(folderSelection);
    m_manager->setItemSelectionModel(messageSelection);
    m_manager->setFavoriteCollectionsModel(context->favoritesModel());
    m_manager->setFavoriteSelectionModel(favoriteSelection);

    m_manager->createAction(StandardMailActionManager::MarkAsRead);
    m_manager->createAction(StandardMailActionManager::MarkAsUnread);
    // The manager gives no key to this one; the window's is Ctrl+I.
    VActionCollection::setDefaultShortcut(m_manager->createAction(StandardMailActionManager::MarkAsImportant),
                                          QKeySequence(Qt::CTRL | Qt::Key_I));
    m_manager->createAction(StandardMailActionManager::MoveToTrash);
    m_manager->createAction(StandardActionManager::CreateCollection);
    m_manager->createAction(StandardActionManager::DeleteCollections);
    m_manager->createAction(StandardActionManager::AddToFavoriteCollections);
    m_manager->createAction(StandardActionManager::RemoveFromFavoriteCollections);

    m_manager->interceptAction(StandardMailActionManager::EmptyAllTrash);
    connect(m_manager->createAction(StandardMailActionManager::EmptyAllTrash), &QAction::triggered, this,
            &MailActions::emptyAllTrash);
    m_manager->interceptAction(StandardMailActionManager::RemoveDuplicates);
    connect(m_manager->createAction(StandardMailActionManager::RemoveDuplicates), &QAction::triggered, this,
            &MailActions::removeDuplicatesOfCurrentFolder);
}

void MailActions::emptyAllTrash()
{
    // The command asks before it deletes; it cannot be stopped half way,
    // its deletion being one transaction.
    if (!m_context->beginTask(i18nc("@info:status", "Emptying the trash…"), {})) {
        return;
    }
    auto *command = new EmptyTrashCommand(m_context->folderModel(), this);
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

void MailActions::removeDuplicatesOfCurrentFolder()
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

} // namespace OrvelMail
