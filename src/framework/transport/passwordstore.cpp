// PasswordStore and its test stand-in. The stand-in's file is a JSON object
// of key to password, replaced atomically on every write.
#include "passwordstore.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace Orvel {

// Gives the password interface its base and a test implementation that keeps a key-to-password
// table in memory or in a JSON file. Each operation loads the whole table, and a change saves it
// whole again, so another process using the same file sees it. The table work is done inside the
// call; only the answer is put off to the event loop, through answerLater().
PasswordStore::PasswordStore(QObject *parent)
    : QObject(parent)
{
}

PasswordStore::~PasswordStore() = default;

namespace {

// Runs the answer from the event loop, and only while the context lives.
void answerLater(QObject *context, std::function<void()> answer)
{
    // Even a zero timer fires only after control returns to the event loop, so a caller can finish
    // its own setup before the answer comes.
    QTimer::singleShot(0, context, std::move(answer));
}

} // namespace

TestPasswordStore::TestPasswordStore(const QString &filePath, QObject *parent)
    : PasswordStore(parent)
    , m_filePath(filePath)
{
}

TestPasswordStore::~TestPasswordStore() = default;

QString TestPasswordStore::filePath() const
{
    return m_filePath;
}

QHash<QString, QString> TestPasswordStore::load() const
{
    // An empty path selects the table in memory; save() makes the same test, so both use the same
    // place.
    if (m_filePath.isEmpty()) {
        return m_passwords;
    }
    QHash<QString, QString> result;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened, such as one not yet written, reads as an empty table.
        return result;
    }
    // Text that does not parse as a JSON object also gives an empty table.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is not a string becomes an empty password, but its key still counts as
        // present.
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

bool TestPasswordStore::save(const QHash<QString, QString> &passwords, QString *error)
{
    if (m_filePath.isEmpty()) {
        m_passwords = passwords;
        return true;
    }
    QJsonObject object;
    for (auto it = passwords.begin(); it != passwords.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    QSaveFile file(m_filePath);
    // The steps run in order and stop at the first failure. The target file is replaced only by
    // commit(), so a failed open or write leaves the old content in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0 || !file.commit()) {
        *error = i18n("Could not write the test password file %1: %2", m_filePath, file.errorString());
        return false;
    }
    return true;
}

void TestPasswordStore::readPassword(const QString &key, QObject *context, const ReadCallback &done)
{
    const QHash<QString, QString> passwords = load();
    ReadResult result;
    // Presence is tested by key, so an empty stored password is still reported as found.
    result.found = passwords.contains(key);
    result.password = passwords.value(key);
    answerLater(context, [done, result] {
        done(result);
    });
}

void TestPasswordStore::writePassword(const QString &key, const QString &password, QObject *context,
                                      const WriteCallback &done)
{
    QHash<QString, QString> passwords = load();
    passwords.insert(key, password);
    QString error;
    save(passwords, &error);
    // The captured error is empty after a successful save, which the callback reads as success.
    answerLater(context, [done, error] {
        done(error);
    });
}

void TestPasswordStore::deletePassword(const QString &key, QObject *context, const WriteCallback &done)
{
    QHash<QString, QString> passwords = load();
    QString error;
    // When the key was not there, nothing is written and the empty error reports success.
    if (passwords.remove(key) > 0) {
        save(passwords, &error);
    }
    answerLater(context, [done, error] {
        done(error);
    });
}

void TestPasswordStore::setPassword(const QString &key, const QString &password)
{
    QHash<QString, QString> passwords = load();
    passwords.insert(key, password);
    QString error;
    save(passwords, &error);
}

void TestPasswordStore::removePassword(const QString &key)
{
    QHash<QString, QString> passwords = load();
    passwords.remove(key);
    QString error;
    save(passwords, &error);
}

QString TestPasswordStore::password(const QString &key) const
{
    return load().value(key);
}

bool TestPasswordStore::hasPassword(const QString &key) const
{
    return load().contains(key);
}

} // namespace Orvel
