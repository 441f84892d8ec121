// AgentBus: the session bus as the agent code uses it. The bus library
// chain (QtDBus, libdbus and what that loads) costs every program that
// links it at start-up, and most store programs never touch the bus; so
// what speaks to the bus lives in a module of its own
// (orvel-vellum/orvel-storage-bus.so beside the storage library), loaded
// the first time a process asks for the bus and kept until it ends.
#pragma once

#include "orvelstorage_export.h"

#include <QString>

class QObject;

namespace Orvel {

class AgentBusObject;
class AgentStatusWatcher;

class ORVELSTORAGE_EXPORT AgentBus
{
public:
    virtual ~AgentBus();

    // The bus module's AgentBus, loaded on the first call; null when the
    // module cannot be loaded, with the reason in error.
    static AgentBus *instance(QString *error = nullptr);
    // instance(), when it reaches the session bus; null otherwise, with
    // the reason in error.
    static AgentBus *connected(QString *error);

    // Whether this process can reach the session bus; error says why not.
    virtual bool isConnected(QString *error) = 0;
    // A watcher of the agents on the bus, owned by parent.
    virtual AgentStatusWatcher *createStatusWatcher(QObject *parent) = 0;

    // An agent process: serves object (with the status and control
    // interfaces) at "/" and then takes the service name, never queued
    // behind another owner.
    enum ServeResult {
        Served,
        ObjectRefused, // error says why
        NameTaken,     // another process owns the service
        NameRefused,   // error says why
    };
    virtual ServeResult serve(AgentBusObject *object, const QString &service, QString *error) = 0;
    // Gives the service name and the object up again.
    virtual void withdraw(const QString &service) = 0;
};

} // namespace Orvel

// The module's entry point, extern "C" void *orvel_storage_bus(): its
// AgentBus (as void *: a C function returns no C++ type), made once and
// never deleted.
#define ORVEL_STORAGE_BUS_ENTRY "orvel_storage_bus"
