// ImapSettings: reads and writes the instance's settings file; nothing
// else.
#include "imapsettings.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QLoggingCategory>

// Backs a flat set of account settings with one shared config file. Each getter reads its entry
// afresh through group(), with the default given in the call, so no value is cached in the object
// and there is nothing to refresh. Each setter goes through store(), which changes the entry and
// then has save() sync the file. Apart from the trash folder id, values pass through as given:
// ranges and spellings are not checked here. The key strings are the file format, and a getter and
// its setter must name the same one.
Q_LOGGING_CATEGORY(imapSettingsLog, "log_orvel_imap_resource", QtInfoMsg)

ImapSettings::ImapSettings(const VSharedConfigPtr &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
}

// Getters and store() both get their group here, so the group name stands in one place. Changing
// it would make every stored value read as its default.
VConfigGroup ImapSettings::group() const
{
    return m_config->group(QStringLiteral("General"));
}

// The template can be defined in this source file because it is private and its callers are the
// setters below. T follows the setter's argument: int, bool, QString, QStringList or qint64. A
// setter of a new type needs a type that writeEntry() accepts.
template<typename T>
void ImapSettings::store(const QString &key, const T &value)
{
    // A named group object is needed for the write; save() then syncs m_config, the config this
    // group came from.
    VConfigGroup general = group();
    general.writeEntry(key, value);
    save();
}

void ImapSettings::save()
{
    // A failed write is logged and nothing more: the setters return void, so a caller, also one on
    // the bus, does not learn of it.
    if (!m_config->sync()) {
        qCWarning(imapSettingsLog).noquote() << i18n("Could not write the agent settings %1.", m_config->filePath());
    }
}

int ImapSettings::accountIdentity() const
{
    // -1 stands for an entry that was never written, so a caller can tell it from a stored 0.
    return group().readEntry(QStringLiteral("AccountIdentity"), -1);
}

void ImapSettings::setAccountIdentity(int value)
{
    store(QStringLiteral("AccountIdentity"), value);
}

int ImapSettings::alternateAuthentication() const
{
    return group().readEntry(QStringLiteral("AlternateAuthentication"), 0);
}

void ImapSettings::setAlternateAuthentication(int value)
{
    store(QStringLiteral("AlternateAuthentication"), value);
}

int ImapSettings::authentication() const
{
    // A missing entry reads as 1 here but as 0 in alternateAuthentication(), so the two getters
    // cannot share a default.
    return group().readEntry(QStringLiteral("Authentication"), 1);
}

void ImapSettings::setAuthentication(int value)
{
    store(QStringLiteral("Authentication"), value);
}

bool ImapSettings::automaticExpungeEnabled() const
{
    // On unless the file says otherwise: switching it off takes a stored false, as removing the
    // entry would switch it on again.
    return group().readEntry(QStringLiteral("AutomaticExpungeEnabled"), true);
}

void ImapSettings::setAutomaticExpungeEnabled(bool value)
{
    store(QStringLiteral("AutomaticExpungeEnabled"), value);
}

bool ImapSettings::disconnectedModeEnabled() const
{
    return group().readEntry(QStringLiteral("DisconnectedModeEnabled"), false);
}

void ImapSettings::setDisconnectedModeEnabled(bool value)
{
    store(QStringLiteral("DisconnectedModeEnabled"), value);
}

QStringList ImapSettings::idleRidPath() const
{
    // The empty list is the default and also gives readEntry() the type to read, so a missing
    // entry comes back as a list without elements.
    return group().readEntry(QStringLiteral("IdleRidPath"), QStringList());
}

void ImapSettings::setIdleRidPath(const QStringList &value)
{
    store(QStringLiteral("IdleRidPath"), value);
}

int ImapSettings::imapPort() const
{
    // 993 is the standard port for IMAP over TLS and fits the "SSL" default of safety(). Change
    // one default and the other has to be looked at too, since an account with neither entry gets
    // both.
    return group().readEntry(QStringLiteral("ImapPort"), 993);
}

void ImapSettings::setImapPort(int value)
{
    store(QStringLiteral("ImapPort"), value);
}

QString ImapSettings::imapServer() const
{
    return group().readEntry(QStringLiteral("ImapServer"), QString());
}

void ImapSettings::setImapServer(const QString &value)
{
    store(QStringLiteral("ImapServer"), value);
}

bool ImapSettings::intervalCheckEnabled() const
{
    return group().readEntry(QStringLiteral("IntervalCheckEnabled"), false);
}

void ImapSettings::setIntervalCheckEnabled(bool value)
{
    store(QStringLiteral("IntervalCheckEnabled"), value);
}

int ImapSettings::intervalCheckTime() const
{
    return group().readEntry(QStringLiteral("IntervalCheckTime"), 5);
}

void ImapSettings::setIntervalCheckTime(int value)
{
    store(QStringLiteral("IntervalCheckTime"), value);
}

QStringList ImapSettings::knownMailBoxes() const
{
    return group().readEntry(QStringLiteral("KnownMailBoxes"), QStringList());
}

void ImapSettings::setKnownMailBoxes(const QStringList &value)
{
    store(QStringLiteral("KnownMailBoxes"), value);
}

