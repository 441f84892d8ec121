// SmtpJob: one libcurl easy handle per job, run to its end on a thread of
// its own. The thread shares only the Transfer record with the job (both
// hold it), so a job that is killed or deleted mid-transfer leaves the
// thread to finish on its own; the abort flag ends it at curl's next
// progress call. What the server said is followed through curl's debug
// callback: the commands sent and the answers received, so that an error
// names the step that failed and gives the server's own words.
#include "smtpjob.h"

#include "transport_debug.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <curl/curl.h>

#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <mutex>

namespace Orvel {

namespace {

// Once per process, before the first handle, as libcurl asks.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// Bare LF and bare CR become CRLF, as SMTP wants; CRLF stays.
QByteArray withCrLf(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size() + in.size() / 32 + 2);
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '\r') {
            out.append("\r\n");
            if (i + 1 < in.size() && in.at(i + 1) == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.append(c);
        }
    }
    if (!out.endsWith("\r\n")) {
        out.append("\r\n");
    }
    return out;
}

// An SMTP answer line: three digits, then a blank, a dash or the end.
bool isReplyLine(const QByteArray &line)
{
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1]))
        && std::isdigit(uchar(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

} // namespace

// Everything the transfer thread reads and writes. Inputs are set before
// the thread starts and not touched after; outputs are read by the job only
// after the thread has finished.
struct SmtpTransfer {
    // in
    QByteArray url;
    QByteArray userName;
    QByteArray password;
    QByteArray loginOptions;
    QByteArray sender;
    QList<QByteArray> recipients;
    QByteArray data;
    bool requireTls = false;
    long timeoutSeconds = 60;
    std::atomic<bool> abort{false};
    // out
    CURLcode code = CURLE_OK;
    QByteArray curlError;
    QByteArray lastCommand;       // the last command line sent, without CRLF
    QList<QByteArray> lastReply;  // the lines of the last answer
    QList<QByteArray> strayLines; // lines received that are no SMTP answer
    // The first refusal (4xx or 5xx) and the command it answered: after it
    // curl may still say QUIT, whose answer must not hide it.
    QByteArray refusedCommand;
    QList<QByteArray> refusal;
    bool dataSent = false; // the whole message went out
    // work
    qsizetype readOffset = 0;
    bool inReply = false;

    void run();

    static size_t readData(char *buffer, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<SmtpTransfer *>(self);
        const qsizetype wanted = qsizetype(size * count);
        const qsizetype left = t->data.size() - t->readOffset;
        const qsizetype n = std::min(wanted, left);
        memcpy(buffer, t->data.constData() + t->readOffset, size_t(n));
        t->readOffset += n;
        if (t->readOffset == t->data.size()) {
            t->dataSent = true;
        }
        return size_t(n);
    }

    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<SmtpTransfer *>(self)->abort.load() ? 1 : 0;
    }

    static int debug(CURL *, curl_infotype type, char *text, size_t size, void *self)
    {
        auto *t = static_cast<SmtpTransfer *>(self);
        const QByteArray chunk(text, int(size));
        if (type == CURLINFO_HEADER_OUT) {
            t->lastCommand = chunk.trimmed();
            t->inReply = false;
        } else if (type == CURLINFO_HEADER_IN) {
            const QList<QByteArray> lines = chunk.split('\n');
            for (QByteArray line : lines) {
                line = line.trimmed();
                if (line.isEmpty()) {
                    continue;
                }
                if (!isReplyLine(line)) {
                    t->strayLines.append(line);
                    continue;
                }
                // A new answer begins after the last line of the one before.
                if (!t->inReply) {
                    t->lastReply.clear();
                }
                t->lastReply.append(line);
                t->inReply = line.size() > 3 && line[3] == '-';
                if (!t->inReply && t->refusal.isEmpty() && line.left(3).toInt() >= 400) {
                    t->refusal = t->lastReply;
                    t->refusedCommand = t->lastCommand;
                }
            }
        }
        return 0;
    }
};

void SmtpTransfer::run()
{
    initCurl();
    CURL *curl = curl_easy_init();
    if (!curl) {
        code = CURLE_FAILED_INIT;
        return;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist *rcpt = nullptr;
    for (const QByteArray &r : qAsConst(recipients)) {
        rcpt = curl_slist_append(rcpt, r.constData());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds);
    // While the message goes out: a server that stops taking it.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    if (requireTls) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    }
    if (!userName.isEmpty() || !password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        if (!loginOptions.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, loginOptions.constData());
        }
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SmtpTransfer::readData);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SmtpTransfer::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SmtpTransfer::debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);

    code = curl_easy_perform(curl);
    curlError = QByteArray(errorBuffer);
    if (curlError.isEmpty()) {
        curlError = curl_easy_strerror(code);
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
}

