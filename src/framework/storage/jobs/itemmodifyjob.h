// Orvel::ItemModifyJob: stores changed items: their flag changes, attributes,
// remote id, and payload unless told to ignore it. All items or none.
#pragma once

#include <memory>

#include "item.h"
#include "job.h"

namespace Orvel {

class ItemModifyJobPrivate;

class ORVELSTORAGE_EXPORT ItemModifyJob : public Job
{
    Q_OBJECT
public:
    explicit ItemModifyJob(const Item &item, QObject *parent = nullptr);
    explicit ItemModifyJob(const Item::List &items, QObject *parent = nullptr);
    ~ItemModifyJob() override;

    // Leave the stored payload as it is, whatever the items carry.
    void setIgnorePayload(bool ignore);
    bool ignorePayload() const;

    // By default an item whose revision differs from the stored one fails the
    // job with RevisionConflict. Without the check, the item's flag changes
    // are applied onto what is stored.
    void disableRevisionCheck();

    // The stored items, with their new revisions, once the job has reported.
    Item item() const;
    Item::List items() const;

protected:
    void doStart() override;

private:
    Q_DECLARE_PRIVATE(ItemModifyJob)
};

} // namespace Orvel
