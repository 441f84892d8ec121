// CollectionCopyJob on a real store: the subtree is copied with its items
// (payload, flags, attributes), within a resource and into another; the
// originals stay; a refused copy writes nothing.
#include "storefixture.h"
#include <OrvelVellumStorage/collectioncopyjob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Copies collection trees with CollectionCopyJob and compares both the copies and the originals
// with what the store holds. The tests rely on prepareStore having built two small trees in two
// resources, whose collections and items are kept in the members. The successful rows differ in
// source and target but share one body, which checks the new collections, their items and then the
// untouched originals. The refused rows expect a particular error and an unchanged number of
// collections and items.
class CollectionCopyJobTest : public StoreTestCase
{
    Q_OBJECT

protected:
    // resource_a: mail/ holding one item, mail/lists/ holding another;
    // resource_b: other/.
    void prepareStore() override
    {
        mail = StoreFixture::collection(QStringLiteral("mail"));
        // mail has to exist before lists, which takes it as its parent; the items follow once both
        // collections are valid.
        lists = StoreFixture::collection(QStringLiteral("lists"), QStringLiteral("resource_a"), mail);
        other = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        QVERIFY(mail.isValid() && lists.isValid() && other.isValid());
        a = StoreFixture::fullItem(mail, "a");
        b = StoreFixture::fullItem(lists, "b");
        QVERIFY(a.isValid() && b.isValid());
    }

    // Counts the collections at all levels below the root by a recursive fetch. A failed fetch
    // gives -1, which no real count can equal.
    static int collectionCount()
    {
        auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        return job->exec() ? job->collections().size() : -1;
    }

