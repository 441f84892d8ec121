// DispatcherInterface: the client's handle on the mail dispatcher agent.
// Gives the agent's instance and asks it, through the queued messages of the
// default outbox, to send manually queued messages now, to retry failed
// ones, or to send manually queued ones by another transport. The requests
// change only those outbox items; their outcome is logged, not reported.
#pragma once

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/agentinstance.h>

namespace Orvel {

class ORVELVELLUM_EXPORT DispatcherInterface
{
public:
    DispatcherInterface() = default;

    // The instance "orvel_maildispatcher_agent"; invalid (with a warning)
    // when there is none.
    AgentInstance dispatcherInstance() const;

    // Each returns at once; nothing happens while no default outbox is known.

    // Releases the messages queued for manual dispatch.
    void dispatchManually();
    // Clears the send error of failed messages and queues them again.
    void retryDispatching();
    // Releases the messages queued for manual dispatch and sends them by
    // this transport.
    void dispatchManualTransport(int transportId);
};

} // namespace Orvel
