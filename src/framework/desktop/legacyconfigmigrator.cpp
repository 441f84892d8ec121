// LegacyConfigMigrator: copies files from the old configuration directory to
// the current one and records the migration in its marker file.
#include "legacyconfigmigrator.h"

#include "vconfiggroup.h"
#include "vdesktop_debug.h"
#include "vsharedconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

class LegacyConfigMigratorPrivate
{
public:
    // Serves as the key of the marker entry.
    QString name;
    QStringList files;
};

LegacyConfigMigrator::LegacyConfigMigrator(const QString &name)
    : d(new LegacyConfigMigratorPrivate)
{
    d->name = name;
}

LegacyConfigMigrator::~LegacyConfigMigrator() = default;

QString LegacyConfigMigrator::name() const
{
    return d->name;
}

void LegacyConfigMigrator::setConfigFiles(const QStringList &fileNames)
{
    d->files = fileNames;
}

QStringList LegacyConfigMigrator::configFiles() const
{
    return d->files;
}

QString LegacyConfigMigrator::legacyConfigDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_LEGACY_CONFIG_DIR");
    // A variable that is set but empty counts as unset.
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/config");
}

bool LegacyConfigMigrator::migrate()
{
    VConfigGroup marker =
        VSharedConfig::openConfig(QStringLiteral("orvellegacymigrationrc"), VSharedConfig::SimpleConfig)
            ->group(QStringLiteral("Migrated"));
    // An empty name cannot serve as a marker key, so it counts as nothing to do and no file is
    // copied.
    if (d->name.isEmpty() || marker.readEntry(d->name, false)) {
        return true;
    }
    const QString from = legacyConfigDirectory();
    const QString to = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    bool allCopied = true;
    for (const QString &file : qAsConst(d->files)) {
        const QString source = from + QLatin1Char('/') + file;
        const QString target = to + QLatin1Char('/') + file;
        // The user's current file always wins over an old one.
        if (QFile::exists(target) || !QFile::exists(source)) {
            // Neither case is a failure: a run that finds no old files at all still sets the
            // marker, and files appearing there later are not picked up under this name.
            continue;
        }
        // QFile::copy() does not create directories, so the target's directory is made first;
        // mkpath() also succeeds when it already exists.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            qCWarning(ORVELDESKTOP_LOG).noquote()
                << QStringLiteral("Could not copy the old settings file %1 to %2").arg(source, target);
            // The remaining files are still tried. If the second of three fails, the first and
            // third stay copied, and the next run skips them as existing targets and retries only
            // the second.
            allCopied = false;
            continue;
        }
        qCDebug(ORVELDESKTOP_LOG) << "Migrated" << source << "to" << target;
    }
    if (!allCopied) {
        return false;
    }
    marker.writeEntry(d->name, true);
    // If the marker cannot be saved, the result is false although the files are in place; a
    // repeated run then finds them there and leaves them alone.
    return marker.sync();
}
