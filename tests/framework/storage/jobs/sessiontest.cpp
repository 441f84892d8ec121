// Session: jobs of one session reach the store in the order they started,
// jobs find their session through their parent, and each thread has a
// default session of its own.
#include "storefixture.h"
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/session.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Orvel;

// The jobs get no start call here: they run once the event loop has control, so the ordering test
// can queue three before the first result arrives.
class SessionTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void jobsRunInTheOrderTheyWereStarted()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        Item item = StoreFixture::item(inbox);
        Session session("ordered");
        QStringList order;
        // Started back to back, without waiting: each sees what the one
        // before it stored.
        Item seen = item;
        seen.setFlag("\\SEEN");
        auto *first = new ItemModifyJob(seen, &session);
        auto *read = new ItemFetchJob(item, &session);
        Item flagged = item;
        flagged.setFlag("\\FLAGGED");
        auto *second = new ItemModifyJob(flagged, &session);
        // This item was copied before the first job stored its flag, so its revision may be out of
        // date by the time this job runs; with the check on, the job could be refused.
        second->disableRevisionCheck();
        Item::Flags flagsRead;
        connect(first, &VJob::result, this, [&] {
            order << QStringLiteral("first");
        });
        connect(read, &VJob::result, this, [&](VJob *job) {
            order << QStringLiteral("read");
            // value(0) gives a default item when nothing was read, so a failed fetch shows up as
            // wrong flags below instead of an access past the end.
            flagsRead = static_cast<ItemFetchJob *>(job)->items().value(0).flags();
        });
        connect(second, &VJob::result, this, [&] {
            order << QStringLiteral("second");
        });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 5000);
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("read"), QStringLiteral("second")}));
        // Only the first flag may be there: no flags would mean the read overtook the first job,
        // and \FLAGGED would mean it ran after the second.
        QCOMPARE(flagsRead, Item::Flags({"\\SEEN"}));
    }

    void jobsFindTheirSessionThroughTheirParent()
    {
        Session session("mine");
        auto *parent = new ItemFetchJob(Item::List(), &session);
        // The parent here is a job, not a session, so the session has to be taken over from that
        // job.
        auto *child = new ItemFetchJob(Item::List(), parent);
        QCOMPARE(parent->session(), &session);
        QCOMPARE(child->session(), &session);
        // A plain object leads to no session, so the job falls back to the default session of the
        // thread.
        QObject plain;
        auto *other = new ItemFetchJob(Item::List(), &plain);
        QCOMPARE(other->session(), Session::defaultSession());
        QVERIFY(parent->exec());
        QCOMPARE(session.sessionId(), QByteArray("mine"));
    }

    void generatedIdsDiffer()
    {
        Session a;
        Session b;
        QVERIFY(!a.sessionId().isEmpty());
        QVERIFY(a.sessionId() != b.sessionId());
    }

    void everyThreadHasItsOwnDefaultSession()
    {
        Session *mainSession = Session::defaultSession();
        QCOMPARE(Session::defaultSession(), mainSession);
        Session *threadSession = nullptr;
        // The pointer is written in the new thread and read only after wait() has returned, so the
        // two never touch it at once. It is compared but not dereferenced, as its session may have
        // ended with the thread.
        QThread *thread = QThread::create([&threadSession] {
            threadSession = Session::defaultSession();
        });
        thread->start();
        QVERIFY(thread->wait(5000));
        delete thread;
        QVERIFY(threadSession);
        QVERIFY(threadSession != mainSession);
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "sessiontest.moc"
