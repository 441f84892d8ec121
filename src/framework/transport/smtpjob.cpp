// SmtpJob: one transfer per job, run to its end on a thread of its own.
// The thread shares only the SmtpTransfer record with the job (both hold
// it), so a job that is killed or deleted mid-transfer leaves the thread to
// finish on its own. libcurl carries the messages; libesmtp those that ask
// for a delivery status notification, which libcurl cannot put on the
// envelope. Either way the dialogue is followed line by line, so that an
// error names the step that failed and gives the server's own words.
#include "smtpjob.h"

#include "transport_debug.h"
#include <OrvelVellumDesktop/vi18n.h>

#include "smtptransfer_p.h"

#include <QThread>

namespace Orvel {

namespace {

// Bare LF and bare CR become CRLF, as SMTP wants; CRLF stays.
QByteArray withCrLf(const QByteArray &in)
{
    QByteArray out;
    // Room for one added byte per 32 of input, plus the final line end: 3200 bytes reserve 3302.
    // It is only a hint, as the array grows when needed.
    out.reserve(in.size() + in.size() / 32 + 2);
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '\r') {
            out.append("\r\n");
            // Skipping the LF of a CRLF pair keeps it from being converted a second time as a bare
            // LF.
            if (i + 1 < in.size() && in.at(i + 1) == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.append(c);
        }
    }
    // The result ends in a line end even for empty input, which becomes a single CRLF. For
    // example, a CR LF LF b CR comes out as a CRLF CRLF b CRLF.
    if (!out.endsWith("\r\n")) {
        out.append("\r\n");
    }
    return out;
}

} // namespace

// The job's inputs, its state and its link to the running transfer. start() copies the inputs into
// the transfer record, so setters called later do not reach a transfer under way.
class SmtpJobPrivate
{
public:
    Transport transport;
    QString password;
    QString sender;
    QStringList recipients;
    QByteArray message;
    bool dsn = false;
    // Set on the first start() and not reset, so a job object sends at most once.
    bool started = false;
    // Null until start() has accepted the input; the destructor and doKill() test for that.
    std::shared_ptr<SmtpTransfer> transfer;
    QString serverResponse;

    QString server() const { return transport.host() + QLatin1Char(':') + QString::number(transport.effectivePort()); }
};

SmtpJob::SmtpJob(const Transport &transport, QObject *parent)
    : VJob(parent)
    , d(new SmtpJobPrivate)
{
    d->transport = transport;
}

SmtpJob::~SmtpJob()
{
    // The thread may still be running. The flag asks it to stop, and its own reference keeps the
    // record alive after the job is gone.
    if (d->transfer) {
        d->transfer->abort = true;
    }
}

Transport SmtpJob::transport() const
{
    return d->transport;
}

void SmtpJob::setPassword(const QString &password)
{
    d->password = password;
}

void SmtpJob::setSender(const QString &address)
{
    d->sender = address;
}

void SmtpJob::setRecipients(const QStringList &addresses)
{
    d->recipients = addresses;
}

void SmtpJob::setMessage(const QByteArray &message)
{
    d->message = message;
}

void SmtpJob::setDeliveryStatusNotification(bool requested)
{
    d->dsn = requested;
}

QString SmtpJob::serverResponse() const
{
    return d->serverResponse;
}

