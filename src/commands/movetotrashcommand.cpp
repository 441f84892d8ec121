// MoveToTrashCommand: fetches one folder at a time (the last of the list
// first) and starts one MoveCommand per folder, as its child. It counts the
// move commands still running and reports once, after the last of them; a
// folder that cannot be trashed does not keep the others from the trash.
#include "movetotrashcommand.h"

#include "movecommand.h"
#include "orvelmime_debug.h"
#include "trashlookup_p.h"
#include <OrvelVellumStorage/itemfetchjob.h>

namespace Orvel {

class MoveToTrashCommandPrivate
{
public:
    QVector<Collection> folders;
    QVector<Item> messages;
    Collection::Id cachedTrashId = -1;
    const QAbstractItemModel *model = nullptr;
    // Folders not yet fetched; the next one to fetch is at foldersPending - 1,
    // and after a fetch the folder at foldersPending is the one being moved.
    int foldersPending = 0;
    bool fetchRunning = false;
    // Move commands started and not yet reported.
    int movesRunning = 0;
    // A move or a folder failed; the other folders are still trashed.
    bool failed = false;
    // A fetch failed: no further folder is fetched.
    bool stopped = false;
    bool reported = false;
};

MoveToTrashCommand::MoveToTrashCommand(const QAbstractItemModel *model, const QVector<Collection> &folders,
                                       QObject *parent)
    : CommandBase(parent)
    , d(new MoveToTrashCommandPrivate)
{
    d->model = model;
    d->folders = folders;
    d->foldersPending = folders.size();
}

MoveToTrashCommand::MoveToTrashCommand(const QAbstractItemModel *model, const QVector<Item> &messages, QObject *parent)
    : CommandBase(parent)
    , d(new MoveToTrashCommandPrivate)
{
    d->model = model;
    d->messages = messages;
}

MoveToTrashCommand::~MoveToTrashCommand() = default;

void MoveToTrashCommand::execute()
{
    if (!d->folders.isEmpty()) {
        fetchNextFolder();
        return;
    }
    if (!d->messages.isEmpty()) {
        d->folders.append(d->messages.constFirst().parentCollection());
        moveMessages();
        return;
    }
    reportWhenDone();
}

void MoveToTrashCommand::fetchNextFolder()
{
    // Parented like the command, so that it runs in the caller's session.
    auto *job = new ItemFetchJob(d->folders.at(d->foldersPending - 1), parent());
    job->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    connect(job, &VJob::result, this, &MoveToTrashCommand::slotFetchDone);
    d->fetchRunning = true;
}

void MoveToTrashCommand::slotFetchDone(VJob *job)
{
    d->fetchRunning = false;
    --d->foldersPending;
    if (job->error()) {
        reportError(job);
        d->failed = true;
        d->stopped = true;
        reportWhenDone();
        return;
    }
    d->messages = static_cast<ItemFetchJob *>(job)->items();
    moveMessages();
    if (d->foldersPending > 0) {
        fetchNextFolder();
    }
}

void MoveToTrashCommand::moveMessages()
{
    const Collection folder = d->folders.at(d->foldersPending);
    if (!folder.isValid()) {
        qCWarning(ORVELMIME_LOG) << "Cannot move messages of an unknown folder to the trash";
        d->failed = true;
        reportWhenDone();
        return;
    }
    if (d->messages.isEmpty()) {
        reportWhenDone();
        return;
    }
    const Collection trash = trashFolderFor(folder);
    if (!trash.isValid()) {
        // Never a permanent delete the user did not ask for.
        qCWarning(ORVELMIME_LOG) << "No trash folder is known for folder" << folder.id()
                                 << "; its messages stay where they are";
        d->failed = true;
        reportWhenDone();
        return;
    }
    // Messages that already lie in the trash are deleted for good.
    const Collection destination = trash != folder ? trash : Collection();
    ++d->movesRunning;
    auto *move = new MoveCommand(destination, d->messages, this);
    connect(move, &CommandBase::result, this, &MoveToTrashCommand::slotMoveDone);
    move->execute();
}

Collection MoveToTrashCommand::trashFolderFor(const Collection &folder)
{
    const Collection trash = resourceTrashFolder(folder);
    return trash.isValid() ? trash : defaultTrashFolder();
}

Collection MoveToTrashCommand::defaultTrashFolder()
{
    return Orvel::defaultTrashFolder(d->model, &d->cachedTrashId);
}

void MoveToTrashCommand::slotMoveDone(Result result)
{
    --d->movesRunning;
    if (result == Failure) {
        d->failed = true;
    }
    reportWhenDone();
}

void MoveToTrashCommand::reportWhenDone()
{
    const bool moreFolders = d->foldersPending > 0 && !d->stopped;
    if (d->reported || d->fetchRunning || d->movesRunning > 0 || moreFolders) {
        return;
    }
    d->reported = true;
    emitResult(d->failed ? Failure : Success);
}

} // namespace Orvel
