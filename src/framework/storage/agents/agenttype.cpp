// AgentType: a shared, read-only description of one agent type, as its
// description file gave it. Name and description are translated when asked,
// so they follow the language in force.
#include "agenttype.h"
#include "agentmanager_p.h"

#include <OrvelVellumDesktop/vlocalizedstring.h>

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

namespace {

QString translated(const QByteArray &domain, const char *context, const QString &text)
{
    if (domain.isEmpty() || text.isEmpty()) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    return VLocalizedString::create(domain.constData(), context, utf8.constData(), nullptr).toString();
}

} // namespace

QString AgentType::name() const
{
    return translated(d->translationDomain, "@item agent type", d->name);
}

QString AgentType::description() const
{
    return translated(d->translationDomain, "@info agent type", d->description);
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
