// The three filter actions the dispatcher interface runs over the default
// outbox. They change only the dispatch mode, transport, error attribute and
// the "$QUEUED" / "$ERROR" flags of queued messages; never the message.
// Internal to the library.
#pragma once

#include "itemchangeaction_p.h"

namespace Orvel {

// Releases messages queued for manual dispatch: they become messages to send
// automatically, at once; a send error they carry is cleared.
class SendQueuedAction : public ItemChangeAction
{
public:
    SendQueuedAction();

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Item changedItem(const Item &item) override;
};

// Takes the send error away from failed messages and queues them again,
// keeping their dispatch mode and transport.
class ClearErrorAction : public ItemChangeAction
{
public:
    ClearErrorAction();

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Item changedItem(const Item &item) override;
};

// Releases messages queued for manual dispatch and sends them by the given
// transport.
class DispatchManualTransportAction : public ItemChangeAction
{
public:
    explicit DispatchManualTransportAction(int transportId);

    ItemFetchScope requiredFetchScope() override;
    bool acceptsItem(const Item &item) override;
    Item changedItem(const Item &item) override;

private:
    int mTransportId;
};

} // namespace Orvel
