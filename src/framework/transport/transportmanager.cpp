// TransportManager: the registry reads and writes its settings file through
// VSharedConfig; a write first reads the file again, so that two processes
// adding transports keep each other's.
#include "transportmanager.h"

#include "keychainpasswordstore_p.h"
#include "passwordstore.h"
#include "transport_debug.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QtGlobal>

#include <QRandomGenerator>
#include <algorithm>
#include <limits>

namespace Orvel {

namespace {

// Keeps the mail transports in a settings file, one group per transport with the id in the group
// name, and the default's id in a general group. Lookups read the file again before they answer. A
// change reads it again, checks the id or picks a new one, edits the groups and syncs;
// transportsChanged() is emitted only after the write succeeded. On failure lastError() holds the
// reason. Passwords go to a separate store that is chosen on first use.
const char settingsFileName[] = "orveltransportsrc";
const QLatin1String groupPrefix("Transport ");
const QLatin1String generalGroup("General");
const QLatin1String defaultKey("default-transport");

QString groupName(int id)
{
    return groupPrefix + QString::number(id);
}

// The stored names of the enum values; anything else reads as the default.
const char *const encryptionNames[] = {"none", "starttls", "tls"};
// Indexed by the enum value, so the order must follow Transport::Authentication: CramMd5 is 4 and
// "cram-md5" stands at index 4. A new enum value needs its name at the same position, or
// writeTransport() would read past the end.
const char *const authenticationNames[] = {"none", "any", "plain", "login", "cram-md5"};

// The position of the name becomes the enum value: "tls" is at index 2 and gives Transport::Tls.
// The comparison is case-sensitive, so "TLS" gives the fallback, as does a missing entry, which is
// read as an empty string.
template<typename Enum, size_t N>
Enum enumFromName(const QString &name, const char *const (&names)[N], Enum fallback)
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i])) {
            return Enum(i);
        }
    }
    return fallback;
}

Transport readTransport(const VConfigGroup &group, int id)
{
    Transport t;
    t.setId(id);
    t.setName(group.readEntry(QStringLiteral("name"), QString()));
    t.setHost(group.readEntry(QStringLiteral("host"), QString()));
    t.setPort(group.readEntry(QStringLiteral("port"), 0));
    t.setEncryption(enumFromName(group.readEntry(QStringLiteral("encryption"), QString()), encryptionNames,
                                 Transport::NoEncryption));
    t.setAuthentication(enumFromName(group.readEntry(QStringLiteral("authentication"), QString()), authenticationNames,
                                     Transport::NoAuthentication));
    t.setUserName(group.readEntry(QStringLiteral("user"), QString()));
    t.setStorePassword(group.readEntry(QStringLiteral("store-password"), true));
    // A missing entry reads as 0, which setTimeoutSeconds() turns into its default of 60.
    t.setTimeoutSeconds(group.readEntry(QStringLiteral("timeout-seconds"), 0));
    return t;
}

// The id is not written as an entry; the group name carries it, and readTransport() gets it passed
// in.
void writeTransport(VConfigGroup group, const Transport &t)
{
    group.writeEntry(QStringLiteral("name"), t.name());
    group.writeEntry(QStringLiteral("host"), t.host());
    group.writeEntry(QStringLiteral("port"), t.port());
    group.writeEntry(QStringLiteral("encryption"), encryptionNames[t.encryption()]);
    group.writeEntry(QStringLiteral("authentication"), authenticationNames[t.authentication()]);
    group.writeEntry(QStringLiteral("user"), t.userName());
    group.writeEntry(QStringLiteral("store-password"), t.storePassword());
    group.writeEntry(QStringLiteral("timeout-seconds"), t.timeoutSeconds());
}

} // namespace

class TransportManagerPrivate
{
public:
    // The file as it is now on disk.
    VSharedConfigPtr config() const
    {
        settings->reparseConfiguration();
        return settings;
    }
    bool sync()
    {
        if (!settings->sync()) {
            lastError = i18n("Could not write the transport settings %1.", settings->filePath());
            settings->reparseConfiguration();
            return false;
        }
        return true;
    }

    VSharedConfigPtr settings;
    // Set when a call fails and not cleared by a later success, so it is meaningful only right
    // after a failure.
    QString lastError;
    std::unique_ptr<PasswordStore> passwordStore;
};

TransportManager *TransportManager::self()
{
    static TransportManager manager;
    return &manager;
}

TransportManager::TransportManager()
    : d(new TransportManagerPrivate)
{
    d->settings = VSharedConfig::openConfig(QLatin1String(settingsFileName), VSharedConfig::SimpleConfig);
}

TransportManager::~TransportManager() = default;

Transport::List TransportManager::transports() const
{
    Transport::List result;
    const VSharedConfigPtr config = d->config();
    const QStringList groups = config->groupList();
    for (const QString &group : groups) {
        if (!group.startsWith(groupPrefix)) {
            continue;
        }
        bool ok = false;
        // "Transport 12" gives 12; "Transport x" and "Transport 0" are passed over, so the list
        // holds only valid transports.
        const int id = group.mid(groupPrefix.size()).toInt(&ok);
        if (ok && id > 0) {
            result.append(readTransport(config->group(group), id));
        }
    }
    // Ascending ids make the order independent of the file's, and with it the transport that
    // defaultTransport() falls back to.
    std::sort(result.begin(), result.end(), [](const Transport &a, const Transport &b) {
        return a.id() < b.id();
    });
    return result;
}

