// ItemFetchJob on a real store: by collection and by items, and what each
// fetch scope option loads or leaves out.
#include "foreigndatabase.h"
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace Orvel;

// Fills folders through StoreFixture or numberedItems() and reads them back with ItemFetchJob,
// both by collection and by a list of items. Most slots are data-driven: a row chooses the scope,
// batch size or kind of target, and the slot derives from it what must be loaded, left out or
// refused. For large or mixed sets the items carry their own number in subject, body and
// attribute, and matchesNumbered() uses it to tell whether a result belongs to the item asked for.
// Some slots depend on timing or on the file itself: one kills a job from inside its own signal,
// another alters the database while the store is closed.
class ItemFetchJobTest : public StoreTestCase
{
    Q_OBJECT

private:
    // Returns whatever the job holds, even after a failure. A caller that cares about the
    // difference between no items and a failed fetch has to pass error.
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

    // Stores count mail items in the collection in one transaction: item n
    // has the message StoreFixture::message("s<n>", "body <n>"), the
    // attribute "X-Serial" holding n, and \SEEN when seen(n) says so.
    static Item::List numberedItems(const Collection &collection, int count, const std::function<bool(int)> &seen)
    {
        // Kept until their items are read.
        std::unique_ptr<TransactionSequence> sequence(new TransactionSequence);
        // The unique_ptr owns the sequence; if it also deleted itself after running, it would be
        // freed twice.
        sequence->setAutoDelete(false);
        QVector<ItemCreateJob *> creates;
        for (int n = 0; n < count; ++n) {
            Item item = StoreFixture::mailItem(StoreFixture::message(subject(n), body(n)));
            item.addAttribute(AttributeFactory::self()->createAttribute("X-Serial", QByteArray::number(n)));
            if (seen(n)) {
                item.setFlag("\\SEEN");
            }
            creates.append(new ItemCreateJob(item, collection, sequence.get()));
            // Each create job has to outlive the run so that its item, with the id the store gave
            // it, can be read afterwards. Both ways out of this method free the jobs by hand while
            // the sequence is still alive.
            creates.last()->setAutoDelete(false);
        }
        Item::List created;
        // On failure the list is empty. Callers compare its size with the count they asked for, so
        // a setup that failed stops the test there.
        if (!sequence->exec()) {
            qWarning() << "creating items failed:" << sequence->errorString();
            qDeleteAll(creates);
            return created;
        }
        // The results are read in the order the jobs were added, so created.at(n) is item number
        // n. The callers index by that number.
        for (const ItemCreateJob *create : qAsConst(creates)) {
            created.append(create->item());
        }
        qDeleteAll(creates);
        return created;
    }
    static QByteArray subject(int n) { return "s" + QByteArray::number(n); }
    // The closing newline keeps numbers apart: "body 1\n" does not occur in "body 12\n", while
    // "body 1" would. The subject is searched with a newline added for the same reason.
    static QByteArray body(int n) { return "body " + QByteArray::number(n) + '\n'; }
    // Compares what a fetch gave for item n with what numberedItems() stored;
    // the payload is checked as far as the scope loaded it.
    static bool matchesNumbered(const Item &item, const Item &stored, int n, const ItemFetchScope &scope)
    {
        // Logs which check failed, since the callers' own message gives only the position, and
        // returns false so that a check can end with it directly.
        const auto fail = [&](const char *what) {
            qWarning() << "item" << stored.id() << "(number" << n << "):" << what;
            return false;
        };
        if (item.id() != stored.id()) {
            return fail("another id");
        }
        // "\\SEEN" is the one flag numberedItems() sets, so comparing it and the number of flags
        // is enough for these items.
        if (item.hasFlag("\\SEEN") != stored.hasFlag("\\SEEN") || item.flags().size() != stored.flags().size()) {
            return fail("other flags");
        }
        const Attribute *serial = item.attribute("X-Serial");
        // Wrong in both directions: the attribute is missing although the scope asks for it, or
        // present although it does not. Only when it is present is its value compared with n.
        if (scope.fetchesAttribute("X-Serial") != (serial != nullptr)
            || (serial && serial->serialized() != QByteArray::number(n))) {
            return fail("wrong attribute");
        }
        if (item.hasPayload() != scope.fetchesPayload()) {
            return fail("payload loaded or not loaded against the scope");
        }
        if (item.hasPayload()) {
            const QByteArray data = item.payloadData();
            if (!data.contains("Subject: " + subject(n) + '\n')) {
                return fail("another message");
            }
            // The two sides must differ. A body found under a header-only scope gives true ==
            // true, a body missing from a whole message gives false == false, and both are
            // failures.
            if (data.contains(body(n)) == scope.fetchesHeaderOnly()) {
                return fail("body present or missing against the scope");
            }
        }
        return true;
    }

private Q_SLOTS:
    void collectionFetchReturnsItemsInCreationOrderWithFlags()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        const Item first = StoreFixture::item(inbox, {"\\SEEN"});
        const Item second = StoreFixture::item(inbox, {"\\FLAGGED", "$TODO"});
        StoreFixture::item(other);

