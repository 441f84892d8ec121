// ensureDispatcherRunning: one instance of the dispatcher type per store,
// the identifier DispatcherInterface looks for.
#include "dispatcheragent.h"

#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>

using namespace Orvel;

namespace OrvelMail {

namespace {
const char dispatcherType[] = "orvel_maildispatcher_agent";
}

bool ensureDispatcherRunning(QString *error)
{
    AgentInstance instance = AgentManager::self()->instance(QLatin1String(dispatcherType));
    if (!instance.isValid()) {
        // Creating the instance starts its program when there is a bus.
        auto *create = new AgentInstanceCreateJob(QLatin1String(dispatcherType));
        if (!create->exec()) {
            *error = i18n("Could not set up the mail dispatcher: %1", create->errorString());
            return false;
        }
        instance = create->instance();
    }
    if (!AgentManager::self()->startInstance(instance)) {
        *error = i18n("Could not start the mail dispatcher: %1", AgentManager::self()->lastError());
        return false;
    }
    return true;
}

} // namespace OrvelMail
