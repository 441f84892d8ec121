// AgentType: a shared, read-only description of one built-in agent type.
#include "agenttype.h"
#include "agentmanager_p.h"

namespace Orvel {

AgentType::AgentType()
    : d(new AgentTypePrivate)
{
}

AgentType::AgentType(AgentTypePrivate *dd)
    : d(dd)
{
}

AgentType::AgentType(const AgentType &other) = default;
AgentType &AgentType::operator=(const AgentType &other) = default;
AgentType::~AgentType() = default;

bool AgentType::isValid() const
{
    return !d->identifier.isEmpty();
}

QString AgentType::identifier() const
{
    return d->identifier;
}

QString AgentType::name() const
{
    return d->name;
}

QString AgentType::description() const
{
    return d->description;
}

QString AgentType::iconName() const
{
    return d->iconName;
}

QStringList AgentType::mimeTypes() const
{
    return d->mimeTypes;
}

QStringList AgentType::capabilities() const
{
    return d->capabilities;
}

bool AgentType::operator==(const AgentType &other) const
{
    return d->identifier == other.d->identifier;
}

bool AgentType::operator!=(const AgentType &other) const
{
    return !(*this == other);
}

} // namespace Orvel
