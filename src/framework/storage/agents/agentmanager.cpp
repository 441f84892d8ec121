// AgentManager: the agent types of the description files, the registry of
// instances, and the agent processes. Reads and writes only the registry
// file of the current store instance; starts and stops agents through the
// supervisor and hears their status through the bus watcher.
#include "agentmanager.h"
#include "agentbus_p.h"
#include "agentmanager_p.h"
#include "agents_debug_p.h"
#include "agentstatuswatcher_p.h"
#include "agentsupervisor_p.h"
#include "agenttypefile_p.h"
#include "filelock_p.h"
#include "servermanager.h"
#include "store.h"

#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <qplatformdefs.h>

namespace Orvel {

namespace {

// Keeps the agent instances in a JSON registry beside the store and turns its records into the
// AgentInstance values callers see. Changes go through AgentRegistry::update(), which reads,
// changes and replaces the file under one lock, while instances() reads through a cache checked
// against the file's stamp. A creation is two such writes, reserveInstance() and finishInstance(),
// with a setup lock held between them. Signals and calls to the supervisor follow only after a
// write succeeded. Watcher and supervisor are null without a session bus; then the records alone
// give the status and no agent is started.
const int registryVersion = 1;
// How long update() waits for another holder of the registry lock before it fails as busy: 10000
// ms, ten seconds. It runs on the caller's thread, which can be held up that long.
const int lockTimeoutMs = 10000;

// Cleared by agent programs: they serve one instance and start nothing.
QAtomicInt s_supervising{1};

} // namespace

// Returns the first match or -1. The index holds only until the records are changed.
int AgentRegistryData::indexOf(const QString &identifier) const
{
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).identifier == identifier) {
            return i;
        }
    }
    return -1;
}

QString AgentRegistry::path()
{
    // Beside the store file, so a store moved with Store::setStorePath()
    // (tools, tests) keeps its own instances.
    return QFileInfo(Store::storePath()).absolutePath() + QLatin1String("/agents.json");
}

