// Tests FilterActionJob on a real store: the folder form fetches with the
// action's scope and changes only accepted items, the item forms use the
// items as given (and touch no storage when nothing is accepted), a failed
// fetch or per-item job fails the job and rolls every change back (also
// when the changes of a change action are stored together), and the job
// owns its action.
#include <OrvelVellum/filteractionjob.h>

#include "itemchangeaction_p.h"
#include "outboxtestutil.h"
#include "storefixture.h"
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/filteraction.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

namespace {

const QByteArray acceptFlag("$ACCEPT");
const QByteArray doneFlag("$DONE");

// What an action saw and did; outlives the action.
struct ActionRecord {
    // Holds each item handed to acceptsItem(), refused ones included, in the order of the calls.
    Item::List seen;
    // Also counted by MarkChangeAction, which creates no job itself: there it is the number of
    // changed copies handed out.
    int jobsCreated = 0;
    bool deleted = false;
};

// Accepts the items flagged "$ACCEPT" and flags them "$DONE".
class MarkAction : public FilterAction
{
public:
    // With createJobs false the action still accepts items but returns no job for them. The record
    // is only borrowed and written to as late as the destructor, so it must outlive the job that
    // owns the action.
    explicit MarkAction(ActionRecord *record, const ItemFetchScope &scope = ItemFetchScope(), bool createJobs = true)
        : mRecord(record)
        , mScope(scope)
        , mCreateJobs(createJobs)
    {
    }
    ~MarkAction() override { mRecord->deleted = true; }
    ItemFetchScope requiredFetchScope() override { return mScope; }
    bool acceptsItem(const Item &item) override
    {
        mRecord->seen.append(item);
        return item.hasFlag(acceptFlag);
    }
    Job *createItemJob(const Item &item, FilterActionJob *parent) override
    {
        if (!mCreateJobs) {
            return nullptr;
        }
        Item copy = item;
        copy.setFlag(doneFlag);
        ++mRecord->jobsCreated;
        // The filter job becomes the parent, so the modification runs as part of it and shares its
        // fate, including a rollback.
        return new ItemModifyJob(copy, parent);
    }

private:
    ActionRecord *mRecord;
    ItemFetchScope mScope;
    bool mCreateJobs;
};

// The same change as a change action: the job stores the changed copies.
class MarkChangeAction : public ItemChangeAction
{
public:
    explicit MarkChangeAction(ActionRecord *record)
        : mRecord(record)
    {
    }
    ItemFetchScope requiredFetchScope() override { return ItemFetchScope(); }
    bool acceptsItem(const Item &item) override
    {
        mRecord->seen.append(item);
        return item.hasFlag(acceptFlag);
    }
    // Only the copy is changed and returned; storing it is left to the filter job, which can then
    // store several copies together.
    Item changedItem(const Item &item) override
    {
        Item copy = item;
        copy.setFlag(doneFlag);
        ++mRecord->jobsCreated;
        return copy;
    }

private:
    ActionRecord *mRecord;
};

struct Outcome {
    int error = -1;
    QString errorText;
    int results = 0;
};

// Nothing is started here, because a FilterActionJob starts by itself once the event loop runs.
// The values are copied out before the job is deleted, and since the action dies with the job,
// callers can check ActionRecord::deleted right after this returns.
Outcome runToEnd(FilterActionJob *job)
{
    // Otherwise the job would delete itself after its result, and error() and errorText() below
    // would read a dead object.
    job->setAutoDelete(false);
    QSignalSpy results(job, &VJob::result);
    // Waiting for a signal that has already come would last the full 60 seconds, so the spy is
    // asked first.
    if (results.isEmpty()) {
        results.wait(60000);
    }
    // Gives a wrongly repeated result the chance to arrive and be counted; the tests expect
    // results to be 1.
    QCoreApplication::processEvents();
    Outcome outcome{job->error(), job->errorText(), int(results.count())};
    delete job;
    return outcome;
}

// Builds the expected log lines, one for each item in list order: the ids 4 and 6 with the prefix
// "Added subjob for item " give "Added subjob for item 4" and "Added subjob for item 6".
QStringList itemLines(const QString &prefix, const Item::List &items)
{
    QStringList lines;
    for (const Item &item : items) {
        lines.append(prefix + QString::number(item.id()));
    }
    return lines;
}

} // namespace

