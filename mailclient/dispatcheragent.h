// The mail dispatcher agent as the client needs it: there and running
// before anything is sent. Creates the agent's instance when the store has
// none, and starts its program when it is not running; touches no other
// agent.
#pragma once

#include <QString>

namespace OrvelMail {

// True when the dispatcher runs or was asked to start; false with error
// saying why not (no session bus, the instance could not be created).
bool ensureDispatcherRunning(QString *error);

} // namespace OrvelMail
