// Tests SmtpJob against a local SMTP server: the envelope and the bytes
// arrive as given, and every way of failing (refused recipient or login,
// a server that drops the connection, answers garbage or never answers, a
// STARTTLS that is not offered, nothing listening, bad input) ends in its
// own error with a text that says what failed; STARTTLS checks the server's
// certificate. A message that asks for a
// delivery status notification goes by another SMTP library: every case
// runs for both, and the envelope carries the request exactly when asked.
#include "smtptestserver.h"

#include <OrvelVellumTransport/smtpjob.h>
#include <OrvelVellumTransport/transport.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Orvel;

namespace {

// The common starting point: a loopback address, with neither encryption nor a login set here.
// Tests that need those add them to the returned value. The name "local" is quoted in one of the
// expected error texts.
Transport localTransport(int port)
{
    Transport t;
    t.setId(1);
    t.setName(QStringLiteral("local"));
    t.setHost(QStringLiteral("127.0.0.1"));
    t.setPort(port);
    // The "never answers" rows expect the text "within 2 seconds", so this number and that text
    // must change together.
    t.setTimeoutSeconds(2);
    return t;
}

// A port nothing listens on any more: a server's, after it has ended.
int closedPort()
{
    SmtpTestServer gone;
    return gone.port();
}

// The ways of failing, for one SMTP library or the other.
void addFailureRows(bool dsn)
{
    // The rows are added once for each library, and the suffix keeps their names distinct in the
    // test output.
    const char *suffix = dsn ? ", delivery status notification" : "";

    // Values follow the column order: server arguments, command to the running server, transport
    // change, error code, part of the text, and the notification switch that selects the library.
    QTest::addRow("refused recipient%s", suffix)
        << QStringList() << QByteArray("refuse nobody@example.org") << 0 << int(SmtpJob::RecipientRefused)
        << QStringLiteral("refused the recipient nobody@example.org: 550") << dsn;
    // The server knows ann with the password "secret". Change 1 makes the transport log in as ann,
    // while the test gives the job the password "wrong", hence the 535 reply.
    QTest::addRow("wrong password%s", suffix)
        << QStringList{QStringLiteral("--auth"), QStringLiteral("ann:secret")} << QByteArray() << 1
        << int(SmtpJob::AuthenticationFailed) << QStringLiteral("refused the login of \"ann\": 535") << dsn;
    // The server is started without --starttls while change 2 makes the transport insist on it.
    // The job must fail rather than go on unencrypted.
    QTest::addRow("STARTTLS not offered%s", suffix) << QStringList() << QByteArray() << 2 << int(SmtpJob::TlsFailed)
                                                    << QStringLiteral("does not offer STARTTLS") << dsn;
    QTest::addRow("nothing listening%s", suffix) << QStringList() << QByteArray() << 3 << int(SmtpJob::ConnectionFailed)
                                                 << QStringLiteral("Could not connect") << dsn;
    QTest::addRow("connection dropped%s", suffix)
        << QStringList{QStringLiteral("--mode"), QStringLiteral("drop")} << QByteArray() << 0
        << int(SmtpJob::ConnectionFailed) << QStringLiteral("broke off") << dsn;
    QTest::addRow("garbage%s", suffix) << QStringList{QStringLiteral("--mode"), QStringLiteral("garbage")}
                                       << QByteArray() << 0 << int(SmtpJob::ProtocolFailed)
                                       << QStringLiteral("no SMTP: \"HELLO THERE, this is no mail server\"") << dsn;
    QTest::addRow("never answers%s", suffix)
        << QStringList{QStringLiteral("--mode"), QStringLiteral("silent")} << QByteArray() << 0 << int(SmtpJob::Timeout)
        << QStringLiteral("did not answer within 2 seconds") << dsn;
}

} // namespace

