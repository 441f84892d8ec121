// MarkAsCommand: sets or clears one message status on a list of messages or
// on every message of folders (optionally of a whole subtree, after asking).
// Writes only the flag of messages whose state really changes.
#pragma once

#include <QVector>

#include <memory>

#include "commandbase.h"
#include "messagestatus.h"
#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

class VJob;

namespace Orvel {

class MarkAsCommandPrivate;

class ORVELVELLUM_EXPORT MarkAsCommand : public CommandBase
{
    Q_OBJECT
public:
    // Marks every message of the folders; with recursive, of every folder
    // below the first one as well, once the user has confirmed.
    MarkAsCommand(MessageStatus targetStatus, const QVector<Orvel::Collection> &folders, bool invert, bool recursive,
                  QObject *parent = nullptr);
    MarkAsCommand(MessageStatus targetStatus, const QVector<Orvel::Item> &messages, bool invert,
                  QObject *parent = nullptr);
    ~MarkAsCommand() override;

    void execute() override;
    // Between batches; the batches written stay written.
    bool canCancel() const override;

protected:
    bool doCancel() override;

private:
    void markMessages();
    // Gathers the changes of one batch of a folder's messages.
    void collectChanges(const QVector<Orvel::Item> &items);
    QByteArray markFlag() const;
    // Appends a copy of the message with the flag changed, if it changes.
    void appendChanged(const Orvel::Item &message, const QByteArray &flag, QVector<Orvel::Item> *changed) const;
    void startHelper(const QVector<Orvel::Item> &changed);
    void fetchNextFolder();
    void slotCollectionFetchDone(VJob *job);
    void slotFetchDone(VJob *job);
    void slotHelperDone(Orvel::CommandBase::Result result);
    void slotModifyItemDone();
    void batchStored(int count);
    // Reports once; later outcomes of a finished command are dropped.
    void finish(Orvel::CommandBase::Result result);

    std::unique_ptr<MarkAsCommandPrivate> d;
};

} // namespace Orvel
