// DispatcherInterface: the client's handle on the mail dispatcher agent.
// Gives the agent's instance and asks it, through the queued messages of the
// default outbox, to send manually queued messages now, to retry failed
// ones, or to send manually queued ones by another transport. The requests
// change only those outbox items; their outcome is logged, not reported.
// Stopping a send goes to the agent over the bus and changes no item.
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
    // Each of the first three also has the agent send what is due, the
    // messages held back by abortDispatching() too.

    // Releases the messages queued for manual dispatch.
    void dispatchManually();
    // Clears the send error of failed messages and queues them again.
    void retryDispatching();
    // Releases the messages queued for manual dispatch and sends them by
    // this transport.
    void dispatchManualTransport(int transportId);
    // Has the agent stop after the message it is sending. The rest stay
    // queued, unchanged, until one of the three above (or the agent's next
    // start); a message being sent is not broken off.
    void abortDispatching();
};

} // namespace Orvel
