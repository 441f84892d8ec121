// Private records of the agent classes and the agent registry file. Shared by
// agentmanager.cpp, agenttype.cpp, agentinstance.cpp and the instance jobs.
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

namespace Orvel {

class AgentTypePrivate : public QSharedData
{
public:
    QString identifier;
    QString name;
    QString description;
    QString iconName;
    QStringList mimeTypes;
    QStringList capabilities;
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

    static AgentType makeType(const QString &identifier, const QString &name, const QString &description,
                              const QString &iconName, const QStringList &mimeTypes,
                              const QStringList &capabilities);
    static AgentType::List builtinTypes();
    AgentInstance makeInstance(const AgentRecord &record) const;
    // The registry's contents, re-read when the file changed.
    bool current(AgentRegistryData *data, QString *error) const;
    void setLastError(const QString &error) const;
    bool updateRecord(const AgentInstance &instance, const std::function<void(AgentRecord &)> &change,
                      AgentInstance *updated);

    // Used by the instance jobs.
    // Adds a record for a new instance of type (status NotConfigured until
    // finishInstance()) and returns its identifier.
    bool reserveInstance(const AgentType &type, const QString &name, QString *identifier, QString *error);
    bool finishInstance(const QString &identifier, AgentInstance *instance, QString *error);
    // Removes the record and the settings file; announce emits instanceRemoved.
    bool dropInstance(const QString &identifier, bool announce, QString *error);

    AgentManager *const q;
    mutable QMutex mutex;
    mutable QString cachePath;
    mutable RegistryStamp cacheStamp;
    mutable AgentRegistryData cache;
    mutable QString lastError;
};

// An instance's settings file: "<identifier>rc" beside the store file. Where
// an older version kept it: per user in the generic config location, the
// name qualified with the store instance.
QString agentSettingsPath(const QString &identifier);
QString legacyAgentSettingsPath(const QString &identifier);
// Moves the legacy settings file of each record beside the store, unless the
// store has one for it already.
void adoptLegacyAgentSettings(const AgentRegistryData &data);

} // namespace Orvel
