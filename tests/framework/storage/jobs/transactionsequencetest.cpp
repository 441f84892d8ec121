// TransactionSequence on a real store: children commit together, one failing
// child or an explicit rollback leaves nothing behind, other work waits for
// the transaction, and subjobs added late still join it.
#include "storefixture.h"
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/session.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Orvel;

namespace {

// Adds its subjobs only once its own fetch has reported, as a job that
// works through a folder does.
class FlagAllSequence : public TransactionSequence
{
public:
    FlagAllSequence(const Collection &collection, const QByteArray &flag)
        : m_collection(collection)
        , m_flag(flag)
    {
    }

protected:
    // The fetch gets this sequence as its parent and so runs as one of its subjobs. When the
    // sequence starts there are no modify jobs yet: they are made in the fetch's result handler,
    // which is the late joining that subjobsAddedAfterStartJoinTheTransaction() relies on. After a
    // failed fetch the handler makes no jobs and does not commit.
    void doStart() override
    {
        auto *fetch = new ItemFetchJob(m_collection, this);
        connect(fetch, &VJob::result, this, [this](VJob *job) {
            if (job->error()) {
                return;
            }
            const Item::List items = static_cast<ItemFetchJob *>(job)->items();
            // The loop takes a copy of each item, as the list is const and setFlag() changes the
            // item. The modify job then carries the old state plus the new flag.
            for (Item item : items) {
                item.setFlag(m_flag);
                new ItemModifyJob(item, this);
            }
            // Called once the modify jobs are made, not once they have ended. The test expects the
            // flag on all four items afterwards, so the commit has to come after the jobs still
            // waiting in the sequence.
            commit();
        });
    }

private:
    Collection m_collection;
    QByteArray m_flag;
};

} // namespace

