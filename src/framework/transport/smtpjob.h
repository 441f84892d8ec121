// SmtpJob: hands one message to the SMTP server of a transport: connects
// (with TLS or STARTTLS as the transport says), logs in when it asks for
// it, gives the envelope sender and recipients and the message, and reports
// whether the server accepted it. The protocol is libcurl's, or libesmtp's
// for a message that asks for a delivery status notification; the transfer
// runs on a thread of its own, bounded by the transport's timeout for the
// connection and for every answer. The message bytes are sent as given
// (line ends made CRLF); the job adds and removes no header.
#pragma once

#include "orveltransport_export.h"
#include "transport.h"
#include <OrvelVellumDesktop/vjob.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace Orvel {

class SmtpJobPrivate;

class ORVELTRANSPORT_EXPORT SmtpJob : public VJob
{
    Q_OBJECT
public:
    enum Error {
        InvalidInput = UserDefinedError + 1, // no host, sender or recipient; nothing was sent
        ConnectionFailed,                    // not reached, or the connection broke off
        TlsFailed,                           // no STARTTLS on offer, or the TLS handshake failed
        AuthenticationFailed,                // the login was refused
        SenderRefused,
        RecipientRefused,
        MessageRefused, // refused after the message was given
        Timeout,        // the server did not answer in time
        ProtocolFailed, // the server's answer was no SMTP
    };

    explicit SmtpJob(const Transport &transport, QObject *parent = nullptr);
    ~SmtpJob() override;

    Transport transport() const;
    void setPassword(const QString &password);
    void setSender(const QString &address);
    void setRecipients(const QStringList &addresses);
    void setMessage(const QByteArray &message);
    // Asks the server to report delivery and failure (NOTIFY=SUCCESS,FAILURE
    // for each recipient, the headers returned: RET=HDRS). A server that
    // does not offer DSN gets the message without the request; so does a
    // transport with TLS from the first byte, which only libcurl speaks.
    // Sent this way, a message lacking a Date, From or Message-Id header
    // gets one, as a submission server would add it.
    void setDeliveryStatusNotification(bool requested);

    // The last answer of the server (all its lines), empty when none came.
    QString serverResponse() const;

    // Returns at once; the job reports once through result().
    void start() override;

protected:
    bool doKill() override;

private:
    void transferDone();
    std::unique_ptr<SmtpJobPrivate> d;
};

} // namespace Orvel
