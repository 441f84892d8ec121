// Tests the three outbox actions through a FilterActionJob over a folder of a
// real store: which queued messages each accepts, what it changes (dispatch
// mode, transport, error, "$QUEUED" / "$ERROR") and what it leaves (the
// message, every attribute it did not fetch), the warnings for messages that
// lack an attribute, their fetch scopes, and attributes that cannot be read
// as their class.
#include "outboxactions_p.h"

#include "outboxtestutil.h"
#include "storefixture.h"
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/filteractionjob.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/transportattribute.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Orvel;

namespace {

// A data row carries this plain value, and newAction() turns it into a new action object for each
// run, so rows share no action.
enum ActionKind { SendQueued, ClearError, ManualTransport };

// DispatchManualTransportAction is given this transport throughout.
constexpr int chosenTransport = 7;

// Returns a new action which the caller must hand to a FilterActionJob or hold itself. The null at
// the end is reached only for a value outside the enum, since the switch returns for each of the
// three kinds.
FilterAction *newAction(ActionKind kind)
{
    switch (kind) {
    case SendQueued:
        return new SendQueuedAction;
    case ClearError:
        return new ClearErrorAction;
    case ManualTransport:
        return new DispatchManualTransportAction(chosenTransport);
    }
    return nullptr;
}

// No dispatch mode attribute / no transport attribute.
constexpr int none = -1;

// An attribute stored under a mail attribute's type name by a class that is
// not that one.
class ForeignAttribute : public Attribute
{
public:
    // The type name is a parameter so that the same class can pose as the dispatch mode attribute
    // in one test and as the transport attribute in another.
    explicit ForeignAttribute(const QByteArray &type)
        : mType(type)
    {
    }
    QByteArray type() const override { return mType; }
    // Must yield the same class with the same name: a copied item has to keep the mismatch between
    // type name and C++ class that the tests rely on.
    ForeignAttribute *clone() const override { return new ForeignAttribute(mType); }
    QByteArray serialized() const override { return QByteArrayLiteral("never"); }
    void deserialize(const QByteArray &) override {}

private:
    QByteArray mType;
};

// Takes ownership of the job, waits up to 60 seconds for its result and returns its error code, 0
// for success. It doesn't start the job itself; the wait runs the event loop in which the job does
// its work.
int run(FilterActionJob *job)
{
    // Without this the job could be gone by the time error() is read below, after the result
    // signal.
    job->setAutoDelete(false);
    QSignalSpy results(job, &VJob::result);
    results.wait(60000);
    // A job that never reports, or reports twice, gives -1. A timeout therefore can't pass for the
    // 0 that the callers expect.
    const int error = results.count() == 1 ? job->error() : -1;
    delete job;
    return error;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum. It has to stand at global scope, outside the
// unnamed namespace, and before the first use in a column.
Q_DECLARE_METATYPE(ActionKind)

class OutboxActionsTest : public InboxTestCase
{
    Q_OBJECT

    const QByteArray body = StoreFixture::message("queued");

private Q_SLOTS:
    // Each row gives the message as it is stored (mode to flags), then whether the action takes it
    // and how it must look afterwards. For a refused message the new values repeat the old ones,
    // because nothing may change.
    void actionOnQueuedMessage_data()
    {
        // Names and types have to match the QFETCH lines of the test function, and the order has
        // to match the values streamed into each row.
        QTest::addColumn<ActionKind>("action");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sendAfter");
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("error");
        QTest::addColumn<Item::Flags>("flags");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("newMode");
        QTest::addColumn<int>("newTransport");
        QTest::addColumn<bool>("newError");
        QTest::addColumn<Item::Flags>("newFlags");
        QTest::addColumn<QStringList>("warnings");

        // Held as int because the mode columns must also be able to carry none, which is no value
        // of the enum.
        const int automatic = DispatchModeAttribute::DispatchAutomatically;
        const int manual = DispatchModeAttribute::DispatchManually;
        const Item::Flags queued{"$QUEUED"};
        const Item::Flags failed{"$ERROR"};
        const Item::Flags queuedFailed{"$QUEUED", "$ERROR"};
        // The test compares the whole list of warnings, so a row with this empty list fails on any
        // warning of the default log category.
        const QStringList quiet;
        const QStringList noMode{QStringLiteral("Item doesn't have DispatchModeAttribute.")};
        const QStringList noTransport{QStringLiteral("Item doesn't have TransportAttribute.")};

        // action, mode, send after, transport, error, flags |
        // accepted, new mode, new transport, new error, new flags, warnings
        QTest::newRow("release: automatic is left alone") << SendQueued << automatic << true << 3 << false << queued
                                                          << false << automatic << 3 << false << queued << quiet;
        QTest::newRow("release: manual with a send-after time loses it")
            << SendQueued << manual << true << 3 << false << queued << true << automatic << 3 << false << queued
            << quiet;
        QTest::newRow("release: manual with an error clears it")
            << SendQueued << manual << false << 3 << true << queuedFailed << true << automatic << 3 << false << queued
            << quiet;
        // Contrast with the row above: there the error attribute was present and $ERROR went with
        // it. Here only the flag is set, so it stays, and $QUEUED is not added either.
        QTest::newRow("release: a stray error flag stays") << SendQueued << manual << false << 3 << false << failed
                                                           << true << automatic << 3 << false << failed << quiet;
        // Without a dispatch mode the action refuses before it touches the error, so both the
        // attribute and $ERROR survive.
        QTest::newRow("release: no dispatch mode") << SendQueued << none << false << 3 << true << queuedFailed << false
                                                   << none << 3 << true << queuedFailed << noMode;
        // $ERROR is swapped for $QUEUED and the error attribute goes, but the mode stays manual: a
        // retry does not release the message.
        QTest::newRow("retry: manual with an error is queued again and stays manual")
            << ClearError << manual << false << 3 << true << failed << true << manual << 3 << false << queued << quiet;
        // Here the send-after time must survive, unlike on release; the test function excludes
        // ClearError from its check that the time is gone.
        QTest::newRow("retry: automatic with an error") << ClearError << automatic << true << 3 << true << failed
                                                        << true << automatic << 3 << false << queued << quiet;
        // The retry goes by the error attribute. A flag without the attribute is not enough, and
        // no warning is logged for it.
        QTest::newRow("retry: only the error flag is refused") << ClearError << manual << false << 3 << false << failed
                                                               << false << manual << 3 << false << failed << quiet;
        QTest::newRow("retry: no dispatch mode needed") << ClearError << none << false << none << true << failed << true
                                                        << none << none << false << queued << quiet;
        // Transport 3 becomes 7, manual becomes automatic, and a message without flags gains
        // $QUEUED.
        QTest::newRow("transport: manual goes by the chosen one")
            << ManualTransport << manual << false << 3 << false << Item::Flags() << true << automatic << chosenTransport
            << false << queued << quiet;
        // Choosing a transport adds $QUEUED beside $ERROR and keeps the error attribute; the
        // send-after time is dropped as on release.
        QTest::newRow("transport: the error stays") << ManualTransport << manual << true << 3 << true << failed << true
                                                    << automatic << chosenTransport << true << queuedFailed << quiet;
        QTest::newRow("transport: automatic is left alone")
            << ManualTransport << automatic << false << 3 << false << queued << false << automatic << 3 << false
            << queued << quiet;
        QTest::newRow("transport: no transport") << ManualTransport << manual << false << none << false << queued
                                                 << false << manual << none << false << queued << noTransport;
        // Both attributes are missing but one warning is expected, so the check has to stop at the
        // first one it misses.
        QTest::newRow("transport: neither, the dispatch mode is asked first")
            << ManualTransport << none << false << none << false << queued << false << none << none << false << queued
            << noMode;
    }

    // Stores one message built from the row, runs the action over the whole inbox and compares the
    // stored message before and after. A message left in the inbox by an earlier row could add
    // warnings of its own to the compared list.
    void actionOnQueuedMessage()
    {
        QFETCH(ActionKind, action);
        QFETCH(int, mode);
        QFETCH(bool, sendAfter);
        QFETCH(int, transport);
        QFETCH(bool, error);
        QFETCH(Item::Flags, flags);
        QFETCH(bool, accepted);
        QFETCH(int, newMode);
        QFETCH(int, newTransport);
        QFETCH(bool, newError);
        QFETCH(Item::Flags, newFlags);
        QFETCH(QStringList, warnings);

        const QDateTime later(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
        Item item = StoreFixture::mailItem(body);
        item.setFlags(flags);
        if (mode != none) {
            auto *dispatch = new DispatchModeAttribute(DispatchModeAttribute::DispatchMode(mode));
            if (sendAfter) {
                dispatch->setSendAfter(later);
            }
            item.addAttribute(dispatch);
        }
        if (transport != none) {
            item.addAttribute(new TransportAttribute(transport));
        }
        if (error) {
            item.addAttribute(new ErrorAttribute(QStringLiteral("550 mailbox unavailable")));
        }
        // None of the three fetch scopes names this attribute, so the action never sees it.
        // Finding it again at the end shows that saving a partly fetched item doesn't drop the
        // rest.
        item.addAttribute(new SentBehaviourAttribute(SentBehaviourAttribute::Delete));
        auto *create = new ItemCreateJob(item, inbox);
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        // Read back from the store, so that revision and send-after time are compared with what
        // was really saved.
        const Item before = StoreFixture::stored(create->item());

        // Installed after the message is created, so the recorded lines begin with the run of the
        // action.
        OutboxTest::LogCapture log;
        QCOMPARE(run(new FilterActionJob(inbox, newAction(action))), 0);
        QCOMPARE(log.texts(QtWarningMsg), warnings);

        const Item after = StoreFixture::stored(before, true);
        // The revision tells whether anything was written: it catches a refused message that is
        // saved anyway as well as an accepted one that isn't.
        QCOMPARE(after.revision() != before.revision(), accepted);
        QCOMPARE(after.flags(), newFlags);
        const auto *dispatch = after.attribute<DispatchModeAttribute>();
        QCOMPARE(dispatch ? int(dispatch->dispatchMode()) : none, newMode);
        // Covers release and transport. The pointer can't be null here, because the comparison
        // above has already ended the test if the mode differs from newMode.
        if (accepted && newMode == DispatchModeAttribute::DispatchAutomatically && action != ClearError) {
            // A released message goes at once.
            QVERIFY(!dispatch->sendAfter().isValid());
        } else if (dispatch) {
            QCOMPARE(dispatch->sendAfter(), before.attribute<DispatchModeAttribute>()->sendAfter());
        }
        const auto *transportAfter = after.attribute<TransportAttribute>();
        QCOMPARE(transportAfter ? transportAfter->transportId() : none, newTransport);
        QCOMPARE(after.hasAttribute<ErrorAttribute>(), newError);
        // Nothing else was touched: not the message, not what was not fetched.
        QCOMPARE(after.payloadData(), body);
        QVERIFY(after.attribute<SentBehaviourAttribute>());
        QCOMPARE(after.attribute<SentBehaviourAttribute>()->sentBehaviour(), SentBehaviourAttribute::Delete);
    }

    // Sets are compared, so the order doesn't matter. The release needs the error attribute
    // because it also clears it, while the retry doesn't look at the dispatch mode.
    void fetchScopesReadAttributesOnly_data()
    {
        QTest::addColumn<ActionKind>("action");
        QTest::addColumn<QSet<QByteArray>>("attributes");
        QTest::newRow("release") << SendQueued << QSet<QByteArray>{"DispatchModeAttribute", "ErrorAttribute"};
        QTest::newRow("retry") << ClearError << QSet<QByteArray>{"ErrorAttribute"};
        QTest::newRow("transport") << ManualTransport
                                   << QSet<QByteArray>{"TransportAttribute", "DispatchModeAttribute"};
    }

    void fetchScopesReadAttributesOnly()
    {
        QFETCH(ActionKind, action);
        QFETCH(QSet<QByteArray>, attributes);
        std::unique_ptr<FilterAction> filter(newAction(action));
        const ItemFetchScope scope = filter->requiredFetchScope();
        // The match must be exact: an attribute left out of the scope would look to the action as
        // if the message lacked it.
        QCOMPARE(scope.attributes(), attributes);
        QVERIFY(!scope.allAttributes());
        QVERIFY(!scope.fetchesPayload());
        QVERIFY(scope.cacheOnly());
    }

    // The retry has no row, since it works without a dispatch mode.
    void unreadableDispatchModeReleasesNothing_data()
    {
        QTest::addColumn<ActionKind>("action");
        QTest::newRow("release") << SendQueued;
        QTest::newRow("transport") << ManualTransport;
    }

    void unreadableDispatchModeReleasesNothing()
    {
        QFETCH(ActionKind, action);
        Item item = StoreFixture::item(inbox, {"$QUEUED"});
        // Added after the item was stored, so it exists only in memory. The job gets this very
        // item instead of the folder, or the action would not meet the foreign attribute.
        item.addAttribute(new ForeignAttribute("DispatchModeAttribute"));
        // Present so that the transport action can't refuse for want of a transport; the dispatch
        // mode is then the one reason left.
        item.addAttribute(new TransportAttribute(3));
        // Has to come before the run. QTest also fails the function if the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Found attribute of unknown type")));
        // Refusing a message is no error of the job, hence 0; the unchanged revision below shows
        // the refusal.
        QCOMPARE(run(new FilterActionJob(item, newAction(action))), 0);
        const Item after = StoreFixture::stored(item);
        QCOMPARE(after.revision(), item.revision());
        QVERIFY(!after.hasAttribute<DispatchModeAttribute>());
    }

    // An unreadable dispatch mode blocks the action because its value decides, but an unreadable
    // transport does not: its value is overwritten, here with 7.
    void unreadableTransportIsReplacedByTheChosenOne()
    {
        Item item = StoreFixture::item(inbox, {}, body);
        item.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchManually));
        item.addAttribute(new ForeignAttribute("TransportAttribute"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Found attribute of unknown type")));
        QCOMPARE(run(new FilterActionJob(item, newAction(ManualTransport))), 0);
        const Item after = StoreFixture::stored(item, true);
        QVERIFY(after.attribute<TransportAttribute>());
        QCOMPARE(after.attribute<TransportAttribute>()->transportId(), chosenTransport);
        QCOMPARE(after.attribute<DispatchModeAttribute>()->dispatchMode(),
                 DispatchModeAttribute::DispatchAutomatically);
        QCOMPARE(after.flags(), Item::Flags{"$QUEUED"});
        QCOMPARE(after.payloadData(), body);
    }

    // createItemJob() must work on a copy of its own. The caller's item keeps flags, mode,
    // transport and error even before the created job has run.
    void createdJobLeavesTheGivenItemAlone()
    {
        Item item = StoreFixture::item(inbox, {"$ERROR"});
        item.addAttribute(new ErrorAttribute(QStringLiteral("timeout")));
        item.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchManually));
        item.addAttribute(new TransportAttribute(3));
        const Item given = item;
        // The item is manual and has both a transport and an error, so each of the three actions
        // accepts it and can be tried in turn.
        for (const ActionKind kind : {SendQueued, ClearError, ManualTransport}) {
            std::unique_ptr<FilterAction> action(newAction(kind));
            auto *job = new FilterActionJob(Item::List(), nullptr);
            QVERIFY(action->acceptsItem(item));
            // Deleted before control returns to the event loop. It also has to go before the job
            // that was passed to createItemJob() is deleted.
            delete action->createItemJob(item, job);
            delete job;
            QCOMPARE(item.flags(), given.flags());
            QCOMPARE(item.attribute<DispatchModeAttribute>()->dispatchMode(), DispatchModeAttribute::DispatchManually);
            QCOMPARE(item.attribute<TransportAttribute>()->transportId(), 3);
            QVERIFY(item.hasAttribute<ErrorAttribute>());
        }
    }
};

QTEST_GUILESS_MAIN(OutboxActionsTest)
#include "outboxactionstest.moc"