// The inbox comes from the base class. The counts below (3, 1, 2 or none) are absolute, so each
// test needs to start with an inbox that holds no items.
class TransactionSequenceTest : public InboxTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void childrenCommitTogether()
    {
        auto *sequence = new TransactionSequence;
        for (int i = 0; i < 3; ++i) {
            new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        }
        QVERIFY(sequence->exec());
        QCOMPARE(StoreFixture::items(inbox).size(), 3);
    }

    // With no child there is no last result that could bring on the commit, so the sequence has to
    // end by itself. If it did not, exec() would not return.
    void emptySequenceSucceeds() { QVERIFY((new TransactionSequence)->exec()); }

    // The job that fails is put last, behind two creates and a flag change that can succeed, so
    // that there is work to undo. One item without flags must remain: two more would mean the
    // creates survived, a flag that the modify did.
    void failingChildRollsBackEverything()
    {
        const Item existing = StoreFixture::item(inbox);
        auto *sequence = new TransactionSequence;
        new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        Item changed = existing;
        changed.setFlag("\\SEEN");
        new ItemModifyJob(changed, sequence);
        new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        // An id 100 above that of the only stored item, out of reach of the two created in this
        // sequence. The modify job therefore finds no item.
        new ItemModifyJob(Item(existing.id() + 100), sequence);
        QVERIFY(!sequence->exec());
        QCOMPARE(sequence->error(), int(Job::ItemNotFound));
        const Item::List items = StoreFixture::items(inbox);
        QCOMPARE(items.size(), 1);
        QVERIFY(items.first().flags().isEmpty());
    }

    // The same for folders: one made, one renamed and an item added before the create in an
    // unknown folder fails. The names and the number of folders are read back, so that a rename
    // left behind shows as well as a folder left behind.
    void failedSequenceUndoesCollectionChangesToo()
    {
        auto *sequence = new TransactionSequence;
        new CollectionCreateJob(StoreFixture::newCollection(QStringLiteral("fresh")), sequence);
        Collection renamed = inbox;
        renamed.setName(QStringLiteral("renamed"));
        new CollectionModifyJob(renamed, sequence);
        new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        new ItemCreateJob(StoreFixture::mailItem(), Collection(inbox.id() + 100), sequence);
        QVERIFY(!sequence->exec());
        QCOMPARE(sequence->error(), int(Job::CollectionNotFound));

        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        QVERIFY(fetch->exec());
        QCOMPARE(fetch->collections().size(), 1);
        QCOMPARE(fetch->collections().first().name(), QStringLiteral("inbox"));
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        // The count is asked for separately from the item list, so that a total still including
        // the rolled back item would be noticed.
        auto *statistics = new CollectionStatisticsJob(inbox);
        QVERIFY(statistics->exec());
        QCOMPARE(statistics->statistics().count(), qint64(0));
    }

    // Deletes a subfolder with its item and then what the inbox holds, before a job for an id that
    // does not exist fails. The item in the subfolder has a flag and a known payload: a row that
    // came back without its contents would pass a check of the number alone.
    void failedSequenceBringsBackWhatItDeleted()
    {
        const Collection child = StoreFixture::collection(QStringLiteral("child"), QStringLiteral("resource_a"), inbox);
        StoreFixture::item(child, {"\\SEEN"}, StoreFixture::message("kept"));
        StoreFixture::item(inbox);
        auto *sequence = new TransactionSequence;
        new CollectionDeleteJob(child, sequence);
        new ItemDeleteJob(inbox, sequence);
        new ItemDeleteJob(Item(9999), sequence);
        QVERIFY(!sequence->exec());
        QCOMPARE(sequence->error(), int(Job::ItemNotFound));

        QCOMPARE(StoreFixture::items(inbox).size(), 1);
        const Item::List kept = StoreFixture::items(child);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().flags(), Item::Flags({"\\SEEN"}));
        QCOMPARE(StoreFixture::stored(kept.first(), true).payloadData(), StoreFixture::message("kept"));
    }

    // Automatic committing is off, or the sequence could commit when its only child ends. The
    // rollback is called from that child's result, when the item has been written but not
    // committed. No job has failed, yet exec() gives false, with UserCanceled as the error.
    void explicitRollbackReportsCancelAndLeavesNothing()
    {
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        auto *create = new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        connect(create, &VJob::result, sequence, [sequence] {
            sequence->rollback();
        });
        QVERIFY(!sequence->exec());
        QCOMPARE(sequence->error(), int(Job::UserCanceled));
        QVERIFY(StoreFixture::items(inbox).isEmpty());
    }

    // While a transaction is open, another session's read is answered from
    // the last committed state (it does not wait, nor see the transaction's
    // work); its write waits for the transaction's end.
    void otherReadsSeeTheCommittedStateWhileWritesWait()
    {
        // The sequence is left open after its only child, and from that child's result a write and
        // then a read are started outside it. The write is made first but must end last. The read
        // ends while the transaction is open, and only its handler commits, so a read that waited
        // for the transaction would never let it end.
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        auto *create = new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        QSignalSpy sequenceDone(sequence, &VJob::result);
        QPointer<ItemFetchJob> outside;
        QPointer<ItemCreateJob> outsideWrite;
        Session otherSession(QByteArrayLiteral("other"));
        QList<QString> order;
        connect(create, &VJob::result, this, [&] {
            outsideWrite = new ItemCreateJob(StoreFixture::mailItem(), inbox);
            connect(outsideWrite, &VJob::result, this, [&] {
                order.append(QStringLiteral("write"));
            });
            outside = new ItemFetchJob(inbox, &otherSession);
            // The error and the items of the fetch are read after the event loop has run on, so
            // the job must not delete itself. The test deletes it at the end.
            outside->setAutoDelete(false);
            connect(outside, &VJob::result, this, [&] {
                order.append(QStringLiteral("fetch"));
                // Answered with the transaction still open.
                order.append(QStringLiteral("commit"));
                sequence->commit();
            });
        });
        // Nothing calls exec() here; the sequence runs from the event loop that wait() turns. The
        // outside write may end later than the sequence, so the third entry is waited for
        // separately.
        QVERIFY(sequenceDone.wait(5000));
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QList<QString>{QStringLiteral("fetch"), QStringLiteral("commit"), QStringLiteral("write")}));
        QVERIFY(!outside->error());
        // The fetch saw none of the open transaction's work, so its answer is empty. Afterwards
        // the store has two items: the one from the sequence and the one from the write that
        // waited.
        QCOMPARE(outside->items().size(), 0);
        delete outside;
        QCOMPARE(StoreFixture::items(inbox).size(), 2);
    }

    void subjobsAddedAfterStartJoinTheTransaction()
    {
        for (int i = 0; i < 4; ++i) {
            StoreFixture::item(inbox);
        }
        auto *sequence = new FlagAllSequence(inbox, "$DONE");
        QVERIFY(sequence->exec());
        const Item::List items = StoreFixture::items(inbox);
        QCOMPARE(items.size(), 4);
        for (const Item &item : items) {
            QVERIFY(item.hasFlag("$DONE"));
        }
    }

    // The error starts in a create two levels down and must reach the outer sequence with its code
    // unchanged. One item was written by the outer sequence and one by the inner, and neither may
    // stay.
    void innerFailureRollsBackTheOuterSequence()
    {
        auto *outer = new TransactionSequence;
        new ItemCreateJob(StoreFixture::mailItem(), inbox, outer);
        auto *inner = new TransactionSequence(outer);
        new ItemCreateJob(StoreFixture::mailItem(), inbox, inner);
        new ItemCreateJob(StoreFixture::mailItem(), Collection(inbox.id() + 40), inner);
        QVERIFY(!outer->exec());
        QCOMPARE(outer->error(), int(Job::CollectionNotFound));
        QVERIFY(StoreFixture::items(inbox).isEmpty());
    }

    // The sequence is deleted once its create has reported, so an item is written in a transaction
    // that nobody will commit. The deletion has to roll it back. The read shows that the item is
    // gone, the create after it that the store can be written again.
    void abandonedSequenceReleasesTheStore()
    {
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        auto *create = new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        QSignalSpy created(create, &VJob::result);
        QVERIFY(created.wait(5000));
        delete sequence;
        // Were the transaction still open, this read would wait for ever.
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        QVERIFY(StoreFixture::item(inbox).isValid());
    }

    // The empty sequence ends at once but is kept alive, as it is needed as the parent of the late
    // job. That job must fail with TransactionEnded and not write its item outside a transaction.
    void jobAddedAfterTheEndFailsClearly()
    {
        auto *sequence = new TransactionSequence;
        sequence->setAutoDelete(false);
        QVERIFY(sequence->exec());
        auto *late = new ItemCreateJob(StoreFixture::mailItem(), inbox, sequence);
        QSignalSpy done(late, &VJob::result);
        QVERIFY(done.wait(5000));
        QCOMPARE(late->error(), int(Job::TransactionEnded));
        QVERIFY(StoreFixture::items(inbox).isEmpty());
        delete sequence;
    }

    // The error column is the code the whole sequence ends with, 0 for success. An empty list of
    // types sets no limit: in the second row the text/plain note is accepted before the change,
    // and mail is refused only once the list is text/plain alone.
    void createSeesTheCollectionAsChangedEarlierInTheSequence_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("typesBefore");
        QTest::addColumn<QStringList>("typesAfter");
        QTest::addColumn<int>("error");
        const QString mail = QStringLiteral("message/rfc822");
        const QString notes = QStringLiteral("text/plain");
        // change 0: the collection is deleted; 1: its content types become
        // typesAfter.
        QTest::newRow("collection deleted") << 0 << QStringList() << QStringList() << int(Job::CollectionNotFound);
        QTest::newRow("mail no longer accepted") << 1 << QStringList() << QStringList{notes} << int(Job::InvalidInput);
        QTest::newRow("mail accepted from now on") << 1 << QStringList{notes} << QStringList{notes, mail} << 0;
    }
    void createSeesTheCollectionAsChangedEarlierInTheSequence()
    {
        QFETCH(int, change);
        QFETCH(QStringList, typesBefore);
        QFETCH(QStringList, typesAfter);
        QFETCH(int, error);
        Collection folder = StoreFixture::newCollection(QStringLiteral("folder"));
        folder.setContentMimeTypes(typesBefore);
        auto *createFolder = new CollectionCreateJob(folder);
        QVERIFY(createFolder->exec());
        folder = createFolder->collection();

        auto *sequence = new TransactionSequence;
        // A first create reads the collection before the change.
        Item note;
        // If the sequence went on using what this create read, the mail below would be judged by
        // the old folder: accepted in the first two rows, refused in the third.
        note.setMimeType(QStringLiteral("text/plain"));
        new ItemCreateJob(note, folder, sequence);
        if (change == 0) {
            new CollectionDeleteJob(folder, sequence);
        } else {
            Collection changed = folder;
            changed.setContentMimeTypes(typesAfter);
            new CollectionModifyJob(changed, sequence);
        }
        new ItemCreateJob(StoreFixture::mailItem(), folder, sequence);
        // Row three expects exec() to give true and error() to be 0; the other two expect false
        // and the code from the table.
        QCOMPARE(sequence->exec(), error == 0);
        QCOMPARE(sequence->error(), error);

        const Collection stored = StoreFixture::stored(folder);
        QCOMPARE(stored.id(), folder.id());
        const Item::List items = StoreFixture::items(folder);
        if (error == 0) {
            QCOMPARE(stored.contentMimeTypes(), typesAfter);
            QCOMPARE(items.size(), 2);
            // The note was created first, so the mail is expected in second place.
            QCOMPARE(items.at(1).mimeType(), QStringLiteral("message/rfc822"));
            return;
        }
        // Rolled back: the collection is as before, and so is what the
        // next piece of work reads of it.
        QCOMPARE(stored.contentMimeTypes(), typesBefore);
        QVERIFY(items.isEmpty());
        // Creating an item is the real check here: it would fail if the folder were still taken
        // for deleted, or its types for changed, after the rollback.
        QVERIFY(StoreFixture::item(folder).isValid());
    }
};

// Runs on a QCoreApplication, which gives the jobs their event loop without needing a display.
QTEST_GUILESS_MAIN(TransactionSequenceTest)
#include "transactionsequencetest.moc"