        auto *job = new ItemFetchJob(inbox);
        // The spy has to be connected before exec(), because the batches are delivered while the
        // job runs.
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
        QVERIFY(items.at(1).addedFlags().isEmpty());
        // Both items fit into one batch at the default size, so there is one signal for the two.
        QCOMPARE(received.count(), 1);
    }

    // Every item exactly once, in order, however the batches fall; the
    // items are also all in items() unless the job is told not to keep them.
    void batchesDeliverEveryItemExactlyOnce_data()
    {
        QTest::addColumn<bool>("byCollection");
        QTest::addColumn<int>("batchSize");
        QTest::addColumn<bool>("keep");
        QTest::newRow("collection, batches of 3") << true << 3 << true;
        // Ten items in batches of 5 end exactly on a batch boundary, where an extra empty batch
        // could slip in; the receiver below rejects empty ones.
        QTest::newRow("collection, batch size divides the count") << true << 5 << true;
        QTest::newRow("collection, one batch") << true << 100 << true;
        QTest::newRow("collection, items not kept") << true << 4 << false;
        QTest::newRow("ids, batches of 3") << false << 3 << true;
    }

    void batchesDeliverEveryItemExactlyOnce()
    {
        QFETCH(bool, byCollection);
        QFETCH(int, batchSize);
        QFETCH(bool, keep);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        QVector<Item::Id> expected;
        for (int i = 0; i < 10; ++i) {
            expected.append(StoreFixture::item(inbox).id());
            // Items of another folder between them: batches are per folder.
            StoreFixture::item(other);
        }
        Item::List wanted;
        for (Item::Id id : qAsConst(expected)) {
            // These items carry nothing but an id, so whatever else comes back was read from the
            // store.
            wanted.append(Item(id));
        }
        auto *job = byCollection ? new ItemFetchJob(inbox) : new ItemFetchJob(wanted);
        job->setBatchSize(batchSize);
        job->setKeepItems(keep);
        QVector<Item::Id> delivered;
        int batches = 0;
        connect(job, &ItemFetchJob::itemsReceived, this, [&](const Item::List &items) {
            ++batches;
            // A QVERIFY in a lambda leaves only the lambda. The failure is recorded and the ids of
            // that batch are not appended, so the comparison after exec() fails as well.
            QVERIFY(items.size() <= batchSize && !items.isEmpty());
            for (const Item &item : items) {
                delivered.append(item.id());
            }
        });
        QVERIFY(job->exec());
        QCOMPARE(delivered, expected);
        // Division rounded up: ten items in batches of 3 give (10 + 2) / 3 = 4, batches of 4 give
        // 13 / 4 = 3, and a batch size of 100 gives 109 / 100 = 1.
        QCOMPARE(batches, (expected.size() + batchSize - 1) / batchSize);
        // Without keeping, items() stays empty although the signal delivered all ten.
        QCOMPARE(job->items().size(), keep ? expected.size() : 0);
    }

    // The position names the state read: a change made after the fetch is
    // behind it, and a second fetch then reports a later position.
    void journalPositionNamesTheStateRead()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        StoreFixture::item(inbox);
        auto *first = new ItemFetchJob(inbox);
        // The positions of both jobs are compared after the second has run, so neither may delete
        // itself; they are deleted at the end of the slot.
        first->setAutoDelete(false);
        // Until the job has run there is no state to name, and the position is -1.
        QCOMPARE(first->journalPosition(), qint64(-1));
        QVERIFY(first->exec());
        QVERIFY(first->journalPosition() > 0);
        StoreFixture::item(inbox);
        auto *second = new ItemFetchJob(inbox);
        second->setAutoDelete(false);
        QVERIFY(second->exec());
        QVERIFY(second->journalPosition() > first->journalPosition());
        QCOMPARE(second->items().size(), 2);
        delete first;
        delete second;
    }

    // A quiet kill from a batch's receiver ends the job there: it finishes
    // once, never reports a result, and delivers no further batch.
    void quietKillDuringFetchFinishesOnce()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        auto *fill = new TransactionSequence;
        for (int i = 0; i < 50; ++i) {
            new ItemCreateJob(StoreFixture::mailItem(), inbox, fill);
        }
        QVERIFY(fill->exec());
        auto *job = new ItemFetchJob(inbox);
        // Fifty items in batches of 5 would make ten batches, so nine are still to come when the
        // first one triggers the kill.
        job->setBatchSize(5);
        QSignalSpy finished(job, &VJob::finished);
        QSignalSpy result(job, &VJob::result);
        // The job deletes itself when it ends, and the guard then turns null. That serves as the
        // sign of the end here, because exec() is not used.
        QPointer<ItemFetchJob> guard(job);
        int batches = 0;
        connect(job, &ItemFetchJob::itemsReceived, this, [&] {
            ++batches;
            QVERIFY(job->kill(VJob::Quietly));
            // The second kill must be refused, as the job has already finished. Without this a job
            // could announce its end twice.
            QVERIFY(!job->kill(VJob::Quietly));
        });
        // Runs the event loop until the job is gone, which is also what lets the job work at all.
        // From here on the plain job pointer must not be used.
        QTRY_VERIFY(!guard);
        // The rest of the store's answer, had it come, would have arrived.
        QTest::qWait(50);
        QCOMPARE(batches, 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(result.count(), 0);
        // The store thread stopped reading and serves the next job.
        QCOMPARE(StoreFixture::items(inbox).size(), 50);
    }

    void missingTargetsFail_data()
    {
        QTest::addColumn<bool>("byCollection");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("error");
        QTest::newRow("missing collection") << true << qint64(4242) << int(Job::CollectionNotFound);
        // An id of -1 belongs to something never stored. It gives the same error as an unknown id,
        // not one of its own.
        QTest::newRow("collection without id") << true << qint64(-1) << int(Job::CollectionNotFound);
        QTest::newRow("missing item") << false << qint64(4242) << int(Job::ItemNotFound);
        QTest::newRow("item without id") << false << qint64(-1) << int(Job::ItemNotFound);
    }
    void missingTargetsFail()
    {
        QFETCH(bool, byCollection);
        QFETCH(qint64, id);
        QFETCH(int, error);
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
        // The first item exists and would be found. It must still not be handed out, so a caller
        // never takes a partial list for the whole.
        const Item::List items = fetch({present, Item(present.id() + 100)}, ItemFetchScope(), &error);
        QCOMPARE(error, int(Job::ItemNotFound));
        QVERIFY(items.isEmpty());
    }

    void payloadScopes_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("expectPayload");
        QTest::addColumn<bool>("expectBody");
        QTest::newRow("nothing") << false << QByteArray() << false << false;
        QTest::newRow("full payload") << true << QByteArray() << true << true;
        // The full payload can be asked for in two ways, by the option or by naming the "RFC822"
        // part; "ENVELOPE" and "HEAD" load the header without the body.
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
        if (!part.isEmpty()) {
            scope.fetchPayloadPart(part);
        }
        const Item::List items = fetch({stored}, scope);
        QCOMPARE(items.size(), 1);
        const Item item = items.first();
        QCOMPARE(item.hasPayload(), expectPayload);
        // payloadParts() tells what the item has in the store, so it names "RFC822" even in the
        // row that loads nothing. What was actually loaded is in loadedPayloadParts().
        QVERIFY(item.payloadParts().contains("RFC822"));
        if (expectPayload) {
            const QByteArray bytes = item.payloadData();
            QVERIFY2(bytes.contains("Subject: hello"), bytes.constData());
            QCOMPARE(bytes.contains("The body text."), expectBody);
            QVERIFY(!item.loadedPayloadParts().isEmpty());
        }
        // The size is known whether or not any payload was loaded.
        QVERIFY(item.size() > 0);
    }

    void missingPayloadFailsUnlessCacheOnlyOrIgnored_data()
    {
        QTest::addColumn<bool>("cacheOnly");
        QTest::addColumn<bool>("ignoreErrors");
        QTest::addColumn<bool>("succeeds");
        // A requested payload that was never stored is an error by default; either of the two
        // options alone turns it into an item without payload.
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
        const Item withPayload = StoreFixture::item(inbox, {}, StoreFixture::message("kept"));
        // Created without message bytes, so the store has no payload to give for it.
        const Item without = StoreFixture::item(inbox);

        auto *job = new ItemFetchJob(inbox);
        job->fetchScope().fetchFullPayload();
        job->fetchScope().setCacheOnly(cacheOnly);
        job->fetchScope().setIgnoreRetrievalErrors(ignoreErrors);
        QCOMPARE(job->exec(), succeeds);
        if (!succeeds) {
            QCOMPARE(job->error(), int(Job::ItemRetrievalFailed));
            // The text must name the item at fault, since a folder fetch covers many.
            QVERIFY(job->errorText().contains(QString::number(without.id())));
            return;
        }
        const Item::List items = job->items();
        QCOMPARE(items.size(), 2);
        // Items come in creation order, so the first is the one with a payload. The option that
        // forgives the second must not cost the first its payload.
        QVERIFY(items.at(0).hasPayload());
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
        // An attribute with an empty value still exists and has to be reported, so an empty value
        // must not be read as "no such attribute".
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Two", QByteArray()));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());

        ItemFetchScope scope;
        scope.fetchAllAttributes(all);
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
        // The order in which an item lists its attributes is not part of the check, so the types
        // are sorted to match the sorted expected list.
        std::sort(types.begin(), types.end());
        QCOMPARE(types, expected);
        if (expected.contains("X-One")) {
            QCOMPARE(items.first().attribute("X-One")->serialized(), QByteArray("a\0b\xff", 4));
        }
    }

    void ancestorRetrievalFillsParents_data()
    {
        QTest::addColumn<int>("retrieval");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("grandParentName");
        QTest::newRow("none") << int(ItemFetchScope::None) << QString() << QString();
        // With "parent" the grandparent's name stays empty; its id is expected all the same, as
        // the parent records where it lies.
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
        // With no ancestor retrieval the parent carries its id and no name, hence the empty
        // expected value in that row.
        QCOMPARE(parent.name(), parentName);
        if (retrieval != ItemFetchScope::None) {
            QCOMPARE(parent.resource(), QStringLiteral("resource_a"));
            QCOMPARE(parent.parentCollection().id(), top.id());
            QCOMPARE(parent.parentCollection().name(), grandParentName);
        }
        if (retrieval == ItemFetchScope::All) {
            // Full retrieval must lead all the way up: child, top, then the root.
            QCOMPARE(parent.parentCollection().parentCollection().id(), Collection::root().id());
        }
    }

    void unparsablePayloadIsServedAsStored_data() { StoreFixture::addUnparsablePayloadRows(); }
    void unparsablePayloadIsServedAsStored()
    {
        QFETCH(QByteArray, payload);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item stored = StoreFixture::item(inbox, {"\\SEEN"}, payload);
        QVERIFY(stored.isValid());
        QVERIFY(stored.size() > 0);
        // The same stored bytes are fetched as each part in turn, because a payload that cannot be
        // parsed might break the header parts while the whole message still works.
        for (const QByteArray &part : {QByteArray("RFC822"), QByteArray("ENVELOPE"), QByteArray("HEAD")}) {
            auto *job = new ItemFetchJob(inbox);
            job->fetchScope().fetchPayloadPart(part);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
            QCOMPARE(job->items().size(), 1);
            const Item item = job->items().first();
            QCOMPARE(item.flags(), Item::Flags({"\\SEEN"}));
            // The size is that of the stored item even when just the header part is loaded.
            QCOMPARE(item.size(), stored.size());
            if (part == "RFC822") {
                QCOMPARE(item.payloadData(), payload);
            } else {
                // The header part is where the message starts, whatever it holds.
                QVERIFY2(payload.startsWith(item.payloadData()), item.payloadData().toHex().constData());
            }
        }
    }

    // Read back, the header and the whole message are exactly the bytes
    // stored, by id and by folder.
    void headerAndMessageReadBackExactly_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("LF") << QByteArray("Subject: a\nFrom: b\n\nline one\nline two\n")
                            << QByteArray("Subject: a\nFrom: b\n\n");
        // The body has a blank line of its own, so the header must end at the first one and not at
        // the last.
        QTest::newRow("CRLF") << QByteArray("Subject: a\r\nFrom: b\r\n\r\nline one\r\n\r\nline two\r\n")
                              << QByteArray("Subject: a\r\nFrom: b\r\n\r\n");
        // The header ends with a CRLF blank line and the body contains an LF one. Looking for
        // "\n\n" before "\r\n\r\n" would wrongly count "body" as part of the header.
        QTest::newRow("CRLF header, LF in the body")
            << QByteArray("Subject: a\r\n\r\nbody\n\nmore\n") << QByteArray("Subject: a\r\n\r\n");
        // With no blank line to end it, the whole message is header.
        QTest::newRow("no body") << QByteArray("Subject: a\nFrom: b\n") << QByteArray("Subject: a\nFrom: b\n");
        QTest::newRow("empty body") << QByteArray("Subject: a\r\n\r\n") << QByteArray("Subject: a\r\n\r\n");
        // A message that starts with a blank line has a header of just that line; all the rest is
        // body.
        QTest::newRow("blank line first") << QByteArray("\nall body\n\n") << QByteArray("\n");
        // Explicit lengths keep the NUL bytes. The header is 9 + 3 + 2 = 14 bytes up to and
        // including the blank line, and the body adds 4 to make 18.
        QTest::newRow("NUL and high bytes in both")
            << QByteArray("Subject: \xff\0x\n\n\0\xfe\r\n", 18) << QByteArray("Subject: \xff\0x\n\n", 14);
    }
    void headerAndMessageReadBackExactly()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, header);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item stored = StoreFixture::item(inbox, {}, message);
        QVERIFY(stored.isValid());
        // The size is the exact number of message bytes. It is checked again after each fetch,
        // where loading only the header must not shrink it.
        QCOMPARE(stored.size(), qint64(message.size()));
        // Fetching by id and by folder are both tried for each part, since a right answer from one
        // says nothing about the other.
        for (const bool byCollection : {false, true}) {
            for (const QByteArray &part : {QByteArray("RFC822"), QByteArray("HEAD")}) {
                auto *job = byCollection ? new ItemFetchJob(inbox) : new ItemFetchJob(Item::List{stored});
                job->fetchScope().fetchPayloadPart(part);
                QVERIFY2(job->exec(), qPrintable(job->errorString()));
                QCOMPARE(job->items().size(), 1);
                const Item item = job->items().first();
                QCOMPARE(item.size(), qint64(message.size()));
                QCOMPARE(item.payloadData(), part == "RFC822" ? message : header);
            }
        }
    }

    void emptyItemListSucceedsWithoutItems()
    {
        auto *job = new ItemFetchJob(Item::List());
        // Asking for nothing is a success, not a missing target.
        QVERIFY(job->exec());
        QVERIFY(job->items().isEmpty());
    }

    void fetchByManyIdsKeepsOrderAndCompletesEveryCopy_data()
    {
        // How many ids the fetch asks for (two of them the same item): the
        // store reads them 250 to a query.
        QTest::addColumn<int>("ids");
        QTest::newRow("one full query") << 250;
        // With 250 ids to a query, 251 need a second query that holds a single id, and 520 below
        // need three: 250, 250 and 20.
        QTest::newRow("one more") << 251;
        QTest::newRow("past two queries") << 520;
    }
    void fetchByManyIdsKeepsOrderAndCompletesEveryCopy()
    {
        QFETCH(int, ids);
        // One item is asked for twice, so 250 ids need 249 items.
        const int count = ids - 1;
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item::List created = numberedItems(inbox, count, [](int n) {
            return n % 3 == 0;
        });
        QCOMPARE(created.size(), count);

        // Newest first, so that id order is no help; the newest is asked for
        // again at the end, so that past one query its two requests fall
        // into different queries.
        Item::List requested;
        // Holds the item number for each place in the request. For 250 ids it reads 248, 247 and
        // so on down to 0, then 248 again.
        QVector<int> numbers;
        for (int n = count - 1; n >= 0; --n) {
            requested.append(Item(created.at(n).id()));
            numbers.append(n);
        }
        requested.append(Item(created.last().id()));
        numbers.append(count - 1);
        // Guards the sizes named in the rows: one id more or less would miss the boundary between
        // queries.
        QCOMPARE(requested.size(), ids);

        ItemFetchScope scope;
        scope.fetchPayloadPart("HEAD");
        scope.fetchAllAttributes();
        // Starts at a value that is not success, so the 0 checked below must have come from the
        // job.
        int error = -1;
        const Item::List items = fetch(requested, scope, &error);
        QCOMPARE(error, 0);
        QCOMPARE(items.size(), requested.size());
        for (int i = 0; i < items.size(); ++i) {
            // Compares by place in the request: result i has to be the item asked for at i, with
            // its own flags, attribute and header.
            QVERIFY2(matchesNumbered(items.at(i), created.at(numbers.at(i)), numbers.at(i), scope),
                     qPrintable(QString::number(i)));
            QCOMPARE(items.at(i).parentCollection().id(), inbox.id());
        }
        // The two copies of the newest are complete each, not one at the
        // cost of the other.
        QCOMPARE(items.first().attributes().size(), 1);
        QCOMPARE(items.last().attributes().size(), 1);
    }

    void itemsOfTwoCollectionsEachGetTheirOwnParent_data()
    {
        QTest::addColumn<int>("retrieval");
        QTest::newRow("ids only") << int(ItemFetchScope::None);
        QTest::newRow("parent") << int(ItemFetchScope::Parent);
        QTest::newRow("all ancestors") << int(ItemFetchScope::All);
    }
    void itemsOfTwoCollectionsEachGetTheirOwnParent()
    {
        QFETCH(int, retrieval);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection top = StoreFixture::collection(QStringLiteral("top"), QStringLiteral("resource_b"));
        const Collection nested = StoreFixture::collection(QStringLiteral("nested"), QStringLiteral("resource_b"), top);
        // Items are created in turn in the two folders, so neighbouring ids belong to different
        // parents and a parent carried over from the previous row would be noticed.
        const Item a1 = StoreFixture::item(inbox);
        const Item b1 = StoreFixture::item(nested);
        const Item a2 = StoreFixture::item(inbox);
        const Item b2 = StoreFixture::item(nested);

        ItemFetchScope scope;
        scope.setAncestorRetrieval(ItemFetchScope::AncestorRetrieval(retrieval));
        // The request mixes the folders and repeats b1 at the end, so both the order and the
        // second copy's parent are checked.
        const Item::List items = fetch({b1, a1, a2, b2, b1}, scope);
        QCOMPARE(items.size(), 5);
        const QVector<Collection> expected = {nested, inbox, inbox, nested, nested};
        for (int i = 0; i < items.size(); ++i) {
            const Collection parent = items.at(i).parentCollection();
            QCOMPARE(parent.id(), expected.at(i).id());
            QCOMPARE(items.at(i).storageCollectionId(), expected.at(i).id());
            if (retrieval == ItemFetchScope::None) {
                // Without ancestor retrieval the parent's id is the only thing known about it, and
                // the remaining checks do not apply.
                QVERIFY(parent.name().isEmpty());
                continue;
            }
            QCOMPARE(parent.name(), expected.at(i).name());
            QCOMPARE(parent.resource(), expected.at(i).resource());
            const Collection grandParent = parent.parentCollection();
            // inbox lies directly below the root, while nested lies below top, so the two kinds of
            // item expect different grandparents.
            QCOMPARE(grandParent.id(), expected.at(i) == nested ? top.id() : Collection::root().id());
            // Just full retrieval gives the grandparent its name; for inbox the grandparent is the
            // root and is left out of this check.
            if (retrieval == ItemFetchScope::All && expected.at(i) == nested) {
                QCOMPARE(grandParent.name(), QStringLiteral("top"));
            }
        }
    }

    void partlySeenCollectionComesInIdOrder_data()
    {
        QTest::addColumn<bool>("attributes");
        QTest::addColumn<QByteArray>("part");
        QTest::newRow("flags only") << false << QByteArray();
        QTest::newRow("attributes") << true << QByteArray();
        QTest::newRow("header and attributes") << true << QByteArray("HEAD");
        QTest::newRow("message and attributes") << true << QByteArray("RFC822");
    }
    void partlySeenCollectionComesInIdOrder()
    {
        QFETCH(bool, attributes);
        QFETCH(QByteArray, part);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        // Read and unread interleaved, in runs of different lengths.
        const QSet<int> seen = {0, 1, 4, 6, 7, 8, 11};
        // Read items are 0, 1, 4, 6 to 8 and 11. A fetch that read one state first and then the
        // other would return them out of id order.
        Item::List created = numberedItems(inbox, 12, [&seen](int n) {
            return seen.contains(n);
        });
        QCOMPARE(created.size(), 12);
        // One read only later, and one no longer read.
        for (int n : {2, 6}) {
            Item changed = created.at(n);
            if (n == 2) {
                changed.setFlag("\\SEEN");
            } else {
                changed.clearFlag("\\SEEN");
            }
            auto *modify = new ItemModifyJob(changed);
            QVERIFY2(modify->exec(), qPrintable(modify->errorString()));
            // The expected items follow the change, because matchesNumbered() compares flags with
            // them. Afterwards 2 is read and 6 is unread.
            created[n] = changed;
        }

        auto *job = new ItemFetchJob(inbox);
        job->fetchScope().fetchAllAttributes(attributes);
        if (!part.isEmpty()) {
            job->fetchScope().fetchPayloadPart(part);
        }
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Item::List items = job->items();
        QCOMPARE(items.size(), created.size());
        for (int n = 0; n < items.size(); ++n) {
            // Item n was created as number n, so id order and number agree and the place in the
            // result is also the number to expect.
            QVERIFY2(matchesNumbered(items.at(n), created.at(n), n, job->fetchScope()), qPrintable(QString::number(n)));
        }
    }

    void itemWhoseMessageRowIsGoneFailsRetrieval_data()
    {
        QTest::addColumn<bool>("byCollection");
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("cacheOnly");
        QTest::addColumn<bool>("ignoreErrors");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("message") << false << QByteArray("RFC822") << false << false << false;
        QTest::newRow("header") << false << QByteArray("HEAD") << false << false << false;
        QTest::newRow("message of the collection") << true << QByteArray("RFC822") << false << false << false;
        // With no payload asked for, the missing row goes unnoticed and the fetch succeeds.
        QTest::newRow("no payload asked for") << false << QByteArray() << false << false << true;
        QTest::newRow("cache only") << false << QByteArray("RFC822") << true << false << true;
        QTest::newRow("retrieval errors ignored") << false << QByteArray("RFC822") << false << true << true;
    }
    void itemWhoseMessageRowIsGoneFailsRetrieval()
    {
        QFETCH(bool, byCollection);
        QFETCH(QByteArray, part);
        QFETCH(bool, cacheOnly);
        QFETCH(bool, ignoreErrors);
        QFETCH(bool, succeeds);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item kept = StoreFixture::item(inbox, {}, StoreFixture::message("kept"));
        const Item broken = StoreFixture::item(inbox, {}, StoreFixture::message("broken"));
        QVERIFY(kept.isValid() && broken.isValid());
        // The item still says it has a message; the row holding it is gone.
        Orvel::Store::close();
        // Goes to the file through a connection of its own, which is why the store is closed
        // first. The item's own row stays, and only its entries in item_parts are removed.
        QVERIFY(writeForeignDatabase(store->path,
                                     {QStringLiteral("DELETE FROM item_parts WHERE item_id = %1").arg(broken.id())}));

        auto *job = byCollection ? new ItemFetchJob(inbox) : new ItemFetchJob(Item::List{kept, broken});
        if (!part.isEmpty()) {
            job->fetchScope().fetchPayloadPart(part);
        }
        job->fetchScope().setCacheOnly(cacheOnly);
        job->fetchScope().setIgnoreRetrievalErrors(ignoreErrors);
        QCOMPARE(job->exec(), succeeds);
        if (!succeeds) {
            QCOMPARE(job->error(), int(Job::ItemRetrievalFailed));
            QVERIFY2(job->errorText().contains(QString::number(broken.id())), qPrintable(job->errorText()));
            // The intact item is not handed out either: one payload that cannot be read fails the
            // whole fetch.
            QVERIFY(job->items().isEmpty());
            return;
        }
        const Item::List items = job->items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).id(), kept.id());
        QCOMPARE(items.at(1).id(), broken.id());
        // The intact item must have its payload in each row that asks for one, so neither option
        // may work by skipping payloads altogether.
        QCOMPARE(items.at(0).hasPayload(), !part.isEmpty());
        QVERIFY(!items.at(1).hasPayload());
        // The item must not claim a loaded part when it has no payload to show for it.
        QVERIFY(items.at(1).loadedPayloadParts().isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below belongs
// to it: the class is declared with Q_OBJECT in a source file, and its generated code has to be
// compiled here.
QTEST_GUILESS_MAIN(ItemFetchJobTest)
#include "itemfetchjobtest.moc"