// A file that does not exist is an empty registry, not an error. On failure data may already hold
// the records that came before the bad one, so callers must not use it; current() reads into a
// separate object for that reason.
bool AgentRegistry::read(const QString &path, AgentRegistryData *data, QString *error)
{
    *data = AgentRegistryData();
    QFile file(path);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = i18n("Could not read the agent registry %1: %2", path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = i18n("The agent registry %1 is damaged: %2", path, parseError.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    // A missing or non-integer version becomes -1 and counts as damaged, as does 0. With
    // registryVersion at 1, a file of version 1 is read and one of version 2 is refused, since
    // update() would write it back without the fields it does not know.
    const int version = root.value(QLatin1String("version")).toInt(-1);
    if (version < 1) {
        *error = i18n("The agent registry %1 is damaged: %2", path, i18n("no valid version"));
        return false;
    }
    if (version > registryVersion) {
        *error = i18n("The agent registry %1 was written by a newer version (%2) of this library.", path,
                      QString::number(version));
        return false;
    }
    // Absent means false, which makes the next update() move the settings files beside the store.
    data->settingsBesideStore = root.value(QLatin1String("settingsBesideStore")).toBool(false);
    const QJsonObject next = root.value(QLatin1String("nextIndex")).toObject();
    for (auto it = next.begin(); it != next.end(); ++it) {
        // A negative or non-numeric counter becomes 0. That is harmless, as reserveInstance()
        // steps over numbers that are still taken.
        data->nextIndex.insert(it.key(), qMax(0, it.value().toInt()));
    }
    const QJsonArray list = root.value(QLatin1String("instances")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        AgentRecord r;
        r.identifier = o.value(QLatin1String("identifier")).toString();
        r.type = o.value(QLatin1String("type")).toString();
        // One bad record fails the whole read. If it were skipped, the next update() would write
        // the file back without it, and with a duplicate indexOf() would find only the first.
        if (r.identifier.isEmpty() || r.type.isEmpty() || data->indexOf(r.identifier) >= 0) {
            *error = i18n("The agent registry %1 is damaged: %2", path,
                          i18n("an instance without identifier or type, or listed twice"));
            return false;
        }
        r.name = o.value(QLatin1String("name")).toString();
        r.status = o.value(QLatin1String("status")).toInt(AgentInstance::Idle);
        // Keeps the number within the enum, because makeInstance() casts it without a further
        // check. The test relies on Idle being the lowest value and NotConfigured the highest.
        if (r.status < AgentInstance::Idle || r.status > AgentInstance::NotConfigured) {
            r.status = AgentInstance::Broken;
        }
        r.statusMessage = o.value(QLatin1String("statusMessage")).toString();
        r.online = o.value(QLatin1String("online")).toBool(true);
        r.settingUp = o.value(QLatin1String("settingUp")).toBool(false);
        data->records.append(r);
    }
    return true;
}

// The change callback works on data read under the lock, so it sees what other processes wrote
// before. When it returns false the registry file stays as it was, and the callback is expected to
// have set the error.
bool AgentRegistry::update(const Change &change, QString *error)
{
    const QString file = path();
    const QString dir = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir)) {
            *error = i18n("Could not create the directory %1.", dir);
            return false;
        }
        // Mail is private: the instance directory is the owner's alone.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The lock is a file of its own because the registry file is replaced on each write: a lock on
    // the registry itself would stay with the old file. It is held until this function returns.
    FileLock lock(file + QLatin1String(".lock"));
    switch (lock.lock(lockTimeoutMs)) {
    case FileLock::Locked:
        break;
    case FileLock::Busy:
        *error = i18n("Could not lock the agent registry %1: another process holds it.", file);
        return false;
    case FileLock::Failed:
        *error = i18n("Could not lock the agent registry %1: %2", file, lock.errorString());
        return false;
    }
    AgentRegistryData data;
    if (!read(file, &data, error)) {
        return false;
    }
    // Under the lock and before any change, so that a new instance never
    // receives the settings of an older one.
    if (!data.settingsBesideStore) {
        // If the change is refused afterwards, the flag is not saved and the next update comes
        // here again. Settings already moved are then skipped, since their old file is gone.
        adoptLegacyAgentSettings(data);
        data.settingsBesideStore = true;
    }
    if (!change(data, error)) {
        return false;
    }

    QJsonObject next;
    for (auto it = data.nextIndex.constBegin(); it != data.nextIndex.constEnd(); ++it) {
        next.insert(it.key(), it.value());
    }
    QJsonArray list;
    for (const AgentRecord &r : qAsConst(data.records)) {
        QJsonObject o;
        o.insert(QLatin1String("identifier"), r.identifier);
        o.insert(QLatin1String("type"), r.type);
        o.insert(QLatin1String("name"), r.name);
        o.insert(QLatin1String("status"), r.status);
        o.insert(QLatin1String("statusMessage"), r.statusMessage);
        o.insert(QLatin1String("online"), r.online);
        // Written only while set; read() takes a missing entry as false.
        if (r.settingUp) {
            o.insert(QLatin1String("settingUp"), true);
        }
        list.append(o);
    }
    QJsonObject root;
    root.insert(QLatin1String("version"), registryVersion);
    root.insert(QLatin1String("nextIndex"), next);
    root.insert(QLatin1String("instances"), list);
    root.insert(QLatin1String("settingsBesideStore"), true);

    // The data goes to a temporary file that commit() renames over the registry. Readers take no
    // lock, and so they find either the old content or the new one, not a half-written file.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = i18n("Could not write the agent registry %1: %2", file, out.errorString());
        return false;
    }
    // Set before the first byte is written, so the content is not open to other users even in the
    // temporary file.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        *error = i18n("Could not write the agent registry %1: %2", file, out.errorString());
        return false;
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QString agentSettingsPath(const QString &identifier)
{
    // Beside the store file, like the registry that numbers the instances:
    // two stores of one user never share or overwrite an instance's settings.
    return QFileInfo(Store::storePath()).absolutePath() + QLatin1Char('/') + identifier + QLatin1String("rc");
}