void SmtpJob::start()
{
    // A second call is ignored, so one job cannot send the message twice.
    if (d->started) {
        return;
    }
    d->started = true;

    QString problem;
    if (d->transport.host().trimmed().isEmpty()) {
        problem = i18n("The mail transport \"%1\" names no server.", d->transport.name());
    } else if (d->sender.trimmed().isEmpty()) {
        problem = i18n("The message has no sender address.");
    } else if (d->recipients.isEmpty()) {
        problem = i18n("The message has no recipients.");
    }
    if (!problem.isEmpty()) {
        setError(InvalidInput);
        setErrorText(problem);
        // The failure is reported from the event loop, after start() has returned. With this as
        // the context object, the queued call is dropped if the job is deleted first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emitResult();
            },
            Qt::QueuedConnection);
        return;
    }

    auto transfer = std::make_shared<SmtpTransfer>();
    // Only encryption from the first byte changes the scheme; STARTTLS begins as plain smtp and is
    // enforced through requireTls.
    transfer->scheme = d->transport.encryption() == Transport::Tls ? "smtps" : "smtp";
    transfer->host = d->transport.host().trimmed().toUtf8();
    transfer->port = d->transport.effectivePort();
    transfer->requireTls = d->transport.encryption() == Transport::StartTls;
    // Without authentication both login fields stay empty, which runEsmtp() takes as the sign to
    // set up no login.
    if (d->transport.requiresAuthentication()) {
        transfer->userName = d->transport.userName().toUtf8();
        transfer->password = d->password.toUtf8();
        switch (d->transport.authentication()) {
        case Transport::Plain:
            transfer->mechanism = "PLAIN";
            break;
        case Transport::Login:
            transfer->mechanism = "LOGIN";
            break;
        case Transport::CramMd5:
            transfer->mechanism = "CRAM-MD5";
            break;
        case Transport::AnyMethod:
        case Transport::NoAuthentication:
            // No mechanism is named here, so runEsmtp() leaves the choice to its library.
            break;
        }
    }
    transfer->sender = d->sender.trimmed().toUtf8();
    for (const QString &r : qAsConst(d->recipients)) {
        transfer->recipients.append(r.trimmed().toUtf8());
    }
    // libesmtp speaks no TLS from the first byte, and takes no bracketed
    // IPv6 address; such a transport sends over libcurl without the request.
    const bool esmtp = d->dsn && d->transport.encryption() != Transport::Tls && !transfer->host.contains(':');
    if (d->dsn && !esmtp) {
        qCInfo(ORVELTRANSPORT_LOG) << "a delivery status notification was requested; it cannot be asked of"
                                   << d->server() << "(TLS from the first byte or an IPv6 address)";
    }
    // Records whether the request is really made, not whether it was wanted, so transferDone()
    // reports a server without DSN only when the server was asked.
    transfer->deliveryStatusNotification = esmtp;
    transfer->data = withCrLf(d->message);
    transfer->timeoutSeconds = d->transport.timeoutSeconds();
    // Stored before the thread starts, so that doKill() and the destructor can reach the record
    // from then on.
    d->transfer = transfer;

    // The lambda holds the record by value and does not touch the job, which may be deleted while
    // the thread runs.
    QThread *thread = QThread::create([transfer, esmtp] {
        if (esmtp) {
            transfer->runEsmtp();
        } else {
            transfer->runCurl();
        }
    });
    // The thread object goes once the thread has ended, whether or not the
    // job is still there to hear of it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The job lives in another thread than the one ending, so the slot is queued to the job's
    // thread, and it is not called once the job is deleted.
    connect(thread, &QThread::finished, this, &SmtpJob::transferDone);
    thread->start();
}

bool SmtpJob::doKill()
{
    if (d->transfer) {
        // Only asks for the stop and does not wait for it; the thread may go on for a while after
        // this returns.
        d->transfer->abort = true;
    }
    return true;
}

