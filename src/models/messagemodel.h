// Orvel::MessageModel: the item model behind a list of messages. An entity
// tree model that reads each item with its envelope and shows five columns
// for it: subject, sender, receiver, date and size. Everything else (rows,
// flags, collections, drag and drop) is the entity tree model's.
#pragma once

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/entitytreemodel.h>

namespace Orvel {

class Monitor;

class ORVELVELLUM_EXPORT MessageModel : public EntityTreeModel
{
    Q_OBJECT
public:
    // Asks the monitor's item fetch scope for the envelope and lists the
    // items of the monitored collections without collection rows.
    explicit MessageModel(Monitor *monitor, QObject *parent = nullptr);
    ~MessageModel() override;

protected:
    using EntityTreeModel::entityData;
    // Five columns for the item list; the other groups as the base.
    int entityColumnCount(HeaderGroup headerGroup) const override;
    // Invalid for an item without a message; the display role shows the
    // headers (or a text that says they are missing), the edit role gives
    // the raw values and adds a missing header, empty, to the message.
    QVariant entityData(const Item &item, int column, int role = Qt::DisplayRole) const override;
    // The column titles for sections 0 to 4, whatever else is asked.
    QVariant entityHeaderData(int section, Qt::Orientation orientation, int role,
                              HeaderGroup headerGroup) const override;
};

} // namespace Orvel
