// ItemChangeAction: the modify job shared by the one-item and the batched
// path, so that both store a change the same way.
#include "itemchangeaction_p.h"

#include "filteractionjob.h"
#include <OrvelVellumStorage/itemmodifyjob.h>

namespace Orvel {

Job *ItemChangeAction::createItemJob(const Item &item, FilterActionJob *parent)
{
    return storeChanges(Item::List{changedItem(item)}, parent);
}

Job *ItemChangeAction::storeChanges(const Item::List &changed, FilterActionJob *parent)
{
    auto *job = new ItemModifyJob(changed, parent);
    job->setIgnorePayload(true);
    return job;
}

} // namespace Orvel
