// Tests SpecialMailCollectionsSettings: the one settings object of a process,
// its file, group and key, a missing file, that later instance() calls change
// nothing, and that current() before instance() stops the process. The class
// is internal, so its source is built into this test; the steps run in order
// on the one object.
#include "specialmailcollectionssettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <sys/resource.h>

using namespace Orvel;

namespace {
const char ignoredCall[] = "SpecialMailCollectionsSettings::instance called after the first use - ignoring";

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(contents) == contents.size();
}
} // namespace

class SpecialMailCollectionsSettingsTest : public QObject
{
    Q_OBJECT

    QString filePath() const { return configDirectory() + QLatin1String("/specialmailcollectionsrc"); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(configDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(configDirectory()));
    }

    void currentBeforeInstanceStopsTheProcess()
    {
        if (qEnvironmentVariableIsSet("SETTINGS_TEST_CHILD")) {
            // The stop is expected: leave no core file behind.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            SpecialMailCollectionsSettings::current();
            QFAIL("current() returned before instance() was called");
        }
        // Run this step alone in a fresh process, where no instance exists.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SETTINGS_TEST_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("currentBeforeInstanceStopsTheProcess")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(output.contains("you need to call SpecialMailCollectionsSettings::instance before using"),
                 output.constData());
    }

    void missingFileGivesAnEmptyIdentifier()
    {
        QVERIFY(!QFile::exists(filePath()));
        SpecialMailCollectionsSettings::instance(QStringLiteral("specialmailcollectionsrc"));
        SpecialMailCollectionsSettings *settings = SpecialMailCollectionsSettings::current();
        QVERIFY(settings);
        QVERIFY(settings->defaultResourceId().isEmpty());

        // The file of the generic configuration location, with the globals
        // and system-wide defaults behind it.
        QCOMPARE(settings->config()->filePath(), filePath());
        QCOMPARE(settings->config()->locationType(), QStandardPaths::GenericConfigLocation);
        QCOMPARE(int(settings->config()->openFlags()), 3);

        const VConfigSkeletonItem *item = settings->findItem(QStringLiteral("DefaultResourceId"));
        QVERIFY(item);
        QCOMPARE(item->group(), QStringLiteral("SpecialCollections"));
        QCOMPARE(item->key(), QStringLiteral("DefaultResourceId"));
        QCOMPARE(item->property(), QVariant(QString()));
        QCOMPARE(settings->items().size(), 1);
    }

    void identifierIsReadFromItsGroupAndKey()
    {
        // Only this group's key counts; the same key elsewhere and other
        // spellings of it are not the setting.
        QVERIFY(writeFile(filePath(),
                          "[Other]\nDefaultResourceId=orvel_imap_resource_1\n"
                          "[SpecialCollections]\ndefaultresourceid=orvel_imap_resource_2\n"
                          "DefaultResourceId=orvel_maildir_resource_3\n"));
        SpecialMailCollectionsSettings *settings = SpecialMailCollectionsSettings::current();
        settings->read();
        QCOMPARE(settings->defaultResourceId(), QStringLiteral("orvel_maildir_resource_3"));
        QCOMPARE(settings->findItem(QStringLiteral("DefaultResourceId"))->property(),
                 QVariant(QStringLiteral("orvel_maildir_resource_3")));
    }

    void savedIdentifierIsReadBackFromTheFile()
    {
        SpecialMailCollectionsSettings *settings = SpecialMailCollectionsSettings::current();
        settings->findItem(QStringLiteral("DefaultResourceId"))
            ->setProperty(QStringLiteral("orvel_maildir_resource_7"));
        QVERIFY(settings->save());

        VSharedConfig::Ptr reread = VSharedConfig::openConfig(filePath(), VSharedConfig::SimpleConfig);
        QCOMPARE(reread->rawEntry(QStringLiteral("SpecialCollections"), QStringLiteral("DefaultResourceId")),
                 QByteArray("orvel_maildir_resource_7"));
        // What the file held for other groups is kept.
        QCOMPARE(reread->rawEntry(QStringLiteral("Other"), QStringLiteral("DefaultResourceId")),
                 QByteArray("orvel_imap_resource_1"));
    }

    void laterInstanceCallsChangeNothing()
    {
        SpecialMailCollectionsSettings *first = SpecialMailCollectionsSettings::current();
        const QString otherPath = configDirectory() + QLatin1String("/othersettingsrc");
        QVERIFY(writeFile(otherPath, "[SpecialCollections]\nDefaultResourceId=orvel_imap_resource_9\n"));

        QTest::ignoreMessage(QtDebugMsg, ignoredCall);
        SpecialMailCollectionsSettings::instance(QStringLiteral("othersettingsrc"));
        QTest::ignoreMessage(QtDebugMsg, ignoredCall);
        SpecialMailCollectionsSettings::instance(VSharedConfig::openConfig(otherPath, VSharedConfig::SimpleConfig));

        QCOMPARE(SpecialMailCollectionsSettings::current(), first);
        QCOMPARE(first->config()->filePath(), filePath());
        QCOMPARE(first->defaultResourceId(), QStringLiteral("orvel_maildir_resource_7"));
    }
};

QTEST_GUILESS_MAIN(SpecialMailCollectionsSettingsTest)
#include "specialmailcollectionssettingstest.moc"