// Each test starts its own server and creates its own job, so no state passes between them except
// the process environment, which the certificate test changes and puts back.
class SmtpJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverReceivesEnvelopeAndMessage_data()
    {
        QTest::addColumn<bool>("dsn");
        QTest::addColumn<bool>("serverOffersDsn");
        QTest::addColumn<QStringList>("mailOptions");
        QTest::addColumn<QStringList>("rcptOptions");
        const QString notify = QStringLiteral("NOTIFY=SUCCESS,FAILURE");
        // The server offers the extension here, but nobody asked for it, so neither MAIL nor RCPT
        // may carry its parameters.
        QTest::newRow("plain") << false << true << QStringList() << QStringList();
        // RET belongs to the MAIL command and so appears once; NOTIFY belongs to RCPT and appears
        // once for each of the two recipients.
        QTest::newRow("delivery status notification")
            << true << true << QStringList{QStringLiteral("RET=HDRS")} << QStringList{notify, notify};
        // Asking a server that lacks the extension is no error: the message still goes out,
        // without the parameters.
        QTest::newRow("delivery status notification, server without DSN")
            << true << false << QStringList() << QStringList();
    }

    void serverReceivesEnvelopeAndMessage()
    {
        QFETCH(bool, dsn);
        QFETCH(bool, serverOffersDsn);
        QFETCH(QStringList, mailOptions);
        QFETCH(QStringList, rcptOptions);
        SmtpTestServer server(serverOffersDsn ? QStringList() : QStringList{QStringLiteral("--no-dsn")});
        QVERIFY(server.isRunning());
        auto *job = new SmtpJob(localTransport(server.port()));
        job->setSender(QStringLiteral("ann@example.org"));
        job->setRecipients({QStringLiteral("bob@example.org"), QStringLiteral("carl@example.org")});
        job->setDeliveryStatusNotification(dsn);
        // Bare LF line ends, a folded header, and a line that is a lone dot.
        job->setMessage("From: ann@example.org\nDate: Tue, 22 Dec 2026 10:00:00 +0000\nMessage-ID: <hi@example.org>\n"
                        "Subject: hi\n there\n\nfirst\n.\nlast\n");
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QVERIFY(job->serverResponse().startsWith(QLatin1String("250")));
        // The server's record of the message may reach the test a little after the job has ended,
        // so the count is polled instead of read once.
        QTRY_COMPARE(server.messages().size(), 1);
        const SmtpTestServer::Message m = server.messages().first();
        QCOMPARE(m.from, QStringLiteral("ann@example.org"));
        QCOMPARE(m.to, (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carl@example.org")}));
        // Other parameters (SIZE, BODY) are the libraries' own business.
        const QRegularExpression dsnParameter(QStringLiteral("^(RET|ENVID|NOTIFY|ORCPT)="));
        // Both sides keep the order in which the options were sent, since these are lists and not
        // sets.
        QCOMPARE(m.mailOptions.filter(dsnParameter), mailOptions);
        QCOMPARE(m.rcptOptions.filter(dsnParameter), rcptOptions);
        // Line ends arrive as CRLF and the folded header stays folded. The lone dot must come
        // through as one dot: in SMTP a bare "." line ends the message, so the client has to
        // double it on the wire. Otherwise the text would stop after "first".
        QCOMPARE(m.data,
                 QByteArray("From: ann@example.org\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\n"
                            "Message-ID: <hi@example.org>\r\nSubject: hi\r\n there\r\n\r\nfirst\r\n.\r\nlast\r\n"));
    }

    void loginWithTheRightPasswordIsAccepted_data()
    {
        QTest::addColumn<bool>("dsn");
        QTest::addColumn<int>("authentication");
        // Two libraries times three login settings give six rows.
        for (const bool dsn : {false, true}) {
            const char *form = dsn ? ", delivery status notification" : "";
            // The enum travels as an int, so it needs no registration as a table type; the test
            // casts it back.
            QTest::addRow("PLAIN%s", form) << dsn << int(Transport::Plain);
            QTest::addRow("LOGIN%s", form) << dsn << int(Transport::Login);
            QTest::addRow("any method%s", form) << dsn << int(Transport::AnyMethod);
        }
    }

    void loginWithTheRightPasswordIsAccepted()
    {
        QFETCH(bool, dsn);
        QFETCH(int, authentication);
        SmtpTestServer server({QStringLiteral("--auth"), QStringLiteral("ann:secret")});
        QVERIFY(server.isRunning());
        Transport t = localTransport(server.port());
        t.setAuthentication(Transport::Authentication(authentication));
        // The user name is part of the transport, whereas the password is handed to the job
        // separately.
        t.setUserName(QStringLiteral("ann"));
        auto *job = new SmtpJob(t);
        job->setPassword(QStringLiteral("secret"));
        job->setDeliveryStatusNotification(dsn);
        job->setSender(QStringLiteral("ann@example.org"));
        job->setRecipients({QStringLiteral("bob@example.org")});
        job->setMessage("Subject: x\n\ny\n");
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QTRY_COMPARE(server.messages().size(), 1);
    }

    void failuresSayWhatFailed_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<QByteArray>("serverCommand");
        QTest::addColumn<int>("transportChange"); // 0 none, 1 wrong password, 2 STARTTLS, 3 closed port
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("textPart");
        QTest::addColumn<bool>("dsn");

        // Seven ways of failing for two libraries give fourteen rows.
        for (const bool dsn : {false, true}) {
            addFailureRows(dsn);
        }
    }

    void failuresSayWhatFailed()
    {
        QFETCH(QStringList, serverArguments);
        QFETCH(QByteArray, serverCommand);
        QFETCH(int, transportChange);
        QFETCH(int, error);
        QFETCH(QString, textPart);
        QFETCH(bool, dsn);

        SmtpTestServer server(serverArguments);
        QVERIFY(server.isRunning());
        if (!serverCommand.isEmpty()) {
            // The refusal must be in place before the job starts, because the server answers RCPT
            // during the job.
            server.command(serverCommand);
        }
        Transport t = localTransport(server.port());
        // The password set further down is the same in all rows; the transport gets a user name
        // and a login method in this case alone.
        if (transportChange == 1) {
            t.setAuthentication(Transport::AnyMethod);
            t.setUserName(QStringLiteral("ann"));
        } else if (transportChange == 2) {
            t.setEncryption(Transport::StartTls);
        } else if (transportChange == 3) {
            // The test's own server keeps running but is never contacted; its message count must
            // stay at zero.
            t.setPort(closedPort());
        }
        auto *job = new SmtpJob(t);
        job->setPassword(QStringLiteral("wrong"));
        job->setDeliveryStatusNotification(dsn);
        job->setSender(QStringLiteral("ann@example.org"));
        // The first recipient is acceptable and the second is the one the server can be told to
        // refuse. One refusal is enough to fail the whole job.
        job->setRecipients({QStringLiteral("bob@example.org"), QStringLiteral("nobody@example.org")});
        job->setMessage("Subject: x\n\ny\n");
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), error);
        QVERIFY2(job->errorText().contains(textPart), qPrintable(job->errorText()));
        // The colon after the address matters: the text must name the port as well as the host.
        QVERIFY2(job->errorText().contains(QLatin1String("127.0.0.1:")), qPrintable(job->errorText()));
        // A failed job must not deliver in part: in the refused recipient rows, bob gets nothing
        // either.
        QCOMPARE(server.messages().size(), 0);
    }

    void startTlsChecksTheServerCertificate_data()
    {
        QTest::addColumn<bool>("dsn");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("untrusted") << false << false;
        QTest::newRow("untrusted, delivery status notification") << true << false;
        // libcurl trusts the roots it was built with and cannot be shown
        // another; OpenSSL's defaults, which libesmtp is given, can.
        QTest::newRow("trusted, delivery status notification") << true << true;
    }

    void startTlsChecksTheServerCertificate()
    {
        QFETCH(bool, dsn);
        QFETCH(bool, trusted);
        SmtpTestServer server({QStringLiteral("--starttls")});
        QVERIFY(server.isRunning());
        QVERIFY(!server.certificate().isEmpty());
        // The environment belongs to the whole process, so the old value is kept to be restored
        // for the tests that follow.
        const QByteArray savedRoots = qgetenv("SSL_CERT_FILE");
        if (trusted) {
            // OpenSSL's default lookup reads its root certificates from the file this variable
            // names. Pointing it at the server's own certificate makes that certificate
            // acceptable, and it has to happen before the job runs.
            qputenv("SSL_CERT_FILE", QFile::encodeName(server.certificate()));
        }
        Transport t = localTransport(server.port());
        t.setEncryption(Transport::StartTls);
        t.setTimeoutSeconds(30); // a handshake under a slowed-down run
        auto *job = new SmtpJob(t);
        job->setSender(QStringLiteral("ann@example.org"));
        job->setRecipients({QStringLiteral("bob@example.org")});
        job->setMessage("From: ann@example.org\nDate: Tue, 22 Dec 2026 10:00:00 +0000\nMessage-ID: <tls@example.org>\n"
                        "Subject: x\n\ny\n");
        job->setDeliveryStatusNotification(dsn);
        // The outcome is stored, not checked yet: a failing QVERIFY returns from the function at
        // once and would skip restoring the variable below.
        const bool sent = job->exec();
        // A null array means the variable was not set at all, so it is removed again rather than
        // left behind with an empty value.
        if (savedRoots.isNull()) {
            qunsetenv("SSL_CERT_FILE");
        } else {
            qputenv("SSL_CERT_FILE", savedRoots);
        }
        if (!trusted) {
            QVERIFY(!sent);
            QCOMPARE(job->error(), int(SmtpJob::TlsFailed));
            QVERIFY2(job->errorText().contains(QLatin1String("encrypted connection")), qPrintable(job->errorText()));
            // After a refused certificate the job must stop, not send the message in the clear.
            QCOMPARE(server.messages().size(), 0);
            return;
        }
        QVERIFY2(sent, qPrintable(job->errorString()));
        // The server takes no MAIL before STARTTLS: the message came encrypted.
        QTRY_COMPARE(server.messages().size(), 1);
        // The one trusted row asks for a notification, so RET is expected here without looking at
        // the switch.
        QCOMPARE(server.messages().first().mailOptions.filter(QStringLiteral("RET=")),
                 QStringList{QStringLiteral("RET=HDRS")});
    }

    void badInputIsRefusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("text");
        QTest::newRow("no recipients") << QStringLiteral("127.0.0.1") << QStringLiteral("a@example.org")
                                       << QStringList() << QStringLiteral("The message has no recipients.");
        // The sender is a single blank, not an empty string: whitespace alone counts as no
        // address.
        QTest::newRow("no sender") << QStringLiteral("127.0.0.1") << QStringLiteral(" ")
                                   << QStringList{QStringLiteral("b@example.org")}
                                   << QStringLiteral("The message has no sender address.");
        QTest::newRow("no host") << QString() << QStringLiteral("a@example.org")
                                 << QStringList{QStringLiteral("b@example.org")}
                                 << QStringLiteral("The mail transport \"local\" names no server.");
    }

    void badInputIsRefusedBeforeConnecting()
    {
        QFETCH(QString, host);
        QFETCH(QString, sender);
        QFETCH(QStringList, recipients);
        QFETCH(QString, text);
        // Nothing listens on this port, so a job that tried to connect first would report
        // ConnectionFailed. Getting InvalidInput shows that the check comes earlier. Each row
        // breaks just one field.
        Transport t = localTransport(closedPort());
        t.setHost(host);
        auto *job = new SmtpJob(t);
        job->setSender(sender);
        job->setRecipients(recipients);
        QSignalSpy spy(job, &VJob::result);
        // Uses start() rather than exec() to see when the result arrives. It has to come later,
        // from the event loop, so that a caller may connect to the signal after starting the job.
        job->start();
        QCOMPARE(spy.size(), 0); // never inside start()
        QVERIFY(spy.wait());
        QCOMPARE(job->error(), int(SmtpJob::InvalidInput));
        QCOMPARE(job->errorText(), text);
    }

    void killedJobReportsNothingAndLeavesNoMessage()
    {
        SmtpTestServer server({QStringLiteral("--mode"), QStringLiteral("silent")});
        QVERIFY(server.isRunning());
        Transport t = localTransport(server.port());
        // Far longer than the wait below, so the job is still pending when it is killed and cannot
        // end by its own timeout first.
        t.setTimeoutSeconds(30);
        auto *job = new SmtpJob(t);
        job->setSender(QStringLiteral("a@example.org"));
        job->setRecipients({QStringLiteral("b@example.org")});
        QSignalSpy result(job, &VJob::result);
        QSignalSpy gone(job, &QObject::destroyed);
        job->start();
        // Runs the event loop for a moment so that the kill meets a job already under way, not one
        // that has yet to begin.
        QTest::qWait(200);
        QVERIFY(job->kill());
        // Nothing in this test deletes the job; the wait succeeds only if a killed job destroys
        // itself.
        QVERIFY(gone.wait());
        // Checked after the job is gone, when no late result signal can follow any more.
        QCOMPARE(result.size(), 0);
    }
};

// Creates a QCoreApplication without a GUI; its event loop support is what the waiting and polling
// in the tests rely on.
QTEST_GUILESS_MAIN(SmtpJobTest)
#include "smtpjobtest.moc"
