// Tests DispatcherInterface on a real store: nothing happens while no
// default outbox is known; each request runs one job over the outbox that
// changes the messages its action accepts and logs its outcome (also a
// failure) at debug level; the dispatcher's instance is looked up by its
// identifier.
#include <OrvelVellum/dispatcherinterface.h>

#include "outboxtestutil.h"
#include "storefixture.h"
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/itemmodifyjob.h>

#include <QFile>
#include <QTest>

using namespace Orvel;
using OutboxTest::LogCapture;

namespace {

// The default outbox is looked up afresh on each call, because it becomes known only in the course
// of the run; until then the returned collection is invalid, and the first test depends on that.
Collection outbox()
{
    return SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Outbox);
}

// Queues a message through the library, as a composer does.
Item queue(DispatchModeAttribute::DispatchMode mode, int transport = 3)
{
    // The new item is found by difference: the outbox content before the job is compared with the
    // content after it. Before the first message there may be no outbox at all, and an empty list
    // then stands for its content.
    const Item::List before = outbox().isValid() ? StoreFixture::items(outbox()) : Item::List();
    auto *job = new MessageQueueJob;
    job->setMessage(OutboxTest::plainMessage());
    job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
    job->dispatchModeAttribute().setDispatchMode(mode);
    job->transportAttribute().setTransportId(transport);
    if (!job->exec()) {
        qWarning() << "queueing failed:" << job->errorString();
        return Item();
    }
    for (const Item &item : StoreFixture::items(outbox())) {
        if (!before.contains(item)) {
            return item;
        }
    }
    // An invalid item tells the caller that nothing new turned up, so a test that needs the
    // message checks isValid() first.
    return Item();
}

// Gives a queued message the error the dispatcher would leave on it.
bool fail(const Item &queued)
{
    // The current stored copy is changed, not the one passed in, because a modification based on
    // an outdated revision is refused as a conflict.
    Item item = StoreFixture::stored(queued);
    item.addAttribute(new ErrorAttribute(QStringLiteral("550 no such user")));
    item.clearFlag("$QUEUED");
    item.setFlag("$ERROR");
    return (new ItemModifyJob(item))->exec();
}

// Reads the mode from the store, not from the caller's copy, since a dispatcher request changes
// only the stored item. A missing attribute gives -1, so a comparison fails with a readable value
// instead of dereferencing null.
DispatchModeAttribute::DispatchMode modeOf(const Item &item)
{
    const auto *mode = StoreFixture::stored(item).attribute<DispatchModeAttribute>();
    return mode ? mode->dispatchMode() : DispatchModeAttribute::DispatchMode(-1);
}

// A missing attribute gives -2, because -1 is already the id held by a transport attribute nobody
// has set.
int transportOf(const Item &item)
{
    const auto *transport = StoreFixture::stored(item).attribute<TransportAttribute>();
    return transport ? transport->transportId() : -2;
}

// Counts finished requests, whichever way they ended: the "succeeded." lines plus the lines
// starting with "failed ". One success and one failure give 2. The tests wait on this count, as
// the log is their sign that a request has ended.
int outcomes(const LogCapture &log)
{
    int count = log.count(QtDebugMsg, QStringLiteral("succeeded."));
    for (const QString &line : log.texts(QtDebugMsg)) {
        if (line.startsWith(QLatin1String("failed "))) {
            ++count;
        }
    }
    return count;
}

} // namespace

// The slots run in the order they are declared and share one store, so messages pile up in the
// outbox from one test to the next. Moving a test changes what the following ones find there.
class DispatcherInterfaceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the store is gone by the time its directory
    // is removed.
    std::unique_ptr<StoreFixture> store;

