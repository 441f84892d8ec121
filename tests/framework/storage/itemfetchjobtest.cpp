// ItemFetchJob on a real store: by collection and by items, and what each
// fetch scope option loads or leaves out.
#include "attributefactory.h"
#include "itemfetchjob.h"
#include "job.h"
#include "storefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

// Each test puts folders and items into a store through StoreFixture, runs an ItemFetchJob on a
// collection or on a list of items, and compares what the job returns with what was stored. The
// fetch scope decides how much of an item is loaded, so the data-driven tests vary one scope
// option at a time. Failures are checked by error code, and a failed fetch is expected to return
// no items where that is tested.
class ItemFetchJobTest : public StoreTestCase
{
    Q_OBJECT

private:

    // The result of exec() is not looked at here. A test that expects a failure passes an error
    // pointer; the others notice one because the number of items is wrong.
    static Item::List fetch(const Item::List &items, const ItemFetchScope &scope, int *error = nullptr)
    {
        auto *job = new ItemFetchJob(items);
        job->setFetchScope(scope);
        job->exec();
        if (error) {
            *error = job->error();
        }
        return job->items();
    }

private Q_SLOTS:
    void collectionFetchReturnsItemsInCreationOrderWithFlags()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        const Item first = StoreFixture::item(inbox, {"\\SEEN"});
        const Item second = StoreFixture::item(inbox, {"\\FLAGGED", "$TODO"});
        // An item in another folder: if the fetch did not keep to its collection, three items
        // would come back instead of two.
        StoreFixture::item(other);

