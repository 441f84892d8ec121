// Tests the trash lookups: the trash folder an IMAP resource names over the
// (private) bus, whatever it answers; which folders are trash folders; which
// agent instances are mail resources; the default trash in a model.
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

    void proxyAsksTheResourcesSettingsBriefly()
    {
        const std::unique_ptr<OrgVeltOrvelImapSettingsInterface> settings(openImapSettings(account.instance.identifier()));
        QCOMPARE(settings->service(), ServerManager::agentServiceName(ServerManager::Resource, account.instance.identifier()));
        QCOMPARE(settings->path(), QStringLiteral("/Settings"));
        QCOMPARE(settings->interface(), QStringLiteral("org.velt.Orvel.Imap.Settings"));
        QCOMPARE(settings->timeout(), imapSettingsTimeoutMs);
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
        QTest::newRow("late, within the wait") << QStringList{QStringLiteral("delay"), QStringLiteral("100"), id} << true;
        QTest::newRow("error reply") << QStringList{QStringLiteral("error")} << false;
        QTest::newRow("wrong type") << QStringList{QStringLiteral("wrongtype")} << false;
        QTest::newRow("the root's id") << QStringList{QStringLiteral("id"), QStringLiteral("0")} << false;
        QTest::newRow("no trash set") << QStringList{QStringLiteral("id"), QStringLiteral("-1")} << false;
        QTest::newRow("never answers") << QStringList{QStringLiteral("silent")} << false;
        QTest::newRow("not on the bus") << QStringList() << false;
    }
    void resourceTrashFolderFollowsTheReply()
    {
        QFETCH(QStringList, behaviour);
        QFETCH(bool, found);
        std::unique_ptr<FakeImapResource> resource;
        if (!behaviour.isEmpty()) {
            resource.reset(new FakeImapResource(account.instance.identifier(), behaviour));
            QVERIFY(resource->ready);
        }
        const Collection trash = resourceTrashFolder(account.inbox);
        QCOMPARE(trash.isValid(), found);
        if (found) {
            QCOMPARE(trash, account.trash);
        }
    }

    void foldersOfOtherResourcesHaveNoResourceTrash()
    {
        FakeImapResource resource(account.instance.identifier(), {QStringLiteral("id"), QString::number(account.trash.id())});
        QVERIFY(resource.ready);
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
        FakeImapResource resource(account.instance.identifier(), behaviour);
        QVERIFY(resource.ready);
        QVERIFY(AgentManager::self()->setInstanceStatus(account.instance, broken ? AgentInstance::Broken : AgentInstance::Idle));
        QVERIFY(isTrashFolder(env.trash));
        QCOMPARE(isTrashFolder(account.trash), accountTrash);
        QVERIFY(!isTrashFolder(account.inbox));
        QCOMPARE(isTrashFolder(Collection::root()), root);
        QVERIFY(!isTrashFolder(Collection()));
        QVERIFY(AgentManager::self()->setInstanceStatus(account.instance, AgentInstance::Idle));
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
        QTest::newRow("virtual resource") << mail << QStringList{QStringLiteral("Resource"), QStringLiteral("Virtual")} << false;
        QTest::newRow("agent") << mail << QStringList{QStringLiteral("Unique")} << false;
        QTest::newRow("no mail") << QStringList{QStringLiteral("text/calendar")} << QStringList{QStringLiteral("Resource")} << false;
        QTest::newRow("case differs") << QStringList{QStringLiteral("Message/RFC822")} << QStringList{QStringLiteral("resource")} << false;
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
        QVERIFY(identifiers.contains(account.instance.identifier()));
        QVERIFY(identifiers.contains(env.trash.resource()));
        for (const AgentInstance &instance : AgentManager::self()->instances()) {
            if (!instance.type().capabilities().contains(QLatin1String("Resource"))) {
                QVERIFY(!identifiers.contains(instance.identifier()));
            }
        }
    }

    void modelLookupWorksThroughProxies()
    {
        CollectionModel model({account.inbox, env.trash});
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        const QModelIndex index = modelIndexForCollection(&proxy, env.trash);
        QVERIFY(index.isValid());
        QCOMPARE(index.model(), &proxy);
        QCOMPARE(index.data(CommandsTest::collectionRole).value<Collection>(), env.trash);
        QVERIFY(!modelIndexForCollection(&proxy, account.trash).isValid());
        QVERIFY(!modelIndexForCollection(nullptr, env.trash).isValid());
    }

    void defaultTrashIsLookedUpUntilCached()
    {
        CollectionModel withTrash({account.inbox, env.trash});
        CollectionModel withoutTrash({account.inbox});
        Collection::Id cached = -1;
        QVERIFY(!defaultTrashFolder(&withoutTrash, &cached).isValid());
        QCOMPARE(cached, env.trash.id());
        QCOMPARE(defaultTrashFolder(&withTrash, &cached), env.trash);
        // Once cached, the registry is not asked again.
        cached = account.inbox.id();
        QCOMPARE(defaultTrashFolder(&withTrash, &cached), account.inbox);
        QVERIFY(!defaultTrashFolder(nullptr, &cached).isValid());
    }
};

PRIVATE_BUS_TEST_MAIN(TrashLookupTest)
#include "trashlookuptest.moc"