// For the identifier T_0 this is T_0.setup.lock, next to the settings file T_0rc. A leftover of
// either file makes reserveInstance() pass over that number.
QString agentSetupLockPath(const QString &identifier)
{
    return QFileInfo(Store::storePath()).absolutePath() + QLatin1Char('/') + identifier + QLatin1String(".setup.lock");
}

QString legacyAgentSettingsPath(const QString &identifier)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + ServerManager::addNamespace(identifier + QLatin1String("rc"));
}

// Called by update() with the registry lock held, so two processes do not move the same files at
// once.
void adoptLegacyAgentSettings(const AgentRegistryData &data)
{
    for (const AgentRecord &r : data.records) {
        const QString legacy = legacyAgentSettingsPath(r.identifier);
        const QString beside = agentSettingsPath(r.identifier);
        // A settings file already beside the store wins, and the old one is then left where it is.
        if (!QFileInfo::exists(legacy) || QFileInfo::exists(beside)) {
            continue;
        }
        // Moved, not copied: another store with an instance of the same
        // name must not take these settings as well.
        if (!QFile::rename(legacy, beside)) {
            qCWarning(agentsLog).noquote() << i18n("Could not move the agent settings %1 to %2.", legacy, beside);
        }
    }
}

AgentType AgentManagerPrivate::makeType(AgentTypePrivate *d)
{
    return AgentType(d);
}

QString AgentManagerPrivate::programOf(const AgentType &type)
{
    return type.d->program;
}

AgentManagerPrivate::AgentManagerPrivate(AgentManager *qq)
    : q(qq)
{
}

AgentType::List AgentManagerPrivate::knownTypes()
{
    return AgentTypeFiles::types();
}

// Part of the agent's bus name. Stopping, watching and reconfiguring must arrive at the same name,
// so they all take the kind from here.
int AgentManagerPrivate::serviceKind(const AgentType &type)
{
    return type.capabilities().contains(QLatin1String("Resource")) ? ServerManager::Resource : ServerManager::Agent;
}

// Gives an invalid instance when the record's type is not among the known ones. The record itself
// stays in the registry: instances() leaves it out, but dropInstance() can still remove it by its
// identifier.
AgentInstance AgentManagerPrivate::makeInstance(const AgentRecord &record) const
{
    const AgentType type = q->type(record.type);
    if (!type.isValid()) {
        return AgentInstance();
    }
    auto *d = new AgentInstancePrivate;
    d->identifier = record.identifier;
    d->name = record.name;
    d->type = type;
    d->status = static_cast<AgentInstance::Status>(record.status);
    d->statusMessage = record.statusMessage;
    d->online = record.online;
    // While the agent is on the bus, what it says wins over the record; a
    // record still being created stays NotConfigured.
    int reported = 0;
    QString message;
    // The tests are in a needed order: the watcher may be null, and the identifier is checked
    // before a bus name is built from it. A reported number outside the enum is ignored, which
    // leaves the status of the record in place.
    if (watcher && record.status != AgentInstance::NotConfigured && isValidAgentIdentifier(record.identifier)
        && watcher->reportedStatus(
            ServerManager::agentServiceName(static_cast<ServerManager::ServiceAgentType>(serviceKind(type)),
                                            record.identifier),
            &reported, &message)
        && reported >= AgentInstance::Idle && reported <= AgentInstance::NotConfigured) {
        d->status = static_cast<AgentInstance::Status>(reported);
        d->statusMessage = message;
    }
    return AgentInstance(d);
}

