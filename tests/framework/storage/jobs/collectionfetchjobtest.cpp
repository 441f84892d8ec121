// CollectionFetchJob on a real store: the three listing depths, the scope's
// filters, statistics and ancestors, and missing collections.
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Lists collections from a tree that prepareStore() writes and compares names, fields and errors
// with what each depth or filter should give. The tree has one chain of three in resource_a and a
// single collection in resource_b, so depth and resource can be told apart. Tests set options on
// the job's fetchScope() before exec() and read collections() after it. Some tests first change
// the stored tree through a CollectionModifyJob, so the fixed expectations rest on a tree as
// prepareStore() left it.
class CollectionFetchJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    Collection top, child, grandChild, otherTop;

    // Keeps the order of the listing, so a comparison with an expected list checks order as well
    // as content.
    static QStringList names(const Collection::List &collections)
    {
        QStringList list;
        for (const Collection &c : collections) {
            list.append(c.name());
        }
        return list;
    }

    void prepareStore() override
    {
        top = StoreFixture::collection(QStringLiteral("top"));
        child = StoreFixture::collection(QStringLiteral("child"), QStringLiteral("resource_a"), top);
        grandChild = StoreFixture::collection(QStringLiteral("grandchild"), QStringLiteral("resource_a"), child);
        otherTop = StoreFixture::collection(QStringLiteral("other"), QStringLiteral("resource_b"));
        QVERIFY(top.isValid() && child.isValid() && grandChild.isValid() && otherTop.isValid());
    }

private Q_SLOTS:
    void listingDepths_data()
    {
        QTest::addColumn<bool>("fromRoot");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("base") << false << int(CollectionFetchJob::Base) << QStringList{QStringLiteral("top")};
        // The starting collection is not part of its own listing at this depth, nor in the
        // recursive one; Base is the type that returns it.
        QTest::newRow("first level") << false << int(CollectionFetchJob::FirstLevel)
                                     << QStringList{QStringLiteral("child")};
        QTest::newRow("recursive") << false << int(CollectionFetchJob::Recursive)
                                   << QStringList{QStringLiteral("child"), QStringLiteral("grandchild")};
        QTest::newRow("root first level") << true << 1 << QStringList{QStringLiteral("top"), QStringLiteral("other")};
        // The order is by level: both top-level collections, then child, then grandchild, so a
        // parent comes before its children.
        QTest::newRow("root recursive") << true << int(CollectionFetchJob::Recursive)
                                        << QStringList{QStringLiteral("top"), QStringLiteral("other"),
                                                       QStringLiteral("child"), QStringLiteral("grandchild")};
    }
    void listingDepths()
    {
        QFETCH(bool, fromRoot);
        QFETCH(int, type);
        QFETCH(QStringList, expected);
        auto *job = new CollectionFetchJob(fromRoot ? Collection::root() : top, CollectionFetchJob::Type(type));
        QVERIFY(job->exec());
        QCOMPARE(names(job->collections()), expected);
    }

    void collectionsComeBackWithTheirFields()
    {
        auto *job = new CollectionFetchJob(grandChild, CollectionFetchJob::Base);
        QVERIFY(job->exec());
        const Collection c = job->collections().first();
        QCOMPARE(c.id(), grandChild.id());
        QCOMPARE(c.resource(), QStringLiteral("resource_a"));
        // The parent's id is there without asking for ancestors; its name is checked in
        // statisticsAndAncestorsOnRequest(), which does ask.
        QCOMPARE(c.parentCollection().id(), child.id());
    }

    void resourceAndMimeTypeFilters_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("resource") << QStringLiteral("resource_b") << QStringList()
                                  << QStringList{QStringLiteral("other")};
        // The null resource here and the empty mime type list in the row above leave that filter
        // off: child is found although it belongs to resource_a.
        QTest::newRow("mime type") << QString() << QStringList{QStringLiteral("message/rfc822")}
                                   << QStringList{QStringLiteral("child")};
    }
    void resourceAndMimeTypeFilters()
    {
        QFETCH(QString, resource);
        QFETCH(QStringList, mimeTypes);
        QFETCH(QStringList, expected);
        // Only child is given message/rfc822, so the mime type row expects it alone, without its
        // parent top: a filtered listing does not add the ancestors of a match.
        Collection mail;
        mail.setName(QStringLiteral("child"));
        mail.setId(child.id());
        mail.setContentMimeTypes({QStringLiteral("message/rfc822")});
        QVERIFY((new CollectionModifyJob(mail))->exec());

        auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        job->fetchScope().setResource(resource);
        job->fetchScope().setContentMimeTypes(mimeTypes);
        QVERIFY(job->exec());
        QCOMPARE(names(job->collections()), expected);
    }

    void statisticsAndAncestorsOnRequest()
    {
        // One of the two items is marked as seen, so the count is 2 and the unread count 1.
        StoreFixture::item(grandChild, {"\\SEEN"});
        StoreFixture::item(grandChild);
        auto *job = new CollectionFetchJob(grandChild, CollectionFetchJob::Base);
        job->fetchScope().setIncludeStatistics(true);
        // With All the chain can be followed by name over two steps, from grandchild to child to
        // top.
        job->fetchScope().setAncestorRetrieval(CollectionFetchScope::All);
        QVERIFY(job->exec());
        const Collection c = job->collections().first();
        QCOMPARE(c.statistics().count(), qint64(2));
        QCOMPARE(c.statistics().unreadCount(), qint64(1));
        QCOMPARE(c.parentCollection().name(), QStringLiteral("child"));
        QCOMPARE(c.parentCollection().parentCollection().name(), QStringLiteral("top"));
    }

    void attributesComeBack()
    {
        Collection changed = child;
        changed.addAttribute(AttributeFactory::self()->createAttribute("X-Folder", "data"));
        QVERIFY((new CollectionModifyJob(changed))->exec());
        // child is the one collection directly below top, so first() has to be it.
        auto *job = new CollectionFetchJob(top, CollectionFetchJob::FirstLevel);
        QVERIFY(job->exec());
        QCOMPARE(job->collections().first().attribute("X-Folder")->serialized(), QByteArray("data"));
    }

    void missingCollectionFails_data()
    {
        QTest::addColumn<int>("type");
        // The three types have to fail alike: a listing below a missing collection is an error,
        // not an empty success.
        QTest::newRow("base") << int(CollectionFetchJob::Base);
        QTest::newRow("first level") << int(CollectionFetchJob::FirstLevel);
        QTest::newRow("recursive") << int(CollectionFetchJob::Recursive);
    }
    void missingCollectionFails()
    {
        QFETCH(int, type);
        auto *job = new CollectionFetchJob(Collection(9999), CollectionFetchJob::Type(type));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::CollectionNotFound));
        // errorText() has to name the id that was asked for.
        QVERIFY(job->errorText().contains(QStringLiteral("9999")));
    }
};

QTEST_GUILESS_MAIN(CollectionFetchJobTest)
#include "collectionfetchjobtest.moc"