void SmtpJob::transferDone()
{
    // The worker has finished with the record by now, so it can be read here without a lock.
    const SmtpTransfer &t = *d->transfer;
    QStringList reply;
    for (const QByteArray &line : t.lastReply) {
        reply.append(QString::fromUtf8(line));
    }
    d->serverResponse = reply.join(QLatin1Char('\n'));
    if (t.outcome == SmtpTransfer::Sent) {
        if (t.deliveryStatusNotification && !t.dsnOffered) {
            qCInfo(ORVELTRANSPORT_LOG) << "a delivery status notification was requested;" << d->server()
                                       << "does not offer DSN, so the message went without the request";
        }
        qCDebug(ORVELTRANSPORT_LOG) << "accepted by" << d->server() << ":" << d->serverResponse;
        emitResult();
        return;
    }

    const QString server = d->server();
    const bool refused = !t.refusal.isEmpty();
    // A recorded refusal replaces the last reply, because more dialogue may have followed the
    // command that was refused.
    if (refused) {
        reply.clear();
        for (const QByteArray &line : t.refusal) {
            reply.append(QString::fromUtf8(line));
        }
        d->serverResponse = reply.join(QLatin1Char('\n'));
    }
    // The lines are joined by spaces for the one-line error text, while serverResponse() keeps
    // them on separate lines.
    const QString answer = reply.join(QLatin1Char(' '));
    const QByteArray sentCommand = refused ? t.refusedCommand : t.lastCommand;
    // The upper-case copy serves only to recognise the command; texts quote sentCommand, which
    // keeps the case of addresses.
    const QByteArray command = sentCommand.toUpper();
    // Stays in force for the first and the last branch below, which set no code of their own.
    int code = ConnectionFailed;
    QString text;

    // The order of the tests decides which error is reported when several fit. Stray lines come
    // before the timeout they may lead to, and a refusal by the server comes before an abort.
    if (t.outcome == SmtpTransfer::CouldNotConnect) {
        text = i18n("Could not connect to the mail server %1: %2", server, QString::fromUtf8(t.failure));
    } else if (!t.strayLines.isEmpty() && !refused) {
        code = ProtocolFailed;
        text = i18n("The mail server %1 gave an answer that is no SMTP: \"%2\"", server,
                    QString::fromUtf8(t.strayLines.first().left(200)));
    } else if (t.outcome == SmtpTransfer::TimedOut) {
        code = Timeout;
        text = i18n("The mail server %1 did not answer within %2 seconds.", server, t.timeoutSeconds);
    } else if (t.outcome == SmtpTransfer::StartTlsNotOffered) {
        code = TlsFailed;
        text = i18n("The mail server %1 does not offer STARTTLS, which the transport requires.", server);
    } else if (t.outcome == SmtpTransfer::TlsFailed) {
        code = TlsFailed;
        text = i18n("Could not set up an encrypted connection to the mail server %1: %2", server,
                    QString::fromUtf8(t.failure));
    } else if (t.outcome == SmtpTransfer::LoginDenied || (refused && command.startsWith("AUTH"))) {
        code = AuthenticationFailed;
        text = i18n("The mail server %1 refused the login of \"%2\": %3", server, d->transport.userName(), answer);
    } else if (refused && command.startsWith("MAIL")) {
        code = SenderRefused;
        text = i18n("The mail server %1 refused the sender %2: %3", server, d->sender, answer);
    } else if (refused && command.startsWith("RCPT")) {
        code = RecipientRefused;
        const int open = sentCommand.indexOf('<');
        // With the opening bracket at index 8 and the closing one at 12, mid(9, 3) takes the three
        // characters between them; parameters after the address are left out.
        const QString recipient = QString::fromUtf8(sentCommand.mid(open + 1, sentCommand.indexOf('>') - open - 1));
        text = i18n("The mail server %1 refused the recipient %2: %3", server, recipient, answer);
    } else if (refused && (command.startsWith("DATA") || t.dataSent)) {
        // Once the message data has gone out, a refusal concerns the message whatever command was
        // recorded.
        code = MessageRefused;
        text = i18n("The mail server %1 refused the message: %2", server, answer);
    } else if (refused) {
        code = ProtocolFailed;
        // Only the command word is quoted, without its arguments.
        text = i18n("The mail server %1 refused the command %2: %3", server,
                    QString::fromUtf8(sentCommand.split(' ').first()), answer);
    } else if (t.outcome == SmtpTransfer::Aborted) {
        code = KilledJobError;
        text = i18n("Sending was cancelled.");
    } else {
        // Every other failure without a refusal ends here, with the text the transfer left in
        // failure.
        text = i18n("The connection to the mail server %1 broke off: %2", server, QString::fromUtf8(t.failure));
    }
    qCDebug(ORVELTRANSPORT_LOG) << "sending via" << server << "failed:" << t.outcome << t.failure << answer;
    // Code and text must be set before emitResult(), which tells listeners that the job is done.
    setError(code);
    setErrorText(text);
    emitResult();
}

} // namespace Orvel
