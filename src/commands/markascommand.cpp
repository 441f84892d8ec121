// MarkAsCommand: fetches one folder at a time (the last of the list first),
// picks the messages whose state differs from the wanted one and hands them
// to a MarkAsCommandHelper. Changes only the one flag of those messages.
// Progress counts the messages whose flag was written of those found to need
// it so far; the total grows as folders are read.
#include "markascommand.h"
#include "markascommandhelper_p.h"

#include <OrvelVellumDesktop/vguiitem.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumDesktop/vstandardguiitem.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QWidget>

namespace Orvel {

class MarkAsCommandPrivate
{
public:
    QVector<Collection> folders;
    QVector<Item> messages;
    // Copies, with the flag changed, of the messages of the folder being
    // fetched that need the change; gathered batch by batch as they arrive.
    Item::List changed;
    MessageStatus targetStatus;
    // Helpers started and not yet done.
    int passesPending = 0;
    // Folders not yet fetched; the next one to fetch is at foldersPending - 1.
    int foldersPending = 0;
    // Messages found to need the change, and those written so far.
    qint64 toMark = 0;
    qint64 marked = 0;
    bool invert = false;
    bool recursive = false;
    bool started = false;
    // A fetch (of the subtree or of a folder's messages) is in flight.
    bool fetching = false;
    // Once a cancel is taken, the command reports Cancelled (or Failure).
    bool cancelled = false;
};

MarkAsCommand::MarkAsCommand(MessageStatus targetStatus, const QVector<Collection> &folders, bool invert,
                             bool recursive, QObject *parent)
    : CommandBase(parent)
    , d(new MarkAsCommandPrivate)
{
    d->folders = folders;
    d->targetStatus = targetStatus;
    d->foldersPending = folders.size();
    d->invert = invert;
    d->recursive = recursive;
}

MarkAsCommand::MarkAsCommand(MessageStatus targetStatus, const QVector<Item> &messages, bool invert, QObject *parent)
    : CommandBase(parent)
    , d(new MarkAsCommandPrivate)
{
    d->messages = messages;
    d->targetStatus = targetStatus;
    d->invert = invert;
}

MarkAsCommand::~MarkAsCommand() = default;

void MarkAsCommand::execute()
{
    d->started = true;
    if (d->recursive && !d->folders.isEmpty()) {
        const int answer = VMessageBox::questionTwoActions(
            qobject_cast<QWidget *>(parent()),
            i18n("Are you sure you want to mark all messages in this folder and all its subfolders?"),
            i18n("Mark All Recursively"), VGuiItem(i18nc("@action:button", "Mark All")), VStandardGuiItem::cancel(),
            QString(), VMessageBox::Notify);
        if (answer == VMessageBox::PrimaryAction) {
            // The whole subtree, as the question promises, not only the
            // direct subfolders.
            auto *job = new CollectionFetchJob(d->folders.constFirst(), CollectionFetchJob::Recursive);
            connect(job, &VJob::result, this, &MarkAsCommand::slotCollectionFetchDone);
            d->fetching = true;
        } else {
            finish(Cancelled);
        }
        return;
    }
    if (!d->folders.isEmpty()) {
        fetchNextFolder();
        return;
    }
    if (!d->messages.isEmpty()) {
        // Only a placeholder entry: nothing is fetched for an item list.
        d->folders.append(d->messages.constFirst().parentCollection());
        markMessages();
        return;
    }
    finish(Success);
}

void MarkAsCommand::fetchNextFolder()
{
    // Parented like the command, so that it runs in the caller's session;
    // it deletes itself (or its parent does) once it has reported.
    // The flags are all that is looked at: the default scope reads neither
    // payloads nor attributes nor the folder records.
    auto *job = new ItemFetchJob(d->folders.at(d->foldersPending - 1), parent());
    job->setKeepItems(false);
    connect(job, &ItemFetchJob::itemsReceived, this, &MarkAsCommand::collectChanges);
    connect(job, &VJob::result, this, &MarkAsCommand::slotFetchDone);
    d->fetching = true;
}

void MarkAsCommand::slotCollectionFetchDone(VJob *job)
{
    d->fetching = false;
    if (d->cancelled) {
        finish(Cancelled);
        return;
    }
    if (job->error()) {
        reportError(job);
        finish(Failure);
        return;
    }
    d->folders += static_cast<CollectionFetchJob *>(job)->collections();
    d->foldersPending = d->folders.size();
    d->recursive = false;
    execute();
}

void MarkAsCommand::slotFetchDone(VJob *job)
{
    d->fetching = false;
    --d->foldersPending;
    if (d->cancelled) {
        d->foldersPending = 0;
        slotModifyItemDone();
        return;
    }
    if (job->error()) {
        reportError(job);
        finish(Failure);
        return;
    }
    const Item::List changed = std::move(d->changed);
    d->changed.clear();
    if (!changed.isEmpty()) {
        startHelper(changed);
    } else if (d->foldersPending == 0) {
        slotModifyItemDone();
        return;
    }
    if (d->foldersPending > 0 && !hasReported() && !d->cancelled) {
        fetchNextFolder();
    }
}

void MarkAsCommand::collectChanges(const Item::List &items)
{
    if (d->cancelled || hasReported()) {
        return;
    }
    const QByteArray flag = markFlag();
    for (const Item &item : items) {
        MessageStatus status;
        status.setStatusFromFlags(item.flags());
        if ((status & d->targetStatus) == d->invert) {
            appendChanged(item, flag, &d->changed);
        }
    }
}

QByteArray MarkAsCommand::markFlag() const
{
    const QSet<QByteArray> flags = d->targetStatus.statusFlags();
    return flags.isEmpty() ? QByteArray() : *flags.constBegin();
}

void MarkAsCommand::appendChanged(const Item &message, const QByteArray &flag, Item::List *changed) const
{
    if (message.hasFlag(flag) != d->invert) {
        return;
    }
    Item item(message);
    if (d->invert) {
        item.clearFlag(flag);
    } else {
        item.setFlag(flag);
    }
    changed->append(item);
}

void MarkAsCommand::markMessages()
{
    const QByteArray flag = markFlag();
    Item::List changed;
    for (const Item &message : qAsConst(d->messages)) {
        appendChanged(message, flag, &changed);
    }
    if (changed.isEmpty()) {
        slotModifyItemDone();
        return;
    }
    startHelper(changed);
}

void MarkAsCommand::startHelper(const Item::List &changed)
{
    ++d->passesPending;
    d->toMark += changed.size();
    // Owned by the command; it deletes itself after its last report.
    auto *helper = new MarkAsCommandHelper(this);
    helper->setItemsToModify(changed);
    helper->setBatchStored([this](int count) {
        batchStored(count);
    });
    connect(helper, &MarkAsCommandHelper::emitResult, this, [this, helper](Result result) {
        if (result == Failure) {
            setErrorText(helper->errorText());
        }
        slotHelperDone(result);
    });
    Q_EMIT progress(d->marked, d->toMark);
    if (d->cancelled) {
        // Cancelled from a slot of progress(): the first batch is written
        // all the same, the others are not.
        helper->stop();
    }
    helper->start();
}

void MarkAsCommand::batchStored(int count)
{
    d->marked += count;
    Q_EMIT progress(d->marked, d->toMark);
}

void MarkAsCommand::slotHelperDone(Result result)
{
    --d->passesPending;
    if (result == Failure) {
        finish(Failure);
    }
    slotModifyItemDone();
}

void MarkAsCommand::slotModifyItemDone()
{
    if (d->passesPending == 0 && d->foldersPending == 0 && !d->fetching) {
        finish(d->cancelled ? Cancelled : Success);
    }
}

bool MarkAsCommand::canCancel() const
{
    return true;
}

bool MarkAsCommand::doCancel()
{
    if (!d->started) {
        return false;
    }
    if (!d->cancelled) {
        d->cancelled = true;
        const QList<MarkAsCommandHelper *> helpers =
            findChildren<MarkAsCommandHelper *>(QString(), Qt::FindDirectChildrenOnly);
        for (MarkAsCommandHelper *helper : helpers) {
            helper->stop();
        }
    }
    return true;
}

void MarkAsCommand::finish(Result result)
{
    if (hasReported()) {
        return;
    }
    emitResult(result);
}

} // namespace Orvel
