// KeychainPasswordStore: one QtKeychain job per request, under the service
// name of the library's transports. The jobs delete themselves.
#include "keychainpasswordstore_p.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <qt5keychain/keychain.h>

#include <QPointer>

namespace Orvel {

namespace {

// Turns each password request into one keyring job and its outcome into one callback. The three
// requests share a path: makeJob() configures the job, a handler bound to the caller's context is
// connected to finished, and only then is the job started. An entry that does not exist is an
// ordinary answer here, not an error.
const QString serviceName()
{
    return QStringLiteral("orvel-vellum-transports");
}

// Without this the library would store the password in a plain settings
// file when no keyring service runs.
template<typename KeychainJob>
KeychainJob *makeJob(const QString &key)
{
    auto *job = new KeychainJob(serviceName());
    // The job frees itself after it has finished, so no caller may keep or delete the pointer.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString describe(const QKeychain::Job *job)
{
    // Called from inside the finished handlers, while the job and its error text still exist.
    return i18n("The keyring refused the request: %1", job->errorString());
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(QObject *parent)
    : PasswordStore(parent)
{
}

KeychainPasswordStore::~KeychainPasswordStore() = default;

void KeychainPasswordStore::readPassword(const QString &key, QObject *context, const ReadCallback &done)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(key);
    // With context as the receiver, Qt drops the connection when context is destroyed, and done is
    // then not called.
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job *finished) {
        ReadResult result;
        if (finished->error() == QKeychain::NoError) {
            result.found = true;
            // The signal carries the base type; the cast holds because this handler is connected
            // only to a read job.
            result.password = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
        } else if (finished->error() != QKeychain::EntryNotFound) {
            // A missing entry skips both branches, leaving found false and error empty, which
            // tells "no such password" from "could not ask".
            result.error = describe(finished);
        }
        done(result);
    });
    job->start();
}

void KeychainPasswordStore::writePassword(const QString &key, const QString &password, QObject *context,
                                          const WriteCallback &done)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job *finished) {
        done(finished->error() == QKeychain::NoError ? QString() : describe(finished));
    });
    job->start();
}

void KeychainPasswordStore::deletePassword(const QString &key, QObject *context, const WriteCallback &done)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job *finished) {
        // A missing entry counts as success, since the key is gone either way; this keeps the
        // promise made by the interface.
        const bool ok = finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound;
        done(ok ? QString() : describe(finished));
    });
    job->start();
}

} // namespace Orvel
