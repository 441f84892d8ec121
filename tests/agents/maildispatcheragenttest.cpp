// Tests the mail dispatcher agent as a process on the private bus, sending
// to local SMTP servers: queued messages arrive exactly once with their
// envelope and without a Bcc header and are filed in sent-mail, with the
// replied-to message marked; manual ones wait for dispatchManually(); a
// send-after time is kept; a refused recipient fails the message until
// retryDispatching(); dispatchManualTransport() changes the server; bad
// transports and broken servers leave the message with its error; an
// agent killed mid-send loses nothing and sends nothing twice unasked; and
// a send stopped by abortDispatching() finishes the message in flight and
// leaves the rest queued as they were until dispatchManually().
// The store, the settings and the password file are the test's own (no
// QStandardPaths test mode: the agent process must see the same files).
#include "smtptestserver.h"

#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/servermanager.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Orvel;

namespace {
// An upper limit, as the waits end once their condition holds. It has to stay above the 2 and 10
// second timeouts of the failing transports, or a test would give up before the agent has reported
// the error.
const int waitMs = 30000;
// Serves both as the agent type to create and as the identifier of the instance; initTestCase()
// checks that the two agree.
const QString dispatcherId = QStringLiteral("orvel_maildispatcher_agent");

QSharedPointer<Vellum::Message> message(const QByteArray &subject, const QByteArray &extraHeaders = QByteArray())
{
    QSharedPointer<Vellum::Message> m(new Vellum::Message);
    m->setContent("From: ann@example.org\nTo: bob@example.org\n" + extraHeaders + "Subject: " + subject
                  + "\nMessage-ID: <" + subject + "@example.org>\n\nHello.\n");
    m->parse();
    return m;
}

// Works on stored messages and on what a server received. There the lines end in CRLF: "Subject:
// manual\r" becomes "manual\r" after mid(9), and trimmed() takes off the rest. Without a subject
// line the result is empty.
QByteArray subjectOf(const QByteArray &data)
{
    for (const QByteArray &line : data.split('\n')) {
        if (line.startsWith("Subject: ")) {
            return line.mid(9).trimmed();
        }
    }
    return QByteArray();
}

// What queue() puts into the attributes of a message. The defaults describe an ordinary message to
// one recipient, so a test sets just what it is about.
struct Queued {
    QByteArray subject;
    // Stands for the default transport, which initTestCase() sets to the plain server.
    int transport = -1;
    DispatchModeAttribute::DispatchMode mode = DispatchModeAttribute::DispatchAutomatically;
    // Left invalid, it sets no time to wait for.
    QDateTime sendAfter;
    QStringList to{QStringLiteral("bob@example.org")};
    QStringList cc;
    QStringList bcc;
    bool deliveryStatusNotification = false;
};
} // namespace

