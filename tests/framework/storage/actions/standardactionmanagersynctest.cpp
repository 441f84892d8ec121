// The synchronise actions ask the resource over the session bus: a
// stand-in resource on the test's private bus records what it is asked; a
// resource that is not there gives a clear message.
#include "actionfixture.h"
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/favoritecollectionsmodel.h>
#include <OrvelVellumStorage/servermanager.h>

#include <QDBusConnection>
#include <QTest>

using namespace Orvel;
using namespace ModelFixture;
using namespace ActionFixture;
using T = StandardActionManager;

// Triggers the synchronise actions of a Client and checks which D-Bus calls reach an object on the
// session bus. initTestCase claims the service name of resource_a and exports the slots of the
// resource member there, so a call made by an action ends up as a short string in its calls list.
// prepareStore creates the folders and empties that list. Calls arrive through the event loop, so
// the tests wait for the list to fill before they read it.
class StandInResource : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velt.Orvel.Agent.Control")
public:
    // One string per call in order of arrival, so a comparison of the whole list also checks order
    // and repeats.
    QStringList calls;

public Q_SLOTS:
    void synchronize() { calls << QStringLiteral("synchronize"); }
    // A call for folder 7 without its sub-folders is kept as "collection 7 alone".
    void synchronizeCollection(qlonglong id, bool recursive)
    {
        calls << QStringLiteral("collection %1 %2").arg(id).arg(QLatin1String(recursive ? "recursive" : "alone"));
    }
    void synchronizeCollectionTree() { calls << QStringLiteral("tree"); }
};

class StandardActionManagerSyncTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection top;
    Collection inbox;
    Collection archive;
    Collection elsewhere;
    StandInResource resource;

    void prepareStore() override
    {
        top = folder(QStringLiteral("top"));
        inbox = folder(QStringLiteral("inbox"), top);
        archive = folder(QStringLiteral("archive"), top);
        // No service is registered for resource_gone, so a call to it finds no receiver.
        elsewhere = folder(QStringLiteral("elsewhere"), Collection::root(), QStringLiteral("resource_gone"));
        // The resource member outlives a single test function; calls left by an earlier one would
        // be counted in the next.
        resource.calls.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerService(
            ServerManager::agentServiceName(ServerManager::Resource, QStringLiteral("resource_a"))));
        QVERIFY(bus.registerObject(QStringLiteral("/"), &resource, QDBusConnection::ExportAllSlots));
    }

    void synchronizeCollections()
    {
        Client client;
        QVERIFY(client.populated());
        client.manager->createAllActions();
        Answers answers;
        client.select({inbox, archive});
        client.action(T::SynchronizeCollections)->trigger();
        QTRY_COMPARE(resource.calls.size(), 2);
        QCOMPARE(resource.calls,
                 (QStringList{QStringLiteral("collection %1 alone").arg(inbox.id()),
                              QStringLiteral("collection %1 alone").arg(archive.id())}));
        resource.calls.clear();
        client.select({inbox});
        client.action(T::SynchronizeCollectionsRecursive)->trigger();
        QTRY_COMPARE(resource.calls, QStringList{QStringLiteral("collection %1 recursive").arg(inbox.id())});
        resource.calls.clear();
        // The tree once per resource, however many of its folders are selected.
        client.select({inbox, archive});
        client.action(T::SynchronizeCollectionTree)->trigger();
        QTRY_COMPARE(resource.calls, QStringList{QStringLiteral("tree")});
        // The comparison above ends at the first match, so this wait gives a wrong second call
        // time to arrive.
        QTest::qWait(50);
        QCOMPARE(resource.calls.size(), 1);
        QCOMPARE(answers.asked.size(), 0);
    }

    void synchronizeFavorites()
    {
        Client client;
        QVERIFY(client.populated());
        FavoriteCollectionsModel favorites(
            client.model.get(),
            VSharedConfig::openConfig(store->dir->filePath(QStringLiteral("favoritesrc")), VSharedConfig::SimpleConfig)
                ->group(QStringLiteral("Favorites")));
        // No folder is selected in this test: the action takes its folders from the favorites
        // model alone.
        favorites.addCollection(archive);
        client.manager->setFavoriteCollectionsModel(&favorites);
        QAction *action = client.action(T::SynchronizeFavoriteCollections);
        QVERIFY(action->isEnabled());
        action->trigger();
        QTRY_COMPARE(resource.calls, QStringList{QStringLiteral("collection %1 alone").arg(archive.id())});
    }

    void unreachableResource()
    {
        Client client;
        QVERIFY(client.populated());
        client.select({elsewhere});
        Answers answers;
        client.action(T::SynchronizeCollections)->trigger();
        // The failure is reported after trigger() returns, hence the wait; the text has to name
        // the resource.
        QTRY_COMPARE(answers.errors(), 1);
        QCOMPARE(answers.asked.first().title, QStringLiteral("Synchronization failed"));
        QVERIFY(answers.asked.first().text.contains(QStringLiteral("resource_gone")));
        QVERIFY(resource.calls.isEmpty());
    }
};

QTEST_MAIN(StandardActionManagerSyncTest)
#include "standardactionmanagersynctest.moc"
