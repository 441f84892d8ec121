// Private records of the agent classes and the agent registry file. Shared by
// agentmanager.cpp, agenttype.cpp, agentinstance.cpp, the instance jobs, the
// process supervisor and the agent base.
#pragma once

#include "agentinstance.h"
#include "agentmanager.h"
#include "agenttype.h"

#include <QHash>
#include <QMutex>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Orvel {

class AgentStatusWatcher;
class AgentSupervisor;
class FileLock;

// As read from the type's description file (agenttypefile_p.h).
class AgentTypePrivate : public QSharedData
{
public:
    QString identifier;
    QString name;        // untranslated; translated in translationDomain
    QString description; // likewise
    QByteArray translationDomain;
    QString iconName;
    QStringList mimeTypes;
    QStringList capabilities;
    QString program;         // Exec: a plain name or an absolute path
    QString descriptionPath; // the file it came from
};

class AgentInstancePrivate : public QSharedData
{
public:
    QString identifier;
    QString name;
    AgentType type;
    AgentInstance::Status status = AgentInstance::Idle;
    QString statusMessage;
    bool online = true;
};

// One line of the registry, as stored.
struct AgentRecord {
    QString identifier;
    QString type;
    QString name;
    int status = AgentInstance::Idle;
    QString statusMessage;
    bool online = true;
    // Set from the moment the record is written until its instance is
    // complete (for a resource: its root collection exists). While the
    // creating process lives it holds the record's setup lock; a record
    // still marked after that process died is a leftover of a crashed
    // creation (AgentSetupRecoveryJob).
    bool settingUp = false;
};

// The whole registry. nextIndex keeps, per type, the next number to hand
// out, so an identifier is never given twice: settings and references to a
// removed instance can then never be mistaken for a new one.
struct AgentRegistryData {
    QVector<AgentRecord> records;
    QHash<QString, int> nextIndex;
    // False for a registry of a version that kept the instances' settings
    // per user; the first write moves them beside the store.
    bool settingsBesideStore = true;

    int indexOf(const QString &identifier) const;
};

// The registry file "agents.json" beside the store file. Readers
// need no lock: the file is replaced atomically. Writers hold a lock file
// across read-modify-write, so processes never lose each other's changes;
// the lock dies with its holder (FileLock), so a crash never blocks later runs.
// A file that cannot be parsed, or of a newer version, is never written.
class AgentRegistry
{
public:
    static QString path();
    // A missing file is an empty registry.
    static bool read(const QString &path, AgentRegistryData *data, QString *error);
    using Change = std::function<bool(AgentRegistryData &data, QString *error)>;
    // Applies change to the current contents and writes them, all under the
    // lock. Nothing is written when change returns false.
    static bool update(const Change &change, QString *error);
};

// What identifies one version of the registry file; all zero when absent.
struct RegistryStamp {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const RegistryStamp &o) const
    {
        return inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
};

class AgentManagerPrivate
{
public:
    explicit AgentManagerPrivate(AgentManager *q);

    static AgentType makeType(AgentTypePrivate *d);
    // The type's Exec entry.
    static QString programOf(const AgentType &type);
    // The types of the description files found now.
    static AgentType::List knownTypes();
    // The bus service kind of an instance of type: Resource or Agent.
    static int serviceKind(const AgentType &type);
    // The record's values, with the status the agent reports on the bus
    // when it is there and has answered.
    AgentInstance makeInstance(const AgentRecord &record) const;
    // The registry's contents, re-read when the file changed.
    bool current(AgentRegistryData *data, QString *error) const;
    void setLastError(const QString &error) const;
    bool updateRecord(const AgentInstance &instance, const std::function<void(AgentRecord &)> &change,
                      AgentInstance *updated);

    // Used by the instance jobs.
    // Adds a record for a new instance of type (status NotConfigured and
    // settingUp until finishInstance()) and returns its identifier and its
    // setup lock, taken before the record was written. The caller holds the
    // lock until the record is finished or dropped, then lets releaseSetup()
    // remove it.
    bool reserveInstance(const AgentType &type, const QString &name, QString *identifier,
                         std::unique_ptr<FileLock> *setupLock, QString *error);
    bool finishInstance(const QString &identifier, AgentInstance *instance, QString *error);
    // Takes the setup locks of the records marked settingUp whose creator is
    // gone: the caller now completes or drops them.
    bool claimAbandonedSetups(std::vector<std::pair<QString, std::unique_ptr<FileLock>>> *claimed, QString *error);
    // True when some record is marked settingUp (read without the lock).
    bool hasSetupsInProgress() const;
    static void releaseSetup(std::unique_ptr<FileLock> setupLock);
    // Removes the record and the settings file; announce emits instanceRemoved.
    bool dropInstance(const QString &identifier, bool announce, QString *error);

    // Agent processes. Only a process that supervises (every client; not
    // an agent program itself) starts them; without a session bus nothing
    // is started.
    static void setSupervising(bool supervising);
    static bool isSupervising();
    // Called when a session of this process is created: the Autostart
    // instances are started once, from the event loop of the main thread.
    static void storeInUse();
    void autostart();
    // Creates the bus watcher and the supervisor when there is a bus.
    void connectBus();
    // Tears them down (stopping the agents this process started) before
    // the application object goes.
    void disconnectBus();
    // Asks the instance's agent, when it is on the bus, to read its
    // settings again.
    void reconfigure(const AgentInstance &instance);
    // Records a supervisor's verdict in the registry, for every client.
    void recordStatus(const QString &identifier, AgentInstance::Status status, const QString &message);

    AgentManager *const q;
    mutable QMutex mutex;
    mutable QString cachePath;
    mutable RegistryStamp cacheStamp;
    mutable AgentRegistryData cache;
    mutable QString lastError;
    AgentStatusWatcher *watcher = nullptr; // child of q; null without a bus
    AgentSupervisor *supervisor = nullptr; // child of q; null unless supervising with a bus
};

// An instance's settings file: "<identifier>rc" beside the store file. Where
// an older version kept it: per user in the generic config location, the
// name qualified with the store instance.
QString agentSettingsPath(const QString &identifier);
QString legacyAgentSettingsPath(const QString &identifier);
// The lock an instance's creator holds while its record is marked settingUp:
// "<identifier>.setup.lock" beside the store file.
QString agentSetupLockPath(const QString &identifier);
// Moves the legacy settings file of each record beside the store, unless the
// store has one for it already.
void adoptLegacyAgentSettings(const AgentRegistryData &data);

} // namespace Orvel
