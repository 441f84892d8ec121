// Transport: the fields of one mail transport, shared between copies.
#include "transport.h"

#include <QSharedData>

namespace Orvel {

namespace {
// Keeps the settings of one SMTP server in a reference-counted record. Getters read through the
// const pointer, while a setter's access detaches first, so changing one copy leaves the others as
// they were. Setters store what they are given, except for the timeout; the effective port and the
// password key are worked out from the fields on each call.
constexpr int defaultTimeoutSeconds = 60;
}

class TransportPrivate : public QSharedData
{
public:
    int id = -1;
    QString name;
    QString host;
    int port = 0;
    Transport::Encryption encryption = Transport::NoEncryption;
    Transport::Authentication authentication = Transport::NoAuthentication;
    QString userName;
    bool storePassword = true;
    int timeoutSeconds = defaultTimeoutSeconds;
};

Transport::Transport()
    : d(new TransportPrivate)
{
}

Transport::Transport(const Transport &other) = default;
Transport &Transport::operator=(const Transport &other) = default;
Transport::~Transport() = default;

bool Transport::isValid() const
{
    return d->id > 0;
}

int Transport::id() const
{
    return d->id;
}

void Transport::setId(int id)
{
    d->id = id;
}

QString Transport::name() const
{
    return d->name;
}

void Transport::setName(const QString &name)
{
    d->name = name;
}

QString Transport::host() const
{
    return d->host;
}

void Transport::setHost(const QString &host)
{
    d->host = host;
}

int Transport::port() const
{
    return d->port;
}

void Transport::setPort(int port)
{
    d->port = port;
}

// A port above 0 wins whatever the encryption: 2525 stays 2525. With port 0, StartTls gives 587.
int Transport::effectivePort() const
{
    if (d->port > 0) {
        return d->port;
    }
    switch (d->encryption) {
    case StartTls:
        return 587;
    case Tls:
        return 465;
    case NoEncryption:
        break;
    }
    return 25;
}

Transport::Encryption Transport::encryption() const
{
    return d->encryption;
}

void Transport::setEncryption(Encryption encryption)
{
    d->encryption = encryption;
}

Transport::Authentication Transport::authentication() const
{
    return d->authentication;
}

void Transport::setAuthentication(Authentication authentication)
{
    d->authentication = authentication;
}

bool Transport::requiresAuthentication() const
{
    return d->authentication != NoAuthentication;
}

QString Transport::userName() const
{
    return d->userName;
}

void Transport::setUserName(const QString &userName)
{
    d->userName = userName;
}

bool Transport::storePassword() const
{
    return d->storePassword;
}

void Transport::setStorePassword(bool store)
{
    d->storePassword = store;
}

int Transport::timeoutSeconds() const
{
    return d->timeoutSeconds;
}

void Transport::setTimeoutSeconds(int seconds)
{
    // Zero and negative values become 60, so the stored timeout is positive. readTransport()
    // relies on this by passing 0 for a missing entry.
    d->timeoutSeconds = seconds > 0 ? seconds : defaultTimeoutSeconds;
}

// Depends on the id alone, so a rename or a new host keeps the password reachable. Id 7 gives
// "transport-7"; call it once the id is set.
QString Transport::passwordKey() const
{
    return QLatin1String("transport-") + QString::number(d->id);
}

// Compares the port as stored: with StartTls, port 0 and port 587 differ although both connect to
// 587.
bool Transport::operator==(const Transport &other) const
{
    return d->id == other.d->id && d->name == other.d->name && d->host == other.d->host && d->port == other.d->port
        && d->encryption == other.d->encryption && d->authentication == other.d->authentication
        && d->userName == other.d->userName && d->storePassword == other.d->storePassword
        && d->timeoutSeconds == other.d->timeoutSeconds;
}

} // namespace Orvel
