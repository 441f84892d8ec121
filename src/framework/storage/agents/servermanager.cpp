// ServerManager: instance naming and bus service names. The instance name
// comes from the environment; Store::instanceName() has made it safe for a
// path, and busNameElement() makes it safe for a bus name.
#include "servermanager.h"
#include "store.h"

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
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        out.append(ok ? c : QLatin1Char('_'));
    }
    if (out.isEmpty() || out.at(0).isDigit()) {
        out.prepend(QLatin1Char('_'));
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
