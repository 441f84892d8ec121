// Tests for VSharedConfig: the file format round trip, sharing, layering of
// system-wide defaults, merging on sync, and bad files giving defaults.
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include "configfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using ConfigFiles::configDir;
using ConfigFiles::readFile;
using ConfigFiles::writeFile;

// Checks the settings store by placing files by hand, changing values through groups and comparing
// the bytes left on disk. A group edits the shared configuration object in memory; sync() merges
// the pending edits into what the file then holds and writes it, while reparseConfiguration()
// rereads the file and keeps the pending edits. Opening one name twice gives the same object, so
// the tests use file names of their own besides clearing the directory in init(). Expected
// warnings are announced with ignoreMessage(), which has to come before the call that logs them.
class VSharedConfigTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before the first init(), so the directory deleted there already lies under the
    // redirected test paths and not among the user's settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // QtTest calls this before each data row too, so no row finds a file written by the one before
    // it.
    void init() { QDir(configDir()).removeRecursively(); }

    // Most of these texts contain characters that mean something in the file itself, so they
    // survive only if they are escaped on writing and unescaped on reading.
    void textSurvivesTheFileFormat_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("General") << QStringLiteral("Name") << QStringLiteral("Inbox");
        // An empty value is not a missing key: after rereading, hasKey() must be true and
        // readEntry() must not fall back to the default.
        QTest::newRow("empty value") << QStringLiteral("General") << QStringLiteral("Name") << QString();
        // Spaces at either end of key and value have to come back, although trimming a line would
        // drop them.
        QTest::newRow("edge spaces") << QStringLiteral("General") << QStringLiteral(" padded ")
                                     << QStringLiteral("  two  ");
        QTest::newRow("line breaks") << QStringLiteral("General") << QStringLiteral("Text")
                                     << QStringLiteral("a\nb\r\nc\td");
        // The value holds real backslashes, ending in a backslash and an n. Read back without
        // escaping, that pair could turn into a line break.
        QTest::newRow("backslashes") << QStringLiteral("General") << QStringLiteral("Path")
                                     << QStringLiteral("C:\\x\\n");
        // Written raw this entry would be a=b==c=, which splits after the first a instead of after
        // a=b.
        QTest::newRow("equals in key") << QStringLiteral("General") << QStringLiteral("a=b") << QStringLiteral("=c=");
        QTest::newRow("key like a group")
            << QStringLiteral("General") << QStringLiteral("[x]") << QStringLiteral("[y]");
        QTest::newRow("key like a comment")
            << QStringLiteral("General") << QStringLiteral("#note") << QStringLiteral("#v");
        // The name contains the closing bracket that would otherwise end the group line early.
        QTest::newRow("bracket in group") << QStringLiteral("Odd]Group[") << QStringLiteral("k") << QStringLiteral("v");
        QTest::newRow("no group") << QString() << QStringLiteral("k") << QStringLiteral("v");
        QTest::newRow("unicode") << QStringLiteral("Ordner") << QStringLiteral("Gr\u00f6\u00dfe")
                                 << QStringLiteral("\u00fcber \u20ac");
    }
    void textSurvivesTheFileFormat()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, value);
        {
            VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("formatrc"));
            VConfigGroup configGroup = config->group(group);
            configGroup.writeEntry(key, value);
            // A second entry shows that an odd key or value does not damage its neighbours in the
            // file.
            configGroup.writeEntry(QStringLiteral("After"), QStringLiteral("still here"));
            QVERIFY(config->sync());
            QVERIFY(!config->isDirty());
        }
        VSharedConfigPtr reread = VSharedConfig::openConfig(QStringLiteral("formatrc"));
        // Makes sure the values come from the file and not from an object that is still in memory.
        reread->reparseConfiguration();
        QVERIFY(reread->group(group).hasKey(key));
        QCOMPARE(reread->group(group).readEntry(key, QStringLiteral("default")), value);
        QCOMPARE(reread->group(group).readEntry(QStringLiteral("After"), QString()), QStringLiteral("still here"));
        // keyList() is expected in sorted order. For the padded key, which starts with a space,
        // that puts it before After.
        QStringList keys{QStringLiteral("After"), key};
        keys.sort();
        QCOMPARE(reread->group(group).keyList(), keys);
    }

    void sameFileIsOneObject()
    {
        VSharedConfigPtr first = VSharedConfig::openConfig(QStringLiteral("sharedrc"));
        VSharedConfigPtr second = VSharedConfig::openConfig(QStringLiteral("sharedrc"));
        QCOMPARE(first.data(), second.data());
        // The write is visible through the second handle at once, without a sync, because both
        // handles share one object.
        first->group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(second->group(QStringLiteral("G")).readEntry(QStringLiteral("k"), QString()), QStringLiteral("v"));
        QCOMPARE(first->filePath(), configDir() + QStringLiteral("/sharedrc"));
    }

    void unsavedChangesAreWrittenWhenTheLastHandleGoes()
    {
        // The pointer and the group are temporaries that die at the end of this statement. With
        // the last handle gone the pending entry is written, though nobody calls sync().
        VSharedConfig::openConfig(QStringLiteral("lastrc"))
            ->group(QStringLiteral("G"))
            .writeEntry(QStringLiteral("k"), 5);
        QVERIFY(readFile(configDir() + QStringLiteral("/lastrc")).contains("k=5"));
    }

    void syncKeepsWhatOthersWroteMeanwhile()
    {
        const QString path = configDir() + QStringLiteral("/mergerc");
        writeFile(path, "[G]\nmine=old\ntheirs=old\n");
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("mergerc"));
        VConfigGroup group = config->group(QStringLiteral("G"));
        group.writeEntry(QStringLiteral("mine"), QStringLiteral("new"));
        // Another process changes another key before we save.
        writeFile(path, "[G]\nmine=old\ntheirs=changed\nadded=1\n");
        // The merge goes key by key. Only mine was changed here, so its new value wins over the
        // old one on disk, while theirs and added are taken from the file as the other process
        // left it.
        QVERIFY(config->sync());
        QCOMPARE(group.readEntry(QStringLiteral("mine"), QString()), QStringLiteral("new"));
        QCOMPARE(group.readEntry(QStringLiteral("theirs"), QString()), QStringLiteral("changed"));
        QCOMPARE(group.readEntry(QStringLiteral("added"), QString()), QStringLiteral("1"));
    }

    void reparseKeepsUnsavedChanges()
    {
        const QString path = configDir() + QStringLiteral("/reparserc");
        writeFile(path, "[G]\nmine=old\ngone=1\n");
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("reparserc"));
        VConfigGroup group = config->group(QStringLiteral("G"));
        group.writeEntry(QStringLiteral("mine"), QStringLiteral("new"));
        // A deletion is a pending change like a write: the file written next still contains
        // gone=1, yet the key must stay absent after the reparse.
        group.deleteEntry(QStringLiteral("gone"));
        writeFile(path, "[G]\nmine=old\ngone=1\nfresh=yes\n");
        config->reparseConfiguration();
        QCOMPARE(group.readEntry(QStringLiteral("mine"), QString()), QStringLiteral("new"));
        QVERIFY(!group.hasKey(QStringLiteral("gone")));
        QCOMPARE(group.readEntry(QStringLiteral("fresh"), QString()), QStringLiteral("yes"));
        QVERIFY(config->isDirty());
        QVERIFY(config->sync());
        // The bytes show the merge and the order: fresh came from disk, mine from memory, gone was
        // left out, and the keys are sorted.
        QCOMPARE(readFile(path), QByteArray("[G]\nfresh=yes\nmine=new\n"));
    }

    void deletionsAndGroupsAreSaved()
    {
        const QString path = configDir() + QStringLiteral("/deleterc");
        writeFile(path, "[Keep]\na=1\n[Drop]\nb=2\nc=3\n");
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("deleterc"));
        // The list is sorted by name, although Keep comes first in the file.
        QCOMPARE(config->groupList(), (QStringList{QStringLiteral("Drop"), QStringLiteral("Keep")}));
        config->deleteGroup(QStringLiteral("Drop"));
        config->group(QStringLiteral("Keep")).deleteEntry(QStringLiteral("a"));
        config->group(QStringLiteral("Keep")).writeEntry(QStringLiteral("z"), QStringLiteral("26"));
        QVERIFY(config->sync());
        // The Drop line vanishes together with its entries, so no empty group is left behind.
        QCOMPARE(readFile(path), QByteArray("[Keep]\nz=26\n"));
        QVERIFY(!config->hasGroup(QStringLiteral("Drop")));
    }

    void systemFilesAndGlobalsProvideDefaults()
    {
        QTemporaryDir system;
        QVERIFY(system.isValid());
        const QByteArray previous = qgetenv("XDG_CONFIG_DIRS");
        // The variable holds for the whole process, so the earlier value is kept and put back at
        // the end. It has to be set before the configuration is opened for the system file to be
        // found.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
        writeFile(system.path() + QStringLiteral("/cascaderc"), "[G]\nsystem=s\nboth=system\n");
        writeFile(configDir() + QStringLiteral("/orvelglobals"), "[G]\nglobal=g\nboth=global\n");
        writeFile(configDir() + QStringLiteral("/cascaderc"), "[G]\nboth=user\n");

        // FullConfig layers three files that share the group G. The user's cascaderc wins over the
        // system's cascaderc, which in turn wins over orvelglobals.
        VSharedConfigPtr full = VSharedConfig::openConfig(QStringLiteral("cascaderc"), VSharedConfig::FullConfig);
        VConfigGroup group = full->group(QStringLiteral("G"));
        QCOMPARE(group.readEntry(QStringLiteral("system"), QString()), QStringLiteral("s"));
        QCOMPARE(group.readEntry(QStringLiteral("global"), QString()), QStringLiteral("g"));
        QCOMPARE(group.readEntry(QStringLiteral("both"), QString()), QStringLiteral("user"));

        // Deleting the user's value uncovers the system's; only the user's
        // file is written, with only the user's entries.
        group.deleteEntry(QStringLiteral("both"));
        // Two defaults remain for this key, system and global, and the one from the system's file
        // of the same name comes first.
        QCOMPARE(group.readEntry(QStringLiteral("both"), QString()), QStringLiteral("system"));
        group.writeEntry(QStringLiteral("own"), QStringLiteral("o"));
        QVERIFY(full->sync());
        // The defaults stay readable through the object but are not copied into the user's file.
        QCOMPARE(readFile(configDir() + QStringLiteral("/cascaderc")), QByteArray("[G]\nown=o\n"));
        QCOMPARE(readFile(system.path() + QStringLiteral("/cascaderc")), QByteArray("[G]\nsystem=s\nboth=system\n"));

        // The full object is still held here, so this open has to tell the modes apart and must
        // not return the object shared under the same name.
        VSharedConfigPtr simple = VSharedConfig::openConfig(QStringLiteral("cascaderc"), VSharedConfig::SimpleConfig);
        QVERIFY(!simple->group(QStringLiteral("G")).hasKey(QStringLiteral("system")));
        QVERIFY(!simple->group(QStringLiteral("G")).hasKey(QStringLiteral("global")));
        qputenv("XDG_CONFIG_DIRS", previous);
    }

    void malformedFileGivesDefaultsAndIsKept()
    {
        const QString path = configDir() + QStringLiteral("/brokenrc");
        // Five of the seven lines cannot be read: the unclosed group, the line without an equals
        // sign, the binary one, the one with an empty key, and value, whose backslash-q is no
        // known escape. Only [G] and good=1 remain, which gives the count in the expected warning.
        const QByteArray broken("[Group\nno equals sign\n\x01\x02\xff binary\n=no key\n[G]\nvalue=bad\\q\ngood=1\n");
        writeFile(path, broken);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("brokenrc is malformed \\(5 unreadable lines, the first at line 1\\)")));
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("brokenrc"));
        VConfigGroup group = config->group(QStringLiteral("G"));
        // An entry with an unreadable value counts as absent, so the caller's default is returned,
        // while its neighbour good still reads as 1.
        QCOMPARE(group.readEntry(QStringLiteral("value"), QStringLiteral("default")), QStringLiteral("default"));
        QCOMPARE(group.readEntry(QStringLiteral("good"), 0), 1);

        // Saving over it keeps the original next to it.
        group.writeEntry(QStringLiteral("value"), QStringLiteral("fixed"));
        // sync() reads the file again in order to merge, so the warning comes a second time,
        // followed by the notice about the copy.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("brokenrc is malformed")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Kept the malformed settings file")));
        QVERIFY(config->sync());
        QCOMPARE(readFile(path + QStringLiteral(".corrupt")), broken);
        // What could be read is merged with the new value; the unreadable lines live on only in
        // the copy.
        QCOMPARE(readFile(path), QByteArray("[G]\ngood=1\nvalue=fixed\n"));
    }

    void unreadableFileIsNeverOverwritten()
    {
        const QString path = configDir() + QStringLiteral("/lockedrc");
        writeFile(path, "[G]\nk=precious\n");
        QFile::setPermissions(path, QFileDevice::Permissions());
        // Some users, such as root, can open a file that has no permission bits. The test then
        // proves nothing, so it restores the bits and skips.
        if (QFile(path).open(QIODevice::ReadOnly)) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("This user can read any file; nothing to test");
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not read the settings file .*lockedrc")));
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("lockedrc"));
        QCOMPARE(config->group(QStringLiteral("G")).readEntry(QStringLiteral("k"), QStringLiteral("default")),
                 QStringLiteral("default"));
        config->group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("other"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not writing the settings file")));
        // sync() has to fail here: the content could not be read for merging, and writing would
        // replace it with the single new entry.
        QVERIFY(!config->sync());
        // The bits come back first, since the check below has to read the file itself.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(path), QByteArray("[G]\nk=precious\n"));
        config->reparseConfiguration();
    }

    void missingFileReadsAsEmptyAndIsCreatedOnSync()
    {
        VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("sub/dir/newrc"));
        QVERIFY(config->groupList().isEmpty());
        // With nothing to save, sync() succeeds without creating a file.
        QVERIFY(config->sync());
        QVERIFY(!QFile::exists(config->filePath()));
        config->group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), true);
        // The first real entry creates the file, including the directories sub/dir that init() had
        // left absent.
        QVERIFY(config->sync());
        QCOMPARE(readFile(config->filePath()), QByteArray("[G]\nk=true\n"));
    }

    void defaultFileIsNamedAfterTheApplication()
    {
        QCOMPARE(QFileInfo(VSharedConfig::openConfig()->filePath()).fileName(),
                 QCoreApplication::applicationName() + QStringLiteral("rc"));
    }
};

QTEST_GUILESS_MAIN(VSharedConfigTest)
#include "vsharedconfigtest.moc"
