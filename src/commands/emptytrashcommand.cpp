// EmptyTrashCommand: the trash folders are emptied side by side, each in
// chunks of 500 messages that the store deletes one transaction each (the
// oldest first), so that a cancel stops between chunks and leaves every
// chunk either deleted or kept. Only what lies in the trash folder when a
// chunk is deleted goes. Each folder reports once. The folder is read
// first, so that a vanished folder or one without the right to delete its
// messages fails without touching anything.
#include "emptytrashcommand.h"

#include "orvelmime_debug.h"
#include "trashlookup_p.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumDesktop/vstandardguiitem.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>

namespace Orvel {

namespace {
const int chunkSize = 500;
}

class EmptyTrashCommandPrivate
{
public:
    const QAbstractItemModel *model = nullptr;
    Collection::Id cachedTrashId = -1;
    Collection folder;
    // Folders whose report is still to come.
    int foldersPending = 0;
    // Messages the trash folders held when read, and those deleted so far.
    qint64 toDelete = 0;
    qint64 deleted = 0;
    bool started = false;
    bool cancelled = false;
};

EmptyTrashCommand::EmptyTrashCommand(const Collection &folder, QObject *parent)
    : CommandBase(parent)
    , d(new EmptyTrashCommandPrivate)
{
    d->folder = folder;
}

EmptyTrashCommand::EmptyTrashCommand(const QAbstractItemModel *model, QObject *parent)
    : CommandBase(parent)
    , d(new EmptyTrashCommandPrivate)
{
    d->model = model;
}

EmptyTrashCommand::~EmptyTrashCommand() = default;

void EmptyTrashCommand::execute()
{
    d->started = true;
    if (!d->folder.isValid() && !d->model) {
        setErrorText(i18n("There is no trash folder to empty."));
        emitResult(Failure);
        return;
    }
    if (d->folder.isValid()) {
        if (isTrashFolder(d->folder)) {
            ++d->foldersPending;
            emptyFolder(d->folder);
        } else {
            emitResult(Success);
        }
        return;
    }
    const int answer = VMessageBox::warningContinueCancel(
        nullptr, i18n("Are you sure you want to empty the trash folders of all accounts?"), i18n("Empty Trash"),
        VStandardGuiItem::cont(), VStandardGuiItem::cancel(), QStringLiteral("confirm_empty_trash"),
        VMessageBox::Notify);
    if (answer != VMessageBox::Continue) {
        emitResult(Success);
        return;
    }
    const Collection defaultTrash = defaultTrashFolder();
    QVector<Collection> trashFolders{defaultTrash};
    QStringList asked;
    const QVector<AgentInstance> instances = mailResourceInstances();
    for (const AgentInstance &instance : instances) {
        if (isImapResource(instance.identifier()) && instance.status() != AgentInstance::Broken) {
            asked.append(instance.identifier());
        }
    }
    const QVector<Collection::Id> ids = imapTrashFolderIds(asked);
    for (Collection::Id id : ids) {
        if (id > 0 && id != defaultTrash.id()) {
            trashFolders.append(Collection(id));
        }
    }
    d->foldersPending = trashFolders.size();
    for (const Collection &folder : qAsConst(trashFolders)) {
        emptyFolder(folder);
    }
}

void EmptyTrashCommand::emptyFolder(const Collection &folder)
{
    if (!folder.isValid()) {
        qCWarning(ORVELMIME_LOG) << " Try to expunge an invalid collection :" << folder.id();
        setErrorText(i18n("The trash folder could not be found; its messages were not deleted."));
        emitResult(Failure);
        return;
    }
    auto *fetch = new CollectionFetchJob(folder, CollectionFetchJob::Base, this);
    fetch->fetchScope().setIncludeStatistics(true);
    connect(fetch, &VJob::result, this, [this](VJob *job) {
        if (d->cancelled) {
            emitResult(Cancelled);
            return;
        }
        if (job->error()) {
            reportError(job);
            emitResult(Failure);
            return;
        }
        const Collection stored = static_cast<CollectionFetchJob *>(job)->collections().value(0);
        if (!(stored.rights() & Collection::CanDeleteItem)) {
            qCWarning(ORVELMIME_LOG).noquote() << "Cannot empty the trash folder" << stored.name() << "(" << stored.id()
                                               << "): it does not allow deleting messages";
            setErrorText(i18n("The trash folder %1 does not allow deleting its messages.", stored.name()));
            emitResult(Failure);
            return;
        }
        const qint64 counted = qMax<qint64>(0, stored.statistics().count());
        d->toDelete += counted;
        Q_EMIT progress(d->deleted, d->toDelete);
        deleteNextChunk(stored, counted, 0);
    });
}

void EmptyTrashCommand::deleteNextChunk(const Collection &folder, qint64 counted, qint64 deleted)
{
    auto *deletion = new ItemDeleteJob(folder, this);
    deletion->setLimit(chunkSize);
    connect(deletion, &VJob::result, this, [this, folder, counted, deleted](VJob *job) {
        if (job->error()) {
            reportError(job);
            emitResult(Failure);
            return;
        }
        const int n = static_cast<ItemDeleteJob *>(job)->deletedItems().size();
        const qint64 done = deleted + n;
        d->deleted += n;
        // The folder's share of the total follows what it really held: more
        // when messages arrived meanwhile, exactly what went once it is
        // empty.
        qint64 share = qMax(counted, done);
        if (n < chunkSize) {
            share = done;
        }
        d->toDelete += share - counted;
        Q_EMIT progress(d->deleted, d->toDelete);
        if (n < chunkSize) {
            emitResult(Success);
        } else if (d->cancelled) {
            emitResult(Cancelled);
        } else {
            deleteNextChunk(folder, share, done);
        }
    });
}

bool EmptyTrashCommand::canCancel() const
{
    return true;
}

bool EmptyTrashCommand::doCancel()
{
    // Only while folders are being emptied: every report before that
    // (declined, not a trash folder) ends the command at once.
    if (!d->started || d->foldersPending <= 0 || d->cancelled) {
        return d->cancelled;
    }
    d->cancelled = true;
    return true;
}

Collection EmptyTrashCommand::defaultTrashFolder()
{
    return Orvel::defaultTrashFolder(d->model, &d->cachedTrashId);
}

void EmptyTrashCommand::emitResult(Result result)
{
    Q_EMIT this->result(result);
    --d->foldersPending;
    if (d->foldersPending <= 0) {
        deleteLater();
    }
}

} // namespace Orvel
