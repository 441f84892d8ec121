// Tests for LegacyConfigMigrator: files come over once from the old
// location, an existing file is never replaced, and nothing is deleted.
#include <OrvelVellumDesktop/legacyconfigmigrator.h>

#include "configfiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using ConfigFiles::readFile;
using ConfigFiles::writeFile;

namespace {
// Checks the copying of settings files between two directories: oldDir, a temporary one named to
// the migrator through ORVEL_LEGACY_CONFIG_DIR, and the current one, which Qt's test mode
// redirects away from the user's own. initTestCase() sets up both before anything touches a file,
// and init() empties both before each test. A test then writes files with known content, runs a
// migrator with a name and a list of files, and looks at what is in the current directory.
QString newDir()
{
    return ConfigFiles::configDir();
}
} // namespace

class LegacyConfigMigratorTest : public QObject
{
    Q_OBJECT
private:
    // Created once for the whole class, so its path stays the same for the environment variable;
    // init() only renews the directory behind it.
    QTemporaryDir oldDir;

private Q_SLOTS:
    // Test mode has to be on before init() runs for the first time, because init() deletes the
    // whole current settings directory. Without it that would be the user's real one.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(oldDir.isValid());
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(oldDir.path()));
    }
    // The old directory is made again at once, since the object only remembers its path. The new
    // one stays absent until a test or the migrator writes to it.
    void init()
    {
        QDir(newDir()).removeRecursively();
        QDir(oldDir.path()).removeRecursively();
        QDir().mkpath(oldDir.path());
    }

    // With the variable set its value is used as it is; without it, the "config" directory below
    // the generic data location. The variable is put back at the end because the other tests
    // depend on it.
    void oldLocationComesFromTheEnvironment()
    {
        QCOMPARE(LegacyConfigMigrator::legacyConfigDirectory(), oldDir.path());
        const QByteArray saved = qgetenv("ORVEL_LEGACY_CONFIG_DIR");
        qunsetenv("ORVEL_LEGACY_CONFIG_DIR");
        QCOMPARE(LegacyConfigMigrator::legacyConfigDirectory(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/config"));
        qputenv("ORVEL_LEGACY_CONFIG_DIR", saved);
    }

    // Covers three files: one listed and present, one present but not listed, and one listed but
    // absent. Only the first is copied, and the absent one does not make migrate() fail.
    void copiesNamedFilesOnce()
    {
        writeFile(oldDir.path() + QStringLiteral("/specialmailcollectionsrc"),
                  "[SpecialCollections]\nDefaultResourceId=r\n");
        writeFile(oldDir.path() + QStringLiteral("/unrelatedrc"), "x=1\n");
        LegacyConfigMigrator migrator(QStringLiteral("specialmailcollection"));
        migrator.setConfigFiles({QStringLiteral("specialmailcollectionsrc"), QStringLiteral("absentrc")});
        QVERIFY(migrator.migrate());
        QCOMPARE(readFile(newDir() + QStringLiteral("/specialmailcollectionsrc")),
                 QByteArray("[SpecialCollections]\nDefaultResourceId=r\n"));
        QVERIFY(!QFile::exists(newDir() + QStringLiteral("/unrelatedrc")));
        QVERIFY(!QFile::exists(newDir() + QStringLiteral("/absentrc")));
        // The old file stays where it was.
        QVERIFY(QFile::exists(oldDir.path() + QStringLiteral("/specialmailcollectionsrc")));

        // Once done, never again: a file that shows up later, or a current
        // file the user removed, is not brought back.
        QFile::remove(newDir() + QStringLiteral("/specialmailcollectionsrc"));
        writeFile(oldDir.path() + QStringLiteral("/absentrc"), "late=1\n");
        // A new object with the same name, so what was done before must be remembered outside the
        // object. It returns true even though it copies nothing.
        LegacyConfigMigrator again(QStringLiteral("specialmailcollection"));
        again.setConfigFiles({QStringLiteral("specialmailcollectionsrc"), QStringLiteral("absentrc")});
        QVERIFY(again.migrate());
        QVERIFY(!QFile::exists(newDir() + QStringLiteral("/specialmailcollectionsrc")));
        QVERIFY(!QFile::exists(newDir() + QStringLiteral("/absentrc")));
    }

    // Both directories have a "mailrc". Leaving the current one alone counts as success, so
    // migrate() still returns true.
    void existingCurrentFileIsNeverReplaced()
    {
        writeFile(oldDir.path() + QStringLiteral("/mailrc"), "old\n");
        writeFile(newDir() + QStringLiteral("/mailrc"), "current\n");
        LegacyConfigMigrator migrator(QStringLiteral("mail"));
        migrator.setConfigFiles({QStringLiteral("mailrc")});
        QVERIFY(migrator.migrate());
        QCOMPARE(readFile(newDir() + QStringLiteral("/mailrc")), QByteArray("current\n"));
    }

    // The second migrator runs after the first has finished. "brc" arrives all the same, so having
    // migrated under one name does not stop another.
    void eachNameMigratesOnItsOwn()
    {
        writeFile(oldDir.path() + QStringLiteral("/arc"), "a\n");
        writeFile(oldDir.path() + QStringLiteral("/brc"), "b\n");
        LegacyConfigMigrator first(QStringLiteral("first"));
        first.setConfigFiles({QStringLiteral("arc")});
        QVERIFY(first.migrate());
        LegacyConfigMigrator second(QStringLiteral("second"));
        second.setConfigFiles({QStringLiteral("brc")});
        QVERIFY(second.migrate());
        QCOMPARE(readFile(newDir() + QStringLiteral("/arc")), QByteArray("a\n"));
        QCOMPARE(readFile(newDir() + QStringLiteral("/brc")), QByteArray("b\n"));
    }
};

QTEST_GUILESS_MAIN(LegacyConfigMigratorTest)
#include "legacyconfigmigratortest.moc"
