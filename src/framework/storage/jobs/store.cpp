// Store: the location of the database file and the process-wide controls,
// forwarded to the store thread.
#include "store.h"

#include "storeserver_p.h"

#include <QDir>
#include <QStandardPaths>

namespace Orvel {

QString Store::instanceName()
{
    // The name becomes a directory name: anything that could lead out of
    // the data directory (a slash, "..") is not taken as it is.
    QString name = qEnvironmentVariable("ORVEL_INSTANCE");
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.')) {
            c = QLatin1Char('_');
        }
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("default");
    }
    return name;
}

QString Store::dataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvel/") + instanceName();
}

QString Store::storePath()
{
    return Internal::StoreServer::instance()->path();
}

void Store::setStorePath(const QString &path)
{
    Internal::StoreServer::instance()->setPath(path);
}

void Store::close()
{
    Internal::StoreServer::instance()->close();
}

void Store::setSizeLimit(qint64 bytes)
{
    Internal::StoreServer::instance()->setSizeLimit(bytes);
}

} // namespace Orvel
