// SmtpTransfer over libesmtp, the library that can put the delivery status
// notification parameters on the envelope (NOTIFY on each RCPT, RET on MAIL
// FROM). It asks for them only where the server offers DSN, as the protocol
// wants. The session runs to its end on the transfer's thread, every wait
// bounded by the transport's timeout. TLS certificates are checked against
// the system's trusted roots through a context of our own, so that nothing
// is read from the user's home. libesmtp completes a message that lacks a
// Date, From or Message-Id header with one of its own; it changes nothing
// else. It cannot be stopped mid-session: the abort flag is only looked at
// before the message goes out.
#include "smtptransfer_p.h"

// libesmtp.h declares its login and TLS calls only after auth-client.h
// and openssl/ssl.h.
#include <auth-client.h>
#include <openssl/ssl.h>
// clang-format off
#include <libesmtp.h>
// clang-format on

#include <QElapsedTimer>

#include <cerrno>
#include <mutex>

namespace Orvel {

namespace {

void initEsmtp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auth_client_init();
    });
}

// The whole message at once: it is in memory already. A call without a
// length asks to start again from the top.
const char *readMessage(void **, int *length, void *self)
{
    auto *t = static_cast<SmtpTransfer *>(self);
    if (!length) {
        t->rewindData();
        return nullptr;
    }
    *length = 0;
    const char *data = t->nextData(length);
    return data;
}

void monitor(const char *buffer, int length, int writing, void *self)
{
    auto *t = static_cast<SmtpTransfer *>(self);
    if (writing == SMTP_CB_WRITING) {
        t->noteCommand(QByteArray(buffer, length));
    } else if (writing == SMTP_CB_READING) {
        t->noteAnswer(QByteArray(buffer, length));
    }
}

struct EsmtpEvents {
    bool startTlsMissing = false;
    QByteArray tlsProblem;
    bool dsnMissing = false;
};

// The arguments after the event name are left alone: the defaults are to
// go on without what is missing and to refuse a certificate that failed.
void event(smtp_session_t, int event, void *self, ...)
{
    auto *events = static_cast<EsmtpEvents *>(self);
    switch (event) {
    case SMTP_EV_EXTNA_STARTTLS:
        events->startTlsMissing = true;
        break;
    case SMTP_EV_EXTNA_DSN:
        // The message goes without the request; the job says so.
        events->dsnMissing = true;
        break;
    case SMTP_EV_INVALID_PEER_CERTIFICATE:
        events->tlsProblem = "the server's certificate is not trusted";
        break;
    case SMTP_EV_NO_PEER_CERTIFICATE:
        events->tlsProblem = "the server sent no certificate";
        break;
    case SMTP_EV_WRONG_PEER_CERTIFICATE:
        events->tlsProblem = "the server's certificate is for another host";
        break;
    default:
        break;
    }
}

// Answers libesmtp's questions for the login from the transfer's inputs.
int interact(auth_client_request_t request, char **result, int fields, void *self)
{
    auto *t = static_cast<SmtpTransfer *>(self);
    static char empty[] = "";
    for (int i = 0; i < fields; ++i) {
        if (request[i].flags & AUTH_PASS) {
            result[i] = t->password.data();
        } else if (request[i].flags & AUTH_USER) {
            result[i] = t->userName.data();
        } else {
            result[i] = empty;
        }
    }
    return 1;
}

SmtpTransfer::Outcome outcomeOfError(int error)
{
    if (error < 0) {
        // A system error: the connection could not be made or broke off.
        return -error == ETIMEDOUT ? SmtpTransfer::TimedOut
            : (-error == ECONNREFUSED || -error == EHOSTUNREACH || -error == ENETUNREACH)
            ? SmtpTransfer::CouldNotConnect
            : SmtpTransfer::Failed;
    }
    if (error >= SMTP_ERR_EAI_ADDRFAMILY && error <= SMTP_ERR_EAI_SOCKTYPE) {
        return SmtpTransfer::CouldNotConnect; // the name did not resolve
    }
    return SmtpTransfer::Failed;
}

} // namespace

