// Orvel::ItemCreateJob: stores a new item (flags, attributes, payload) in a
// collection. Changes nothing else.
#pragma once

#include <memory>

#include "collection.h"
#include "item.h"
#include "job.h"

namespace Orvel {

class ItemCreateJobPrivate;

class ORVELSTORAGE_EXPORT ItemCreateJob : public Job
{
    Q_OBJECT
public:
    ItemCreateJob(const Item &item, const Collection &collection, QObject *parent = nullptr);
    ~ItemCreateJob() override;

    // The stored item with its new id, revision and size, once the job has
    // reported successfully.
    Item item() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemCreateJob)
};

} // namespace Orvel
