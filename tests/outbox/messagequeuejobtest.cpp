// Tests MessageQueueJob on a real store: the outbox is found or created, the
// checks refuse what cannot be sent (and leave the outbox as it was), the
// queued item carries clones of the instructions as they were when the
// outbox was found, the message and the derived flags, and every path
// reports once: also a failing outbox request or item creation.
#include <OrvelVellum/messagequeuejob.h>

#include "mimetestdata.h"
#include "outboxtestutil.h"
#include "storefixture.h"
#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/sentactionattribute.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumDesktop/vlocalizedstring.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;
using OutboxTest::parse;
using OutboxTest::plainMessage;

namespace {

// A copy of what the job reported, so that it can be examined after the job is gone. The error
// starts at -1 so that an unfilled outcome is not taken for a success.
struct Outcome {
    int error = -1;
    QString errorText;
    int results = 0;
};

// Starts the job and waits for its report; the job is deleted afterwards.
Outcome runToEnd(MessageQueueJob *job)
{
    // The job must survive its own result, because its error is read below and it is deleted by
    // hand.
    job->setAutoDelete(false);
    QSignalSpy results(job, &VJob::result);
    job->start();
    // The result may have come during start(); waiting then would run into the timeout.
    if (results.isEmpty()) {
        results.wait(60000);
    }
    // Whatever is still queued has had its chance to report a second time.
    QCoreApplication::processEvents();
    // processEvents() leaves deferred deletions pending, so they are carried out explicitly; a
    // report set off by the removal of a finished subjob would be counted too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Outcome outcome{job->error(), job->errorText(), int(results.count())};
    delete job;
    return outcome;
}

Collection outbox()
{
    return SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Outbox);
}

// Empty while no outbox exists yet.
Item::List outboxItems()
{
    return outbox().isValid() ? StoreFixture::items(outbox()) : Item::List();
}

// The item of the list that is not in before.
Item newItem(const Item::List &before, const Item::List &after)
{
    // The match is read again with its payload, because callers compare the stored message bytes.
    // The first unknown item is returned, so exactly one message should have been queued between
    // the two lists; with none the result is invalid.
    for (const Item &item : after) {
        if (!before.contains(item)) {
            return StoreFixture::stored(item, true);
        }
    }
    return Item();
}

} // namespace

// All tests share one store and the outbox keeps growing, so they compare it with its content at
// their own start and not with fixed numbers.
class MessageQueueJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<StoreFixture> store;