        auto *job = new ItemFetchJob(inbox);
        // Connected before exec(), since signals sent during the run would otherwise be missed.
        QSignalSpy received(job, &ItemFetchJob::itemsReceived);
        QVERIFY(job->exec());
        const Item::List items = job->items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).id(), first.id());
        QCOMPARE(items.at(1).id(), second.id());
        QCOMPARE(items.at(0).flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(items.at(1).flags(), Item::Flags({"\\FLAGGED", "$TODO"}));
        QCOMPARE(items.at(1).mimeType(), QStringLiteral("message/rfc822"));
        QCOMPARE(items.at(1).parentCollection().id(), inbox.id());
        QCOMPARE(items.at(1).storageCollectionId(), inbox.id());
        // Flags read from the store are its present state and must not show up as flags added
        // locally.
        QVERIFY(items.at(1).addedFlags().isEmpty());
        // Both items arrive in one signal, not in one signal each.
        QCOMPARE(received.count(), 1);
    }

    // An id that was never given out and the id -1 of an object not yet stored must end in the
    // same error, for collections as well as for items.
    void missingTargetsFail_data()
    {
        QTest::addColumn<bool>("byCollection");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("error");
        QTest::newRow("missing collection") << true << qint64(4242) << int(Job::CollectionNotFound);
        QTest::newRow("collection without id") << true << qint64(-1) << int(Job::CollectionNotFound);
        QTest::newRow("missing item") << false << qint64(4242) << int(Job::ItemNotFound);
        QTest::newRow("item without id") << false << qint64(-1) << int(Job::ItemNotFound);
    }
    void missingTargetsFail()
    {
        QFETCH(bool, byCollection);
        QFETCH(qint64, id);
        QFETCH(int, error);
        // The store has a folder, so the error comes from the id asked for and not from an empty
        // store.
        StoreFixture::collection(QStringLiteral("inbox"));
        ItemFetchJob *job = byCollection ? new ItemFetchJob(Collection(id)) : new ItemFetchJob(Item(id));
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY(!job->errorText().isEmpty());
        QVERIFY(job->items().isEmpty());
    }

    void oneMissingItemFailsTheWholeFetch()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item present = StoreFixture::item(inbox);
        int error = 0;
        // The store holds a single item, so an id 100 above it does not exist. The item that is
        // present must not be returned either: the fetch gives everything or nothing.
        const Item::List items = fetch({present, Item(present.id() + 100)}, ItemFetchScope(), &error);
        QCOMPARE(error, int(Job::ItemNotFound));
        QVERIFY(items.isEmpty());
    }

    // ENVELOPE and HEAD do give a payload, but one with the headers only, which is why
    // expectPayload and expectBody are separate columns.
    void payloadScopes_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("expectPayload");
        QTest::addColumn<bool>("expectBody");
        QTest::newRow("nothing") << false << QByteArray() << false << false;
        QTest::newRow("full payload") << true << QByteArray() << true << true;
        QTest::newRow("RFC822 part") << false << QByteArray("RFC822") << true << true;
        QTest::newRow("envelope") << false << QByteArray("ENVELOPE") << true << false;
        QTest::newRow("header") << false << QByteArray("HEAD") << true << false;
    }
    void payloadScopes()
    {
        QFETCH(bool, full);
        QFETCH(QByteArray, part);
        QFETCH(bool, expectPayload);
        QFETCH(bool, expectBody);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item stored = StoreFixture::item(inbox, {}, StoreFixture::message("hello", "The body text.\n"));
        QVERIFY(stored.isValid());

        ItemFetchScope scope;
        scope.fetchFullPayload(full);
        // An empty part means that no single part is asked for, which leaves the full payload
        // switch to decide alone.
        if (!part.isEmpty()) {
            scope.fetchPayloadPart(part);
        }
        const Item::List items = fetch({stored}, scope);
        QCOMPARE(items.size(), 1);
        const Item item = items.first();
        QCOMPARE(item.hasPayload(), expectPayload);
        // Checked in every row, also where nothing is loaded: payloadParts() tells what the store
        // has, while loadedPayloadParts() tells what came with this fetch.
        QVERIFY(item.payloadParts().contains("RFC822"));
        if (expectPayload) {
            const QByteArray bytes = item.payloadData();
            QVERIFY2(bytes.contains("Subject: hello"), bytes.constData());
            QCOMPARE(bytes.contains("The body text."), expectBody);
            QVERIFY(!item.loadedPayloadParts().isEmpty());
        }
        // The size is known even if the payload was not fetched.
        QVERIFY(item.size() > 0);
    }

    // One item without a payload makes a full fetch fail, unless either of the two options accepts
    // the gap; each of them is enough alone.
    void missingPayloadFailsUnlessCacheOnlyOrIgnored_data()
    {
        QTest::addColumn<bool>("cacheOnly");
        QTest::addColumn<bool>("ignoreErrors");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("cache only") << true << false << true;
        QTest::newRow("ignore retrieval errors") << false << true << true;
    }
    void missingPayloadFailsUnlessCacheOnlyOrIgnored()
    {
        QFETCH(bool, cacheOnly);
        QFETCH(bool, ignoreErrors);
        QFETCH(bool, succeeds);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        // Created first, so it is the first item in the result; the checks by position at the end
        // depend on this order.
        const Item withPayload = StoreFixture::item(inbox, {}, StoreFixture::message("kept"));
        const Item without = StoreFixture::item(inbox);

        auto *job = new ItemFetchJob(inbox);
        // fetchScope() gives access to the scope of the job itself, so these calls change it in
        // place and have to come before exec().
        job->fetchScope().fetchFullPayload();
        job->fetchScope().setCacheOnly(cacheOnly);
        job->fetchScope().setIgnoreRetrievalErrors(ignoreErrors);
        QCOMPARE(job->exec(), succeeds);
        if (!succeeds) {
            QCOMPARE(job->error(), int(Job::ItemRetrievalFailed));
            // The message has to name the item that lacks its payload, so that a fetch of a whole
            // folder can be traced to one item.
            QVERIFY(job->errorText().contains(QString::number(without.id())));
            return;
        }
        const Item::List items = job->items();
        QCOMPARE(items.size(), 2);
        QVERIFY(items.at(0).hasPayload());
        // The item without a payload is still returned, only with nothing loaded; it is not
        // dropped from the list.
        QVERIFY(!items.at(1).hasPayload());
    }

    void attributesAreLoadedOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArrayList>("requested");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("none") << QByteArrayList() << false << QByteArrayList();
        QTest::newRow("one by name") << QByteArrayList{"X-Two"} << false << QByteArrayList{"X-Two"};
        QTest::newRow("all") << QByteArrayList() << true << QByteArrayList{"X-One", "X-Two"};
    }
    void attributesAreLoadedOnlyWhenAsked()
    {
        QFETCH(QByteArrayList, requested);
        QFETCH(bool, all);
        QFETCH(QByteArrayList, expected);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        Item item = StoreFixture::mailItem();
        // Bytes of every kind come back exactly, NUL and high bytes included.
        item.addAttribute(AttributeFactory::self()->createAttribute("X-One", QByteArray("a\0b\xff", 4)));
        // An attribute with an empty value still has to be stored and found by its type.
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Two", QByteArray()));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());

        ItemFetchScope scope;
        scope.fetchAllAttributes(all);
        // In the row "none" this loop adds nothing and the switch above is off, so no attribute
        // may come back although two are stored.
        for (const QByteArray &type : qAsConst(requested)) {
            scope.fetchAttribute(type);
        }
        const Item::List items = fetch({create->item()}, scope);
        QCOMPARE(items.size(), 1);
        QByteArrayList types;
        const Attribute::List attributes = items.first().attributes();
        for (const Attribute *a : attributes) {
            types.append(a->type());
        }
        // The order in which attributes come back is not part of the test. The expected lists are
        // written in sorted order, "X-One" before "X-Two".
        std::sort(types.begin(), types.end());
        QCOMPARE(types, expected);
        if (expected.contains("X-One")) {
            // The length is given because the second byte is NUL; without it the expected value
            // would be the letter a alone.
            QCOMPARE(items.first().attribute("X-One")->serialized(), QByteArray("a\0b\xff", 4));
        }
    }

    // The id of the parent is filled in every row, while names appear only for the levels asked
    // for. "parent" names the folder of the item but not the one above it; "all" names both.
    void ancestorRetrievalFillsParents_data()
    {
        QTest::addColumn<int>("retrieval");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("grandParentName");
        QTest::newRow("none") << int(ItemFetchScope::None) << QString() << QString();
        QTest::newRow("parent") << int(ItemFetchScope::Parent) << QStringLiteral("child") << QString();
        QTest::newRow("all") << int(ItemFetchScope::All) << QStringLiteral("child") << QStringLiteral("top");
    }
    void ancestorRetrievalFillsParents()
    {
        QFETCH(int, retrieval);
        QFETCH(QString, parentName);
        QFETCH(QString, grandParentName);
        const Collection top = StoreFixture::collection(QStringLiteral("top"));
        const Collection child = StoreFixture::collection(QStringLiteral("child"), QStringLiteral("resource_a"), top);
        StoreFixture::item(child);

        auto *job = new ItemFetchJob(child);
        job->fetchScope().setAncestorRetrieval(ItemFetchScope::AncestorRetrieval(retrieval));
        QVERIFY(job->exec());
        QCOMPARE(job->items().size(), 1);
        const Collection parent = job->items().first().parentCollection();
        QCOMPARE(parent.id(), child.id());
        QCOMPARE(parent.name(), parentName);
        // Without ancestor retrieval only the id of the parent is checked, together with a name
        // that must be empty.
        if (retrieval != ItemFetchScope::None) {
            QCOMPARE(parent.resource(), QStringLiteral("resource_a"));
            // The folder above the parent is known by id even in the row "parent", where its name
            // stays empty.
            QCOMPARE(parent.parentCollection().id(), top.id());
            QCOMPARE(parent.parentCollection().name(), grandParentName);
        }
        if (retrieval == ItemFetchScope::All) {
            // The chain has to lead past "top" and end at the root collection.
            QCOMPARE(parent.parentCollection().parentCollection().id(), Collection::root().id());
        }
    }

    void unparsablePayloadIsServedAsStored_data()
    {
        // The shared helper supplies the rows and the payload column that the test fetches.
        StoreFixture::addUnparsablePayloadRows();
    }
    void unparsablePayloadIsServedAsStored()
    {
        QFETCH(QByteArray, payload);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item stored = StoreFixture::item(inbox, {"\\SEEN"}, payload);
        QVERIFY(stored.isValid());
        QVERIFY(stored.size() > 0);
        // Each part gets a job of its own, so what one fetch loads cannot hide what the next one
        // leaves out.
        for (const QByteArray &part : {QByteArray("RFC822"), QByteArray("ENVELOPE"), QByteArray("HEAD")}) {
            auto *job = new ItemFetchJob(inbox);
            job->fetchScope().fetchPayloadPart(part);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
            QCOMPARE(job->items().size(), 1);
            const Item item = job->items().first();
            QCOMPARE(item.flags(), Item::Flags({"\\SEEN"}));
            // The size is that of the stored item, also when only its headers were fetched.
            QCOMPARE(item.size(), stored.size());
            if (part == "RFC822") {
                // Byte for byte what was stored: a payload that cannot be parsed must not be
                // repaired or rewritten on the way.
                QCOMPARE(item.payloadData(), payload);
            } else {
                // The header part is where the message starts, whatever it holds.
                QVERIFY2(payload.startsWith(item.payloadData()), item.payloadData().toHex().constData());
            }
        }
    }

    // An empty list asks for nothing and so succeeds, unlike a list with an unknown item, which
    // fails as a whole.
    void emptyItemListSucceedsWithoutItems()
    {
        // The type is spelled out to select the constructor that takes a list, not the one for a
        // collection or a single item.
        auto *job = new ItemFetchJob(Item::List());
        QVERIFY(job->exec());
        QVERIFY(job->items().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ItemFetchJobTest)
#include "itemfetchjobtest.moc"
