// ServerManager: instance naming and bus service names. The instance name
// comes from the environment; Store::instanceName() has made it safe for a
// path, and busNameElement() makes it safe for a bus name.
#include "servermanager.h"
#include "agentbus_p.h"
#include "agentmanager.h"
#include "agentmanager_p.h"
#include "agentsupervisor_p.h"
#include "store.h"

#include <QCryptographicHash>

namespace Orvel {

namespace {

const QLatin1String defaultInstance("default");

// A D-Bus name element allows [A-Za-z0-9_-] and must not start with a digit;
// anything else becomes '_', so an identifier can never add elements or
// make the name invalid.
QString busNameElement(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        out.append(ok ? c : QLatin1Char('_'));
    }
    if (out.isEmpty() || out.at(0).isDigit()) {
        out.prepend(QLatin1Char('_'));
    }
    // A bus name has at most 255 characters: a long element keeps its
    // start and a hash of the whole, so it stays distinct.
    const int maxElement = 100;
    if (out.size() > maxElement) {
        const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        out = out.left(maxElement - 17) + QLatin1Char('_') + QString::fromLatin1(hash);
    }
    return out;
}

} // namespace

QString ServerManager::instanceIdentifier()
{
    return Store::instanceName();
}

bool ServerManager::hasInstanceIdentifier()
{
    return instanceIdentifier() != defaultInstance;
}

ServerManager::State ServerManager::state()
{
    QString error;
    if (!AgentBus::connected(&error)) {
        return NotRunning;
    }
    AgentManager *manager = AgentManager::self();
    AgentRegistryData data;
    if (!manager->d->current(&data, &error)) {
        return Broken;
    }
    if (manager->d->supervisor && manager->d->supervisor->isStarting()) {
        return Starting;
    }
    return Running;
}

bool ServerManager::isRunning()
{
    return state() == Running;
}

QString ServerManager::agentServiceName(ServiceAgentType type, const QString &identifier)
{
    QString kind = QStringLiteral("Agent");
    switch (type) {
    case Agent:
        break;
    case Resource:
        kind = QStringLiteral("Resource");
        break;
    case Preprocessor:
        kind = QStringLiteral("Preprocessor");
        break;
    }
    QString name = QLatin1String("org.velt.Orvel.") + kind + QLatin1Char('.') + busNameElement(identifier);
    if (hasInstanceIdentifier()) {
        name += QLatin1Char('.') + busNameElement(instanceIdentifier());
    }
    return name;
}

QString ServerManager::addNamespace(const QString &string)
{
    if (!hasInstanceIdentifier()) {
        return string;
    }
    return string + QLatin1Char('_') + busNameElement(instanceIdentifier());
}

} // namespace Orvel