private Q_SLOTS:
    void initTestCase()
    {
        OutboxTest::useFreshSettings(dir);
        store.reset(new StoreFixture);
    }

    void cleanupTestCase() { store.reset(); }

    // First, before anything made the outbox known.
    void withoutOutboxNothingHappens()
    {
        QVERIFY(!outbox().isValid());
        LogCapture log;
        DispatcherInterface dispatcher;
        dispatcher.dispatchManually();
        dispatcher.retryDispatching();
        dispatcher.dispatchManualTransport(7);
        // Any job made above would have started, and logged, by the end of
        // this one.
        QVERIFY(StoreFixture::collection(QStringLiteral("elsewhere")).isValid());
        // Both lists must be empty: without an outbox a request is dropped silently and is not
        // reported as a failure.
        QCOMPARE(log.texts(QtDebugMsg), QStringList());
        QCOMPARE(log.texts(QtWarningMsg), QStringList());
    }

    // One dispatcher object is asked before and after the agent instance exists, so a lookup that
    // failed earlier must not be remembered.
    void dispatcherInstanceIsLookedUp()
    {
        const DispatcherInterface dispatcher;
        {
            LogCapture log;
            QVERIFY(!dispatcher.dispatcherInstance().isValid());
            QVERIFY(!dispatcher.dispatcherInstance().isValid());
            // Two lookups give two warnings: each one searches again and reports for itself.
            QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Could not get MDA instance.")), 2);
        }
        auto *create = new AgentInstanceCreateJob(QStringLiteral("orvel_maildispatcher_agent"));
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        LogCapture log;
        const AgentInstance instance = dispatcher.dispatcherInstance();
        QVERIFY(instance.isValid());
        QCOMPARE(instance.identifier(), QStringLiteral("orvel_maildispatcher_agent"));
        QCOMPARE(log.texts(QtWarningMsg), QStringList());
    }

    void dispatchManuallyReleasesOnlyManualMessages()
    {
        const Item manual = queue(DispatchModeAttribute::DispatchManually);
        const Item automatic = queue(DispatchModeAttribute::DispatchAutomatically);
        QVERIFY(manual.isValid() && automatic.isValid());
        // Read back before the request so that its revision can be compared afterwards.
        const Item automaticBefore = StoreFixture::stored(automatic);

        LogCapture log;
        // The capture has to exist before the call, or early lines are missed. The temporary
        // dispatcher is gone at the end of this statement while the request is still running, so
        // the job may not depend on it.
        DispatcherInterface().dispatchManually();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 1, 60000);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("succeeded.")), 1);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Added subjob for item %1").arg(manual.id())), 1);
        QCOMPARE(modeOf(manual), DispatchModeAttribute::DispatchAutomatically);
        // An equal revision shows that the automatic message was not written at all, not even with
        // the values it already had.
        QCOMPARE(StoreFixture::stored(automatic).revision(), automaticBefore.revision());
    }

    // The outbox still holds the two messages of the previous test. Neither carries an error, so
    // the job accepts nothing and yet ends as a success.
    void retryWithoutFailedMessagesChangesNothing()
    {
        LogCapture log;
        DispatcherInterface().retryDispatching();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 1, 60000);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("No subjobs; I am done")), 1);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("succeeded.")), 1);
    }

    void retryQueuesFailedMessagesAgain()
    {
        const Item failed = queue(DispatchModeAttribute::DispatchManually);
        QVERIFY(fail(failed));
        LogCapture log;
        DispatcherInterface().retryDispatching();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 1, 60000);
        const Item after = StoreFixture::stored(failed);
        QVERIFY(!after.hasAttribute<ErrorAttribute>());
        // The whole flag set is compared: "$QUEUED" has to come back and "$ERROR" has to go, the
        // reverse of what fail() did.
        QCOMPARE(after.flags(), Item::Flags{"$QUEUED"});
        // Retrying does not release it.
        QCOMPARE(modeOf(failed), DispatchModeAttribute::DispatchManually);
    }

    // Both messages start with transport 3. Only the manual one may move to 7, and it is released
    // by the same request.
    void dispatchManualTransportSwitchesTheTransport()
    {
        const Item manual = queue(DispatchModeAttribute::DispatchManually, 3);
        const Item automatic = queue(DispatchModeAttribute::DispatchAutomatically, 3);
        LogCapture log;
        DispatcherInterface().dispatchManualTransport(7);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 1, 60000);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("succeeded.")), 1);
        QCOMPARE(transportOf(manual), 7);
        QCOMPARE(transportOf(automatic), 3);
        // The message failed by the retry test was manual too.
        for (const Item &item : StoreFixture::items(outbox())) {
            QCOMPARE(modeOf(item), DispatchModeAttribute::DispatchAutomatically);
        }
    }

    void twoQuickCallsRunTwoJobs()
    {
        const Item first = queue(DispatchModeAttribute::DispatchManually);
        const Item second = queue(DispatchModeAttribute::DispatchManually);
        LogCapture log;
        DispatcherInterface dispatcher;
        dispatcher.dispatchManually();
        dispatcher.dispatchManually();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 2, 60000);
        // Two fetch lines for the same folder show that the second call was not merged into the
        // first, even if the first job leaves it nothing to change.
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Fetching collection %1").arg(outbox().id())), 2);
        QCOMPARE(modeOf(first), DispatchModeAttribute::DispatchAutomatically);
        QCOMPARE(modeOf(second), DispatchModeAttribute::DispatchAutomatically);
    }

    // Last: the store goes away under the running request.
    void failureIsOnlyLogged()
    {
        queue(DispatchModeAttribute::DispatchManually);
        QFile blocker(dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A path below a regular file can never be opened, so every access to the store fails from
        // here on. The outbox is already known, so the request still gets as far as running its
        // job.
        Store::setStorePath(blocker.fileName() + QLatin1String("/store.sqlite"));

        LogCapture log;
        DispatcherInterface().dispatchManually();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(log), 1, 60000);
        // The path is put back once the outcome is known and ahead of the remaining checks,
        // because a failing check leaves the function at once.
        Store::setStorePath(store->path);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("succeeded.")), 0);
        QStringList failures;
        for (const QString &line : log.texts(QtDebugMsg)) {
            if (line.startsWith(QLatin1String("failed "))) {
                failures.append(line);
            }
        }
        QCOMPARE(failures.size(), 1);
        // The prefix has 7 characters, so the line needs at least 8: some reason must follow the
        // word.
        QVERIFY2(failures.first().size() > int(qstrlen("failed ")), qPrintable(failures.first()));
        QCOMPARE(log.texts(QtWarningMsg), QStringList());
    }
};

QTEST_GUILESS_MAIN(DispatcherInterfaceTest)
#include "dispatcherinterfacetest.moc"
