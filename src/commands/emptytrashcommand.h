// EmptyTrashCommand: deletes every message of one trash folder, or, after
// the user confirmed, of the trash folders of all accounts. Folders stay;
// a folder that is no trash folder or does not allow deleting is left alone.
#pragma once

#include <QAbstractItemModel>

#include <memory>

#include "commandbase.h"
#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>

namespace Orvel {

class EmptyTrashCommandPrivate;

class ORVELVELLUM_EXPORT EmptyTrashCommand : public CommandBase
{
    Q_OBJECT
public:
    // Empties this folder if it is a trash folder.
    EmptyTrashCommand(const Orvel::Collection &folder, QObject *parent = nullptr);
    // Empties the default trash folder, as the model (not owned) holds it,
    // and the trash folder of every IMAP account.
    EmptyTrashCommand(const QAbstractItemModel *model, QObject *parent = nullptr);
    ~EmptyTrashCommand() override;

    void execute() override;
    // Between chunks of deleted messages; the chunks deleted stay deleted.
    bool canCancel() const override;

protected:
    bool doCancel() override;

protected Q_SLOTS:
    // Reports once per folder; deletes the command after the last report.
    void emitResult(Orvel::CommandBase::Result result) override;

private:
    void emptyFolder(const Orvel::Collection &folder);
    void deleteNextChunk(const Orvel::Collection &folder, qint64 counted, qint64 deleted);
    Collection defaultTrashFolder();

    std::unique_ptr<EmptyTrashCommandPrivate> d;
};

} // namespace Orvel
