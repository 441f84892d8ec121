// MoveCommand: moves messages into one folder, or deletes them for good when
// the destination is invalid. Touches only the given messages.
#pragma once

#include <QVector>

#include <memory>

#include "commandbase.h"
#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

class VJob;

namespace Orvel {

class MoveCommandPrivate;

class ORVELVELLUM_EXPORT MoveCommand : public CommandBase
{
    Q_OBJECT
public:
    MoveCommand(const Orvel::Collection &destFolder, const QVector<Orvel::Item> &messages, QObject *parent = nullptr);
    ~MoveCommand() override;

    void execute() override;

private:
    void slotMoveResult(VJob *job);

    std::unique_ptr<MoveCommandPrivate> d;
};

} // namespace Orvel
