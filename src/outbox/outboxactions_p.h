// The three filter actions the dispatcher interface runs over the default
// outbox. They change only the dispatch mode, transport, error attribute and
// the "$QUEUED" / "$ERROR" flags of queued messages; never the message.
// Internal to the library.
#pragma once

#include "filteraction.h"

namespace Orvel {

// Releases messages queued for manual dispatch: they become messages to send
// automatically, at once; a send error they carry is cleared.
class SendQueuedAction : public FilterAction
{
public:
    SendQueuedAction();

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Job *createItemJob(const Item &item, FilterActionJob *parent) override;
};

// Takes the send error away from failed messages and queues them again,
// keeping their dispatch mode and transport.
class ClearErrorAction : public FilterAction
{
public:
    ClearErrorAction();

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Job *createItemJob(const Item &item, FilterActionJob *parent) override;
};

// Releases messages queued for manual dispatch and sends them by the given
// transport.
class DispatchManualTransportAction : public FilterAction
{
public:
    explicit DispatchManualTransportAction(int transportId);

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Job *createItemJob(const Item &item, FilterActionJob *parent) override;

private:
    int mTransportId;
};

} // namespace Orvel
