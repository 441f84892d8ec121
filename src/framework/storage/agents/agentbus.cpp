// AgentBus: finds and loads the bus module. It sits in orvel-vellum/ beside
// the storage library, in the build tree as installed; a library moved to
// another prefix finds it there too, then at the configured prefix.
#include "agentbus_p.h"
#include "agents_debug_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

namespace Orvel {

AgentBus::~AgentBus() = default;

namespace {

const QLatin1String moduleName("orvel-vellum/orvel-storage-bus.so");

QStringList moduleCandidates()
{
    QStringList candidates;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&AgentBus::instance), &info) && info.dli_fname) {
        const QString libraryDir = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
        candidates << QDir(libraryDir).filePath(moduleName);
    }
#ifdef ORVEL_STORAGE_BUS_MODULE_DIR
    candidates << QStringLiteral(ORVEL_STORAGE_BUS_MODULE_DIR "/orvel-storage-bus.so");
#endif
    return candidates;
}

} // namespace

AgentBus *AgentBus::instance(QString *error)
{
    // Tried once per process: a module that is missing stays missing.
    static QMutex mutex;
    static bool tried = false;
    static AgentBus *bus = nullptr;
    static QString failure;
    QMutexLocker locker(&mutex);
    if (!tried) {
        tried = true;
        const QStringList candidates = moduleCandidates();
        QString path = candidates.isEmpty() ? QString(moduleName) : candidates.last();
        for (const QString &candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        // Never unloaded: the watchers it made live until the process ends.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        const auto entry = reinterpret_cast<void *(*)()>(library.resolve(ORVEL_STORAGE_BUS_ENTRY));
        if (entry) {
            bus = static_cast<AgentBus *>(entry());
        } else {
            failure = i18n("The session bus module %1 could not be loaded: %2", path, library.errorString());
            qCWarning(agentsLog).noquote() << failure;
        }
    }
    if (!bus && error) {
        *error = failure;
    }
    return bus;
}

AgentBus *AgentBus::connected(QString *error)
{
    AgentBus *bus = instance(error);
    return bus && bus->isConnected(error) ? bus : nullptr;
}

} // namespace Orvel
