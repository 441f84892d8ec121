// AgentStatusWatcher: the interface only; the bus module has the watcher
// that speaks to the bus.
#include "agentstatuswatcher_p.h"

namespace Orvel {

AgentStatusWatcher::~AgentStatusWatcher() = default;

} // namespace Orvel
