// MailActions: the manager keeps the actions enabled by the selections and
// carries out most of them, telling which command it started; the two long
// folder actions are intercepted and run here. Either way the command is
// followed here with the window's progress and errors.
#include "mailactions.h"

#include <OrvelVellum/commandbase.h>
#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/removeduplicatesjob.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/standardactionmanager.h>

#include <QAction>
#include <QPointer>

#include <memory>

using namespace Orvel;

namespace OrvelMail {

// The manager's actions are created here under their collection names, and whatever they start is
// tied to the window by a task number from the context. Commands the manager starts come in
// through commandStarted and are followed as yielding tasks, while emptying the trash asks for the
// progress first and executes once it has it. A followed command gathers its results as they
// arrive and is reported when it is destroyed, since it can send more than one. Removing
// duplicates is a job with a single result, so it has its own wiring and ends its task there.
const char MailActions::markRead[] = "orvel_mark_as_read";
const char MailActions::markUnread[] = "orvel_mark_as_unread";
const char MailActions::markImportant[] = "orvel_mark_as_important";
const char MailActions::markAllRead[] = "orvel_mark_all_as_read";
const char MailActions::markAllReadRecursive[] = "orvel_mark_all_as_read_recursive";
const char MailActions::markAllUnread[] = "orvel_mark_all_as_unread";
const char MailActions::moveToTrash[] = "orvel_move_to_trash";
const char MailActions::moveAllToTrash[] = "orvel_move_all_to_trash";
const char MailActions::emptyTrash[] = "orvel_empty_all_trash";
const char MailActions::removeDuplicates[] = "orvel_remove_duplicates";
const char MailActions::createFolder[] = "orvel_collection_create";
const char MailActions::deleteFolder[] = "orvel_collection_delete";
const char MailActions::addToFavorites[] = "orvel_favorite_add";
const char MailActions::removeFromFavorites[] = "orvel_favorite_remove";

// The context is kept as a plain pointer and used by handlers that run long after construction, so
// it has to outlive this object.
MailActions::MailActions(VActionCollection *collection, ActionContext *context, QWidget *parentWidget,
                         QItemSelectionModel *folderSelection, QItemSelectionModel *messageSelection,
                         QItemSelectionModel *favoriteSelection)
    : QObject(parentWidget)
    , m_manager(new StandardMailActionManager(collection, parentWidget))
    , m_context(context)
{
    m_manager->setCollectionSelectionModel(folderSelection);
    m_manager->setItemSelectionModel(messageSelection);
    // The context is asked during construction, so the window must have built its favourites model
    // before it creates this object.
    m_manager->setFavoriteCollectionsModel(context->favoritesModel());
    m_manager->setFavoriteSelectionModel(favoriteSelection);

    m_manager->createAction(StandardMailActionManager::MarkAsRead);
    m_manager->createAction(StandardMailActionManager::MarkAsUnread);
    // The manager gives no key to this one; the window's is Ctrl+I.
    VActionCollection::setDefaultShortcut(m_manager->createAction(StandardMailActionManager::MarkAsImportant),
                                          QKeySequence(Qt::CTRL | Qt::Key_I));
    m_manager->createAction(StandardMailActionManager::MarkAllAsRead);
    m_manager->createAction(StandardMailActionManager::MarkAllAsReadRecursive);
    m_manager->createAction(StandardMailActionManager::MarkAllAsUnread);
    m_manager->createAction(StandardMailActionManager::MoveToTrash);
    m_manager->createAction(StandardMailActionManager::MoveAllToTrash);
    m_manager->createAction(StandardActionManager::CreateCollection);
    m_manager->createAction(StandardActionManager::DeleteCollections);
    m_manager->createAction(StandardActionManager::AddToFavoriteCollections);
    m_manager->createAction(StandardActionManager::RemoveFromFavoriteCollections);

    // Interception leaves the trigger to the slot connected here. A command reported by
    // commandStarted is already on its way, which would be too late to refuse it while another
    // task holds the progress.
    m_manager->interceptAction(StandardMailActionManager::EmptyAllTrash);
    connect(m_manager->createAction(StandardMailActionManager::EmptyAllTrash), &QAction::triggered, this,
            &MailActions::emptyAllTrash);
    m_manager->interceptAction(StandardMailActionManager::RemoveDuplicates);
    connect(m_manager->createAction(StandardMailActionManager::RemoveDuplicates), &QAction::triggered, this,
            &MailActions::removeDuplicatesOfCurrentFolder);

    // Marking one message is over at once: such a command yields the
    // progress to any task the user starts next.
    connect(m_manager, &StandardMailActionManager::commandStarted, this,
            [this](CommandBase *command, StandardMailActionManager::Type type) {
                // The return value can be dropped: a yielding command is followed even when the
                // window gives it no task number.
                follow(command, textsFor(type), true);
            });
}

// The failure text is a function because the reason is known only once the command has ended. A
// type that has no case of its own gets the marking texts, so a command of another kind needs a
// case here.
MailActions::Texts MailActions::textsFor(StandardMailActionManager::Type type)
{
    switch (type) {
    case StandardMailActionManager::MoveToTrash:
    case StandardMailActionManager::MoveAllToTrash:
        return {i18nc("@info:status", "Moving the messages to the trash…"),
                i18nc("@info:status", "The messages are in the trash."),
                i18nc("@info:status", "Moving to the trash cancelled; the messages moved so far are in the trash."),
                [](const QString &reason) {
                    return reason.isEmpty() ? i18n("Could not move the messages to the trash.")
                                            : i18n("Could not move the messages to the trash: %1", reason);
                }};
    case StandardMailActionManager::EmptyTrash:
    case StandardMailActionManager::EmptyAllTrash:
        return {i18nc("@info:status", "Emptying the trash…"), i18nc("@info:status", "The trash is empty."),
                i18nc("@info:status", "Emptying the trash cancelled; what was deleted stays deleted."),
                [](const QString &reason) {
                    return reason.isEmpty() ? i18n("Could not empty the trash.")
                                            : i18n("Could not empty the trash: %1", reason);
                }};
    default:
        return {i18nc("@info:status", "Marking the messages…"), i18nc("@info:status", "The messages are marked."),
                i18nc("@info:status", "Marking cancelled; the messages marked so far stay marked."),
                [](const QString &reason) {
                    return reason.isEmpty() ? i18n("Could not mark the messages.")
                                            : i18n("Could not mark the messages: %1", reason);
                }};
    }
}

bool MailActions::follow(CommandBase *command, const Texts &texts, bool yielding)
{
    // The window may keep the cancel function longer than the command lives; the guarded pointer
    // turns a late cancel into nothing.
    QPointer<CommandBase> guard(command);
    std::function<void()> cancel;
    if (command->canCancel()) {
        cancel = [guard] {
            if (guard) {
                guard->cancel();
            }
        };
    }
    const int task = m_context->beginTask(texts.running, cancel, yielding);
    // A refused yielding command goes on with task 0. The window ignores progress and end for 0,
    // but a failure still reaches showError().
    if (task == 0 && !yielding) {
        return false;
    }
    connect(command, &CommandBase::progress, this, [this, task](qint64 processed, qint64 total) {
        m_context->setTaskProgress(task, processed, total);
    });
    // A command that empties several trash folders reports once for each:
    // a failure outweighs a cancel, a cancel a success, and the first
    // reason given is the one shown.
    struct Outcome {
        CommandBase::Result result = CommandBase::NoResult;
        QString reason;
    };
    // Shared by the two handlers below, which run after this method has returned: one writes the
    // outcome, the other reads it.
    auto outcome = std::make_shared<Outcome>();
    connect(command, &CommandBase::result, this, [command, outcome](CommandBase::Result result) {
        // The reason has to be copied now, because at destroyed the command is no longer there to
        // be asked.
        if (result == CommandBase::Failure && outcome->reason.isEmpty()) {
            outcome->reason = command->errorText();
        }
        // Success, cancel, failure, success in that order: the first fills NoResult, the cancel
        // replaces it, the failure replaces the cancel, and the last success changes nothing.
        if (result == CommandBase::Failure
            || (result == CommandBase::Cancelled && outcome->result != CommandBase::Failure)
            || outcome->result == CommandBase::NoResult) {
            outcome->result = result;
        }
    });
    // Destruction marks the end, since after any one result another folder may still follow. The
    // texts are copied into the handler, so the caller may pass a temporary.
    connect(command, &QObject::destroyed, this, [this, task, texts, outcome] {
        switch (outcome->result) {
        case CommandBase::Failure:
            // The empty text clears the status line; the failure goes to the error display
            // instead.
            m_context->endTask(task, QString());
            m_context->showError(texts.failed(outcome->reason));
            break;
        case CommandBase::Cancelled:
            m_context->endTask(task, texts.cancelled);
            break;
        default:
            m_context->endTask(task, texts.done);
            break;
        }
    });
    return true;
}

void MailActions::emptyAllTrash()
{
    // The command asks before it deletes.
    auto *command = new EmptyTrashCommand(m_context->folderModel(), this);
    if (!follow(command, textsFor(StandardMailActionManager::EmptyAllTrash), false)) {
        // It was not executed, and follow() returned before it connected anything, so deleting it
        // reports nothing to the window.
        delete command;
        return;
    }
    // Comes after follow(), so that even a result sent at once finds its handlers.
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
    const int task = m_context->beginTask(i18nc("@info:status", "Removing duplicate messages…"), [guard] {
        if (guard) {
            // EmitResult makes the killed job still send its result, and the handler below then
            // ends the task. A silent kill would leave the progress taken.
            guard->kill(VJob::EmitResult);
        }
    });
    if (task == 0) {
        // A silent kill is enough here: nothing is connected yet, and the window has already told
        // the user why the task was refused.
        job->kill();
        return;
    }
    connect(job, &VJob::progress, this, [this, task](VJob *, qulonglong processed, qulonglong total) {
        m_context->setTaskProgress(task, qint64(processed), qint64(total));
    });
    connect(job, &VJob::result, this, [this, task](VJob *job) {
        // A kill is reported as an error code too, so it is tested before the general error;
        // otherwise a cancel would be shown as a failure.
        if (job->error() == VJob::KilledJobError) {
            m_context->endTask(task, i18nc("@info:status", "Duplicate removal cancelled."));
        } else if (job->error()) {
            m_context->endTask(task, QString());
            m_context->showError(i18n("Could not remove the duplicate messages: %1", job->errorString()));
        } else {
            m_context->endTask(task, i18nc("@info:status", "Duplicate messages removed."));
        }
    });
}

} // namespace OrvelMail