    Collection mail;
    Collection lists;
    Collection other;
    Item a;
    Item b;

private Q_SLOTS:
    void copiesTheSubtreeWithItsItems_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("resource");
        QTest::newRow("into another resource") << true << "other"
                                               << "resource_b";
        QTest::newRow("within the resource") << true << "archive"
                                             << "resource_a";
        // lists has no children, so this row copies a single collection. At the top level the copy
        // is still expected in resource_a, the resource of its source.
        QTest::newRow("a leaf to the top level") << false << "root"
                                                 << "resource_a";
    }
    void copiesTheSubtreeWithItsItems()
    {
        QFETCH(bool, whole);
        QFETCH(QString, target);
        QFETCH(QString, resource);
        // What the originals allow does not limit the copies.
        Collection readOnly = StoreFixture::stored(lists);
        // The inner collection is made read-only before the copy, so that the rights check on the
        // copies below can tell fresh rights from inherited ones.
        readOnly.setRights(Collection::ReadOnly);
        QVERIFY((new CollectionModifyJob(readOnly))->exec());
        // archive is created only for the row that needs it; the other rows use the prepared
        // collection or the root.
        const Collection into = target == QLatin1String("other") ? other
            : target == QLatin1String("root")                    ? Collection::root()
                                                                 : StoreFixture::collection(QStringLiteral("archive"));
        QVERIFY(into.isValid());

        auto *job = new CollectionCopyJob(whole ? mail : lists, into);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection::List copies = job->copiedCollections();
        // Copying mail brings lists along and gives 2 copies; copying lists gives 1.
        QCOMPARE(copies.size(), whole ? 2 : 1);
        const Collection top = job->copiedCollection();
        QCOMPARE(top.name(), whole ? QStringLiteral("mail") : QStringLiteral("lists"));
        QCOMPARE(top.parentCollection().id(), into.id());
        for (const Collection &copy : copies) {
            // Each copy needs an id of its own and an empty remote id, since the remote id belongs
            // to the original.
            QVERIFY(copy.id() != mail.id() && copy.id() != lists.id());
            QCOMPARE(copy.resource(), resource);
            QVERIFY(copy.remoteId().isEmpty());
            QCOMPARE(copy.rights(), Collection::Rights(Collection::AllRights));
        }
        // Parents come before their children in the list, so the last entry is the copy of lists
        // in each row. When only lists is copied, it is also the top one.
        const Collection listsCopy = copies.last();
        QCOMPARE(listsCopy.name(), QStringLiteral("lists"));
        const Item::List listItems = StoreFixture::items(listsCopy);
        QCOMPARE(listItems.size(), 1);
        QVERIFY(StoreFixture::holdsFullItem(listItems.first(), "b"));
        QVERIFY(listItems.first().remoteId().isEmpty());
        if (whole) {
            // The copy of lists must hang below the copy of mail, not below the original.
            QCOMPARE(listsCopy.parentCollection().id(), top.id());
            const Item::List mailItems = StoreFixture::items(top);
            QCOMPARE(mailItems.size(), 1);
            QVERIFY(StoreFixture::holdsFullItem(mailItems.first(), "a"));
        }

        // The originals stay.
        QVERIFY(StoreFixture::holdsFullItem(a, "a"));
        QVERIFY(StoreFixture::holdsFullItem(b, "b"));
        // Clearing the remote id on the copied item must not reach back to the original, which
        // keeps its own; the same goes for the rights and parent checked next.
        QCOMPARE(StoreFixture::stored(b).remoteId(), b.remoteId());
        QCOMPARE(StoreFixture::stored(lists).rights(), Collection::Rights(Collection::ReadOnly));
        QCOMPARE(StoreFixture::stored(lists).parentCollection().id(), mail.id());
    }

    void refusedCopyWritesNothing_data()
    {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        QTest::newRow("into itself") << "mail"
                                     << "mail" << int(Job::InvalidInput);
        // lists lies below mail, so this copy would have to contain its own target.
        QTest::newRow("into its own subtree") << "mail"
                                              << "lists" << int(Job::InvalidInput);
        QTest::newRow("the root") << "root"
                                  << "other" << int(Job::InvalidInput);
        // lists already sits in mail, so copying it there would give mail two children of the same
        // name.
        QTest::newRow("beside a sibling of its name") << "lists"
                                                      << "mail" << int(Job::CollectionExists);
        QTest::newRow("into a collection that is gone") << "mail"
                                                        << "gone" << int(Job::CollectionNotFound);
        QTest::newRow("into a collection without rights") << "mail"
                                                          << "read-only" << int(Job::AccessDenied);
    }
    void refusedCopyWritesNothing()
    {
        QFETCH(QString, copied);
        QFETCH(QString, target);
        QFETCH(int, error);
        Collection readOnly = StoreFixture::stored(other);
        // Only the right to create collections is taken away, which shows that this one right
        // decides whether a copy may enter.
        readOnly.setRights(Collection::Rights(Collection::AllRights & ~Collection::CanCreateCollection));
        QVERIFY((new CollectionModifyJob(readOnly))->exec());
        // The names other and read-only both lead to the same collection, which has lost that
        // right by now. The row that copies the root into other still expects InvalidInput, so a
        // bad source is reported ahead of the missing right.
        const QMap<QString, Collection> byName{{QStringLiteral("mail"), mail},
                                               {QStringLiteral("lists"), lists},
                                               {QStringLiteral("root"), Collection::root()},
                                               {QStringLiteral("other"), other},
                                               {QStringLiteral("read-only"), other},
                                               {QStringLiteral("gone"), Collection(other.id() + 100)}};
        // Taken after the change of rights and just before the copy, so any difference later comes
        // from the job.
        const int before = collectionCount();
        auto *job = new CollectionCopyJob(byName.value(copied), byName.value(target));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(job->copiedCollections().isEmpty());
        if (error == Job::AccessDenied) {
            // The text must name the collection that refused the copy, so the user can tell which
            // one it was.
            QVERIFY2(job->errorText().contains(QStringLiteral("\"other\"")), qPrintable(job->errorText()));
        }
        // The count covers the whole tree, so a half-made copy would show up wherever it was left;
        // the item counts then cover the three prepared collections.
        QCOMPARE(collectionCount(), before);
        QVERIFY(StoreFixture::items(other).isEmpty());
        QCOMPARE(StoreFixture::items(mail).size(), 1);
        QCOMPARE(StoreFixture::items(lists).size(), 1);
    }
};

QTEST_GUILESS_MAIN(CollectionCopyJobTest)
#include "collectioncopyjobtest.moc"
