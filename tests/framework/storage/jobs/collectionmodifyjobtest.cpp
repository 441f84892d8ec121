// CollectionModifyJob on a real store: renames, attribute writes and drops,
// fields left empty keep their value, and the refused cases change nothing.
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Creates a collection, changes it in memory and sends it through a CollectionModifyJob, then
// reads it back with StoreFixture::stored() to see what was really written. An attribute change
// reaches the store when the attribute was added, removed or marked as modified on the object that
// the job gets. Objects built from a bare id serve to show that what they do not carry stays as it
// was.
class CollectionModifyJobTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void renamesAndWritesAttributes()
    {
        Collection c = StoreFixture::collection(QStringLiteral("old"));
        c.setName(QStringLiteral("new"));
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Display", "shown"));
        auto *job = new CollectionModifyJob(c);
        QVERIFY(job->exec());
        // The job's own collection has to show the new name too, apart from what the store returns
        // below.
        QCOMPARE(job->collection().name(), QStringLiteral("new"));
        const Collection stored = StoreFixture::stored(c);
        QCOMPARE(stored.name(), QStringLiteral("new"));
        QCOMPARE(stored.resource(), QStringLiteral("resource_a"));
        QCOMPARE(stored.attribute("X-Display")->serialized(), QByteArray("shown"));
    }

    // The rows come from the shared fixture and fill the bytes column fetched below.
    void attributeBytesOfAnyKindAreStoredExactly_data() { StoreFixture::addAttributeBytesRows(); }
    void attributeBytesOfAnyKindAreStoredExactly()
    {
        QFETCH(QByteArray, bytes);
        Collection c = StoreFixture::collection(QStringLiteral("folder"));
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", "before"));
        // A first value goes in beforehand, so the second job replaces an existing attribute
        // instead of adding one.
        QVERIFY((new CollectionModifyJob(c))->exec());
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", bytes));
        auto *job = new CollectionModifyJob(c);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection stored = StoreFixture::stored(c);
        QVERIFY(stored.hasAttribute("X-Bytes"));
        QCOMPARE(stored.attribute("X-Bytes")->serialized(), bytes);
        QCOMPARE(stored.name(), QStringLiteral("folder"));
    }

    void removedOrModifiedAbsentAttributeIsDropped_data()
    {
        QTest::addColumn<bool>("byRemove");
        QTest::newRow("removeAttribute") << true;
        QTest::newRow("markAttributeModified while absent") << false;
    }
    void removedOrModifiedAbsentAttributeIsDropped()
    {
        QFETCH(bool, byRemove);
        Collection c = StoreFixture::collection(QStringLiteral("folder"));
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Gone", "x"));
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Stays", "y"));
        QVERIFY((new CollectionModifyJob(c))->exec());

        // Carries just the id. In the else branch the object is marked as changed for X-Gone
        // without holding it, which the job takes as a removal; X-Stays and the name are missing
        // from it as well, but unmarked, and so are kept.
        Collection changed(c.id());
        if (byRemove) {
            changed = StoreFixture::stored(c);
            changed.removeAttribute("X-Gone");
        } else {
            changed.markAttributeModified("X-Gone");
        }
        QVERIFY((new CollectionModifyJob(changed))->exec());
        const Collection stored = StoreFixture::stored(c);
        QVERIFY(!stored.hasAttribute("X-Gone"));
        QCOMPARE(stored.attribute("X-Stays")->serialized(), QByteArray("y"));
        QCOMPARE(stored.name(), QStringLiteral("folder"));
    }

    void refusedChangeLeavesTheCollection_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("error");
        QTest::newRow("rename onto a sibling") << 0 << int(Job::CollectionExists);
        QTest::newRow("missing collection") << 1 << int(Job::CollectionNotFound);
        QTest::newRow("the root") << 2 << int(Job::InvalidInput);
    }
    void refusedChangeLeavesTheCollection()
    {
        QFETCH(int, target);
        QFETCH(int, error);
        StoreFixture::collection(QStringLiteral("sibling"));
        const Collection c = StoreFixture::collection(QStringLiteral("mine"));
        // Target 0 is the collection itself, 1 an id 50 past it (for id 2 that is 52) and 2 the
        // root.
        Collection changed = target == 0 ? c : target == 1 ? Collection(c.id() + 50) : Collection::root();
        // The taken name is set in each case, yet the missing collection and the root have to
        // report their own error and not CollectionExists.
        changed.setName(QStringLiteral("sibling"));
        auto *job = new CollectionModifyJob(changed);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QCOMPARE(StoreFixture::stored(c).name(), QStringLiteral("mine"));
    }
};

QTEST_GUILESS_MAIN(CollectionModifyJobTest)
#include "collectionmodifyjobtest.moc"