void SmtpTransfer::runEsmtp()
{
    initEsmtp();
    EsmtpEvents events;
    smtp_session_t session = smtp_create_session();
    if (!session) {
        outcome = Failed;
        failure = "libesmtp could not create a session";
        return;
    }
    smtp_set_server(session, QByteArray(host + ':' + QByteArray::number(port)).constData());
    smtp_set_eventcb(session, &event, &events);
    smtp_set_monitorcb(session, &monitor, this, 0);
    // Every wait in the dialogue, the greeting to the last answer, in
    // milliseconds; the protocol's recommended minimum minutes would make a
    // dead server hold the job far longer than the transport allows.
    for (int which : {Timeout_GREETING, Timeout_ENVELOPE, Timeout_DATA, Timeout_TRANSFER, Timeout_DATA2}) {
        smtp_set_timeout(session, which | Timeout_OVERRIDE_RFC2822_MINIMUM, timeoutSeconds * 1000);
    }
    // A recipient refused fails the whole message, as over libcurl.
    smtp_option_require_all_recipients(session, 1);

    SSL_CTX *tls = nullptr;
    if (requireTls) {
        // The chain and the host name are checked by libesmtp after the
        // handshake, which reports what failed through the events.
        tls = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(tls);
        // TLS 1.2 at most: libesmtp waits on the socket for an answer that
        // TLS 1.3 may already have read into the TLS layer together with
        // the session tickets that follow the handshake, and the session
        // then hangs until the timeout whenever the two arrive together.
        SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(tls, TLS1_2_VERSION);
        smtp_starttls_set_ctx(session, tls);
        smtp_starttls_enable(session, Starttls_REQUIRED);
    } else {
        smtp_starttls_enable(session, Starttls_DISABLED);
    }

    auth_context_t login = nullptr;
    if (!userName.isEmpty() || !password.isEmpty()) {
        login = auth_create_context();
        // Plain-text mechanisms are the usual ones; libesmtp leaves them out
        // unless allowed.
        auth_set_mechanism_flags(login, AUTH_PLUGIN_PLAIN, 0);
        if (!mechanism.isEmpty()) {
            auth_set_mechanism(login, mechanism.constData());
        }
        auth_set_interact_cb(login, &interact, this);
        smtp_auth_set_context(session, login);
    }

    smtp_message_t message = smtp_add_message(session);
    smtp_set_reverse_path(message, sender.constData());
    if (deliveryStatusNotification) {
        smtp_dsn_set_ret(message, Ret_HDRS);
    }
    for (const QByteArray &address : qAsConst(recipients)) {
        smtp_recipient_t recipient = smtp_add_recipient(message, address.constData());
        if (deliveryStatusNotification) {
            smtp_dsn_set_notify(recipient, notify_flags(Notify_SUCCESS | Notify_FAILURE));
        }
    }
    smtp_set_messagecb(message, &readMessage, this);

    QElapsedTimer clock;
    clock.start();
    if (abort.load()) {
        outcome = Aborted;
    } else {
        // A session can end "successfully" without the message having gone:
        // refused along the way (the refusal tells where), or cut short.
        const bool ended = smtp_start_session(session);
        const int error = smtp_errno();
        const smtp_status_t *status = smtp_message_transfer_status(message);
        char text[256] = {0};
        smtp_strerror(error, text, sizeof text);
        if (ended && status && status->code >= 200 && status->code < 300) {
            outcome = Sent;
        } else if (events.startTlsMissing) {
            outcome = StartTlsNotOffered;
            failure = text;
        } else if (!events.tlsProblem.isEmpty()) {
            outcome = TlsFailed;
            failure = events.tlsProblem;
        } else if (error == SMTP_ERR_DROPPED_CONNECTION && clock.elapsed() >= timeoutSeconds * 1000) {
            // libesmtp tells a wait that ran out as a dropped connection; one
            // that lasted the whole timeout is the timeout.
            outcome = TimedOut;
            failure = text;
        } else if (error) {
            outcome = outcomeOfError(error);
            failure = text;
        } else {
            outcome = Failed;
            failure = status && status->text ? QByteArray(status->text).trimmed() : QByteArray("not sent");
        }
    }
    dsnOffered = !events.dsnMissing;
    smtp_destroy_session(session);
    if (login) {
        auth_destroy_context(login);
    }
    if (tls) {
        SSL_CTX_free(tls); // the session held its own reference
    }
}

} // namespace Orvel
