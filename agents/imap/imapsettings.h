// ImapSettings: the settings object "/Settings" of an IMAP resource, served
// on the session bus with the interface org.velt.Orvel.Imap.Settings (its
// adaptor is generated from the interface description). Every value is an
// entry of the group "General" of the instance's settings file, the key the
// method name with a capital first letter ("TrashCollection"); a missing
// entry reads as the default. A setter writes the file at once, so a value
// set is kept even when the program ends without save().
#pragma once

#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QObject>
#include <QString>
#include <QStringList>

class ImapSettings : public QObject
{
    Q_OBJECT
public:
    ImapSettings(const VSharedConfigPtr &config, QObject *parent);

    int accountIdentity() const;
    void setAccountIdentity(int value);
    int alternateAuthentication() const;
    void setAlternateAuthentication(int value);
    int authentication() const;
    void setAuthentication(int value);
    bool automaticExpungeEnabled() const;
    void setAutomaticExpungeEnabled(bool value);
    bool disconnectedModeEnabled() const;
    void setDisconnectedModeEnabled(bool value);
    QStringList idleRidPath() const;
    void setIdleRidPath(const QStringList &value);
    int imapPort() const;
    void setImapPort(int value);
    QString imapServer() const;
    void setImapServer(const QString &value);
    bool intervalCheckEnabled() const;
    void setIntervalCheckEnabled(bool value);
    int intervalCheckTime() const;
    void setIntervalCheckTime(int value);
    QStringList knownMailBoxes() const;
    void setKnownMailBoxes(const QStringList &value);
    QString overrideEncryption() const;
    void setOverrideEncryption(const QString &value);
    bool retrieveMetadataOnFolderListing() const;
    void setRetrieveMetadataOnFolderListing(bool value);
    QString safety() const;
    void setSafety(const QString &value);
    int sessionTimeout() const;
    void setSessionTimeout(int value);
    QString sieveAlternateUrl() const;
    void setSieveAlternateUrl(const QString &value);
    QString sieveCustomAuthentification() const;
    void setSieveCustomAuthentification(const QString &value);
    QString sieveCustomUsername() const;
    void setSieveCustomUsername(const QString &value);
    int sievePort() const;
    void setSievePort(int value);
    bool sieveReuseConfig() const;
    void setSieveReuseConfig(bool value);
    bool sieveSupport() const;
    void setSieveSupport(bool value);
    QString sieveVacationFilename() const;
    void setSieveVacationFilename(const QString &value);
    bool subscriptionEnabled() const;
    void setSubscriptionEnabled(bool value);
    // The account's trash folder: a collection id, or -1 when none is set.
    qlonglong trashCollection() const;
    void setTrashCollection(qlonglong value);
    bool trashCollectionMigrated() const;
    void setTrashCollectionMigrated(bool value);
    bool useDefaultIdentity() const;
    void setUseDefaultIdentity(bool value);
    QString userName() const;
    void setUserName(const QString &value);

    // Writes what is not written yet; the setters have written already.
    void save();

private:
    VConfigGroup group() const;
    template<typename T>
    void store(const QString &key, const T &value);

    VSharedConfigPtr m_config;
};