// The tests count on an empty inbox at the start of each function and each data row: the "empty
// folder" row expects no items although earlier tests added some.
class FilterActionJobTest : public InboxTestCase
{
    Q_OBJECT

    // Items of the inbox: the message, an error and a transport attribute,
    // and "$ACCEPT" where asked.
    Item addItem(bool accepted)
    {
        Item item = StoreFixture::mailItem(StoreFixture::message("filter"));
        if (accepted) {
            item.setFlag(acceptFlag);
        }
        // Two different attributes are stored so that a test can tell a fetch limited to one of
        // them from a fetch of everything.
        item.addAttribute(new ErrorAttribute(QStringLiteral("refused")));
        item.addAttribute(new TransportAttribute(3));
        auto *job = new ItemCreateJob(item, inbox);
        if (!job->exec()) {
            qWarning() << job->errorString();
            return Item();
        }
        return job->item();
    }

    // Makes the store unreachable for the rest of the function: a job that
    // touches storage fails.
    void unplugStore()
    {
        QFile blocker(store->dir->filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path leads below a regular file, so the store cannot be opened. A test that calls
        // this must set store->path again before it reads stored items.
        Store::setStorePath(blocker.fileName() + QLatin1String("/store.sqlite"));
    }

private Q_SLOTS:
    void folderChangesTheAcceptedItemsOnly()
    {
        const Item first = addItem(true);
        const Item refused = addItem(false);
        const Item second = addItem(true);
        ItemFetchScope scope;
        // Asks for the error attribute alone; the temporary object only supplies its type name.
        scope.fetchAttribute(ErrorAttribute().type());

        OutboxTest::LogCapture log;
        ActionRecord record;
        const Outcome outcome = runToEnd(new FilterActionJob(inbox, new MarkAction(&record, scope)));
        QCOMPARE(outcome.error, 0);
        QCOMPARE(outcome.results, 1);
        QVERIFY(record.deleted);

        // Fetched in creation order with the action's scope: the error
        // attribute, not the transport, no message.
        QCOMPARE(record.seen, (Item::List{first, refused, second}));
        for (const Item &seen : qAsConst(record.seen)) {
            QVERIFY(seen.hasAttribute<ErrorAttribute>());
            QVERIFY(!seen.hasAttribute<TransportAttribute>());
            QVERIFY(!seen.hasPayload());
        }
        // The log is compared as a whole, order included. With three items and two accepted that
        // makes five lines: the fetch, the traversal, one for each accepted item and the closing
        // one. The refused item leaves no line.
        QStringList expected{QStringLiteral("Fetching collection %1").arg(inbox.id()),
                             QStringLiteral("Traversing 3 items.")};
        expected += itemLines(QStringLiteral("Added subjob for item "), {first, second});
        expected.append(QStringLiteral("Have subjobs; Done when last of them is"));
        QCOMPARE(log.texts(QtDebugMsg), expected);

        for (const Item &item : {first, refused, second}) {
            const Item stored = StoreFixture::stored(item, true);
            // The expected value is true for the two accepted items and false for the refused one,
            // so one loop checks both sides.
            QCOMPARE(stored.hasFlag(doneFlag), item != refused);
            // What the fetch left out is kept: nothing is lost by the change.
            QVERIFY(stored.hasAttribute<TransportAttribute>());
            QCOMPARE(stored.payloadData(), StoreFixture::message("filter"));
        }
    }

    void folderWithNothingToDoSucceeds_data()
    {
        QTest::addColumn<int>("refusedItems");
        QTest::newRow("empty folder") << 0;
        QTest::newRow("every item refused") << 2;
    }

    // An empty folder and a folder of refused items have to end alike: a single success, no item
    // job and the same closing log line.
    void folderWithNothingToDoSucceeds()
    {
        QFETCH(int, refusedItems);
        for (int i = 0; i < refusedItems; ++i) {
            addItem(false);
        }
        OutboxTest::LogCapture log;
        ActionRecord record;
        const Outcome outcome = runToEnd(new FilterActionJob(inbox, new MarkAction(&record)));
        QCOMPARE(outcome.error, 0);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(record.seen.size(), refusedItems);
        QCOMPARE(record.jobsCreated, 0);
        QCOMPARE(log.texts(QtDebugMsg),
                 (QStringList{QStringLiteral("Fetching collection %1").arg(inbox.id()),
                              QStringLiteral("Traversing %1 items.").arg(refusedItems),
                              QStringLiteral("No subjobs; I am done")}));
    }

    void givenItemsWithNothingToDoTouchNoStorage_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("empty list") << false;
        QTest::newRow("one refused item") << true;
    }

