// Tests SpecialCollections: registrations by type and resource, the default
// resource from the settings, markers stored on register and dropped on
// unregister, and refusal of unusable input.
#include "specialcollectionsfixture.h"

#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Drives a fresh SpecialCollections registry through registering, looking up and unregistering one
// folder, checking both its answers and what reaches the store. init() builds the fixture, a
// resource and its root collection before each test function, and cleanup() destroys the fixture
// afterwards. Lookups are checked right after each call, but the marker is written by jobs that
// finish later, so the tests run settle() before they read the folder back from the store.
class SpecialCollectionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpecialCollectionsFixture> fixture;
    AgentInstance resource;
    Collection topLevel;

    // Waits until the registry's own marker jobs have been stored.
    void settle() { QTRY_VERIFY(fixture->registry->findChildren<CollectionModifyJob *>().isEmpty()); }

private Q_SLOTS:
    void init()
    {
        // The fixture must exist before createResource() runs. A failed check here makes Qt Test
        // skip the test function, so the tests can rely on both values being valid.
        fixture = std::make_unique<SpecialCollectionsFixture>();
        const auto created = SpecialCollectionsFixture::createResource();
        resource = created.instance;
        topLevel = created.root;
        QVERIFY(resource.isValid() && topLevel.isValid());
    }

    void cleanup() { fixture.reset(); }

    void registeredFolderIsFoundByTypeAndResourceAndMarked()
    {
        // A spy records from its construction on, so it has to precede the registration. The count
        // is read with no event loop in between, which requires the signal to be emitted before
        // registerCollection() returns.
        QSignalSpy changed(fixture->registry.get(), &SpecialCollections::collectionsChanged);
        QVERIFY(fixture->registry->registerCollection("inbox", topLevel));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<AgentInstance>().identifier(), resource.identifier());

        QVERIFY(fixture->registry->hasCollection("inbox", resource));
        QCOMPARE(fixture->registry->collection("inbox", resource), topLevel);
        QVERIFY(!fixture->registry->hasCollection("trash", resource));
        QVERIFY(!fixture->registry->collection("inbox", AgentInstance()).isValid());

        settle();
        QCOMPARE(SpecialCollectionsFixture::markerOf(StoreFixture::stored(topLevel)), QByteArray("inbox"));
    }

    void reRegisteringUnderAnotherTypeMovesTheFolder()
    {
        QVERIFY(fixture->registry->registerCollection("inbox", topLevel));
        QVERIFY(fixture->registry->registerCollection("trash", topLevel));
        // The lookup must switch at once, before any marker job is waited for. The single settle()
        // below covers both registrations, and the later type must be the one left in the store.
        QVERIFY(!fixture->registry->hasCollection("inbox", resource));
        QCOMPARE(fixture->registry->collection("trash", resource), topLevel);
        settle();
        QCOMPARE(SpecialCollectionsFixture::markerOf(StoreFixture::stored(topLevel)), QByteArray("trash"));
    }

    void defaultCollectionFollowsTheDefaultResource()
    {
        QVERIFY(fixture->registry->registerCollection("trash", topLevel));
        QVERIFY(!fixture->registry->hasDefaultCollection("trash"));

        // Changing the setting alone must be enough: "trash" was registered earlier and is not
        // registered again.
        fixture->settings->defaultResourceId = resource.identifier();
        QCOMPARE(fixture->registry->defaultResourceId(), resource.identifier());
        QVERIFY(fixture->registry->hasDefaultCollection("trash"));
        QCOMPARE(fixture->registry->defaultCollection("trash"), topLevel);
        QVERIFY(!fixture->registry->hasDefaultCollection(QByteArray()));

        // Created after the "trash" registration, so the expected count of 1 belongs to "drafts"
        // alone, although that call also moves the folder away from "trash".
        QSignalSpy defaultsChanged(fixture->registry.get(), &SpecialCollections::defaultCollectionsChanged);
        QVERIFY(fixture->registry->registerCollection("drafts", topLevel));
        QCOMPARE(defaultsChanged.count(), 1);
    }

    void unregisterForgetsAndDropsTheMarker()
    {
        QVERIFY(fixture->registry->registerCollection("outbox", topLevel));
        // Lets the "outbox" marker reach the store first, so that its absence at the end shows a
        // removal and not a write that never happened.
        settle();
        QVERIFY(fixture->registry->unregisterCollection(topLevel));
        QVERIFY(!fixture->registry->hasCollection("outbox", resource));
        settle();
        const Collection after = StoreFixture::stored(topLevel);
        QVERIFY(!after.hasAttribute<SpecialCollectionAttribute>());
        // Only the marker goes: the folder and its name stay.
        QCOMPARE(after.name(), QStringLiteral("Local Folders"));

        // Nothing is registered for the folder any more, so a second call must report false.
        QVERIFY(!fixture->registry->unregisterCollection(topLevel));
    }

    void unusableRegistrationsAreRefused_data()
    {
        // Each row spoils one condition and keeps the other two usable, so a refusal can be traced
        // to that condition.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("withResource");
        QTest::newRow("empty type") << QByteArray() << true << true;
        QTest::newRow("invalid collection") << QByteArray("inbox") << false << true;
        QTest::newRow("no resource") << QByteArray("inbox") << true << false;
    }

    void unusableRegistrationsAreRefused()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, valid);
        QFETCH(bool, withResource);
        Collection collection = valid ? topLevel : Collection();
        if (!withResource) {
            collection.setResource(QString());
        }
        // Must be set before the call that warns. It also makes the test fail if no matching
        // warning appears, so a silent refusal does not pass.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot register collection")));
        QVERIFY(!fixture->registry->registerCollection(type, collection));
        QVERIFY(!fixture->registry->hasCollection("inbox", resource));
    }
};

QTEST_GUILESS_MAIN(SpecialCollectionsTest)
#include "specialcollectionstest.moc"
