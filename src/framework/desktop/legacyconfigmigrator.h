// LegacyConfigMigrator: brings configuration files over, once, from where the
// previous generation kept them. Copies only; never overwrites, never deletes.
//
// The previous location is $ORVEL_LEGACY_CONFIG_DIR when set, otherwise the
// "config" folder of the generic data location (~/.local/share/config). Files
// go to QStandardPaths::GenericConfigLocation. That a name has been migrated
// is remembered in "orvellegacymigrationrc", group "Migrated", key <name>.
#pragma once

#include "orveldesktop_export.h"

#include <QStringList>

#include <memory>

class LegacyConfigMigratorPrivate;

class ORVELDESKTOP_EXPORT LegacyConfigMigrator
{
public:
    // name identifies the migration, so that it runs once per name.
    explicit LegacyConfigMigrator(const QString &name);
    ~LegacyConfigMigrator();

    QString name() const;
    // Bare file names, relative to both locations.
    void setConfigFiles(const QStringList &fileNames);
    QStringList configFiles() const;

    // The directory migrate() copies from.
    static QString legacyConfigDirectory();

    // Copies each named file that exists in the old location and not yet in
    // the new one. Returns false when a copy failed; the migration is then
    // not marked done and runs again next time. Returns true, doing nothing,
    // once it has succeeded for this name.
    bool migrate();

private:
    std::unique_ptr<LegacyConfigMigratorPrivate> d;
};