QString ImapSettings::overrideEncryption() const
{
    return group().readEntry(QStringLiteral("OverrideEncryption"), QString());
}

void ImapSettings::setOverrideEncryption(const QString &value)
{
    store(QStringLiteral("OverrideEncryption"), value);
}

bool ImapSettings::retrieveMetadataOnFolderListing() const
{
    return group().readEntry(QStringLiteral("RetrieveMetadataOnFolderListing"), true);
}

void ImapSettings::setRetrieveMetadataOnFolderListing(bool value)
{
    store(QStringLiteral("RetrieveMetadataOnFolderListing"), value);
}

QString ImapSettings::safety() const
{
    // The one text setting here whose default is not empty. An empty string that was stored is an
    // entry of its own, distinct from a missing one.
    return group().readEntry(QStringLiteral("Safety"), QStringLiteral("SSL"));
}

void ImapSettings::setSafety(const QString &value)
{
    store(QStringLiteral("Safety"), value);
}

int ImapSettings::sessionTimeout() const
{
    return group().readEntry(QStringLiteral("SessionTimeout"), 30);
}

void ImapSettings::setSessionTimeout(int value)
{
    store(QStringLiteral("SessionTimeout"), value);
}

QString ImapSettings::sieveAlternateUrl() const
{
    return group().readEntry(QStringLiteral("SieveAlternateUrl"), QString());
}

void ImapSettings::setSieveAlternateUrl(const QString &value)
{
    store(QStringLiteral("SieveAlternateUrl"), value);
}

QString ImapSettings::sieveCustomAuthentification() const
{
    // The key is spelled like the method. Correcting the spelling in one place would cut the
    // getter off from what the setter wrote, and in both places from the files already written.
    return group().readEntry(QStringLiteral("SieveCustomAuthentification"), QString());
}

void ImapSettings::setSieveCustomAuthentification(const QString &value)
{
    store(QStringLiteral("SieveCustomAuthentification"), value);
}

QString ImapSettings::sieveCustomUsername() const
{
    return group().readEntry(QStringLiteral("SieveCustomUsername"), QString());
}

void ImapSettings::setSieveCustomUsername(const QString &value)
{
    store(QStringLiteral("SieveCustomUsername"), value);
}

int ImapSettings::sievePort() const
{
    // 4190 is the registered port of the ManageSieve protocol.
    return group().readEntry(QStringLiteral("SievePort"), 4190);
}

void ImapSettings::setSievePort(int value)
{
    store(QStringLiteral("SievePort"), value);
}

bool ImapSettings::sieveReuseConfig() const
{
    return group().readEntry(QStringLiteral("SieveReuseConfig"), true);
}

void ImapSettings::setSieveReuseConfig(bool value)
{
    store(QStringLiteral("SieveReuseConfig"), value);
}

bool ImapSettings::sieveSupport() const
{
    return group().readEntry(QStringLiteral("SieveSupport"), false);
}

void ImapSettings::setSieveSupport(bool value)
{
    store(QStringLiteral("SieveSupport"), value);
}

QString ImapSettings::sieveVacationFilename() const
{
    return group().readEntry(QStringLiteral("SieveVacationFilename"), QString());
}

void ImapSettings::setSieveVacationFilename(const QString &value)
{
    store(QStringLiteral("SieveVacationFilename"), value);
}

bool ImapSettings::subscriptionEnabled() const
{
    return group().readEntry(QStringLiteral("SubscriptionEnabled"), true);
}

void ImapSettings::setSubscriptionEnabled(bool value)
{
    store(QStringLiteral("SubscriptionEnabled"), value);
}

qlonglong ImapSettings::trashCollection() const
{
    // An id is positive; anything else stored means no trash folder.
    const qlonglong id = group().readEntry(QStringLiteral("TrashCollection"), qint64(-1));
    // Normalised on reading as well as on writing, because the file may hold a value that did not
    // come through the setter. A stored 42 gives 42, while 0 and -7 both give -1.
    return id > 0 ? id : -1;
}

void ImapSettings::setTrashCollection(qlonglong value)
{
    // Calling this with 0 writes -1, so the entry remains in the file and says "none" rather than
    // being removed.
    store(QStringLiteral("TrashCollection"), qint64(value > 0 ? value : -1));
}

bool ImapSettings::trashCollectionMigrated() const
{
    // False until it is set, so an account whose file lacks the entry counts as not migrated.
    return group().readEntry(QStringLiteral("TrashCollectionMigrated"), false);
}

void ImapSettings::setTrashCollectionMigrated(bool value)
{
    store(QStringLiteral("TrashCollectionMigrated"), value);
}

bool ImapSettings::useDefaultIdentity() const
{
    // A missing entry means true, whatever accountIdentity() holds; the two entries are read and
    // written independently.
    return group().readEntry(QStringLiteral("UseDefaultIdentity"), true);
}

void ImapSettings::setUseDefaultIdentity(bool value)
{
    store(QStringLiteral("UseDefaultIdentity"), value);
}

QString ImapSettings::userName() const
{
    return group().readEntry(QStringLiteral("UserName"), QString());
}

void ImapSettings::setUserName(const QString &value)
{
    store(QStringLiteral("UserName"), value);
}