    void givenItemsWithNothingToDoTouchNoStorage()
    {
        QFETCH(bool, single);
        const Item refused = addItem(false);
        // The item has to be created before this. Afterwards any access to the store would fail
        // the job, so an error of 0 proves that none was made.
        unplugStore();
        ActionRecord record;
        auto *job = single ? new FilterActionJob(refused, new MarkAction(&record))
                           : new FilterActionJob(Item::List(), new MarkAction(&record));
        const Outcome outcome = runToEnd(job);
        // Restored ahead of the checks, since the last one reads the item from the store again.
        Store::setStorePath(store->path);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(record.seen.size(), single ? 1 : 0);
        QCOMPARE(StoreFixture::stored(refused).flags(), Item::Flags());
    }

    void givenItemsAreUsedAsPassed()
    {
        // Neither stored item has "$ACCEPT", so a job that read them from the store would refuse
        // both. Only the flags on the caller's copies can lead to "$DONE".
        const Item stored = addItem(false);
        const Item other = addItem(false);
        // The caller's copies: flagged here only, without attributes.
        Item first(stored.id());
        first.setFlag(acceptFlag);
        Item second(other.id());
        second.setFlag(acceptFlag);

        OutboxTest::LogCapture log;
        ActionRecord record;
        const Outcome outcome = runToEnd(new FilterActionJob(Item::List{first, second}, new MarkAction(&record)));
        QCOMPARE(outcome.error, 0);
        QCOMPARE(record.seen.size(), 2);
        QVERIFY(!record.seen.first().hasAttribute<ErrorAttribute>());
        // The first line is the traversal and not a fetch: the item form skips that step.
        QCOMPARE(log.texts(QtDebugMsg).first(), QStringLiteral("Traversing 2 items."));
        QVERIFY(StoreFixture::stored(stored).hasFlag(doneFlag));
        QVERIFY(StoreFixture::stored(other).hasFlag(doneFlag));
    }

