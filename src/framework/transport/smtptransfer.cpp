// SmtpTransfer over libcurl, and the following of the dialogue that both
// SMTP libraries feed. One easy handle per transfer, run to its end on the
// transfer's thread; the abort flag ends it at curl's next progress call.
// What the server said is followed through curl's debug callback: the
// commands sent and the answers received.
#include "smtptransfer_p.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// An SMTP answer line: three digits, then a blank, a dash or the end.
bool isReplyLine(const QByteArray &line)
{
    return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1]))
        && std::isdigit(uchar(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

SmtpTransfer::Outcome outcomeOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return SmtpTransfer::Sent;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return SmtpTransfer::CouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return SmtpTransfer::TimedOut;
    case CURLE_USE_SSL_FAILED:
        return SmtpTransfer::StartTlsNotOffered;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return SmtpTransfer::TlsFailed;
    case CURLE_LOGIN_DENIED:
        return SmtpTransfer::LoginDenied;
    case CURLE_ABORTED_BY_CALLBACK:
        return SmtpTransfer::Aborted;
    default:
        return SmtpTransfer::Failed;
    }
}

size_t readData(char *buffer, size_t size, size_t count, void *self)
{
    return static_cast<SmtpTransfer *>(self)->readData(buffer, size * count);
}

int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<SmtpTransfer *>(self)->abort.load() ? 1 : 0;
}

int debug(CURL *, curl_infotype type, char *text, size_t size, void *self)
{
    auto *t = static_cast<SmtpTransfer *>(self);
    if (type == CURLINFO_HEADER_OUT) {
        t->noteCommand(QByteArray(text, int(size)));
    } else if (type == CURLINFO_HEADER_IN) {
        t->noteAnswer(QByteArray(text, int(size)));
    }
    return 0;
}

} // namespace

void SmtpTransfer::noteCommand(const QByteArray &chunk)
{
    const QList<QByteArray> lines = chunk.split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray command = line.trimmed();
        if (command.isEmpty()) {
            continue;
        }
        // What follows a 334 belongs to the login it answers; the command
        // stands for it, and the credentials are not kept.
        if (!mContinued.isEmpty()) {
            mPending.append(mContinued);
            mContinued.clear();
        } else if (command.left(5).toUpper() == "AUTH ") {
            // An initial response carries the credentials; only the
            // mechanism is kept.
            const int end = command.indexOf(' ', 5);
            mPending.append(end < 0 ? command : command.left(end));
        } else {
            mPending.append(command);
        }
    }
}

void SmtpTransfer::noteAnswer(const QByteArray &chunk)
{
    const QList<QByteArray> lines = chunk.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (!isReplyLine(line)) {
            strayLines.append(line);
            continue;
        }
        // A new answer begins after the last line of the one before; it
        // answers the oldest command still waiting (none for the greeting).
        if (!mInReply) {
            mReply.clear();
            mCommand = mPending.isEmpty() ? QByteArray() : mPending.takeFirst();
        }
        mReply.append(line);
        mInReply = line.size() > 3 && line[3] == '-';
        if (mInReply) {
            continue;
        }
        const int code = line.left(3).toInt();
        if (code == 334) {
            mContinued = mCommand;
        }
        // The goodbye is not the answer anyone asks about.
        if (!mCommand.toUpper().startsWith("QUIT")) {
            lastReply = mReply;
            lastCommand = mCommand;
        }
        if (refusal.isEmpty() && code >= 400) {
            refusal = mReply;
            refusedCommand = mCommand;
        }
    }
}

size_t SmtpTransfer::readData(char *buffer, size_t wanted)
{
    const size_t n = std::min(wanted, size_t(data.size() - mReadOffset));
    memcpy(buffer, data.constData() + mReadOffset, n);
    mReadOffset += qsizetype(n);
    if (mReadOffset == data.size()) {
        dataSent = true;
    }
    return n;
}

const char *SmtpTransfer::nextData(int *length)
{
    if (mReadOffset >= data.size()) {
        *length = 0;
        return nullptr;
    }
    const char *rest = data.constData() + mReadOffset;
    *length = int(data.size() - mReadOffset);
    mReadOffset = data.size();
    dataSent = true;
    return rest;
}

void SmtpTransfer::rewindData()
{
    mReadOffset = 0;
    dataSent = false;
}

void SmtpTransfer::runCurl()
{
    initCurl();
    CURL *curl = curl_easy_init();
    if (!curl) {
        outcome = Failed;
        failure = curl_easy_strerror(CURLE_FAILED_INIT);
        return;
    }
    const QByteArray url =
        scheme + "://" + (host.contains(':') ? '[' + host + ']' : host) + ':' + QByteArray::number(port);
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
    const QByteArray loginOptions = "AUTH=" + (mechanism.isEmpty() ? QByteArray("*") : mechanism);
    if (!userName.isEmpty() || !password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, loginOptions.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Orvel::readData);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);

    const CURLcode code = curl_easy_perform(curl);
    outcome = outcomeOf(code);
    failure = QByteArray(errorBuffer);
    if (failure.isEmpty()) {
        failure = curl_easy_strerror(code);
    }
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
}

} // namespace Orvel
