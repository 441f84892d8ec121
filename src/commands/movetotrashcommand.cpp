// MoveToTrashCommand: fetches one folder at a time (the last of the list
// first) and moves its messages in batches of 5000, one MoveCommand (its
// child) per batch and one batch at a time, so that a cancel stops between
// batches and progress follows them. It reports once, after the last batch;
// a folder that cannot be trashed does not keep the others from the trash.
#include "movetotrashcommand.h"

#include "movecommand.h"
#include "orvelmime_debug.h"
#include "trashlookup_p.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QQueue>

namespace Orvel {

namespace {
// Larger than the batches that mark messages: every move is announced to
// each client that watches the folders, and that costs per batch.
const int batchSize = 5000;

// Messages of one folder bound for one place: the trash, or none (deleted).
struct MoveBatch {
    Collection::Id folder = -1;
    Collection destination;
    QVector<Item> messages;
};
} // namespace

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
    // Batches still to move, in order, and whether one is being moved.
    QQueue<MoveBatch> batches;
    bool moveRunning = false;
    // Messages found to trash so far, and those moved or deleted.
    qint64 toMove = 0;
    qint64 moved = 0;
    // A move or a folder failed; the other folders are still trashed.
    bool failed = false;
    // A fetch failed, or the command was cancelled: no further folder is
    // fetched.
    bool stopped = false;
    bool started = false;
    bool cancelled = false;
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
    d->started = true;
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
    // Only the ids are needed: the default scope reads no payloads,
    // attributes or folder records.
    auto *job = new ItemFetchJob(d->folders.at(d->foldersPending - 1), parent());
    connect(job, &VJob::result, this, &MoveToTrashCommand::slotFetchDone);
    d->fetchRunning = true;
}

void MoveToTrashCommand::slotFetchDone(VJob *job)
{
    d->fetchRunning = false;
    --d->foldersPending;
    if (d->cancelled) {
        reportWhenDone();
        return;
    }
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
        setErrorText(i18n("The messages could not be moved to the trash: their folder is not known."));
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
        setErrorText(i18n("No trash folder is known for the folder %1; its messages were left where they are.",
                          folder.name().isEmpty() ? QString::number(folder.id()) : folder.name()));
        d->failed = true;
        reportWhenDone();
        return;
    }
    // Messages that already lie in the trash are deleted for good.
    const Collection destination = trash != folder ? trash : Collection();
    for (int first = 0; first < d->messages.size(); first += batchSize) {
        d->batches.enqueue(MoveBatch{folder.id(), destination, d->messages.mid(first, batchSize)});
    }
    d->toMove += d->messages.size();
    d->messages.clear();
    Q_EMIT progress(d->moved, d->toMove);
    moveNextBatch();
}

void MoveToTrashCommand::moveNextBatch()
{
    if (d->moveRunning || d->batches.isEmpty()) {
        return;
    }
    d->moveRunning = true;
    const MoveBatch &batch = d->batches.head();
    auto *move = new MoveCommand(batch.destination, batch.messages, this);
    connect(move, &CommandBase::result, this, [this, move](Result result) {
        if (result == Failure) {
            setErrorText(move->errorText());
        }
        slotMoveDone(result);
    });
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
    d->moveRunning = false;
    const MoveBatch done = d->batches.dequeue();
    if (result == Failure) {
        d->failed = true;
        // What refused one batch of the folder refuses the rest of it too:
        // they stay where they are.
        while (!d->batches.isEmpty() && d->batches.head().folder == done.folder) {
            d->batches.dequeue();
        }
    } else {
        d->moved += done.messages.size();
        Q_EMIT progress(d->moved, d->toMove);
    }
    if (d->cancelled) {
        d->batches.clear();
    }
    moveNextBatch();
    reportWhenDone();
}

void MoveToTrashCommand::reportWhenDone()
{
    const bool moreFolders = d->foldersPending > 0 && !d->stopped;
    if (hasReported() || d->fetchRunning || d->moveRunning || !d->batches.isEmpty() || moreFolders) {
        return;
    }
    if (d->failed) {
        emitResult(Failure);
    } else {
        emitResult(d->cancelled ? Cancelled : Success);
    }
}

bool MoveToTrashCommand::canCancel() const
{
    return true;
}

bool MoveToTrashCommand::doCancel()
{
    if (!d->started) {
        return false;
    }
    d->cancelled = true;
    d->stopped = true;
    // The batch being moved is finished; the others are dropped then.
    if (!d->moveRunning) {
        d->batches.clear();
        // Not from within cancel(): the result arrives through the event loop.
        QMetaObject::invokeMethod(this, &MoveToTrashCommand::reportWhenDone, Qt::QueuedConnection);
    }
    return true;
}

} // namespace Orvel