    void failedItemJobRollsEverythingBack_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("changeAction");
        // Two causes times two kinds of action make four rows. Both kinds must report the same
        // error, although one creates a job per item and the other lets the filter job store the
        // copies.
        for (const bool changeAction : {false, true}) {
            const char *form = changeAction ? ", change action" : "";
            QTest::addRow("item deleted meanwhile%s", form) << true << int(Job::ItemNotFound) << changeAction;
            QTest::addRow("item changed since read%s", form) << false << int(Job::RevisionConflict) << changeAction;
        }
    }

    void failedItemJobRollsEverythingBack()
    {
        QFETCH(bool, deleted);
        QFETCH(int, error);
        QFETCH(bool, changeAction);
        // Both items are read back so that they carry their current revision, which the job later
        // compares with the store.
        const Item first = StoreFixture::stored(addItem(true));
        const Item second = StoreFixture::stored(addItem(true));
        if (deleted) {
            auto *remove = new ItemDeleteJob(second);
            QVERIFY(remove->exec());
        } else {
            // The change goes through a copy, so second keeps the revision from before it and is
            // outdated when the filter job uses it.
            Item changed = second;
            changed.setFlag("$OTHER");
            auto *modify = new ItemModifyJob(changed);
            QVERIFY(modify->exec());
        }

        ActionRecord record;
        // One branch is cast because the two action classes are siblings, and the conditional
        // operator finds no common pointer type for them by itself.
        FilterAction *action =
            changeAction ? static_cast<FilterAction *>(new MarkChangeAction(&record)) : new MarkAction(&record);
        const Outcome outcome = runToEnd(new FilterActionJob(Item::List{first, second}, action));
        QCOMPARE(outcome.error, error);
        QVERIFY(!outcome.errorText.isEmpty());
        QCOMPARE(outcome.results, 1);
        // Both items were accepted and handled, so the error comes from storing the second one and
        // not from an early stop.
        QCOMPARE(record.jobsCreated, 2);
        // The first change was made in the same transaction: it is gone too.
        QVERIFY(!StoreFixture::stored(first).hasFlag(doneFlag));
        // A deleted item cannot be read back, so the flag is checked only where the item still
        // exists.
        if (!deleted) {
            QVERIFY(!StoreFixture::stored(second).hasFlag(doneFlag));
        }
    }

    void failedFetchActsOnNothing()
    {
        addItem(true);
        unplugStore();
        ActionRecord record;
        const Outcome outcome = runToEnd(new FilterActionJob(inbox, new MarkAction(&record)));
        Store::setStorePath(store->path);
        QCOMPARE(outcome.error, int(Job::ConnectionFailed));
        QCOMPARE(outcome.results, 1);
        // The action was not asked about a single item: after a failed fetch nothing is traversed,
        // yet the action is still released with the job.
        QVERIFY(record.seen.isEmpty());
        QVERIFY(record.deleted);
    }

    void missingActionFailsClearly()
    {
        // An item that could be accepted is present, so only the missing action can be what stops
        // the job.
        addItem(true);
        const Outcome outcome = runToEnd(new FilterActionJob(inbox, nullptr));
        QCOMPARE(outcome.error, 100);
        QCOMPARE(outcome.errorText, QStringLiteral("No filter action was given to apply to the items."));
        QCOMPARE(outcome.results, 1);
        QVERIFY(!StoreFixture::items(inbox).first().hasFlag(doneFlag));
    }

    void missingItemJobIsSkipped()
    {
        const Item item = addItem(true);
        OutboxTest::LogCapture log;
        ActionRecord record;
        const Outcome outcome = runToEnd(new FilterActionJob(inbox, new MarkAction(&record, ItemFetchScope(), false)));
        QCOMPARE(outcome.error, 0);
        // The line is logged for an accepted item even when the action returns null for it. The
        // null is then passed over, and with no real subjob left the job ends as a success.
        QVERIFY(log.texts(QtDebugMsg).contains(QStringLiteral("Added subjob for item %1").arg(item.id())));
        QVERIFY(log.texts(QtDebugMsg).contains(QStringLiteral("No subjobs; I am done")));
        QVERIFY(!StoreFixture::stored(item).hasFlag(doneFlag));
    }

    void eachJobOwnsItsAction()
    {
        ActionRecord first;
        ActionRecord second;
        // Both jobs are created without returning to the event loop, so neither can have started
        // when the first is deleted. The second must still run to its end with its own action.
        auto *one = new FilterActionJob(inbox, new MarkAction(&first));
        auto *other = new FilterActionJob(inbox, new MarkAction(&second));
        // Deleted before it started: the action goes with it.
        delete one;
        QVERIFY(first.deleted);
        QVERIFY(!second.deleted);
        QCOMPARE(runToEnd(other).error, 0);
        QVERIFY(second.deleted);
    }
};

QTEST_GUILESS_MAIN(FilterActionJobTest)
#include "filteractionjobtest.moc"
