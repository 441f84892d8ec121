// Transport: one mail transport a user has set up, an SMTP server with the
// way to reach it and to log in. A plain value, implicitly shared; the
// registry (TransportManager) stores it. The password is no part of it: it
// lives in the password store under passwordKey().
#pragma once

#include "orveltransport_export.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

namespace Orvel {

class TransportPrivate;

class ORVELTRANSPORT_EXPORT Transport
{
public:
    using List = QVector<Transport>;

    enum Encryption {
        NoEncryption = 0,
        StartTls = 1, // plain connection, then STARTTLS; refused when the server does not offer it
        Tls = 2,      // TLS from the first byte ("smtps")
    };

    enum Authentication {
        NoAuthentication = 0,
        AnyMethod = 1, // the best the server offers
        Plain = 2,
        Login = 3,
        CramMd5 = 4,
    };

    // An invalid transport: id -1, no host.
    Transport();
    Transport(const Transport &other);
    Transport &operator=(const Transport &other);
    ~Transport();

    // A transport is valid once the registry has given it an id (> 0).
    bool isValid() const;
    int id() const;
    void setId(int id);

    QString name() const;
    void setName(const QString &name);
    QString host() const;
    void setHost(const QString &host);
    // 0 means the usual port of the encryption: 25, 587 or 465.
    int port() const;
    void setPort(int port);
    int effectivePort() const;
    Encryption encryption() const;
    void setEncryption(Encryption encryption);
    Authentication authentication() const;
    void setAuthentication(Authentication authentication);
    bool requiresAuthentication() const;
    QString userName() const;
    void setUserName(const QString &userName);
    // Whether the password is kept in the keyring; otherwise it is asked
    // for each time.
    bool storePassword() const;
    void setStorePassword(bool store);
    // Seconds to wait for the connection and for each answer of the server.
    int timeoutSeconds() const;
    void setTimeoutSeconds(int seconds);

    // The key of the password in the password store.
    QString passwordKey() const;

    bool operator==(const Transport &other) const;
    bool operator!=(const Transport &other) const { return !(*this == other); }

private:
    QSharedDataPointer<TransportPrivate> d;
};

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::Transport)
