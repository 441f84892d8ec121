// Tests the IMAP resource program as a process on the private bus: its
// settings object "/Settings" answers from the instance's settings through
// the proxy the commands use, its setters store what they are given, and
// the commands' trash lookup finds the account's trash through it.
#include "imapsettingsinterface.h"
#include "trashlookup_p.h"

#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentinstanceremovejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/servermanager.h>
#include <OrvelVellumStorage/store.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Orvel;

namespace {
// Only a safety net for a program that does not come up at all.
const int busWaitMs = 30000;
} // namespace

// Each test function works on a store of its own: init() sets up a fresh directory, and cleanup()
// removes the account's program before that directory goes. The functions therefore share no
// folders and no settings files.
class ImapResourceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Both members stay default-constructed when creating the instance fails, so a test checks
    // instance.isValid() before it uses root.
    struct Account {
        AgentInstance instance;
        Collection root;
    };

    // An account whose program serves its settings on the bus.
    static Account createAccount(const QVariantMap &options)
    {
        Account account;
        auto *job = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        // Set before exec(), so that the settings hold them from the start;
        // settersStoreWhatTheyAreGiven() reads ImapServer back without having called its setter.
        job->setOptions(options);
        if (!job->exec()) {
            qWarning() << "creating the IMAP resource failed:" << job->errorString();
            return account;
        }
        account.instance = job->instance();
        account.root = job->rootCollection();
        return account;
    }

    static QString serviceOf(const AgentInstance &instance)
    {
        return ServerManager::agentServiceName(ServerManager::Resource, instance.identifier());
    }

    static bool waitUntilServing(const AgentInstance &instance)
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        // The lambda is asked again and again while events are processed, and the wait ends as
        // soon as the name is on the bus. After 30 seconds without it the result is false.
        return QTest::qWaitFor(
            [&] {
                return bus->isServiceRegistered(serviceOf(instance)).value();
            },
            busWaitMs);
    }

    // A call without a result went through.
    static bool answered(QDBusPendingReply<> reply)
    {
        // Waiting here keeps the calls in order: one setter has been answered before the test
        // sends the next, and save() comes after them.
        reply.waitForFinished();
        if (reply.isError()) {
            qWarning() << reply.error().message();
        }
        return reply.isValid();
    }

    static Collection folder(const QString &name, const Collection &parent)
    {
        Collection c;
        c.setName(name);
        c.setParentCollection(parent);
        // The folder is given its parent's resource, which ties it to the account; the trash
        // lookup is later handed nothing but such a folder.
        c.setResource(parent.resource());
        c.setContentMimeTypes({QStringLiteral("message/rfc822")});
        auto *job = new CollectionCreateJob(c);
        if (!job->exec()) {
            qWarning() << "creating" << name << "failed:" << job->errorString();
            return Collection();
        }
        return job->collection();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under tests/dbus/with-private-bus.sh");
        // This switches the standard paths of the test process alone; a child process does not
        // inherit it.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // The programs' settings files lie beside the store file, so a new directory also means
        // that no settings of the previous function are found again.
        dir.reset(new QTemporaryDir);
        Store::setStorePath(dir->filePath(QStringLiteral("store.sqlite")));
    }

    void cleanup()
    {
        // Every store numbers its instances from 0: an account's program
        // must be gone before the next test's account takes its name.
        const AgentInstance::List instances = AgentManager::self()->instances();
        for (const AgentInstance &instance : instances) {
            auto *remove = new AgentInstanceRemoveJob(instance);
            // A failed check returns from cleanup() at once, so the store then stays open and its
            // directory is kept.
            QVERIFY2(remove->exec(), qPrintable(remove->errorString()));
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            // The name can outlast the remove job while the process is still ending, hence the
            // wait. Otherwise waitUntilServing() in the next test could be satisfied by the old
            // program.
            QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(serviceOf(instance)).value(), busWaitMs);
        }
        // Closed before the directory is deleted, because the store's file lies in it.
        Store::close();
        dir.reset();
    }

    void trashCollectionAnswersTheConfiguredFolder_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Needed besides "stored" because the trash folder's id is unknown until the test has
        // created the folder. The first two rows both carry an invalid QVariant and differ in this
        // flag alone.
        QTest::addColumn<bool>("answersTheFolder");
        QTest::newRow("a folder") << QVariant() << true;
        QTest::newRow("none set") << QVariant() << false;
        // QVariant(0) is valid, so a 0 is really written to the file, unlike in the row before,
        // where no entry is written. Both have to be answered with -1.
        QTest::newRow("the root's id") << QVariant(0) << false;
        QTest::newRow("negative") << QVariant(-7) << false;
    }

    void trashCollectionAnswersTheConfiguredFolder()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, answersTheFolder);
        Account account = createAccount({});
        QVERIFY(account.instance.isValid());
        const Collection trash = folder(QStringLiteral("Trash"), account.root);
        const Collection inbox = folder(QStringLiteral("INBOX"), account.root);
        QVERIFY(trash.isValid() && inbox.isValid());
        // As an account setup writes it, before the program starts.
        VSharedConfigPtr config =
            VSharedConfig::openConfig(QFileInfo(Store::storePath()).absolutePath() + QLatin1Char('/')
                                          + account.instance.identifier() + QLatin1String("rc"),
                                      VSharedConfig::SimpleConfig);
        // With neither branch taken the file gets no TrashCollection entry, which is the "none
        // set" case. For "negative", -7 is written and the expected answer is still -1.
        if (answersTheFolder) {
            config->group(QStringLiteral("General")).writeEntry(QStringLiteral("TrashCollection"), qint64(trash.id()));
        } else if (stored.isValid()) {
            config->group(QStringLiteral("General")).writeEntry(QStringLiteral("TrashCollection"), stored.toInt());
        }
        // The entry has to be in the file before reconfigure is called, since the program reads it
        // from there in another process.
        QVERIFY(config->sync());
        // The reconfigure call below is addressed to this bus name, so the name has to be
        // registered first.
        QVERIFY(waitUntilServing(account.instance));
        // It may have read its settings before they were written.
        const QDBusMessage reconfigure = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            serviceOf(account.instance), QStringLiteral("/"), QStringLiteral("org.velt.Orvel.Agent.Control"),
            QStringLiteral("reconfigure")));
        // An error, such as an unknown method or a missing service, would come back as a message
        // of another type.
        QCOMPARE(reconfigure.type(), QDBusMessage::ReplyMessage);

        const qint64 expected = answersTheFolder ? trash.id() : -1;
        QCOMPARE(imapTrashFolderIds({account.instance.identifier()}), QVector<Collection::Id>{expected});
        const std::unique_ptr<OrgVeltOrvelImapSettingsInterface> settings(
            openImapSettings(account.instance.identifier()));
        // The reply is kept whole so that a failed call shows its D-Bus error; value() alone would
        // hide it behind a default.
        const QDBusReply<qlonglong> reply = settings->trashCollection();
        QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
        QCOMPARE(reply.value(), expected);

        // The commands' lookup goes through the same object.
        QCOMPARE(resourceTrashFolder(inbox).id(), answersTheFolder ? trash.id() : Collection().id());
        QCOMPARE(isTrashFolder(trash), answersTheFolder);
        // Holds in each row: neither a missing nor an unusable setting may turn another folder
        // into the trash.
        QVERIFY(!isTrashFolder(inbox));
    }

    void settersStoreWhatTheyAreGiven()
    {
        Account account = createAccount({{QStringLiteral("ImapServer"), QStringLiteral("imap.example.org")}});
        QVERIFY(account.instance.isValid());
        QVERIFY(waitUntilServing(account.instance));
        const std::unique_ptr<OrgVeltOrvelImapSettingsInterface> settings(
            openImapSettings(account.instance.identifier()));

        // Stored at creation, and the defaults of what was not.
        QCOMPARE(settings->imapServer().value(), QStringLiteral("imap.example.org"));
        // The options named the server alone, so 993 and -1 have to come from the program's
        // defaults.
        QCOMPARE(settings->imapPort().value(), 993);
        QCOMPARE(settings->trashCollection().value(), qlonglong(-1));

        const Collection trash = folder(QStringLiteral("Trash"), account.root);
        // 143 differs from the default 993 checked above, so the read-back below cannot pass if
        // the setter did nothing.
        QVERIFY(answered(settings->setImapPort(143)));
        QVERIFY(answered(settings->setUserName(QStringLiteral("anna"))));
        QVERIFY(answered(settings->setKnownMailBoxes({QStringLiteral("INBOX"), QStringLiteral("Trash")})));
        QVERIFY(answered(settings->setSubscriptionEnabled(false)));
        QVERIFY(answered(settings->setTrashCollection(trash.id())));
        QVERIFY(answered(settings->save()));
        QCOMPARE(settings->imapPort().value(), 143);
        QCOMPARE(settings->userName().value(), QStringLiteral("anna"));
        QCOMPARE(settings->knownMailBoxes().value(), QStringList({QStringLiteral("INBOX"), QStringLiteral("Trash")}));
        QCOMPARE(settings->subscriptionEnabled().value(), false);
        QCOMPARE(settings->trashCollection().value(), qlonglong(trash.id()));

        // In the instance's settings file, for the next run of the program.
        VSharedConfigPtr config =
            VSharedConfig::openConfig(QFileInfo(Store::storePath()).absolutePath() + QLatin1Char('/')
                                          + account.instance.identifier() + QLatin1String("rc"),
                                      VSharedConfig::SimpleConfig);
        // Makes this process take the values from the file as the other process left it, not from
        // anything it read earlier.
        config->reparseConfiguration();
        const VConfigGroup general = config->group(QStringLiteral("General"));
        // The fallbacks 0 and the empty string differ from the expected values, so an entry
        // missing from the file fails the comparison.
        QCOMPARE(general.readEntry(QStringLiteral("ImapPort"), 0), 143);
        QCOMPARE(general.readEntry(QStringLiteral("UserName"), QString()), QStringLiteral("anna"));
        QCOMPARE(general.readEntry(QStringLiteral("TrashCollection"), qint64(0)), qint64(trash.id()));
        // No setter touched this one: saving the changed values must keep what was stored at
        // creation.
        QCOMPARE(general.readEntry(QStringLiteral("ImapServer"), QString()), QStringLiteral("imap.example.org"));
        QCOMPARE(imapTrashFolderIds({account.instance.identifier()}), QVector<Collection::Id>{trash.id()});
    }
};

// Gives the test a QCoreApplication, whose events the waits above need, without requiring a
// display.
QTEST_GUILESS_MAIN(ImapResourceTest)
#include "imapresourcetest.moc"
