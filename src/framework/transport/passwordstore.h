// PasswordStore: where the passwords of the transports live, asked for by
// key. The system keyring in normal use (TransportManager::passwordStore());
// tests select TestPasswordStore instead, so that no test ever reads or
// writes the user's keyring. Every answer arrives once, from the event loop,
// never inside the call.
#pragma once

#include "orveltransport_export.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace Orvel {

class ORVELTRANSPORT_EXPORT PasswordStore : public QObject
{
    Q_OBJECT
public:
    struct ReadResult {
        bool found = false;
        QString password;
        QString error; // set when the store could not be asked; found is then false
    };
    using ReadCallback = std::function<void(const ReadResult &result)>;
    // An empty error means success.
    using WriteCallback = std::function<void(const QString &error)>;

    explicit PasswordStore(QObject *parent = nullptr);
    ~PasswordStore() override;

    // The callbacks run only while context lives.
    virtual void readPassword(const QString &key, QObject *context, const ReadCallback &done) = 0;
    virtual void writePassword(const QString &key, const QString &password, QObject *context,
                               const WriteCallback &done) = 0;
    // Deleting a key that is not there succeeds.
    virtual void deletePassword(const QString &key, QObject *context, const WriteCallback &done) = 0;
};

// The stand-in for tests. Passwords are kept in memory, or, when a file is
// given, in that file (as plain text: a test file, never a user's), so that
// an agent process started by a test reads what the test wrote. The file is
// read again on every request. TransportManager uses it in place of the
// keyring when ORVEL_TEST_PASSWORD_FILE names such a file.
class ORVELTRANSPORT_EXPORT TestPasswordStore : public PasswordStore
{
    Q_OBJECT
public:
    explicit TestPasswordStore(const QString &filePath = QString(), QObject *parent = nullptr);
    ~TestPasswordStore() override;

    QString filePath() const;

    void readPassword(const QString &key, QObject *context, const ReadCallback &done) override;
    void writePassword(const QString &key, const QString &password, QObject *context,
                       const WriteCallback &done) override;
    void deletePassword(const QString &key, QObject *context, const WriteCallback &done) override;

    // Synchronous forms for test setup.
    void setPassword(const QString &key, const QString &password);
    void removePassword(const QString &key);
    QString password(const QString &key) const;
    bool hasPassword(const QString &key) const;

private:
    QHash<QString, QString> load() const;
    bool save(const QHash<QString, QString> &passwords, QString *error);

    QString m_filePath;
    QHash<QString, QString> m_passwords; // when there is no file
};

} // namespace Orvel