private Q_SLOTS:
    void initTestCase()
    {
        OutboxTest::useFreshSettings(dir);
        store.reset(new StoreFixture);
    }

    void cleanupTestCase() { store.reset(); }

    // First, while no store could be opened: the request job's code, no text.
    void failedOutboxRequestIsTheJobsError()
    {
        // A regular file stands where the store path needs a directory, so no store can be opened.
        QFile blocker(dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Store::setStorePath(blocker.fileName() + QLatin1String("/store.sqlite"));

        auto *job = new MessageQueueJob;
        job->setMessage(plainMessage());
        // With a message and a recipient set, the job's own checks would pass, which leaves the
        // outbox request as the only cause of failure.
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        // Has to be announced before the job runs. It also acts as a check: the test fails if no
        // such critical message appears.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Failed to get the Outbox folder: \\d+ .+")));
        const Outcome outcome = runToEnd(job);
        // Only the range of the code is checked. The details go to the log, while the job's own
        // text stays empty.
        QVERIFY(outcome.error > VJob::UserDefinedError);
        QCOMPARE(outcome.errorText, QString());
        QCOMPARE(outcome.results, 1);
        QVERIFY(!outbox().isValid());

        // The following tests need a working store again.
        Store::setStorePath(store->path);
    }

    void checksRefuseTheMessage_data()
    {
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("bcc");
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("text");
        const QStringList bob{QStringLiteral("bob@example.org")};
        QTest::newRow("no message") << false << bob << QStringList() << int(SentBehaviourAttribute::MoveToDefault)
                                    << QStringLiteral("Empty message.");
        // Everything is wrong at once here: no message, no recipient and a move without a folder.
        // The reported text fixes the order of the checks, with the message first.
        QTest::newRow("no message and no recipients is first an empty message")
            << false << QStringList() << QStringList() << int(SentBehaviourAttribute::MoveTo)
            << QStringLiteral("Empty message.");
        QTest::newRow("recipients only in the headers")
            << true << QStringList() << QStringList() << int(SentBehaviourAttribute::MoveToDefault)
            << QStringLiteral("Message has no recipients.");
        // MoveTo is chosen but no folder is ever set. The bcc recipient gets the job past the
        // recipient check, so the folder is what is refused.
        QTest::newRow("move to an invalid folder")
            << true << QStringList() << bob << int(SentBehaviourAttribute::MoveTo)
            << QStringLiteral("Message has invalid sent-mail folder.");
    }

    void checksRefuseTheMessage()
    {
        QFETCH(bool, withMessage);
        QFETCH(QStringList, to);
        QFETCH(QStringList, bcc);
        QFETCH(int, behaviour);
        QFETCH(QString, text);
        // Empty if no outbox exists yet; the checks run only after it was found or created, so
        // afterwards it must be valid and still hold the same items.
        const Item::List before = outboxItems();

        auto *job = new MessageQueueJob;
        if (withMessage) {
            // Its To header names a recipient; the envelope counts.
            job->setMessage(plainMessage());
        }
        job->addressAttribute().setTo(to);
        job->addressAttribute().setBcc(bcc);
        // The data table carries the value as an int, so it is turned back into the enum here.
        job->sentBehaviourAttribute().setSentBehaviour(SentBehaviourAttribute::SentBehaviour(behaviour));
        const Outcome outcome = runToEnd(job);
        QCOMPARE(outcome.error, 100);
        QCOMPARE(outcome.errorText, text);
        QCOMPARE(outcome.results, 1);
        // The outbox was found (and created on the first run), nothing queued.
        QVERIFY(outbox().isValid());
        QCOMPARE(outboxItems(), before);
    }

    void checkTextsAreTranslated()
    {
        qputenv("LANGUAGE", "de");
        // The environment alone is not enough: the language in use is held until it is refreshed,
        // so each change of the variable is followed by this call.
        VLocalizedString::refreshLanguage();
        auto *job = new MessageQueueJob;
        job->setMessage(plainMessage());
        const Outcome outcome = runToEnd(job);
        // The language goes back to English before the comparison, so that a failure there cannot
        // leave German texts to the tests that follow. The message has no recipients in its
        // envelope, which is the refusal expected in German.
        qputenv("LANGUAGE", "en");
        VLocalizedString::refreshLanguage();
        QCOMPARE(outcome.errorText, QStringLiteral("Die Nachricht hat keine Empfänger."));
    }

    // The rows show that a single recipient of any kind is enough, and that a folder is needed for
    // MoveTo alone.
    void acceptedInstructions_data()
    {
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QStringList>("bcc");
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<bool>("moveToSentMail");
        const QStringList one{QStringLiteral("carol@example.org")};
        const QStringList none;
        QTest::newRow("bcc only") << none << none << one << int(SentBehaviourAttribute::MoveToDefault) << false;
        QTest::newRow("cc only") << none << one << none << int(SentBehaviourAttribute::Delete) << false;
        QTest::newRow("move to a valid folder") << one << none << none << int(SentBehaviourAttribute::MoveTo) << true;
        QTest::newRow("delete needs no folder") << one << none << none << int(SentBehaviourAttribute::Delete) << false;
    }

    void acceptedInstructions()
    {
        QFETCH(QStringList, to);
        QFETCH(QStringList, cc);
        QFETCH(QStringList, bcc);
        QFETCH(int, behaviour);
        QFETCH(bool, moveToSentMail);
        // Nothing in this function requests the sent-mail folder, so it must already be known when
        // the function runs.
        const Collection sentMail = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::SentMail);
        QVERIFY(sentMail.isValid());
        const Item::List before = outboxItems();

        auto *job = new MessageQueueJob;
        job->setMessage(plainMessage());
        job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
        job->addressAttribute().setTo(to);
        job->addressAttribute().setCc(cc);
        job->addressAttribute().setBcc(bcc);
        job->sentBehaviourAttribute().setSentBehaviour(SentBehaviourAttribute::SentBehaviour(behaviour));
        if (moveToSentMail) {
            job->sentBehaviourAttribute().setMoveToCollection(sentMail);
        }
        const Outcome outcome = runToEnd(job);
        QCOMPARE(outcome.error, 0);
        QCOMPARE(outcome.results, 1);

        const Item::List after = outboxItems();
        QCOMPARE(after.size(), before.size() + 1);
        const Item queued = newItem(before, after);
        const auto *addresses = queued.attribute<AddressAttribute>();
        QVERIFY(addresses);
        // Compares the whole attribute at once, so a list that landed in the wrong field, such as
        // bcc in cc, is noticed.
        QCOMPARE(*addresses, AddressAttribute(QStringLiteral("ann@example.org"), to, cc, bcc));
        const auto *sent = queued.attribute<SentBehaviourAttribute>();
        QVERIFY(sent);
        QCOMPARE(int(sent->sentBehaviour()), behaviour);
        // Without a folder the stored attribute keeps an invalid collection, whose id is -1.
        QCOMPARE(sent->moveToCollection().id(), moveToSentMail ? sentMail.id() : Collection::Id(-1));
    }

    void defaultsQueueAnAutomaticMessage()
    {
        const QSharedPointer<Vellum::Message> message =
            parse(MimeTestData::read(QStringLiteral("pgp-signed-attachment.eml")));
        // Taken before queueing, because the bytes serve two checks at the end: against the stored
        // payload, and against the caller's message to show that the job did not alter it.
        const QByteArray bytes = message->encodedContent();
        const Item::List before = outboxItems();

        auto *job = new MessageQueueJob;
        job->setMessage(message);
        QCOMPARE(job->message(), message);
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        QCOMPARE(runToEnd(job).error, 0);

        const Item queued = newItem(before, outboxItems());
        QVERIFY(queued.isValid());
        QCOMPARE(queued.mimeType(), QStringLiteral("message/rfc822"));
        // "$SIGNED" and "$ATTACHMENT" are derived from the content of the message; the caller sets
        // no flags.
        QCOMPARE(queued.flags(), (Item::Flags{"$QUEUED", "$SIGNED", "$ATTACHMENT"}));
        // Only the recipient was set, yet the item carries the other attributes too, with their
        // defaults: transport -1, immediate dispatch, the default sent-mail folder and no actions.
        QVERIFY(queued.attribute<TransportAttribute>());
        QCOMPARE(queued.attribute<TransportAttribute>()->transportId(), -1);
        QVERIFY(queued.attribute<DispatchModeAttribute>());
        QCOMPARE(queued.attribute<DispatchModeAttribute>()->serialized(), QByteArray("immediately"));
        QVERIFY(queued.attribute<SentBehaviourAttribute>());
        QCOMPARE(queued.attribute<SentBehaviourAttribute>()->serialized(), QByteArray("moveToDefault"));
        QVERIFY(queued.attribute<SentActionAttribute>());
        QVERIFY(queued.attribute<SentActionAttribute>()->actions().isEmpty());
        QCOMPARE(queued.attribute<AddressAttribute>()->to(), QStringList{QStringLiteral("bob@example.org")});
        // The message is stored as given and was not touched on the way.
        QCOMPARE(queued.payloadData(), bytes);
        QCOMPARE(message->encodedContent(), bytes);
    }

    void instructionsAreTakenWhenTheOutboxIsFound()
    {
        const QSharedPointer<Vellum::Message> message = plainMessage("later");
        // A precondition for the last check, which would prove nothing if the header had been
        // there from the start.
        QVERIFY(!message->hasHeader("Message-ID"));
        const Item::List before = outboxItems();
        auto *job = new MessageQueueJob;
        // The job is still used after its result, so it may not delete itself.
        job->setAutoDelete(false);
        job->setMessage(message);
        QSignalSpy results(job, &VJob::result);
        // The event loop does not run again until the wait below, so the outbox cannot have been
        // found yet and the changes in between still count.
        job->start();
        // Changed after start(), before the outbox was found: these count.
        const QDateTime after = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        job->addressAttribute().setDeliveryStatusNotification(true);
        job->dispatchModeAttribute().setSendAfter(after);
        job->transportAttribute().setTransportId(5);
        job->sentActionAttribute().addAction(SentActionAttribute::Action::Type(1), QVariant(qlonglong(42)));
        job->sentBehaviourAttribute().setSendSilently(true);
        // Waits without asking the spy first, because no result can have been delivered while the
        // loop was idle.
        QVERIFY(results.wait(60000));
        QCOMPARE(job->error(), 0);

        // Changed after the item was created: the item holds clones.
        job->transportAttribute().setTransportId(9);
        job->addressAttribute().setTo({QStringLiteral("eve@example.org")});
        job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchManually);
        delete job;

        const Item queued = newItem(before, outboxItems());
        QVERIFY(queued.isValid());
        // The transport had three values: -1 at start(), 5 before the outbox was found and 9 after
        // the item was created. A stored 5 shows exactly when the job took its copy.
        QCOMPARE(queued.attribute<TransportAttribute>()->transportId(), 5);
        QCOMPARE(queued.attribute<AddressAttribute>()->to(), QStringList{QStringLiteral("bob@example.org")});
        QVERIFY(queued.attribute<AddressAttribute>()->deliveryStatusNotification());
        // A send-after time leaves the mode automatic, and the switch to manual made after the
        // result does not reach the stored clone.
        QCOMPARE(queued.attribute<DispatchModeAttribute>()->dispatchMode(),
                 DispatchModeAttribute::DispatchAutomatically);
        QCOMPARE(queued.attribute<DispatchModeAttribute>()->sendAfter(), after);
        QCOMPARE(queued.attribute<SentBehaviourAttribute>()->serialized(), QByteArray("moveToDefault,silent"));
        const QVector<SentActionAttribute::Action> actions = queued.attribute<SentActionAttribute>()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first(),
                 SentActionAttribute::Action(SentActionAttribute::Action::Type(1), QVariant(qlonglong(42))));
        // No header was added to the caller's message.
        QVERIFY(!message->hasHeader("Message-ID"));
    }

    void startingTwiceQueuesOnce()
    {
        const Item::List before = outboxItems();
        auto *job = new MessageQueueJob;
        // Lets the job outlive both its result and exec(), so that the reports can be counted at
        // the end.
        job->setAutoDelete(false);
        job->setMessage(plainMessage("twice"));
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        QSignalSpy results(job, &VJob::result);
        job->start();
        // exec() starts the job once more.
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        // A second request of the same job would have reached the store
        // before this later job's, and its item before this one's.
        auto *later = new MessageQueueJob;
        later->setMessage(plainMessage("later"));
        later->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        QVERIFY2(later->exec(), qPrintable(later->errorString()));
        // One item for each job: with n items before there must be n + 2. A second request from
        // the first job would have made it n + 3.
        QCOMPARE(outboxItems().size(), before.size() + 2);
        // Two starts, yet a single report.
        QCOMPARE(results.count(), 1);
        delete job;
    }

    void failedCreationIsTheJobsError()
    {
        const Item::List before = outboxItems();
        // The store may grow by 4096 bytes at most, while the message below has 2 MiB (2097152
        // bytes), so the outbox is still found but the item cannot be written.
        Store::setSizeLimit(QFileInfo(store->path).size() + 4096);
        auto *job = new MessageQueueJob;
        job->setMessage(plainMessage(QByteArray(2 * 1024 * 1024, 'x')));
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        const Outcome outcome = runToEnd(job);
        // A limit of 0 lifts the restriction again, before the outbox is read and for whatever
        // runs later.
        Store::setSizeLimit(0);
        QCOMPARE(outcome.error, int(Job::StorageFailure));
        // A failed creation passes on the text of the storage error, whereas a failed outbox
        // request leaves the text empty.
        QVERIFY(!outcome.errorText.isEmpty());
        QCOMPARE(outcome.results, 1);
        // The failed write leaves no partial item behind.
        QCOMPARE(outboxItems(), before);
    }
};

QTEST_GUILESS_MAIN(MessageQueueJobTest)
#include "messagequeuejobtest.moc"
