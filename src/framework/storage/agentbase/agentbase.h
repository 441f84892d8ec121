// AgentBase: the frame of an agent program. It reads the instance the agent
// was started for from its command line (as AgentManager starts it), gives
// the agent its identifier, store session and settings, and serves the
// status and control interfaces under ServerManager::agentServiceName() on
// the session bus. A program's main() is one line:
//
//     return Orvel::AgentBase::init<MyAgent>(argc, argv);
#pragma once

#include "orvelstorage_export.h"

#include "agentinstance.h"
#include "servermanager.h"
#include "session.h"
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Orvel {

class AgentBasePrivate;

class ORVELSTORAGE_EXPORT AgentBase : public QObject
{
    Q_OBJECT
public:
    // How an agent program ends; AgentManager reads these codes.
    enum ExitCode {
        ExitNormally = 0,      // asked to quit; not restarted
        ExitFailed = 1,        // restarted after a pause
        ExitBadArguments = 2,  // started wrongly; restarting cannot help
        ExitAlreadyRunning = 3 // another process serves the instance
    };

    ~AgentBase() override;

    // Creates the application, reads the command line, constructs T with
    // the instance identifier, puts it on the bus and runs the event loop.
    // Returns the process's exit code.
    template<typename T>
    static int init(int &argc, char **argv)
    {
        return exec(argc, argv, [](const QString &identifier) -> AgentBase * {
            return new T(identifier);
        });
    }
    static int exec(int &argc, char **argv, const std::function<AgentBase *(const QString &identifier)> &create);

    QString identifier() const;
    // The instance's settings ("<identifier>rc"); re-read on reconfigure().
    VSharedConfigPtr settings() const;
    // The session the agent's jobs use; owned by the agent.
    Session *session() const;

    AgentInstance::Status status() const;
    QString statusMessage() const;
    // Tells every client on the bus at once; nothing is sent when neither
    // changed.
    void setStatus(AgentInstance::Status status, const QString &message = QString());

protected:
    AgentBase(const QString &identifier, ServerManager::ServiceAgentType serviceType = ServerManager::Agent);

    // The settings file was re-read; the default does nothing.
    virtual void reconfigure();
    // The agent was asked to quit; the event loop ends after this returns.
    virtual void aboutToQuit();
    // A client asked to fetch the data anew: everything, one collection
    // (and with recursive all below it), or the collections alone. Called
    // while the bus call is answered, so start the work rather than do it.
    // The defaults do nothing: an agent without data has nothing to fetch.
    virtual void synchronize();
    virtual void synchronizeCollection(qint64 collectionId, bool recursive);
    virtual void synchronizeCollectionTree();

private:
    friend class AgentBusObject;
    friend class ResourceBasePrivate;
    std::unique_ptr<AgentBasePrivate> d;
};

} // namespace Orvel