// Hands out a copy of the cached registry and parses the file again only when its path or stamp
// differs from the cached ones. On failure the cache and the caller's data stay unchanged.
bool AgentManagerPrivate::current(AgentRegistryData *data, QString *error) const
{
    const QString path = AgentRegistry::path();
    // Every write replaces the file, so a new inode tells a change even
    // when size and time stamp happen to be the same.
    RegistryStamp stamp;
    QT_STATBUF st;
    // Stamped before reading on purpose. If the file is replaced between the two, newer content is
    // cached under the older stamp, and the next call merely reads once more; the other way round,
    // old content would pass for current. Without a file the stamp keeps its default values.
    if (QT_STAT(QFile::encodeName(path).constData(), &st) == 0) {
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    // Held during the read and the migration too. Nothing called below takes this mutex again:
    // read() and update() do not use it, and the error goes back to the caller, who stores it with
    // setLastError() after the mutex is free.
    QMutexLocker locker(&mutex);
    if (path != cachePath || !(stamp == cacheStamp)) {
        AgentRegistryData fresh;
        if (!AgentRegistry::read(path, &fresh, error)) {
            return false;
        }
        if (!fresh.settingsBesideStore) {
            // A registry of an older version: its instances' settings move
            // beside the store now, before anyone looks for them there.
            QString migrationError;
            // The change does nothing; update() is called for what it does before it, moving the
            // settings and saving the flag.
            const bool moved = AgentRegistry::update(
                [](AgentRegistryData &, QString *) {
                    return true;
                },
                &migrationError);
            if (!moved) {
                // The records already read are still served, so a migration that cannot be written
                // does not hide the instances. The stamp is kept as well, which avoids another
                // attempt on each call while the file is unchanged.
                qCWarning(agentsLog).noquote() << migrationError;
            } else {
                if (!AgentRegistry::read(path, &fresh, error)) {
                    return false;
                }
                stamp = RegistryStamp(); // replaced since it was stamped: read again next time
            }
        }
        cache = fresh;
        cachePath = path;
        cacheStamp = stamp;
    }
    *data = cache;
    return true;
}

void AgentManagerPrivate::setLastError(const QString &error) const
{
    QMutexLocker locker(&mutex);
    lastError = error;
}

// Used by the setters for status, online state and name. The changed record is copied out under
// the lock, but the instance is built after its release. On failure updated is not touched and the
// reason is left in lastError().
bool AgentManagerPrivate::updateRecord(const AgentInstance &instance, const std::function<void(AgentRecord &)> &change,
                                       AgentInstance *updated)
{
    AgentRecord result;
    QString error;
    const bool ok = AgentRegistry::update(
        [&](AgentRegistryData &data, QString *err) {
            const int i = data.indexOf(instance.identifier());
            if (i < 0 || instance.identifier().isEmpty()) {
                *err = i18n("There is no agent instance \"%1\".", instance.identifier());
                return false;
            }
            change(data.records[i]);
            result = data.records.at(i);
            return true;
        },
        &error);
    if (!ok) {
        setLastError(error);
        return false;
    }
    *updated = makeInstance(result);
    return true;
}

// First write of a creation. After success the caller owns the setup lock and must end with
// finishInstance(), or with dropInstance(), before passing the lock to releaseSetup(). Both
// results are set inside the callback, before the file is written, so they can be filled although
// false is returned; the caller then has to clear the identifier and release the lock.
bool AgentManagerPrivate::reserveInstance(const AgentType &type, const QString &name, QString *identifier,
                                          std::unique_ptr<FileLock> *setupLock, QString *error)
{
    const bool unique = type.capabilities().contains(QLatin1String("Unique"));
    return AgentRegistry::update(
        [&](AgentRegistryData &data, QString *err) {
            QString id;
            if (unique) {
                id = type.identifier();
                // A unique type uses its own identifier without a number. Testing under the
                // registry lock keeps two processes from both adding it.
                if (data.indexOf(id) >= 0) {
                    *err = i18n("The agent \"%1\" can only run once and already exists.", type.identifier());
                    return false;
                }
            } else {
                // Example: the counter is 2 and a settings file T_2rc is left over. taken(2) is
                // true, so the new instance is T_3 if that is free, and the counter becomes 4.
                // Counter and record are saved by the same write, so a failed update uses up no
                // number.
                int n = data.nextIndex.value(type.identifier(), 0);
                // Never reuse an identifier, not even one left by a registry
                // that was lost: a settings file still names it.
                auto taken = [&](int index) {
                    const QString candidate = type.identifier() + QLatin1Char('_') + QString::number(index);
                    return data.indexOf(candidate) >= 0 || QFileInfo::exists(agentSettingsPath(candidate))
                        || QFileInfo::exists(agentSetupLockPath(candidate));
                };
                while (taken(n)) {
                    ++n;
                }
                id = type.identifier() + QLatin1Char('_') + QString::number(n);
                data.nextIndex.insert(type.identifier(), n + 1);
            }
            // Locked before the record is written, so that nobody ever sees
            // the record without its creator's lock.
            auto lock = std::make_unique<FileLock>(agentSetupLockPath(id));
            // Does not wait. An empty error text means that someone else holds the lock; otherwise
            // the lock file itself could not be used.
            if (lock->tryLock() != FileLock::Locked) {
                *err = lock->errorString().isEmpty()
                    ? i18n("The agent instance \"%1\" is being set up by another process.", id)
                    : lock->errorString();
                return false;
            }
            AgentRecord r;
            r.identifier = id;
            r.type = type.identifier();
            r.name = name;
            // The two fields serve different readers: the status is what callers see and what
            // keeps autostart() away, while settingUp is the mark that claimAbandonedSetups()
            // looks for after a crash.
            r.status = AgentInstance::NotConfigured;
            r.settingUp = true;
            data.records.append(r);
            *setupLock = std::move(lock);
            *identifier = id;
            return true;
        },
        error);
}

// Second write of a creation. Status and mark change together, so other processes see the instance
// either as being set up or as whole. The caller keeps the setup lock until this has returned.
bool AgentManagerPrivate::finishInstance(const QString &identifier, AgentInstance *instance, QString *error)
{
    AgentRecord result;
    const bool ok = AgentRegistry::update(
        [&](AgentRegistryData &data, QString *err) {
            const int i = data.indexOf(identifier);
            if (i < 0) {
                *err = i18n("There is no agent instance \"%1\".", identifier);
                return false;
            }
            data.records[i].status = AgentInstance::Idle;
            data.records[i].settingUp = false;
            result = data.records.at(i);
            return true;
        },
        error);
    // Only after the registry holds the finished record, so that a slot of instanceAdded() which
    // asks the manager finds the instance there.
    if (ok) {
        *instance = makeInstance(result);
        Q_EMIT q->instanceAdded(*instance);
        if (supervisor && isSupervising()) {
            supervisor->start(*instance);
        }
    }
    return ok;
}

// Serves both removal and the undoing of a failed creation; the latter passes announce as false
// because instanceAdded() was not emitted. The registry comes first: if that write fails, the
// agent keeps running and its settings stay.
bool AgentManagerPrivate::dropInstance(const QString &identifier, bool announce, QString *error)
{
    AgentRecord removed;
    const bool ok = AgentRegistry::update(
        [&](AgentRegistryData &data, QString *err) {
            const int i = data.indexOf(identifier);
            if (i < 0) {
                *err = i18n("There is no agent instance \"%1\".", identifier);
                return false;
            }
            removed = data.records.takeAt(i);
            return true;
        },
        error);
    if (ok) {
        const AgentInstance instance = makeInstance(removed);
        // The bus name depends on the type, so an instance of an unknown type cannot be stopped by
        // name. Its record and settings are removed all the same.
        if (supervisor && instance.isValid()) {
            supervisor->stop(
                identifier,
                ServerManager::agentServiceName(
                    static_cast<ServerManager::ServiceAgentType>(serviceKind(instance.type())), identifier));
        }
        QFile::remove(agentSettingsPath(identifier));
        if (instance.isValid() && announce) {
            Q_EMIT q->instanceRemoved(instance);
        }
    }
    return ok;
}

// Goes by the mark alone and does not try the locks, so it is also true for a setup whose creator
// died. An unreadable registry counts as no setup.
bool AgentManagerPrivate::hasSetupsInProgress() const
{
    AgentRegistryData data;
    QString ignored;
    if (!current(&data, &ignored)) {
        return false;
    }
    for (const AgentRecord &r : qAsConst(data.records)) {
        if (r.settingUp) {
            return true;
        }
    }
    return false;
}

// Moves the lock of each abandoned record into claimed. The caller then stands in for the dead
// creator and has to complete or drop those records. Locks may have been added even when false is
// returned, since the registry is written after they are taken.
bool AgentManagerPrivate::claimAbandonedSetups(std::vector<std::pair<QString, std::unique_ptr<FileLock>>> *claimed,
                                               QString *error)
{
    // Under the registry lock: a creator takes its setup lock before its
    // record appears and clears the mark before it lets go, so a free lock
    // on a marked record means its creator died.
    return AgentRegistry::update(
        [&](AgentRegistryData &data, QString *) {
            for (const AgentRecord &r : qAsConst(data.records)) {
                if (!r.settingUp) {
                    continue;
                }
                auto lock = std::make_unique<FileLock>(agentSetupLockPath(r.identifier));
                // A lock held elsewhere has no error text: that setup is still running and is
                // passed over silently.
                if (lock->tryLock() == FileLock::Locked) {
                    claimed->emplace_back(r.identifier, std::move(lock));
                } else if (!lock->errorString().isEmpty()) {
                    qCWarning(agentsLog).noquote() << lock->errorString();
                }
            }
            return true;
        },
        error);
}

// Takes over the lock and deletes its file; null is accepted, for failures that came before any
// lock was taken. Call it only once the record is unmarked or gone. Where a record must stay
// marked for recovery, AgentInstanceCreateJob resets the lock directly instead.
void AgentManagerPrivate::releaseSetup(std::unique_ptr<FileLock> setupLock)
{
    if (!setupLock) {
        return;
    }
    // Removed while still held: the record is no longer marked, so nobody
    // looks for this lock again.
    QFile::remove(setupLock->path());
    setupLock.reset();
}

// Applies to the whole process. connectBus() reads the flag when the manager is constructed, so it
// has to be cleared before the first AgentManager::self() if no supervisor is to be created.
void AgentManagerPrivate::setSupervising(bool supervising)
{
    s_supervising.storeRelaxed(supervising ? 1 : 0);
}

bool AgentManagerPrivate::isSupervising()
{
    return s_supervising.loadRelaxed() != 0;
}

void AgentManagerPrivate::storeInUse()
{
    static QAtomicInt done{0};
    QCoreApplication *app = QCoreApplication::instance();
    // The one-time flag is tested last. A call made before the application object exists, or while
    // supervising is off, thus does not use up the single attempt.
    if (!app || !isSupervising() || !done.testAndSetRelaxed(0, 1)) {
        return;
    }
    // Queued to the application object, so that the manager, if it does not exist yet, is created
    // on the application's thread, as connectBus() requires, and the caller using the store is not
    // delayed.
    QMetaObject::invokeMethod(
        app,
        [] {
            // With no instance registered there is nothing to start: a store
            // program without agents never loads the bus module.
            AgentRegistryData data;
            QString error;
            // Only a registry that was read and is empty ends here. An unreadable one goes on to
            // autostart(), where instances() logs the error.
            if (AgentRegistry::read(AgentRegistry::path(), &data, &error) && data.records.isEmpty()) {
                return;
            }
            AgentManager::self()->d->autostart();
        },
        Qt::QueuedConnection);
}

void AgentManagerPrivate::autostart()
{
    if (!supervisor || !isSupervising()) {
        return;
    }
    const AgentInstance::List list = q->instances();
    for (const AgentInstance &instance : list) {
        // An instance that is still NotConfigured is left out, because its creator may be running
        // its program for the setup at this moment.
        if (instance.type().capabilities().contains(QLatin1String("Autostart"))
            && instance.status() != AgentInstance::NotConfigured) {
            supervisor->start(instance);
        }
    }
}

// Runs once, from the constructor. When the manager is first used on another thread than the
// application's, or before the application object exists, watcher and supervisor stay null from
// then on.
void AgentManagerPrivate::connectBus()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || q->thread() != app->thread()) {
        return;
    }
    QString error;
    AgentBus *bus = AgentBus::connected(&error);
    if (!bus) {
        qCDebug(agentsLog) << "no session bus; no agent is started or watched:" << error;
        return;
    }
    watcher = bus->createStatusWatcher(q);
    // The signal carries only a bus name, so the name of each instance is built and compared. The
    // instance sent on comes fresh from instances() and already has the status the agent reported.
    // A service without a matching instance is ignored.
    QObject::connect(watcher, &AgentStatusWatcher::statusChanged, q, [this](const QString &service) {
        const AgentInstance::List list = q->instances();
        for (const AgentInstance &instance : list) {
            const QString name = ServerManager::agentServiceName(
                static_cast<ServerManager::ServiceAgentType>(serviceKind(instance.type())), instance.identifier());
            if (name == service) {
                Q_EMIT q->instanceStatusChanged(instance);
                return;
            }
        }
    });
    if (isSupervising()) {
        supervisor = new AgentSupervisor(this, watcher, q);
    }
    // The agents this process started end before the application object
    // and the bus connection go.
    qAddPostRoutine([] {
        // Qt runs this from the destructor of the application object. The manager is a
        // function-local static and is normally destroyed later, at process exit, which would be
        // too late for the agents and the bus.
        AgentManager::self()->d->disconnectBus();
    });
}