class SmtpJobPrivate
{
public:
    Transport transport;
    QString password;
    QString sender;
    QStringList recipients;
    QByteArray message;
    bool dsn = false;
    bool started = false;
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
        QMetaObject::invokeMethod(
            this,
            [this] {
                emitResult();
            },
            Qt::QueuedConnection);
        return;
    }

    auto transfer = std::make_shared<SmtpTransfer>();
    const QByteArray scheme = d->transport.encryption() == Transport::Tls ? "smtps://" : "smtp://";
    QString host = d->transport.host().trimmed();
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    }
    transfer->url = scheme + host.toUtf8() + ':' + QByteArray::number(d->transport.effectivePort());
    transfer->requireTls = d->transport.encryption() == Transport::StartTls;
    if (d->transport.requiresAuthentication()) {
        transfer->userName = d->transport.userName().toUtf8();
        transfer->password = d->password.toUtf8();
        switch (d->transport.authentication()) {
        case Transport::Plain:
            transfer->loginOptions = "AUTH=PLAIN";
            break;
        case Transport::Login:
            transfer->loginOptions = "AUTH=LOGIN";
            break;
        case Transport::CramMd5:
            transfer->loginOptions = "AUTH=CRAM-MD5";
            break;
        case Transport::AnyMethod:
        case Transport::NoAuthentication:
            transfer->loginOptions = "AUTH=*";
            break;
        }
    }
    transfer->sender = d->sender.trimmed().toUtf8();
    for (const QString &r : qAsConst(d->recipients)) {
        transfer->recipients.append(r.trimmed().toUtf8());
    }
    // libcurl of this generation has no way to put the NOTIFY and RET
    // parameters on the envelope: an address is always enclosed whole in
    // angle brackets. The request is logged rather than smuggled into the
    // address, which would break the command.
    if (d->dsn) {
        qCInfo(ORVELTRANSPORT_LOG) << "a delivery status notification was requested; the SMTP layer cannot ask"
                                   << d->server() << "for one";
    }
    transfer->data = withCrLf(d->message);
    transfer->timeoutSeconds = d->transport.timeoutSeconds();
    d->transfer = transfer;

    QThread *thread = QThread::create([transfer] {
        transfer->run();
    });
    // The thread object goes once the thread has ended, whether or not the
    // job is still there to hear of it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &SmtpJob::transferDone);
    thread->start();
}

bool SmtpJob::doKill()
{
    if (d->transfer) {
        d->transfer->abort = true;
    }
    return true;
}

void SmtpJob::transferDone()
{
    const SmtpTransfer &t = *d->transfer;
    QStringList reply;
    for (const QByteArray &line : t.lastReply) {
        reply.append(QString::fromUtf8(line));
    }
    d->serverResponse = reply.join(QLatin1Char('\n'));
    if (t.code == CURLE_OK) {
        qCDebug(ORVELTRANSPORT_LOG) << "accepted by" << d->server() << ":" << d->serverResponse;
        emitResult();
        return;
    }

    const QString server = d->server();
    const bool refused = !t.refusal.isEmpty();
    if (refused) {
        reply.clear();
        for (const QByteArray &line : t.refusal) {
            reply.append(QString::fromUtf8(line));
        }
        d->serverResponse = reply.join(QLatin1Char('\n'));
    }
    const QString answer = reply.join(QLatin1Char(' '));
    const QByteArray sentCommand = refused ? t.refusedCommand : t.lastCommand;
    const QByteArray command = sentCommand.toUpper();
    int code = ConnectionFailed;
    QString text;

    if (t.code == CURLE_COULDNT_CONNECT || t.code == CURLE_COULDNT_RESOLVE_HOST) {
        text = i18n("Could not connect to the mail server %1: %2", server, QString::fromUtf8(t.curlError));
    } else if (!t.strayLines.isEmpty() && !refused) {
        code = ProtocolFailed;
        text = i18n("The mail server %1 gave an answer that is no SMTP: \"%2\"", server,
                    QString::fromUtf8(t.strayLines.first().left(200)));
    } else if (t.code == CURLE_OPERATION_TIMEDOUT) {
        code = Timeout;
        text = i18n("The mail server %1 did not answer within %2 seconds.", server, t.timeoutSeconds);
    } else if (t.code == CURLE_USE_SSL_FAILED) {
        code = TlsFailed;
        text = i18n("The mail server %1 does not offer STARTTLS, which the transport requires.", server);
    } else if (t.code == CURLE_SSL_CONNECT_ERROR || t.code == CURLE_PEER_FAILED_VERIFICATION
               || t.code == CURLE_SSL_CACERT_BADFILE || t.code == CURLE_SSL_CERTPROBLEM) {
        code = TlsFailed;
        text = i18n("Could not set up an encrypted connection to the mail server %1: %2", server,
                    QString::fromUtf8(t.curlError));
    } else if (t.code == CURLE_LOGIN_DENIED || (refused && command.startsWith("AUTH"))) {
        code = AuthenticationFailed;
        text = i18n("The mail server %1 refused the login of \"%2\": %3", server, d->transport.userName(), answer);
    } else if (refused && command.startsWith("MAIL")) {
        code = SenderRefused;
        text = i18n("The mail server %1 refused the sender %2: %3", server, d->sender, answer);
    } else if (refused && command.startsWith("RCPT")) {
        code = RecipientRefused;
        const int open = sentCommand.indexOf('<');
        const QString recipient = QString::fromUtf8(sentCommand.mid(open + 1, sentCommand.indexOf('>') - open - 1));
        text = i18n("The mail server %1 refused the recipient %2: %3", server, recipient, answer);
    } else if (refused && (command.startsWith("DATA") || t.dataSent)) {
        code = MessageRefused;
        text = i18n("The mail server %1 refused the message: %2", server, answer);
    } else if (refused) {
        code = ProtocolFailed;
        text = i18n("The mail server %1 refused the command %2: %3", server,
                    QString::fromUtf8(sentCommand.split(' ').first()), answer);
    } else if (t.code == CURLE_ABORTED_BY_CALLBACK) {
        code = KilledJobError;
        text = i18n("Sending was cancelled.");
    } else {
        text = i18n("The connection to the mail server %1 broke off: %2", server, QString::fromUtf8(t.curlError));
    }
    qCDebug(ORVELTRANSPORT_LOG) << "sending via" << server << "failed:" << t.code << t.curlError << answer;
    setError(code);
    setErrorText(text);
    emitResult();
}

} // namespace Orvel
