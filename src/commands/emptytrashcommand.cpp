// EmptyTrashCommand: one delete job per trash folder, all children of the
// command and running side by side; each folder reports once. The folder is
// read first, so that a vanished folder or one without the right to delete
// its messages fails without touching anything.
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

class EmptyTrashCommandPrivate
{
public:
    const QAbstractItemModel *model = nullptr;
    Collection::Id cachedTrashId = -1;
    Collection folder;
    // Folders whose report is still to come.
    int foldersPending = 0;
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
    if (!d->folder.isValid() && !d->model) {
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
        emitResult(Failure);
        return;
    }
    auto *fetch = new CollectionFetchJob(folder, CollectionFetchJob::Base, this);
    connect(fetch, &VJob::result, this, [this](VJob *job) {
        if (job->error()) {
            reportError(job);
            emitResult(Failure);
            return;
        }
        const Collection stored = static_cast<CollectionFetchJob *>(job)->collections().value(0);
        if (!(stored.rights() & Collection::CanDeleteItem)) {
            qCWarning(ORVELMIME_LOG).noquote() << "Cannot empty the trash folder" << stored.name() << "(" << stored.id()
                                               << "): it does not allow deleting messages";
            emitResult(Failure);
            return;
        }
        auto *deletion = new ItemDeleteJob(stored, this);
        connect(deletion, &VJob::result, this, [this](VJob *job) {
            if (job->error()) {
                reportError(job);
                emitResult(Failure);
                return;
            }
            emitResult(Success);
        });
    });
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