// The supervisor goes first because it was given the watcher to use. With both pointers null
// afterwards, later calls behave as they do without a bus, and a second call does nothing.
void AgentManagerPrivate::disconnectBus()
{
    delete supervisor;
    supervisor = nullptr;
    delete watcher;
    watcher = nullptr;
}

// The settings must be on disk before this is called, as the agent is only told to read them, not
// what has changed.
void AgentManagerPrivate::reconfigure(const AgentInstance &instance)
{
    if (!watcher) {
        return;
    }
    const QString service = ServerManager::agentServiceName(
        static_cast<ServerManager::ServiceAgentType>(serviceKind(instance.type())), instance.identifier());
    // One that is not on the bus reads its settings when it starts.
    watcher->askToReconfigure(service);
}

// A status that arrives after the instance was dropped is ignored. Otherwise it is written to the
// registry, where it remains readable when the agent is off the bus.
void AgentManagerPrivate::recordStatus(const QString &identifier, AgentInstance::Status status, const QString &message)
{
    const AgentInstance instance = q->instance(identifier);
    if (!instance.isValid()) {
        return;
    }
    if (status == AgentInstance::Broken) {
        qCWarning(agentsLog).noquote() << message;
    }
    q->setInstanceStatus(instance, status, message);
}

// Registering the types lets them travel through queued signal connections. connectBus() comes
// last because it uses both d and this object's thread.
AgentManager::AgentManager()
    : d(new AgentManagerPrivate(this))
{
    qRegisterMetaType<Orvel::AgentInstance>();
    qRegisterMetaType<Orvel::AgentType>();
    d->connectBus();
}

