// KeychainPasswordStore: the passwords in the system keyring, through
// QtKeychain. Never falls back to a file in the clear: without a keyring
// service every request fails with a message saying so.
#pragma once

#include "passwordstore.h"

namespace Orvel {

class KeychainPasswordStore : public PasswordStore
{
    Q_OBJECT
public:
    explicit KeychainPasswordStore(QObject *parent = nullptr);
    ~KeychainPasswordStore() override;

    void readPassword(const QString &key, QObject *context, const ReadCallback &done) override;
    void writePassword(const QString &key, const QString &password, QObject *context,
                       const WriteCallback &done) override;
    void deletePassword(const QString &key, QObject *context, const WriteCallback &done) override;
};

} // namespace Orvel
