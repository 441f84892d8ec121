// Tests for VCoreConfigSkeleton (and the VConfigSkeleton constructors):
// items bound to members, defaults, read() and save().
#include <OrvelVellumDesktop/vconfigskeleton.h>
#include <OrvelVellumDesktop/vcoreconfigskeleton.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
// The shape of a settings class: members bound to items in the constructor.
class FolderSettings : public VConfigSkeleton
{
public:
    // Each member is bound to an item here, and adding the item also loads it. The tests rely on
    // this: they read the members straight after construction, without calling read().
    explicit FolderSettings(VSharedConfigPtr config)
        : VConfigSkeleton(config, nullptr)
    {
        // This must come before the items are added. The hand-made item passes currentGroup()
        // explicitly, while addItemBool() and addItemInt() take no group and use the current one.
        setCurrentGroup(QStringLiteral("SpecialCollections"));
        auto *item = new VCoreConfigSkeleton::ItemString(currentGroup(), QStringLiteral("DefaultResourceId"),
                                                         resourceId, QString());
        addItem(item, QStringLiteral("DefaultResourceId"));
        addItemBool(QStringLiteral("ShowHidden"), showHidden, true);
        // The last argument separates the key in the file from the item's name: findItem() looks
        // for "Depth", while the file holds "FolderDepth". Without it, as for ShowHidden, the name
        // is also the key.
        addItemInt(QStringLiteral("Depth"), depth, 2, QStringLiteral("FolderDepth"));
    }
    // The start values differ from the item defaults (empty, true and 2), so a member that was
    // never loaded cannot pass for one that received its default.
    QString resourceId = QStringLiteral("not read yet");
    bool showHidden = false;
    int depth = -1;
};

// The path depends on the test mode set in initTestCase(), so it is worked out on each call and
// not kept in a static.
QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/skeletonrc");
}

// Replaces the whole file behind the back of any open config handle, which therefore has to parse
// it again. QVERIFY returns from this helper only; the calling test is marked as failed but runs
// on.
void writeFile(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that is missing or cannot be opened reads as empty, so a comparison with the expected
// content fails instead of crashing.
QByteArray readFile()
{
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A handle for this name may be shared with other users of the file, so it is parsed again to
// reflect what writeFile() has just written.
VSharedConfigPtr openFresh()
{
    VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("skeletonrc"));
    config->reparseConfiguration();
    return config;
}
} // namespace

class VCoreConfigSkeletonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Has to run before init(): without test mode, the directory that init() removes would be the
    // user's real configuration directory.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).removeRecursively(); }

    void addedItemsHoldTheStoredValueOrTheDefault()
    {
        // Only the resource id is stored. ShowHidden and FolderDepth are absent, so these two
        // members must come out as their defaults.
        writeFile("[SpecialCollections]\nDefaultResourceId=orvel_maildir_resource_0\n");
        FolderSettings settings(openFresh());
        QCOMPARE(settings.resourceId, QStringLiteral("orvel_maildir_resource_0"));
        QCOMPARE(settings.showHidden, true);
        QCOMPARE(settings.depth, 2);
        QCOMPARE(settings.currentGroup(), QStringLiteral("SpecialCollections"));
        VConfigSkeletonItem *item = settings.findItem(QStringLiteral("DefaultResourceId"));
        QVERIFY(item);
        QCOMPARE(item->group(), QStringLiteral("SpecialCollections"));
        QCOMPARE(item->property().toString(), QStringLiteral("orvel_maildir_resource_0"));
        QCOMPARE(settings.findItem(QStringLiteral("Depth"))->key(), QStringLiteral("FolderDepth"));
    }

    void saveWritesChangedMembersAndDropsDefaults()
    {
        // ShowHidden starts with a stored value that differs from its default, and Other is a key
        // that no item knows.
        writeFile("[SpecialCollections]\nShowHidden=false\nOther=kept\n");
        FolderSettings settings(openFresh());
        QCOMPARE(settings.showHidden, false);
        QSignalSpy changed(&settings, &VCoreConfigSkeleton::configChanged);
        settings.resourceId = QStringLiteral("orvel_maildir_resource_1");
        settings.showHidden = true; // back to the default
        // One save() covers both changes and signals once. DefaultResourceId is written,
        // ShowHidden=false disappears because the member equals its default again, the untouched
        // depth adds no line, and the unknown key stays.
        QVERIFY(settings.save());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readFile(),
                 QByteArray("[SpecialCollections]\nDefaultResourceId=orvel_maildir_resource_1\nOther=kept\n"));
    }

    void readPicksUpChangesMadeOnDisk()
    {
        FolderSettings settings(openFresh());
        // There is no file yet, as init() removed the directory, so the default replaces the "not
        // read yet" start value.
        QCOMPARE(settings.resourceId, QString());
        writeFile("[SpecialCollections]\nDefaultResourceId=changed\nFolderDepth=5\n");
        // read() has to go back to the disk by itself, since the test does not reparse the handle
        // after writing the file.
        settings.read();
        QCOMPARE(settings.resourceId, QStringLiteral("changed"));
        QCOMPARE(settings.depth, 5);
        // Moves the bound members back to their defaults, 5 to 2 for the depth, although the file
        // still holds the other values.
        settings.setDefaults();
        QCOMPARE(settings.resourceId, QString());
        QCOMPARE(settings.depth, 2);
    }

    void skeletonKeepsTheGivenHandle()
    {
        VSharedConfigPtr config = openFresh();
        FolderSettings settings(config);
        QCOMPARE(settings.config(), config.data());
        QCOMPARE(settings.sharedConfig(), config);
        // Opening by name yields the very same config object while the first handle is still held,
        // so both skeletons work on one set of entries.
        VCoreConfigSkeleton byName(QStringLiteral("skeletonrc"));
        QCOMPARE(byName.config(), config.data());
    }

    void itemWithTheSameNameReplacesTheFirst()
    {
        VCoreConfigSkeleton skeleton(openFresh());
        QString first;
        QString second;
        skeleton.addItemString(QStringLiteral("Name"), first, QStringLiteral("one"));
        // The name identifies an item, so the second call leaves one item in the list, and that
        // one is bound to the second variable.
        skeleton.addItemString(QStringLiteral("Name"), second, QStringLiteral("two"));
        QCOMPARE(skeleton.items().size(), 1);
        QCOMPARE(second, QStringLiteral("two"));
    }
};

QTEST_GUILESS_MAIN(VCoreConfigSkeletonTest)
#include "vcoreconfigskeletontest.moc"
