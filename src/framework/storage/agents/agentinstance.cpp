// AgentInstance: a shared snapshot of one registry record. The setters write
// through AgentManager and update this value only when the write succeeded.
#include "agentinstance.h"
#include "agentmanager.h"
#include "agentmanager_p.h"

namespace Orvel {

AgentInstance::AgentInstance()
    : d(new AgentInstancePrivate)
{
}

// Takes over dd: the shared pointer deletes it with the last copy, so it must come from new.
AgentInstance::AgentInstance(AgentInstancePrivate *dd)
    : d(dd)
{
}

// Copies share one record by reference count. Defaulted here because the header only
// forward-declares AgentInstancePrivate, which these need complete.
AgentInstance::AgentInstance(const AgentInstance &other) = default;
AgentInstance &AgentInstance::operator=(const AgentInstance &other) = default;
AgentInstance::~AgentInstance() = default;

bool AgentInstance::isValid() const
{
    return !d->identifier.isEmpty() && d->type.isValid();
}

QString AgentInstance::identifier() const
{
    return d->identifier;
}

QString AgentInstance::name() const
{
    return d->name;
}

AgentType AgentInstance::type() const
{
    return d->type;
}

AgentInstance::Status AgentInstance::status() const
{
    return d->status;
}

QString AgentInstance::statusMessage() const
{
    return d->statusMessage;
}

bool AgentInstance::isOnline() const
{
    return d->online;
}

bool AgentInstance::setName(const QString &name)
{
    if (!AgentManager::self()->setInstanceName(*this, name)) {
        return false;
    }
    // Writing through the non-const d detaches first when the record is shared, so other copies
    // keep the old name.
    d->name = name;
    return true;
}

bool AgentInstance::setIsOnline(bool online)
{
    if (!AgentManager::self()->setInstanceOnline(*this, online)) {
        return false;
    }
    d->online = online;
    return true;
}

bool AgentInstance::operator==(const AgentInstance &other) const
{
    // Identity only: snapshots taken before and after a rename compare equal, as do two with empty
    // identifiers. Compare name() or status() to detect changes.
    return d->identifier == other.d->identifier;
}

bool AgentInstance::operator!=(const AgentInstance &other) const
{
    return !(*this == other);
}

} // namespace Orvel
