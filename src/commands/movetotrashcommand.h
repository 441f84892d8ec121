// MoveToTrashCommand: moves messages, or every message of folders, into the
// trash folder of their account; messages already in that trash folder are
// deleted. When no trash folder is known, nothing is moved or deleted.
#pragma once

#include <QAbstractItemModel>
#include <QVector>

#include <memory>

#include "commandbase.h"
#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

class VJob;

namespace Orvel {

class MoveToTrashCommandPrivate;

class ORVELVELLUM_EXPORT MoveToTrashCommand : public CommandBase
{
    Q_OBJECT
public:
    // The model (not owned) is where the default trash folder is looked up.
    MoveToTrashCommand(const QAbstractItemModel *model, const QVector<Orvel::Collection> &folders,
                       QObject *parent = nullptr);
    // All messages go to the trash of the first message's folder.
    MoveToTrashCommand(const QAbstractItemModel *model, const QVector<Orvel::Item> &messages,
                       QObject *parent = nullptr);
    ~MoveToTrashCommand() override;

    void execute() override;
    // Between batches of moved messages; the batches moved stay moved.
    bool canCancel() const override;

protected:
    bool doCancel() override;

private Q_SLOTS:
    void slotMoveDone(Orvel::CommandBase::Result result);

private:
    void fetchNextFolder();
    void slotFetchDone(VJob *job);
    void moveMessages();
    void moveNextBatch();
    // The trash folder of the folder's account: the one its IMAP resource
    // names, else the default one; invalid when neither is known.
    Collection trashFolderFor(const Orvel::Collection &folder);
    Collection defaultTrashFolder();
    void reportWhenDone();

    std::unique_ptr<MoveToTrashCommandPrivate> d;
};

} // namespace Orvel
