// TransportManager: the process-wide registry of mail transports. They are
// kept in the settings file "orveltransportsrc" (one group per transport,
// the default transport's id in [General]); every read takes the file as it
// is now, so transports another process added are seen at once. The
// passwords are never written there: they go to passwordStore(). Use it from
// the main thread.
#pragma once

#include "orveltransport_export.h"
#include "transport.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Orvel {

class PasswordStore;
class TransportManagerPrivate;

class ORVELTRANSPORT_EXPORT TransportManager : public QObject
{
    Q_OBJECT
public:
    static TransportManager *self();
    ~TransportManager() override;

    // In the order of their ids.
    Transport::List transports() const;
    // An invalid transport when there is none with this id.
    Transport transport(int id) const;
    bool isEmpty() const;
    // 0 when no transport is the default.
    int defaultTransportId() const;
    // The default transport, or the first one when none is set.
    Transport defaultTransport() const;

    // Gives the transport a new id (an unused positive number) and stores
    // it; returns the stored transport, invalid on failure (lastError()).
    Transport addTransport(const Transport &transport);
    // Stores the changed fields of a transport that exists.
    bool updateTransport(const Transport &transport);
    // Removes the transport and asks the password store to forget its
    // password. False when there is none with this id.
    bool removeTransport(int id);
    bool setDefaultTransportId(int id);

    QString lastError() const;
    QString settingsPath() const;

    // The system keyring, unless the environment names a test password file
    // (ORVEL_TEST_PASSWORD_FILE) or a store was set. Owned by the manager.
    PasswordStore *passwordStore() const;
    // For tests: replaces the password store; the manager takes ownership.
    void setPasswordStore(PasswordStore *store);

Q_SIGNALS:
    // Emitted for changes made through this process.
    void transportsChanged();

private:
    TransportManager();
    std::unique_ptr<TransportManagerPrivate> d;
};

} // namespace Orvel