AgentManager::~AgentManager() = default;

// The first call constructs the manager and connects the bus, so the thread it comes from matters;
// see connectBus().
AgentManager *AgentManager::self()
{
    static AgentManager instance;
    return &instance;
}

AgentType::List AgentManager::types() const
{
    return AgentManagerPrivate::knownTypes();
}

AgentType AgentManager::type(const QString &identifier) const
{
    for (const AgentType &t : AgentManagerPrivate::knownTypes()) {
        if (t.identifier() == identifier) {
            return t;
        }
    }
    return AgentType();
}

// An unreadable registry and one without instances both give an empty list; for the former the
// reason is logged and kept in lastError().
AgentInstance::List AgentManager::instances() const
{
    AgentRegistryData data;
    QString error;
    if (!d->current(&data, &error)) {
        qCWarning(agentsLog).noquote() << error;
        d->setLastError(error);
        return {};
    }
    AgentInstance::List list;
    for (const AgentRecord &r : qAsConst(data.records)) {
        const AgentInstance instance = d->makeInstance(r);
        if (instance.isValid()) {
            list.append(instance);
        }
    }
    return list;
}

AgentInstance AgentManager::instance(const QString &identifier) const
{
    const AgentInstance::List list = instances();
    for (const AgentInstance &instance : list) {
        if (instance.identifier() == identifier) {
            return instance;
        }
    }
    return AgentInstance();
}

