// CollectionCreateJob on a real store: stored fields, the inherited
// resource, and the refused cases.
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Creates collections with CollectionCreateJob and reads them back with separate fetches, so the
// checks rest on what was stored and not only on what the job reports. The accepted cases cover
// plain fields, attribute bytes, awkward text and the resource taken from a parent. The refused
// cases share one body, with an error for each row and a check that nothing was added. Several
// checks count the children of the root and so need each test and row to start from a store
// without collections.
class CollectionCreateJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    // Fetches only the direct children, so a collection stored deeper in the tree does not enter
    // the counts made from this list.
    static Collection::List children(const Collection &parent)
    {
        auto *job = new CollectionFetchJob(parent, CollectionFetchJob::FirstLevel);
        job->exec();
        return job->collections();
    }

private Q_SLOTS:
    void storesFieldsAndAttributes()
    {
        Collection c;
        c.setName(QStringLiteral("Inbox"));
        c.setRemoteId(QStringLiteral("/inbox"));
        c.setResource(QStringLiteral("resource_a"));
        c.setContentMimeTypes({QStringLiteral("message/rfc822"), Collection::mimeType()});
        c.setRights(Collection::CanChangeItem | Collection::CanDeleteItem);
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Folder", "bytes"));
        auto *job = new CollectionCreateJob(c);
        QVERIFY(job->exec());
        const Collection created = job->collection();
        QVERIFY(created.id() > 0);

        // value(0) returns a default Collection when the list is empty, so a collection that was
        // not stored fails the id check instead of indexing out of range.
        const Collection stored = children(Collection::root()).value(0);
        QCOMPARE(stored.id(), created.id());
        QCOMPARE(stored.name(), QStringLiteral("Inbox"));
        QCOMPARE(stored.remoteId(), QStringLiteral("/inbox"));
        QCOMPARE(stored.contentMimeTypes(), c.contentMimeTypes());
        QCOMPARE(stored.rights(), c.rights());
        QVERIFY(stored.rights() & 0x4);
        QCOMPARE(stored.parentCollection(), Collection::root());
        QCOMPARE(stored.attribute("X-Folder")->serialized(), QByteArray("bytes"));
    }

    void attributeBytesOfAnyKindComeBackExactly_data() { StoreFixture::addAttributeBytesRows(); }
    void attributeBytesOfAnyKindComeBackExactly()
    {
        QFETCH(QByteArray, bytes);
        Collection c = StoreFixture::newCollection(QStringLiteral("folder"));
        c.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", bytes));
        auto *job = new CollectionCreateJob(c);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection stored = StoreFixture::stored(job->collection());
        // Checked first because the next line dereferences the attribute.
        QVERIFY(stored.hasAttribute("X-Bytes"));
        QCOMPARE(stored.attribute("X-Bytes")->serialized(), bytes);
    }

    void namesAndRemoteIdsOfAnyTextComeBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"");
        // The quote and semicolons would end a statement if the text were pasted into SQL; it has
        // to be stored as plain data.
        QTest::newRow("looks like SQL") << QStringLiteral("x'); DROP TABLE collections; --");
        QTest::newRow("percent and underscore") << QStringLiteral("100% _done_");
        // The bytes are written as escapes and decoded by fromUtf8, so the row does not depend on
        // the encoding of the source.
        QTest::newRow("non-Latin") << QString::fromUtf8("Entw\xc3\xbcrfe \xe8\x8d\x89\xe7\xa8\xbf \xf0\x9f\x93\xa8");
        // 4096 characters show that a long name is neither cut short nor refused.
        QTest::newRow("long") << QString(4096, QLatin1Char('n'));
    }
    void namesAndRemoteIdsOfAnyTextComeBackExactly()
    {
        QFETCH(QString, text);
        Collection c = StoreFixture::newCollection(text);
        // The same text goes into both fields, so each row tests the name and the remote id
        // together.
        c.setRemoteId(text);
        auto *job = new CollectionCreateJob(c);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection stored = StoreFixture::stored(job->collection());
        QCOMPARE(stored.name(), text);
        QCOMPARE(stored.remoteId(), text);
        // Exactly one collection must exist afterwards: the text may neither remove the row nor
        // add another.
        QCOMPARE(children(Collection::root()).size(), 1);
    }

    void childWithoutResourceTakesItsParents()
    {
        const Collection top = StoreFixture::collection(QStringLiteral("top"), QStringLiteral("resource_x"));
        // No resource is set here on purpose of the test: the job has to fill in resource_x from
        // the parent, both in its result and in the store.
        Collection c;
        c.setName(QStringLiteral("sub"));
        c.setParentCollection(top);
        auto *job = new CollectionCreateJob(c);
        QVERIFY(job->exec());
        QCOMPARE(job->collection().resource(), QStringLiteral("resource_x"));
        QCOMPARE(children(top).value(0).resource(), QStringLiteral("resource_x"));
    }

    // Names need to be unique only among the children of one parent. Two collections called trash
    // are fine under a and b, while a second taken under the root is refused below.
    void sameNameMayLiveUnderDifferentParents()
    {
        const Collection a = StoreFixture::collection(QStringLiteral("a"));
        const Collection b = StoreFixture::collection(QStringLiteral("b"));
        QVERIFY(StoreFixture::collection(QStringLiteral("trash"), QStringLiteral("resource_a"), a).isValid());
        QVERIFY(StoreFixture::collection(QStringLiteral("trash"), QStringLiteral("resource_a"), b).isValid());
    }

    void refusedCreationStoresNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("parent");
        QTest::addColumn<int>("error");
        // Parent 0 is this table's mark for the root; the body turns it into Collection::root()
        // and uses other numbers as ids.
        QTest::newRow("sibling of that name") << QStringLiteral("taken") << qint64(0) << int(Job::CollectionExists);
        QTest::newRow("no name") << QString() << qint64(0) << int(Job::InvalidInput);
        // Only taken is created in this test, and 777 is far from any id it could be given.
        QTest::newRow("missing parent") << QStringLiteral("new") << qint64(777) << int(Job::CollectionNotFound);
    }
    void refusedCreationStoresNothing()
    {
        QFETCH(QString, name);
        QFETCH(qint64, parent);
        QFETCH(int, error);
        // Created in each row, though only the first one collides with it, so the final count can
        // be the same for all of them.
        QVERIFY(StoreFixture::collection(QStringLiteral("taken")).isValid());
        Collection c;
        c.setName(name);
        c.setParentCollection(parent == 0 ? Collection::root() : Collection(parent));
        auto *job = new CollectionCreateJob(c);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(!job->errorText().isEmpty());
        // The one child left is taken; a refused collection stored under the root would make it 2.
        QCOMPARE(children(Collection::root()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(CollectionCreateJobTest)
#include "collectioncreatejobtest.moc"
