// Tests the trash lookups: the trash folder an IMAP resource names over the
// (private) bus, whatever it answers; which folders are trash folders; which
// agent instances are mail resources; the default trash in an entity model.
#include "trashlookup_p.h"

#include "commandstestutil.h"
#include "imapsettingsinterface.h"
#include "privatebus.h"
#include <OrvelVellumStorage/servermanager.h>

#include <QSortFilterProxyModel>

using namespace Orvel;
using namespace CommandsTest;

class TrashLookupTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    ImapAccount account;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        account = createImapAccount(QStringLiteral("Work"));
        QVERIFY(account.trash.isValid());
    }

    // Runs before every test function and every data row. With -1 as the answer the account names
    // no trash, so a test cannot pass on an answer left by an earlier one.
    void init() { QVERIFY(account.standIn->answerId(-1)); }

    void proxyAsksTheResourcesSettingsBriefly()
    {
        // Named like an IMAP resource, but no such program runs, so only the proxy's own setup is
        // tested.
        const QString absent = QStringLiteral("orvel_imap_resource_absent");
        // The proxy comes without a parent, as checked below, so the caller has to delete it.
        const std::unique_ptr<OrgVeltOrvelImapSettingsInterface> settings(openImapSettings(absent));
        QCOMPARE(settings->service(), ServerManager::agentServiceName(ServerManager::Resource, absent));
        QCOMPARE(settings->path(), QStringLiteral("/Settings"));
        QCOMPARE(settings->interface(), QStringLiteral("org.velt.Orvel.Imap.Settings"));
        QCOMPARE(settings->timeout(), imapSettingsTimeoutMs);
        // 25 seconds is the usual D-Bus timeout. The lookup has to give up sooner, as a resource
        // that never answers holds up its caller for that long.
        QVERIFY(settings->timeout() < 25000);
        QVERIFY(!settings->parent());
        // Nobody serves it: the proxy is invalid.
        QVERIFY(!settings->isValid());
    }

    void resourceTrashFolderFollowsTheReply_data()
    {
        QTest::addColumn<QStringList>("behaviour");
        QTest::addColumn<bool>("found");
        const QString id = QString::number(account.trash.id());
        QTest::newRow("trash id") << QStringList{QStringLiteral("id"), id} << true;
        QTest::newRow("late, within the wait")
            << QStringList{QStringLiteral("delay"), QStringLiteral("100"), id} << true;
        QTest::newRow("error reply") << QStringList{QStringLiteral("error")} << false;
        QTest::newRow("wrong type") << QStringList{QStringLiteral("wrongtype")} << false;
        // 0 is the id of a real folder, the root, but the root can be no trash and must be turned
        // down like a missing one.
        QTest::newRow("the root's id") << QStringList{QStringLiteral("id"), QStringLiteral("0")} << false;
        QTest::newRow("no trash set") << QStringList{QStringLiteral("id"), QStringLiteral("-1")} << false;
        QTest::newRow("never answers") << QStringList{QStringLiteral("silent")} << false;
        // A folder of an IMAP resource whose program does not run.
        QTest::newRow("not on the bus") << QStringList() << false;
    }
    void resourceTrashFolderFollowsTheReply()
    {
        QFETCH(QStringList, behaviour);
        QFETCH(bool, found);
        // A copy, so that changing its resource for the row without a behaviour leaves the shared
        // account as it is.
        Collection inbox = account.inbox;
        if (behaviour.isEmpty()) {
            inbox.setResource(QStringLiteral("orvel_imap_resource_absent"));
        } else {
            QVERIFY(account.standIn->answer(behaviour));
        }
        const Collection trash = resourceTrashFolder(inbox);
        // An error, a wrong type and silence all end the same way, in an invalid folder, so
        // callers need to check only for that.
        QCOMPARE(trash.isValid(), found);
        if (found) {
            QCOMPARE(trash, account.trash);
        }
    }

    void foldersOfOtherResourcesHaveNoResourceTrash()
    {
        // The account does name a trash now, so the two invalid results below are due to the
        // folders asked about. The last check confirms that the answer was there to be had.
        QVERIFY(account.standIn->answerId(account.trash.id()));
        QVERIFY(!resourceTrashFolder(env.trash).isValid());
        QVERIFY(!resourceTrashFolder(Collection()).isValid());
        QVERIFY(resourceTrashFolder(account.inbox).isValid());
    }

    void trashFolders_data()
    {
        QTest::addColumn<QStringList>("behaviour");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("accountTrash");
        QTest::addColumn<bool>("root");
        const QStringList names{QStringLiteral("id"), QString::number(account.trash.id())};
        QTest::newRow("answering") << names << false << true << false;
        QTest::newRow("broken, not asked") << names << true << false << false;
        QTest::newRow("error reply") << QStringList{QStringLiteral("error")} << false << false << false;
        QTest::newRow("wrong type") << QStringList{QStringLiteral("wrongtype")} << false << false << false;
        QTest::newRow("never answers") << QStringList{QStringLiteral("silent")} << false << false << false;
    }
    void trashFolders()
    {
        QFETCH(QStringList, behaviour);
        QFETCH(bool, broken);
        QFETCH(bool, accountTrash);
        QFETCH(bool, root);
        QVERIFY(account.standIn->answer(behaviour));
        QVERIFY(account.standIn->setBroken(broken));
        // The default trash counts in every row, whatever the account answers, as it does not
        // depend on any resource's reply.
        QVERIFY(isTrashFolder(env.trash));
        QCOMPARE(isTrashFolder(account.trash), accountTrash);
        QVERIFY(!isTrashFolder(account.inbox));
        QCOMPARE(isTrashFolder(Collection::root()), root);
        QVERIFY(!isTrashFolder(Collection()));
        // init() resets only the answer, so the broken mark is removed here for the tests that
        // follow.
        QVERIFY(account.standIn->setBroken(false));
    }

    // No agent type of the store is virtual today, so the rule is tested
    // on the type's lists.
    void mailResourceTypes_data()
    {
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("mail");
        const QStringList mail{QStringLiteral("message/rfc822"), QStringLiteral("inode/directory")};
        QTest::newRow("resource") << mail << QStringList{QStringLiteral("Resource")} << true;
        // "Virtual" outweighs "Resource": the lists differ from the row above by that entry alone,
        // and the result turns to false.
        QTest::newRow("virtual resource")
            << mail << QStringList{QStringLiteral("Resource"), QStringLiteral("Virtual")} << false;
        QTest::newRow("agent") << mail << QStringList{QStringLiteral("Unique")} << false;
        QTest::newRow("no mail") << QStringList{QStringLiteral("text/calendar")}
                                 << QStringList{QStringLiteral("Resource")} << false;
        // Types and capabilities are compared exactly, with upper and lower case told apart.
        QTest::newRow("case differs") << QStringList{QStringLiteral("Message/RFC822")}
                                      << QStringList{QStringLiteral("resource")} << false;
    }
    void mailResourceTypes()
    {
        QFETCH(QStringList, mimeTypes);
        QFETCH(QStringList, capabilities);
        QFETCH(bool, mail);
        QCOMPARE(isMailResourceType(mimeTypes, capabilities), mail);
    }

    void mailResourceInstancesAreTheMailResources()
    {
        QStringList identifiers;
        for (const AgentInstance &instance : mailResourceInstances()) {
            identifiers.append(instance.identifier());
        }
        // Both kinds of mail resource must be listed, the IMAP account and the one that holds the
        // default trash. The loop below checks the opposite: no agent without the "Resource"
        // capability is listed.
        QVERIFY(identifiers.contains(account.instance.identifier()));
        QVERIFY(identifiers.contains(env.trash.resource()));
        for (const AgentInstance &instance : AgentManager::self()->instances()) {
            if (!instance.type().capabilities().contains(QLatin1String("Resource"))) {
                QVERIFY(!identifiers.contains(instance.identifier()));
            }
        }
    }

    // The entity model as the action managers hand it over: through a
    // proxy, and a proxy that hides the trash.
    void defaultTrashIsLookedUpUntilCached()
    {
        FolderModel withTrash;
        // Takes the ids of the folders to hide, here the default trash.
        FolderModel withoutTrash({env.trash.id()});
        QVERIFY(withTrash.ready && withoutTrash.ready);
        Collection::Id cached = -1;
        // -1 means that nothing is cached yet. The lookup finds no folder in this model but still
        // stores the trash's id, so the next call, with a model that has the folder, succeeds from
        // the cache.
        QVERIFY(!defaultTrashFolder(withoutTrash.model(), &cached).isValid());
        QCOMPARE(cached, env.trash.id());
        const Collection trash = defaultTrashFolder(withTrash.model(), &cached);
        QCOMPARE(trash, env.trash);
        // The model's copy, with what the store holds about the folder.
        QCOMPARE(trash.name(), stored(env.trash).name());
        // Once cached, the registry is not asked again.
        cached = account.inbox.id();
        // The inbox is no trash; getting it back shows that the cached id is used as it is.
        QCOMPARE(defaultTrashFolder(withTrash.model(), &cached), account.inbox);
        // Without a model there is no folder to return, even though an id is cached.
        QVERIFY(!defaultTrashFolder(nullptr, &cached).isValid());
    }
};

PRIVATE_BUS_TEST_MAIN(TrashLookupTest)
#include "trashlookuptest.moc"