Transport TransportManager::transport(int id) const
{
    if (id <= 0) {
        return Transport();
    }
    const VSharedConfigPtr config = d->config();
    if (!config->hasGroup(groupName(id))) {
        return Transport();
    }
    return readTransport(config->group(groupName(id)), id);
}

bool TransportManager::isEmpty() const
{
    return transports().isEmpty();
}

int TransportManager::defaultTransportId() const
{
    // 0 means that no default is set. The id is not checked against the groups here;
    // defaultTransport() does that through transport().
    return d->config()->group(generalGroup).readEntry(defaultKey, 0);
}

Transport TransportManager::defaultTransport() const
{
    // If the file names 5 as default but has no group "Transport 5", transport() returns an
    // invalid one and the lowest id is used instead. The result is invalid only when there are no
    // transports.
    const Transport chosen = transport(defaultTransportId());
    if (chosen.isValid()) {
        return chosen;
    }
    const Transport::List all = transports();
    return all.isEmpty() ? Transport() : all.first();
}

Transport TransportManager::addTransport(const Transport &transport)
{
    const VSharedConfigPtr config = d->config();
    int id = 0;
    // Random rather than counted, so that an id is not handed out again
    // after its transport was removed: an outbox message may still name it.
    do {
        // The upper bound is exclusive, so ids run from 1 to 2147483646 and are always valid. The
        // draw repeats while a group with that id exists.
        id = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
    } while (config->hasGroup(groupName(id)));
    // An id set by the caller is replaced, and the caller's object keeps its old one. Only the
    // returned copy carries the new id.
    Transport stored = transport;
    stored.setId(id);
    writeTransport(config->group(groupName(id)), stored);
    if (!d->sync()) {
        return Transport();
    }
    Q_EMIT transportsChanged();
    return stored;
}

bool TransportManager::updateTransport(const Transport &transport)
{
    const VSharedConfigPtr config = d->config();
    // An unknown id is refused rather than created, so a transport that another process removed
    // does not come back through an update.
    if (!transport.isValid() || !config->hasGroup(groupName(transport.id()))) {
        d->lastError = i18n("There is no mail transport with the id %1.", transport.id());
        return false;
    }
    writeTransport(config->group(groupName(transport.id())), transport);
    if (!d->sync()) {
        return false;
    }
    Q_EMIT transportsChanged();
    return true;
}

bool TransportManager::removeTransport(int id)
{
    const VSharedConfigPtr config = d->config();
    if (id <= 0 || !config->hasGroup(groupName(id))) {
        d->lastError = i18n("There is no mail transport with the id %1.", id);
        return false;
    }
    // Read before the group is deleted, because the password key is still needed afterwards.
    const Transport removed = readTransport(config->group(groupName(id)), id);
    config->deleteGroup(groupName(id));
    // Otherwise the default would go on naming a group that is gone.
    if (config->group(generalGroup).readEntry(defaultKey, 0) == id) {
        config->group(generalGroup).deleteEntry(defaultKey);
    }
    if (!d->sync()) {
        return false;
    }
    // Comes after the successful sync, so a failed write leaves the password in place. The key is
    // captured by value and does not depend on the local transport still existing. A failed
    // deletion is only logged; the transport counts as removed all the same.
    passwordStore()->deletePassword(removed.passwordKey(), this, [key = removed.passwordKey()](const QString &error) {
        if (!error.isEmpty()) {
            qCWarning(ORVELTRANSPORT_LOG).noquote() << "could not remove the password" << key << ":" << error;
        }
    });
    Q_EMIT transportsChanged();
    return true;
}

bool TransportManager::setDefaultTransportId(int id)
{
    const VSharedConfigPtr config = d->config();
    if (id <= 0 || !config->hasGroup(groupName(id))) {
        d->lastError = i18n("There is no mail transport with the id %1.", id);
        return false;
    }
    config->group(generalGroup).writeEntry(defaultKey, id);
    if (!d->sync()) {
        return false;
    }
    Q_EMIT transportsChanged();
    return true;
}

QString TransportManager::lastError() const
{
    return d->lastError;
}

QString TransportManager::settingsPath() const
{
    return d->settings->filePath();
}

// The store is created on the first call and kept, so the environment variable is looked at only
// while there is none. The manager owns the store; callers must not delete it.
PasswordStore *TransportManager::passwordStore() const
{
    if (!d->passwordStore) {
        const QString testFile = qEnvironmentVariable("ORVEL_TEST_PASSWORD_FILE");
        if (!testFile.isEmpty()) {
            qCWarning(ORVELTRANSPORT_LOG).noquote()
                << "transport passwords are read from the test file" << testFile << "instead of the keyring";
            d->passwordStore.reset(new TestPasswordStore(testFile));
        } else {
            d->passwordStore.reset(new KeychainPasswordStore);
        }
    }
    return d->passwordStore.get();
}

// Takes ownership and deletes the store held before, so pointers got earlier from passwordStore()
// become invalid. After a null, the next passwordStore() call creates a store again.
void TransportManager::setPasswordStore(PasswordStore *store)
{
    d->passwordStore.reset(store);
}

} // namespace Orvel
