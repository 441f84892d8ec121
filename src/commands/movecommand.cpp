// MoveCommand: one move or delete job over all messages, owned by the
// command; the store applies it to all of them or to none.
#include "movecommand.h"

#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmovejob.h>

namespace Orvel {

class MoveCommandPrivate
{
public:
    Collection destination;
    QVector<Item> messages;
};

MoveCommand::MoveCommand(const Collection &destFolder, const QVector<Item> &messages, QObject *parent)
    : CommandBase(parent)
    , d(new MoveCommandPrivate)
{
    d->destination = destFolder;
    d->messages = messages;
}

MoveCommand::~MoveCommand() = default;

void MoveCommand::execute()
{
    if (d->messages.isEmpty()) {
        emitResult(Success);
        return;
    }
    VJob *job = nullptr;
    if (d->destination.isValid()) {
        job = new ItemMoveJob(d->messages, d->destination, this);
    } else {
        job = new ItemDeleteJob(d->messages, this);
    }
    connect(job, &VJob::result, this, &MoveCommand::slotMoveResult);
}

void MoveCommand::slotMoveResult(VJob *job)
{
    if (job->error()) {
        reportError(job);
        emitResult(Failure);
        return;
    }
    // All or nothing: the one step of progress is the whole list.
    Q_EMIT progress(d->messages.size(), d->messages.size());
    emitResult(Success);
}

} // namespace Orvel
