// ItemModifyJob on a real store: flag changes merge onto what is stored,
// attributes and payload are written or left alone, and a conflict or a
// missing item changes nothing.
#include "storefixture.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Runs item changes through ItemModifyJob against a store and reads the result back with a
// separate fetch, so a pass rests on what was stored and not only on what the job reports. Qt Test
// calls the private slots as test functions; a slot ending in _data fills a table first, and its
// namesake then runs once per row. The tests share the inbox of the base class, while the two that
// need folders of their own create them. The usual path is to create an item, change a local copy,
// execute the job and compare the stored flags, attributes, payload or revision. Failing cases
// also check the error code and that the stored items stayed as they were.
class ItemModifyJobTest : public InboxTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void flagChangesAreStoredAndRevisionMoves()
    {
        Item item = StoreFixture::item(inbox, {"$TODO"});
        item.setFlag("\\SEEN");
        item.clearFlag("$TODO");
        auto *job = new ItemModifyJob(item);
        QVERIFY(job->exec());
        // Setting one flag and clearing another travel in one job, so the revision moves by a
        // single step, from 0 to 1. The job's own copy must show the new state without another
        // fetch.
        QCOMPARE(job->item().revision(), 1);
        QCOMPARE(job->item().flags(), Item::Flags({"\\SEEN"}));

        const Item stored = StoreFixture::stored(item);
        QCOMPARE(stored.flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(stored.revision(), 1);
    }

    // Two copies are taken at revision 0. Storing the first moves the item to revision 1, so the
    // second no longer matches and is turned down.
    void staleRevisionConflictsAndChangesNothing()
    {
        const Item original = StoreFixture::item(inbox);
        Item first = original;
        first.setFlag("\\SEEN");
        QVERIFY((new ItemModifyJob(first))->exec());

        Item stale = original; // still revision 0
        stale.setFlag("\\FLAGGED");
        auto *job = new ItemModifyJob(stale);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::RevisionConflict));
        // The error text has to name the item by id, so a caller can tell which one conflicted.
        QVERIFY(job->errorText().contains(QString::number(original.id())));
        // Only the first change is there; \FLAGGED from the stale copy must not have reached the
        // store.
        QCOMPARE(StoreFixture::stored(original).flags(), Item::Flags({"\\SEEN"}));
    }

    void staleItemInABatchChangesNoneOfIt()
    {
        Item fresh = StoreFixture::item(inbox);
        const Item original = StoreFixture::item(inbox);
        Item first = original;
        first.setFlag("\\SEEN");
        QVERIFY((new ItemModifyJob(first))->exec());

        fresh.setFlag("\\FLAGGED");
        Item stale = original;
        stale.setFlag("$TODO");
        // The valid item comes first on purpose. If items were written one after another with no
        // way back, fresh would already carry \FLAGGED when the conflict on stale turned up.
        auto *job = new ItemModifyJob(Item::List{fresh, stale});
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::RevisionConflict));
        QVERIFY(StoreFixture::stored(fresh).flags().isEmpty());
        QCOMPARE(StoreFixture::stored(fresh).revision(), 0);
        QCOMPARE(StoreFixture::stored(original).flags(), Item::Flags({"\\SEEN"}));
    }

    void withoutRevisionCheckFlagChangesMergeOntoStoredFlags()
    {
        const Item original = StoreFixture::item(inbox, {"$TODO"});
        Item other = original;
        other.setFlag("\\FLAGGED");
        QVERIFY((new ItemModifyJob(other))->exec());

        Item stale = original;
        stale.setFlag("\\SEEN");
        auto *job = new ItemModifyJob(stale);
        // Needed because the copy is still at the revision from before the other job; with the
        // check on, this ends as a revision conflict.
        job->disableRevisionCheck();
        job->setIgnorePayload(true);
        QVERIFY(job->exec());
        // The concurrent change survives: only the delta was applied.
        QCOMPARE(StoreFixture::stored(original).flags(), Item::Flags({"$TODO", "\\FLAGGED", "\\SEEN"}));
    }

    void attributesAreWrittenAndRemoved()
    {
        Item item = StoreFixture::mailItem();
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Keep", "keep"));
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Drop", "drop"));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());

        Item changed = StoreFixture::stored(create->item());
        changed.removeAttribute("X-Drop");
        // Adding an attribute of a type the item already has replaces its value, so this one job
        // carries a removal and an overwrite together.
        changed.addAttribute(AttributeFactory::self()->createAttribute("X-Keep", "changed"));
        QVERIFY((new ItemModifyJob(changed))->exec());

        const Item stored = StoreFixture::stored(changed);
        QVERIFY(!stored.hasAttribute("X-Drop"));
        QCOMPARE(stored.attribute("X-Keep")->serialized(), QByteArray("changed"));
    }

    void attributeLeftOutOfTheFetchIsKept()
    {
        Item item = StoreFixture::mailItem();
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Unfetched", "stays"));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());

        // Read without attributes, change a flag, store: nothing is lost.
        auto *fetch = new ItemFetchJob(create->item());
        QVERIFY(fetch->exec());
        Item bare = fetch->items().first();
        // Guards the premise: had the default fetch brought the attribute along, the test would
        // prove nothing. An attribute absent from the copy is not a removal; in the test above,
        // one goes away after removeAttribute.
        QVERIFY(!bare.hasAttribute("X-Unfetched"));
        bare.setFlag("\\SEEN");
        QVERIFY((new ItemModifyJob(bare))->exec());
        QCOMPARE(StoreFixture::stored(bare).attribute("X-Unfetched")->serialized(), QByteArray("stays"));
    }

    // One row writes the payload and the other ignores it; the flag doubles as the expected value
    // in the comparisons of the test.
    void payloadIsReplacedUnlessIgnored_data()
    {
        QTest::addColumn<bool>("ignorePayload");
        QTest::newRow("written") << false;
        QTest::newRow("ignored") << true;
    }
    void payloadIsReplacedUnlessIgnored()
    {
        QFETCH(bool, ignorePayload);
        const Item original = StoreFixture::item(inbox, {}, StoreFixture::message("old"));
        Item changed = StoreFixture::stored(original, true);
        // The subjects "old" and "new" are equally long, so it is the longer body that makes the
        // size differ when the payload is written.
        changed.setPayloadFromData(StoreFixture::message("new", "A longer body than before.\n"));
        auto *job = new ItemModifyJob(changed);
        job->setIgnorePayload(ignorePayload);
        QVERIFY(job->exec());
        const Item stored = StoreFixture::stored(original, true);
        QCOMPARE(stored.payloadData().contains("Subject: new"), !ignorePayload);
        QCOMPARE(stored.payloadData().contains("Subject: old"), ignorePayload);
        // With the payload ignored the size must stay too, or it would describe a body that was
        // never stored.
        QCOMPARE(stored.size() == original.size(), ignorePayload);
    }

    void copyReadWithoutBodyKeepsTheStoredBody()
    {
        const Item original =
            StoreFixture::item(inbox, {}, StoreFixture::message("whole", "The body that must stay.\n"));
        auto *fetch = new ItemFetchJob(original);
        fetch->fetchScope().fetchPayloadPart("ENVELOPE");
        QVERIFY(fetch->exec());
        Item headerOnly = fetch->items().first();
        // The copy does have a payload, though only the header part was fetched. The job therefore
        // cannot take the presence of a payload as a sign that the whole message is there to be
        // written.
        QVERIFY(headerOnly.hasPayload());
        headerOnly.setFlag("\\SEEN");
        // setIgnorePayload is left out here, so keeping the body depends on the job itself and not
        // on the caller.
        QVERIFY((new ItemModifyJob(headerOnly))->exec());
        const Item stored = StoreFixture::stored(original, true);
        QVERIFY(stored.payloadData().contains("The body that must stay."));
        QVERIFY(stored.hasFlag("\\SEEN"));
        // The size has to remain that of the whole message, not shrink to that of the headers.
        QCOMPARE(stored.size(), original.size());
    }

    // The rows must provide a QByteArray column named "payload", which the test fetches by that
    // name.
    void unparsablePayloadSurvivesChangesAroundIt_data() { StoreFixture::addUnparsablePayloadRows(); }
    void unparsablePayloadSurvivesChangesAroundIt()
    {
        QFETCH(QByteArray, payload);
        const Item original = StoreFixture::item(inbox, {}, payload);
        QVERIFY(original.isValid());
        // A message list reads the header part only, then marks the message.
        auto *fetch = new ItemFetchJob(original);
        fetch->fetchScope().fetchPayloadPart("ENVELOPE");
        QVERIFY(fetch->exec());
        Item headerOnly = fetch->items().first();
        headerOnly.setFlag("\\SEEN");
        headerOnly.addAttribute(AttributeFactory::self()->createAttribute("X-Note", "noted"));
        // The payload is not ignored and the revision check stays on, as for an ordinary caller.
        // This job moves the item on by one revision.
        auto *mark = new ItemModifyJob(headerOnly);
        QVERIFY2(mark->exec(), qPrintable(mark->errorString()));

        // A whole copy written back as it was read.
        Item whole = StoreFixture::stored(original, true);
        // The copy is read again after the first change, so it has the current revision and passes
        // the check. Its bytes must match the input exactly, even though they cannot be parsed as
        // a message.
        QCOMPARE(whole.payloadData(), payload);
        whole.setFlag("$TODO");
        auto *write = new ItemModifyJob(whole);
        QVERIFY2(write->exec(), qPrintable(write->errorString()));

        const Item stored = StoreFixture::stored(original, true);
        QCOMPARE(stored.payloadData(), payload);
        QCOMPARE(stored.size(), original.size());
        QCOMPARE(stored.flags(), Item::Flags({"\\SEEN", "$TODO"}));
        QCOMPARE(stored.attribute("X-Note")->serialized(), QByteArray("noted"));
    }

    void attributeBytesOfAnyKindAreStoredExactly_data() { StoreFixture::addAttributeBytesRows(); }
    void attributeBytesOfAnyKindAreStoredExactly()
    {
        QFETCH(QByteArray, bytes);
        Item item = StoreFixture::mailItem(StoreFixture::message("attributed"));
        // Starting from "before" makes the modify job overwrite an existing value, a different
        // case from adding a new attribute.
        item.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", "before"));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY(create->exec());
        Item changed = StoreFixture::stored(create->item());
        changed.addAttribute(AttributeFactory::self()->createAttribute("X-Bytes", bytes));
        auto *modify = new ItemModifyJob(changed);
        QVERIFY2(modify->exec(), qPrintable(modify->errorString()));
        const Item stored = StoreFixture::stored(changed);
        // QVERIFY leaves the test when it fails, so the next line does not use an attribute that
        // isn't there.
        QVERIFY(stored.hasAttribute("X-Bytes"));
        QCOMPARE(stored.attribute("X-Bytes")->serialized(), bytes);
    }

    void missingItemFailsTheBatchAndChangesNothing()
    {
        Item present = StoreFixture::item(inbox);
        present.setFlag("\\SEEN");
        // Builds an item from an id alone, 50 above the one just created, which the test relies on
        // being unused.
        Item missing(present.id() + 50);
        missing.setFlag("\\SEEN");
        // The existing item comes first, so a write made before the missing one is noticed would
        // show up in the last check.
        auto *job = new ItemModifyJob(Item::List{present, missing});
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::ItemNotFound));
        QVERIFY(StoreFixture::stored(present).flags().isEmpty());
    }

    void badFlagIsRefused()
    {
        Item item = StoreFixture::item(inbox);
        // The line break makes the flag invalid. Setting it on the local item reports nothing; the
        // refusal comes from exec() as InvalidInput.
        item.setFlag("bad\nflag");
        auto *job = new ItemModifyJob(item);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::InvalidInput));
        QVERIFY(StoreFixture::stored(item).flags().isEmpty());
    }

    void batchOfItemsIsStoredTogether()
    {
        Item::List batch;
        for (int i = 0; i < 20; ++i) {
            Item item = StoreFixture::item(inbox);
            item.setFlag("\\SEEN");
            batch.append(item);
        }
        auto *job = new ItemModifyJob(batch);
        job->setIgnorePayload(true);
        job->disableRevisionCheck();
        QVERIFY(job->exec());
        QCOMPARE(job->items().size(), 20);
        // Reads back whatever the inbox holds, so the test relies on no unflagged item from
        // elsewhere being in it.
        const Item::List stored = StoreFixture::items(inbox);
        for (const Item &item : stored) {
            QVERIFY(item.hasFlag("\\SEEN"));
        }
    }

    // The store reads a batch's items by the range of their ids when they
    // lie close together, else one by one: either way only the items named
    // change, neighbours of another folder inside the range stay as they
    // were (that folder refuses changes, so even looking at its items as
    // part of the batch would fail it), and a named item that is gone fails
    // the whole batch.
    void batchChangesOnlyTheItemsNamed_data()
    {
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("oneIsGone");
        QTest::newRow("neighbours, another folder in between") << 1 << false;
        QTest::newRow("far apart") << 5 << false;
        QTest::newRow("neighbours, one gone") << 1 << true;
        QTest::newRow("far apart, one gone") << 5 << true;
    }
    void batchChangesOnlyTheItemsNamed()
    {
        QFETCH(int, stride);
        QFETCH(bool, oneIsGone);
        // Static, so it keeps counting across the data rows: the four rows use "named 1" to "named
        // 4" and never meet a folder from an earlier row.
        static int round = 0;
        const Collection named = StoreFixture::collection(QStringLiteral("named %1").arg(++round));
        const Collection between = StoreFixture::collection(QStringLiteral("between %1").arg(round));
        Item::List inNamed;
        Item::List others;
        // Creating the items in turn puts one of the other folder between two neighbours of the
        // named folder, as long as ids are handed out in ascending order.
        for (int i = 0; i < 12; ++i) {
            inNamed.append(StoreFixture::item(named));
            others.append(StoreFixture::item(between));
        }
        // Done after the folder is filled, and it takes away only the right to change items.
        Collection readOnly = StoreFixture::stored(between);
        readOnly.setRights(Collection::Rights(Collection::AllRights & ~Collection::CanChangeItem));
        QVERIFY((new CollectionModifyJob(readOnly))->exec());
        Item::List batch;
        // Stride 1 names all 12 items; stride 5 names those at 0, 5 and 10, leaving wide gaps
        // between their ids.
        for (int i = 0; i < inNamed.size(); i += stride) {
            Item item = inNamed.at(i);
            item.setFlag("\\SEEN");
            batch.append(item);
        }
        // The second entry is deleted and compared below, so the batch needs at least two.
        QVERIFY(batch.size() > 1);
        if (oneIsGone) {
            QVERIFY((new ItemDeleteJob(batch.at(1)))->exec());
        }
        auto *job = new ItemModifyJob(batch);
        job->setIgnorePayload(true);
        job->disableRevisionCheck();
        QCOMPARE(job->exec(), !oneIsGone);
        if (oneIsGone) {
            QCOMPARE(job->error(), int(Job::ItemNotFound));
        }
        for (const Item &item : qAsConst(others)) {
            QVERIFY(StoreFixture::stored(item).flags().isEmpty());
            QCOMPARE(StoreFixture::stored(item).revision(), item.revision());
        }
        for (int i = 0; i < inNamed.size(); ++i) {
            // The deleted item cannot be read back, so it is skipped: index 1 at stride 1, index 5
            // at stride 5.
            if (oneIsGone && inNamed.at(i).id() == batch.at(1).id()) {
                continue;
            }
            // At stride 5 the items at 0, 5 and 10 must be flagged and the nine others not. When
            // one is gone, no item may be flagged, including those named before it.
            const bool changed = !oneIsGone && i % stride == 0;
            QCOMPARE(StoreFixture::stored(inNamed.at(i)).hasFlag("\\SEEN"), changed);
        }
    }

    // A batch whose items end in different states: each gets its own flags
    // and one new revision, the read state counts right, and an item named
    // twice ends as its last change left it, whichever kind that was.
    void mixedBatchEndsAsEachLastChangeLeftIt()
    {
        const Collection folder = StoreFixture::collection(QStringLiteral("mixed"));
        Item::List created;
        for (int i = 0; i < 6; ++i) {
            created.append(StoreFixture::item(folder));
        }
        Item::List batch;
        for (int i = 0; i < 4; ++i) {
            Item item = created.at(i);
            // Items 0 and 2 become read, items 1 and 3 get a label and stay unread.
            item.setFlag(i % 2 ? QByteArray("$label") : QByteArray("\\SEEN"));
            batch.append(item);
        }
        // Item 4: flags, then an attribute with other flags; item 5: the
        // reverse.
        Item flagsFirst = created.at(4);
        flagsFirst.setFlag("\\SEEN");
        // Starts again from the created item, not from flagsFirst, so this copy knows nothing of
        // \SEEN.
        Item thenAttribute = created.at(4);
        thenAttribute.setFlag("$late");
        thenAttribute.addAttribute(new TestAttribute("late"));
        Item attributeFirst = created.at(5);
        attributeFirst.setFlag("$early");
        attributeFirst.addAttribute(new TestAttribute("early"));
        Item thenFlags = created.at(5);
        thenFlags.setFlag("\\SEEN");
        // The order decides the outcome: for items 4 and 5 the later entry sets the final flags.
        batch << flagsFirst << thenAttribute << attributeFirst << thenFlags;

        auto *job = new ItemModifyJob(batch);
        job->setIgnorePayload(true);
        job->disableRevisionCheck();
        QVERIFY2(job->exec(), qPrintable(job->errorString()));

        // Item 4 ends with $late alone and item 5 with \SEEN alone: the flags of the earlier entry
        // for the same item are not added to those of the later one.
        const Item::Flags expected[] = {{"\\SEEN"}, {"$label"}, {"\\SEEN"}, {"$label"}, {"$late"}, {"\\SEEN"}};
        for (int i = 0; i < 6; ++i) {
            const Item stored = StoreFixture::stored(created.at(i));
            QCOMPARE(stored.flags(), expected[i]);
            // Items 4 and 5 are named twice but still gain one revision, not two.
            QCOMPARE(stored.revision(), created.at(i).revision() + 1);
        }
        QVERIFY(StoreFixture::stored(created.at(4)).attribute(QByteArrayLiteral("TestAttribute")));
        // The attribute came with the earlier entry for item 5. The later entry changes only flags
        // and must not drop it.
        QVERIFY(StoreFixture::stored(created.at(5)).attribute(QByteArrayLiteral("TestAttribute")));
        auto *statistics = new CollectionStatisticsJob(folder);
        QVERIFY(statistics->exec());
        // Items 0, 2 and 5 end with \SEEN, which leaves 1, 3 and 4 unread. Item 4 was marked read
        // earlier in the batch, so counting entry by entry without undoing that would give 2.
        QCOMPARE(statistics->statistics().unreadCount(), qint64(3));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ItemModifyJobTest)
#include "itemmodifyjobtest.moc"