// One agent, one store and one set of servers serve the whole run. Sent-mail and the servers'
// lists of received messages are not emptied between the functions, and messages are told apart by
// subject alone, so each subject must be used once in the whole class.
class MailDispatcherAgentTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SmtpTestServer> plain; // no login
    std::unique_ptr<SmtpTestServer> login; // ann / secret
    std::unique_ptr<SmtpTestServer> drop, garbage, silent;
    // Null until initTestCase() has created the store, so addTransport() must not be given a
    // password before that.
    TestPasswordStore *passwords = nullptr; // owned by the transport manager
    int plainId = 0, loginId = 0, wrongPasswordId = 0, dropId = 0, garbageId = 0, silentId = 0;
    Collection outbox, sentMail, inbox;

    int addTransport(const QString &name, int port, int timeout, const QString &user = QString(),
                     const QString &password = QString())
    {
        Transport t;
        t.setName(name);
        t.setHost(QStringLiteral("127.0.0.1"));
        t.setPort(port);
        t.setTimeoutSeconds(timeout);
        // Without a user name the transport keeps its default authentication, as the plain, drop,
        // garbage and silent servers need it.
        if (!user.isEmpty()) {
            t.setAuthentication(Transport::Plain);
            t.setUserName(user);
        }
        const Transport stored = TransportManager::self()->addTransport(t);
        if (!password.isEmpty()) {
            // The key is taken from the stored transport returned by the manager, not from the
            // local one, so the transport has to be added before its password can be filed.
            passwords->setPassword(stored.passwordKey(), password);
        }
        return stored.id();
    }

    // Gives an invalid collection when the job fails; initTestCase() checks the three folders it
    // needs.
    static Collection special(SpecialMailCollections::Type type)
    {
        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(type);
        if (!job->exec()) {
            qWarning() << job->errorString();
            return Collection();
        }
        return job->collection();
    }

    // True means that the message is in the outbox, not that it was sent: the agent does that
    // later in its own process, so callers wait for the result. Tests that need a sent action or a
    // sent behaviour build the job themselves, as Queued has no field for them.
    static bool queue(const Queued &q, const QByteArray &extraHeaders = QByteArray())
    {
        auto *job = new MessageQueueJob;
        job->setMessage(message(q.subject, extraHeaders));
        job->transportAttribute().setTransportId(q.transport);
        job->dispatchModeAttribute().setDispatchMode(q.mode);
        job->dispatchModeAttribute().setSendAfter(q.sendAfter);
        job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
        job->addressAttribute().setTo(q.to);
        job->addressAttribute().setCc(q.cc);
        job->addressAttribute().setBcc(q.bcc);
        job->addressAttribute().setDeliveryStatusNotification(q.deliveryStatusNotification);
        return job->exec();
    }

    // The item with this subject in the collection, with its attributes and
    // message; invalid when there is none.
    static Item find(const Collection &collection, const QByteArray &subject)
    {
        auto *job = new ItemFetchJob(collection);
        // Payload and attributes are both needed: the subject is read from the payload, and
        // failedWith() looks at the error attribute of the item returned here.
        job->fetchScope().fetchFullPayload(true);
        job->fetchScope().fetchAllAttributes(true);
        if (!job->exec()) {
            return Item();
        }
        const Item::List items = job->items();
        for (const Item &item : items) {
            // The first match is returned, which is enough as long as subjects are unique. Each
            // call fetches the folder anew, so a repeated find() in a wait sees what the agent has
            // changed meanwhile.
            if (subjectOf(item.payloadData()) == subject) {
                return item;
            }
        }
        return Item();
    }

    // Counts instead of stopping at the first match, because a message sent twice has to show up
    // as 2.
    static int received(SmtpTestServer &server, const QByteArray &subject)
    {
        int n = 0;
        const QVector<SmtpTestServer::Message> all = server.messages();
        for (const SmtpTestServer::Message &m : all) {
            n += subjectOf(m.data) == subject ? 1 : 0;
        }
        return n;
    }

    // Gives a default-constructed message when none matches, so callers first wait until the
    // message is in sent-mail.
    static SmtpTestServer::Message receivedMessage(SmtpTestServer &server, const QByteArray &subject)
    {
        const QVector<SmtpTestServer::Message> all = server.messages();
        for (const SmtpTestServer::Message &m : all) {
            if (subjectOf(m.data) == subject) {
                return m;
            }
        }
        return SmtpTestServer::Message();
    }

    // Flag, attribute and text must all be there; the text is looked at last, as the attribute
    // pointer may be null. Pass an item from find(), which fetches the attributes.
    static bool failedWith(const Item &item, const QString &textPart)
    {
        const auto *error = item.attribute<ErrorAttribute>();
        return item.isValid() && item.hasFlag(MessageFlags::HasError) && error && error->message().contains(textPart);
    }

    static QString dispatcherStatus() { return AgentManager::self()->instance(dispatcherId).statusMessage(); }

    static QString service() { return ServerManager::agentServiceName(ServerManager::Agent, dispatcherId); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under tests/dbus/with-private-bus.sh");
        // Handed down to the agent process.
        qputenv("ORVEL_TEST_PASSWORD_FILE", QFile::encodeName(dir.filePath(QStringLiteral("passwords.json"))));
        // Set before the first job runs, so that the folders and the agent created below belong to
        // the test's own store.
        Store::setStorePath(dir.filePath(QStringLiteral("store/store.sqlite")));
        // Done before the first addTransport(), so that transports left in the file by an earlier
        // run do not mix with those added below.
        QFile::remove(TransportManager::self()->settingsPath());
        // The same file as named in the environment variable above: passwords set here are the
        // ones the agent process reads.
        passwords = new TestPasswordStore(dir.filePath(QStringLiteral("passwords.json")));
        TransportManager::self()->setPasswordStore(passwords);

        plain.reset(new SmtpTestServer);
        login.reset(new SmtpTestServer({QStringLiteral("--auth"), QStringLiteral("ann:secret")}));
        drop.reset(new SmtpTestServer({QStringLiteral("--mode"), QStringLiteral("drop")}));
        garbage.reset(new SmtpTestServer({QStringLiteral("--mode"), QStringLiteral("garbage")}));
        silent.reset(new SmtpTestServer({QStringLiteral("--mode"), QStringLiteral("silent")}));
        // Checked before the ports are asked for, as the transports below are built from them.
        QVERIFY(plain->isRunning() && login->isRunning() && drop->isRunning() && garbage->isRunning()
                && silent->isRunning());
        // 60 seconds is more than one wait of this test lasts, so a message held or stalled on
        // purpose does not run into the transport's timeout first.
        plainId = addTransport(QStringLiteral("plain"), plain->port(), 60);
        loginId =
            addTransport(QStringLiteral("login"), login->port(), 60, QStringLiteral("ann"), QStringLiteral("secret"));
        // Shares the login server with the transport above and differs in the password alone, so a
        // refused login can be due to nothing but that.
        wrongPasswordId = addTransport(QStringLiteral("wrong password"), login->port(), 60, QStringLiteral("ann"),
                                       QStringLiteral("not the one"));
        // Longer than the 2 seconds of the next two, so that the dropped connection is reported as
        // such and not as a server that is too slow.
        dropId = addTransport(QStringLiteral("drop"), drop->port(), 10);
        garbageId = addTransport(QStringLiteral("garbage"), garbage->port(), 2);
        // The "never answers" row expects the text "within 2 seconds", so the two have to be
        // changed together.
        silentId = addTransport(QStringLiteral("silent"), silent->port(), 2);
        QVERIFY(TransportManager::self()->setDefaultTransportId(plainId));

        outbox = special(SpecialMailCollections::Outbox);
        sentMail = special(SpecialMailCollections::SentMail);
        inbox = special(SpecialMailCollections::Inbox);
        QVERIFY(outbox.isValid() && sentMail.isValid() && inbox.isValid());

        // The agent comes last: environment, passwords, transports and folders are in place when
        // its process starts.
        auto *create = new AgentInstanceCreateJob(dispatcherId);
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        QCOMPARE(create->instance().identifier(), dispatcherId);
        // Created is not yet ready. Waiting for this status keeps the first test from starting
        // while the agent is still coming up.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Ready to send."), waitMs);
    }

    void cleanup()
    {
        // Failed messages of one function are not retried by the next.
        QTRY_COMPARE_WITH_TIMEOUT(AgentManager::self()->instance(dispatcherId).status(), AgentInstance::Idle, waitMs);
        // Given a collection, the job deletes the items in it. Sent-mail is left as it is.
        auto *job = new ItemDeleteJob(outbox);
        QVERIFY(job->exec());
    }

    void cleanupTestCase()
    {
        plain.reset();
        login.reset();
        drop.reset();
        garbage.reset();
        silent.reset();
        Store::close();
    }

    void queuedMessagesArriveOnceWithTheirEnvelopeAndAreFiled()
    {
        // The message being replied to. It is stored first because the sent action below refers to
        // it by its id.
        Item original = Item();
        {
            Item i;
            i.setMimeType(QStringLiteral("message/rfc822"));
            i.setPayloadFromData("From: bob@example.org\nSubject: question\n\nWhy?\n");
            auto *job = new ItemCreateJob(i, inbox);
            QVERIFY(job->exec());
            original = job->item();
        }
        // Created before anything is queued, so that no status change of this send is missed.
        QSignalSpy statuses(AgentManager::self(), &AgentManager::instanceStatusChanged);
        Queued a;
        a.subject = "envelope-a";
        a.cc = QStringList{QStringLiteral("carl@example.org")};
        a.bcc = QStringList{QStringLiteral("dora@example.org"), QStringLiteral("eve@example.org")};
        auto *job = new MessageQueueJob;
        job->setMessage(message(a.subject, "Bcc: dora@example.org,\n eve@example.org\nCc: carl@example.org\n"));
        job->transportAttribute().setTransportId(plainId);
        job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
        job->addressAttribute().setTo(a.to);
        job->addressAttribute().setCc(a.cc);
        job->addressAttribute().setBcc(a.bcc);
        job->sentActionAttribute().addAction(SentActionAttribute::Action::MarkAsReplied, original.id());
        QVERIFY(job->exec());
        Queued b;
        b.subject = "envelope-b";
        b.transport = -1; // the default transport
        QVERIFY(queue(b));

        // Filing in sent-mail follows the sending, so once both are there the servers' counts can
        // be compared without another wait.
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "envelope-a").isValid() && find(sentMail, "envelope-b").isValid(),
                                 waitMs);
        QCOMPARE(received(*plain, "envelope-a"), 1);
        QCOMPARE(received(*plain, "envelope-b"), 1);
        const SmtpTestServer::Message m = receivedMessage(*plain, "envelope-a");
        QCOMPARE(m.from, QStringLiteral("ann@example.org"));
        // The envelope names To, Cc and Bcc recipients in this order. The Bcc ones must be here
        // although the header no longer shows them.
        QCOMPARE(m.to,
                 (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carl@example.org"),
                              QStringLiteral("dora@example.org"), QStringLiteral("eve@example.org")}));
        const QByteArray header = SmtpTestServer::header(m.data);
        // Lower-cased first, as header names may be written in any case.
        QVERIFY2(!header.toLower().contains("bcc:"), header.constData());
        QVERIFY(!header.contains("eve@example.org"));
        // The message was built with bare newlines; on the wire its lines have to end in CRLF.
        QVERIFY(header.contains("Cc: carl@example.org\r\n"));

        for (const QByteArray &subject : {QByteArray("envelope-a"), QByteArray("envelope-b")}) {
            const Item filed = find(sentMail, subject);
            QVERIFY(filed.hasFlag(MessageFlags::Sent));
            QVERIFY(!filed.hasFlag(MessageFlags::Queued));
            QVERIFY(!filed.hasFlag(MessageFlags::HasError));
            QVERIFY(!find(outbox, subject).isValid());
        }
        // Fetched again, since the local copy was taken before the agent set the flag.
        auto *fetch = new ItemFetchJob(original);
        QVERIFY(fetch->exec());
        QVERIFY(fetch->items().first().hasFlag(MessageFlags::Replied));

        // By the time the agent is ready again, the status changes of this send have reached the
        // spy as well.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Ready to send."), waitMs);
        QStringList seen;
        for (const QList<QVariant> &args : qAsConst(statuses)) {
            seen.append(args.at(0).value<AgentInstance>().statusMessage());
        }
        // The total depends on timing: it is 1 if the agent began before it knew of the second
        // message, and 2 if it knew of both. The test accepts either.
        QVERIFY2(seen.filter(QRegularExpression(QStringLiteral("^Sending message 1 of [12]\\.$"))).size() >= 1,
                 qPrintable(seen.join(QLatin1String(" | "))));
    }

    // Where a sent message goes: deleted, into a folder of its own account,
    // or into a folder of another account (the move crosses resources).
    void sentBehaviourFilesTheSentMessage_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("resource"); // of the target folder; empty: none
        QTest::newRow("delete") << int(SentBehaviourAttribute::Delete) << QString();
        // The folders can be used here because Qt Test runs initTestCase() before it asks for the
        // rows.
        QTest::newRow("own account") << int(SentBehaviourAttribute::MoveTo) << sentMail.resource();
        QTest::newRow("another account") << int(SentBehaviourAttribute::MoveTo) << QStringLiteral("other_account");
    }

    void sentBehaviourFilesTheSentMessage()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, resource);
        // Gives each row its own subject: "own account" becomes "filed-own-account".
        const QByteArray subject = "filed-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        Collection target;
        if (!resource.isEmpty()) {
            Collection c;
            c.setName(QStringLiteral("Filed ") + QString::fromLatin1(QTest::currentDataTag()));
            c.setContentMimeTypes({QStringLiteral("message/rfc822")});
            // For the own account the folder is put beside sent-mail. Otherwise it becomes a
            // top-level folder with a resource of its own, so that the move has to cross from one
            // resource to another.
            if (resource == sentMail.resource()) {
                c.setParentCollection(sentMail.parentCollection());
            } else {
                c.setParentCollection(Collection::root());
                c.setResource(resource);
            }
            auto *create = new CollectionCreateJob(c);
            QVERIFY2(create->exec(), qPrintable(create->errorString()));
            target = create->collection();
        }
        auto *job = new MessageQueueJob;
        job->setMessage(message(subject));
        job->transportAttribute().setTransportId(plainId);
        job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        job->sentBehaviourAttribute().setSentBehaviour(SentBehaviourAttribute::SentBehaviour(behaviour));
        // For "delete" the target is still a default-constructed collection.
        job->sentBehaviourAttribute().setMoveToCollection(target);
        QVERIFY(job->exec());

        // Leaving the outbox is the one sign that deleting and moving have in common, so the wait
        // fits all three rows.
        QTRY_VERIFY_WITH_TIMEOUT(!find(outbox, subject).isValid(), waitMs);
        QCOMPARE(received(*plain, subject), 1);
        // The chosen behaviour replaces the usual filing and does not add a second copy to it.
        QVERIFY(!find(sentMail, subject).isValid());
        if (target.isValid()) {
            const Item filed = find(target, subject);
            QVERIFY(filed.isValid());
            QVERIFY(filed.hasFlag(MessageFlags::Sent));
            QVERIFY(!filed.hasFlag(MessageFlags::Queued));
            QVERIFY(!filed.hasFlag(MessageFlags::HasError));
            QCOMPARE(filed.parentCollection().id(), target.id());
        }
    }

    void manualMessagesWaitForDispatchManually()
    {
        Queued manual;
        manual.subject = "manual";
        manual.mode = DispatchModeAttribute::DispatchManually;
        QVERIFY(queue(manual));
        // Queued after it and sent: by then the agent has seen the manual one.
        Queued marker;
        marker.subject = "after-manual";
        QVERIFY(queue(marker));
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "after-manual").isValid(), waitMs);
        // Checked after the marker has been filed; checked right after queueing, a count of 0
        // would prove nothing.
        QCOMPARE(received(*plain, "manual"), 0);
        // Still queued, not failed: waiting for the user is no error.
        QVERIFY(find(outbox, "manual").hasFlag(MessageFlags::Queued));

        DispatcherInterface().dispatchManually();
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "manual").isValid(), waitMs);
        QCOMPARE(received(*plain, "manual"), 1);
    }

    void sendAfterTimeIsHonoured()
    {
        Queued later;
        later.subject = "later";
        // Far enough ahead that a message sent at once would arrive before its time and fail the
        // last check.
        later.sendAfter = QDateTime::currentDateTime().addSecs(3);
        QVERIFY(queue(later));
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "later").isValid(), waitMs);
        QCOMPARE(received(*plain, "later"), 1);
        // The server's clock and ours are the same; the time is kept to the second.
        QVERIFY(receivedMessage(*plain, "later").arrived.addMSecs(999) >= later.sendAfter);
    }

    void deliveryStatusNotificationIsAskedOnlyWhenWanted()
    {
        Queued asked;
        asked.subject = "dsn-asked";
        asked.to = QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carl@example.org")};
        asked.deliveryStatusNotification = true;
        QVERIFY(queue(asked));
        Queued notAsked;
        notAsked.subject = "dsn-not-asked";
        QVERIFY(queue(notAsked));
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "dsn-asked").isValid() && find(sentMail, "dsn-not-asked").isValid(),
                                 waitMs);

        const SmtpTestServer::Message withDsn = receivedMessage(*plain, "dsn-asked");
        QCOMPARE(withDsn.to, asked.to);
        QCOMPARE(withDsn.mailOptions, QStringList{QStringLiteral("RET=HDRS")});
        // The option belongs to the single recipient, so two recipients give two entries.
        QCOMPARE(withDsn.rcptOptions,
                 (QStringList{QStringLiteral("NOTIFY=SUCCESS,FAILURE"), QStringLiteral("NOTIFY=SUCCESS,FAILURE")}));
        const SmtpTestServer::Message without = receivedMessage(*plain, "dsn-not-asked");
        // The sender line may carry other options, so just RET= is looked for; the recipients must
        // have none at all.
        QVERIFY(without.mailOptions.filter(QStringLiteral("RET=")).isEmpty());
        QVERIFY(without.rcptOptions.isEmpty());
    }

    void refusedRecipientFailsUntilRetried_data()
    {
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<bool>("deliveryStatusNotification");
        // The subjects differ per row because the message of the first row stays in sent-mail and
        // in the server's list.
        QTest::newRow("plain") << QByteArray("refused") << false;
        QTest::newRow("delivery status notification asked") << QByteArray("refused-dsn") << true;
    }

    void refusedRecipientFailsUntilRetried()
    {
        QFETCH(QByteArray, subject);
        QFETCH(bool, deliveryStatusNotification);
        // Given before queueing, since the agent may start sending at once.
        plain->command("refuse nobody@example.org");
        Queued q;
        q.subject = subject;
        q.transport = plainId;
        // One recipient is accepted and one refused, so the test also covers a message that could
        // have been delivered in part.
        q.to = QStringList{QStringLiteral("bob@example.org"), QStringLiteral("nobody@example.org")};
        q.deliveryStatusNotification = deliveryStatusNotification;
        QVERIFY(queue(q));
        QTRY_VERIFY_WITH_TIMEOUT(failedWith(find(outbox, subject), QStringLiteral("550")), waitMs);
        // Fetched once, so that the checks below look at the same state of the message.
        const Item failed = find(outbox, subject);
        QVERIFY2(failedWith(failed, QStringLiteral("refused the recipient nobody@example.org")),
                 qPrintable(failed.attribute<ErrorAttribute>()->message()));
        QVERIFY2(failedWith(failed, QStringLiteral("Recipient address rejected: not here")),
                 qPrintable(failed.attribute<ErrorAttribute>()->message()));
        // A failed message is no longer queued and thus stays where it is until retryDispatching()
        // is called.
        QVERIFY(!failed.hasFlag(MessageFlags::Queued));
        // The accepted recipient must not get it either: the retry goes to both again, and bob
        // would have it twice.
        QCOMPARE(received(*plain, subject), 0);

        // Comes before the retry, which would fail again otherwise. It also puts the server back
        // in order for the functions that follow.
        plain->command("allow nobody@example.org");
        DispatcherInterface().retryDispatching();
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, subject).isValid(), waitMs);
        QCOMPARE(received(*plain, subject), 1);
        // The old error must not go along into sent-mail once the retry has worked.
        QVERIFY(!find(sentMail, subject).hasAttribute<ErrorAttribute>());
    }

    void manualTransportChoiceSwitchesTheServer()
    {
        Queued q;
        q.subject = "switched";
        q.transport = plainId;
        // Manual, so that the message is not sent to the plain server before the transport is
        // switched.
        q.mode = DispatchModeAttribute::DispatchManually;
        QVERIFY(queue(q));
        DispatcherInterface().dispatchManualTransport(loginId);
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "switched").isValid(), waitMs);
        QCOMPARE(received(*login, "switched"), 1);
        // The transport stored with the message was the plain one, so this shows that the choice
        // replaced it.
        QCOMPARE(received(*plain, "switched"), 0);
    }

    void badTransportsAndServersLeaveTheMessageWithItsError_data()
    {
        QTest::addColumn<QByteArray>("subject");
        // An index into ids[] of the test function, so the rows and that array have to keep the
        // same order. 5 also selects the message that is stored without the queue job.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("unknown transport")
            << QByteArray("bad-unknown") << 0
            << QStringLiteral("the mail transport with the id 4711, which does not exist");
        QTest::newRow("wrong password") << QByteArray("bad-password") << 1
                                        << QStringLiteral("refused the login of \"ann\": 535");
        QTest::newRow("connection dropped") << QByteArray("bad-drop") << 2 << QStringLiteral("broke off");
        QTest::newRow("garbage") << QByteArray("bad-garbage") << 3 << QStringLiteral("answer that is no SMTP");
        QTest::newRow("never answers") << QByteArray("bad-silent") << 4
                                       << QStringLiteral("did not answer within 2 seconds");
        QTest::newRow("no recipients") << QByteArray("bad-norecipients") << 5
                                       << QStringLiteral("The message has no recipients.");
    }

    void badTransportsAndServersLeaveTheMessageWithItsError()
    {
        QFETCH(QByteArray, subject);
        QFETCH(int, which);
        QFETCH(QString, textPart);
        // 4711 is an id that none of the transports added in initTestCase() should have. The last
        // entry is a working server, so that the missing recipients are the sole reason to fail.
        const int ids[] = {4711, wrongPasswordId, dropId, garbageId, silentId, plainId};
        if (which == 5) {
            // Queued by hand: the queue job itself refuses such a message.
            Item i;
            i.setMimeType(QStringLiteral("message/rfc822"));
            i.setPayloadFromData("From: ann@example.org\nSubject: " + subject + "\n\nx\n");
            // Just the sender is given: To, Cc and Bcc stay empty, which is the case to be tested.
            i.addAttribute(new AddressAttribute(QStringLiteral("ann@example.org")));
            i.addAttribute(new TransportAttribute(plainId));
            // Set by hand, as no queue job does it for this item.
            i.setFlag(MessageFlags::Queued);
            auto *job = new ItemCreateJob(i, outbox);
            QVERIFY(job->exec());
        } else {
            Queued q;
            q.subject = subject;
            q.transport = ids[which];
            QVERIFY(queue(q));
        }
        // Waits for the flag and not for the text, so that a wrong text is shown below instead of
        // ending in a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(find(outbox, subject).hasFlag(MessageFlags::HasError), waitMs);
        const Item failed = find(outbox, subject);
        QVERIFY2(failedWith(failed, textPart), qPrintable(failed.attribute<ErrorAttribute>()->message()));
        // The message itself has to survive the failure, or there would be nothing left to retry.
        QCOMPARE(subjectOf(failed.payloadData()), subject);
        QVERIFY(!find(sentMail, subject).isValid());
    }

    void abortFinishesTheMessageInFlightAndKeepsTheRestQueued()
    {
        // Makes the server keep the first message in flight until "release", so that the abort
        // surely falls into the middle of a send.
        plain->command("hold");
        const QList<QByteArray> subjects{"abort-first", "abort-second", "abort-third"};
        for (const QByteArray &subject : subjects) {
            Queued q;
            q.subject = subject;
            q.transport = plainId;
            QVERIFY(queue(q));
        }
        QTRY_VERIFY_WITH_TIMEOUT(plain->hasHeld(), waitMs);
        // All three are known to the agent before it is stopped.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Sending message 1 of 3."), waitMs);
        // Copies of the two waiting messages from before the abort, to compare with afterwards.
        const Item second = find(outbox, "abort-second");
        const Item third = find(outbox, "abort-third");
        QVERIFY(second.isValid() && third.isValid());

        DispatcherInterface().abortDispatching();
        // The agent must have taken note of the abort before the server lets go. Released earlier,
        // the first message could finish and the second start before the abort arrives.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Stopping after the message being sent."), waitMs);
        plain->command("release");
        // Of the three messages, the one in flight is still finished, which leaves two.
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Sending stopped; 2 messages are still queued."),
                                  waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "abort-first").isValid(), waitMs);
        QCOMPARE(received(*plain, "abort-first"), 1);
        for (const Item &before : {second, third}) {
            const Item now = find(outbox, subjectOf(before.payloadData()));
            QVERIFY(now.isValid());
            // Equal flags alone would not show a change that was made and undone again, such as a
            // message marked for sending and put back; the revision does.
            QCOMPARE(now.revision(), before.revision());
            QCOMPARE(now.flags(), before.flags());
            QVERIFY(now.hasFlag(MessageFlags::Queued));
            QVERIFY(!now.hasFlag(MessageFlags::HasError));
            QCOMPARE(now.payloadData(), before.payloadData());
            QCOMPARE(received(*plain, subjectOf(before.payloadData())), 0);
        }

        // Held back until asked again, then each sent once.
        DispatcherInterface().dispatchManually();
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "abort-second").isValid() && find(sentMail, "abort-third").isValid(),
                                 waitMs);
        // Includes the first message, which was sent before the stop: its count must still be 1,
        // so resuming has not sent it again.
        for (const QByteArray &subject : subjects) {
            QCOMPARE(received(*plain, subject), 1);
            QVERIFY(!find(outbox, subject).isValid());
        }
        QTRY_COMPARE_WITH_TIMEOUT(dispatcherStatus(), QStringLiteral("Ready to send."), waitMs);
    }

    void killedMidSendLosesNothing()
    {
        // Makes the server stop in the middle of the exchange, so that the agent is known to be
        // sending when it is killed.
        plain->command("stall");
        Queued first;
        first.subject = "killed-first";
        first.transport = plainId;
        QVERIFY(queue(first));
        QTRY_VERIFY_WITH_TIMEOUT(plain->hasStalled(), waitMs);
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(service()).value();
        // Must be checked before the kill: with a pid of 0, kill() would signal the test's own
        // process group.
        QVERIFY(pid != 0);
        // SIGKILL cannot be caught, so the agent gets no chance to tidy up. What the next one
        // knows of the broken send has to come from what was stored before.
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        // Queued while no dispatcher runs: found by the restarted one.
        Queued second;
        second.subject = "killed-second";
        second.transport = plainId;
        QVERIFY(queue(second));

        // Shows that the interrupted message does not hold up the rest of the queue.
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "killed-second").isValid(), waitMs);
        // The restarted agent cannot tell whether the server took the message, so it has to mark
        // it as failed instead of sending it again unasked.
        QTRY_VERIFY_WITH_TIMEOUT(failedWith(find(outbox, "killed-first"), QStringLiteral("Sending was interrupted")),
                                 waitMs);
        // Another pid shows that a new process did this and that the first one did not somehow
        // live on.
        QVERIFY(QDBusConnection::sessionBus().interface()->servicePid(service()).value() != pid);
        // After the restart and before the retry the server must not have received the message.
        QCOMPARE(received(*plain, "killed-first"), 0);

        DispatcherInterface().retryDispatching();
        QTRY_VERIFY_WITH_TIMEOUT(find(sentMail, "killed-first").isValid(), waitMs);
        // Exactly one copy, although the sending was started twice.
        QCOMPARE(received(*plain, "killed-first"), 1);
        QCOMPARE(received(*plain, "killed-second"), 1);
        QVERIFY(!find(outbox, "killed-first").isValid());
    }
};

// The test needs an event loop for its jobs, signals and waits, but no display.
QTEST_GUILESS_MAIN(MailDispatcherAgentTest)
#include "maildispatcheragenttest.moc"
