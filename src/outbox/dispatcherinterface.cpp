// DispatcherInterface: each outbox request is one FilterActionJob with one
// outbox action over the default outbox, parented to the process-wide
// private object. Reads the agent registry; writes only outbox items.
#include "dispatcherinterface.h"
#include "dispatcherinterface_p.h"

#include "filteractionjob.h"
#include "maildispatcherinterface.h"
#include "orvelmime_debug.h"
#include "outboxactions_p.h"
#include "specialmailcollections.h"
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/servermanager.h>

#include <QDBusConnection>

#include <memory>

namespace Orvel {

namespace {

const char dispatcherIdentifier[] = "orvel_maildispatcher_agent";

// The action is only created once an outbox is known; without one, nothing
// is created at all.
template<typename MakeAction>
void runOverOutbox(MakeAction makeAction)
{
    const Collection outbox = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Outbox);
    if (!outbox.isValid()) {
        return;
    }
    DispatcherInterfacePrivate *holder = DispatcherInterfacePrivate::instance();
    // The job owns the action; the holder owns the job until it has reported
    // and deleted itself.
    auto *job = new FilterActionJob(outbox, makeAction(), holder);
    QObject::connect(job, &VJob::result, holder, &DispatcherInterfacePrivate::massModifyResult);
}

// The agent's own bus object. Nobody waits for the reply: a dispatcher that
// does not run has nothing to stop, and reads the outbox when it starts.
std::unique_ptr<OrgVeltOrvelMailDispatcherInterface> dispatcherProxy()
{
    return std::make_unique<OrgVeltOrvelMailDispatcherInterface>(
        ServerManager::agentServiceName(ServerManager::Agent, QLatin1String(dispatcherIdentifier)),
        QStringLiteral("/Dispatcher"), QDBusConnection::sessionBus());
}

} // namespace

DispatcherInterfacePrivate *DispatcherInterfacePrivate::instance()
{
    static DispatcherInterfacePrivate holder;
    return &holder;
}

void DispatcherInterfacePrivate::massModifyResult(VJob *job)
{
    if (job->error()) {
        qCDebug(ORVELMIME_LOG).noquote() << "failed" << job->errorString();
    } else {
        qCDebug(ORVELMIME_LOG) << "succeeded.";
    }
}

AgentInstance DispatcherInterface::dispatcherInstance() const
{
    const AgentInstance instance = AgentManager::self()->instance(QLatin1String(dispatcherIdentifier));
    if (!instance.isValid()) {
        qCWarning(ORVELMIME_LOG) << "Could not get MDA instance.";
    }
    return instance;
}

void DispatcherInterface::dispatchManually()
{
    runOverOutbox([] {
        return new SendQueuedAction;
    });
    dispatcherProxy()->sendQueued();
}

void DispatcherInterface::retryDispatching()
{
    runOverOutbox([] {
        return new ClearErrorAction;
    });
    dispatcherProxy()->sendQueued();
}

void DispatcherInterface::dispatchManualTransport(int transportId)
{
    runOverOutbox([transportId] {
        return new DispatchManualTransportAction(transportId);
    });
    dispatcherProxy()->sendQueued();
}

void DispatcherInterface::abortDispatching()
{
    dispatcherProxy()->abort();
}

} // namespace Orvel