// The signal carries the rebuilt instance. While the agent is on the bus its own report wins in
// makeInstance(), so the status in the signal can differ from the one just written.
bool AgentManager::setInstanceStatus(const AgentInstance &instance, AgentInstance::Status status,
                                     const QString &message)
{
    AgentInstance updated;
    if (!d->updateRecord(
            instance,
            [&](AgentRecord &r) {
                r.status = status;
                r.statusMessage = message;
            },
            &updated)) {
        return false;
    }
    Q_EMIT instanceStatusChanged(updated);
    return true;
}

bool AgentManager::setInstanceOnline(const AgentInstance &instance, bool online)
{
    AgentInstance updated;
    if (!d->updateRecord(
            instance,
            [&](AgentRecord &r) {
                r.online = online;
            },
            &updated)) {
        return false;
    }
    Q_EMIT instanceOnline(updated, online);
    return true;
}

// Renames in the registry first, then, for a resource, in its settings file, and then tells the
// running agent. The agent must come last, or it would read the old name.
bool AgentManager::setInstanceName(const AgentInstance &instance, const QString &name)
{
    AgentInstance updated;
    if (!d->updateRecord(
            instance,
            [&](AgentRecord &r) {
                r.name = name;
            },
            &updated)) {
        return false;
    }
    if (updated.type().capabilities().contains(QLatin1String("Resource"))) {
        // A resource names its root folder after this setting.
        VSharedConfigPtr config =
            VSharedConfig::openConfig(agentSettingsPath(updated.identifier()), VSharedConfig::SimpleConfig);
        config->group(QStringLiteral("General")).writeEntry(QStringLiteral("Name"), name);
        if (!config->sync()) {
            config->reparseConfiguration();
            d->setLastError(i18n("Could not write the agent settings %1.", config->filePath()));
            // The registry already has the new name at this point, so listeners are told although
            // the call returns false for the settings.
            Q_EMIT instanceNameChanged(updated);
            return false;
        }
        d->reconfigure(updated);
    }
    Q_EMIT instanceNameChanged(updated);
    return true;
}

// Looks the instance up again, so the supervisor gets the registered state and not an old copy
// held by the caller. True means the start was handed to the supervisor, not that the agent is
// running.
bool AgentManager::startInstance(const AgentInstance &instance)
{
    const AgentInstance current = this->instance(instance.identifier());
    if (!current.isValid()) {
        d->setLastError(i18n("There is no agent instance \"%1\".", instance.identifier()));
        return false;
    }
    if (!d->supervisor) {
        d->setLastError(i18n("Agents cannot be started: there is no session bus."));
        return false;
    }
    d->supervisor->start(current);
    return true;
}

// Text of the latest recorded failure. Successful calls do not clear it, so it has meaning only
// right after a call that failed.
QString AgentManager::lastError() const
{
    QMutexLocker locker(&d->mutex);
    return d->lastError;
}

} // namespace Orvel
