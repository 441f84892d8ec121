// Store: the location of the database file and the process-wide controls,
// forwarded to the store thread.
#include "store.h"

#include "storebackend_p.h"
#include "storeserver_p.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Orvel {

QString Store::instanceName()
{
    // The name becomes a directory name: anything that could lead out of
    // the data directory (a slash, "..") is not taken as it is.
    QString name = qEnvironmentVariable("ORVEL_INSTANCE");
    // Replaces one character at a time, so the length stays the same: "a/b c" becomes "a_b_c".
    // Letters and digits of every script count as such and are kept.
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.')) {
            c = QLatin1Char('_');
        }
    }
    // Dots pass the loop above, so the two names made only of dots that mean a directory are
    // caught here, while "../x" has already become ".._x", a single path component. An unset
    // variable reads as empty and ends here too.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("default");
    }
    return name;
}

QString Store::dataDirectory()
{
    // Only composes the path: the environment is read again on each call, and the directory is not
    // created here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvel/")
        + instanceName();
}

QString Store::storePath()
{
    return Internal::StoreServer::instance()->path();
}

void Store::setStorePath(const QString &path)
{
    Internal::StoreServer::instance()->setPath(path);
}

void Store::close()
{
    Internal::StoreServer::instance()->close();
}

void Store::setSizeLimit(qint64 bytes)
{
    Internal::StoreServer::instance()->setSizeLimit(bytes);
}

namespace {

// Opens a backend of its own on the file, apart from the one the store thread uses. A
// StoreException from open() passes through, so call this inside a try block, and within
// runExclusive() as check() and recover() do.
std::unique_ptr<Internal::StoreBackend> inspectStore(const QString &path)
{
    std::unique_ptr<Internal::StoreBackend> backend = Internal::createStoreBackend();
    Internal::StoreBackend::OpenOptions options;
    options.inspect = true;
    backend->open(path, options);
    return backend;
}

} // namespace

Store::CheckResult Store::check(QStringList *findings)
{
    // Stands for every early exit: when the file cannot be opened or examined, the lambda returns
    // without touching it.
    CheckResult result = CheckFailed;
    Internal::StoreServer *server = Internal::StoreServer::instance();
    const QString path = server->path();
    // The lambda writes to locals by reference and result is returned right afterwards, so this
    // relies on runExclusive() returning only once the lambda has run.
    server->runExclusive([&] {
        std::unique_ptr<Internal::StoreBackend> backend;
        try {
            backend = inspectStore(path);
            *findings = backend->integrityProblems();
        } catch (const Internal::StoreException &e) {
            *findings = QStringList{e.text};
            return;
        }
        if (findings->isEmpty()) {
            result = Sound;
            if (!Internal::clearDamageMark(path)) {
                *findings << i18n("The mark %1 could not be removed; the store is still taken for damaged.",
                                  Internal::damageMarkPath(path));
                // Takes back the Sound set above, since other processes would still see the mark.
                result = CheckFailed;
                return;
            }
            // Counted only on a sound file: on damaged pages a count says
            // nothing about the counters.
            try {
                *findings = backend->statisticsMismatches();
            } catch (const Internal::StoreException &e) {
                *findings = QStringList{e.text};
                // The mark is already removed by now and stays so; only the count failed.
                result = CheckFailed;
                return;
            }
            if (!findings->isEmpty()) {
                result = StatisticsWrong;
            }
            return;
        }
        // Reached only with at least one finding, which first() below needs. If marking fails, the
        // result is still Damaged, with one more line in findings.
        result = Damaged;
        if (!Internal::markDamaged(path, findings->first())) {
            *findings << i18n("The store could not be marked as damaged (%1 cannot be written).",
                              Internal::damageMarkPath(path));
        }
    });
    return result;
}

bool Store::recountStatistics(QStringList *findings)
{
    bool done = false;
    Internal::StoreServer *server = Internal::StoreServer::instance();
    const QString path = server->path();
    findings->clear();
    server->runExclusive([&] {
        try {
            std::unique_ptr<Internal::StoreBackend> backend = Internal::createStoreBackend();
            // Default options instead of inspect, because this call writes.
            backend->open(path, Internal::StoreBackend::OpenOptions());
            // A code of 0 means that writing is allowed; anything else ends the call before a
            // counter is touched.
            const Internal::StoreException refusal = backend->writeRefusal();
            if (refusal.code != 0) {
                *findings = QStringList{refusal.text};
                return;
            }
            *findings = backend->recountStatistics();
            // Set last, so an exception leaves it false. Success can come with findings, so
            // callers must go by the return value and not by an empty list.
            done = true;
        } catch (const Internal::StoreException &e) {
            *findings = QStringList{e.text};
        }
    });
    return done;
}

bool Store::isMarkedDamaged()
{
    return Internal::isMarkedDamaged(storePath());
}

Store::RecoverResult Store::recover(const QString &targetPath, QStringList *saved, QStringList *lost)
{
    RecoverResult result = RecoverFailed;
    Internal::StoreServer *server = Internal::StoreServer::instance();
    const QString path = server->path();
    saved->clear();
    lost->clear();
    // Both paths are made absolute first, so a relative name given from within the store's own
    // directory is recognised as well. The refusal comes before the store is interrupted.
    if (QFileInfo(targetPath).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) {
        *lost << i18n("The recovery has to go into a new file, not into the store at %1 itself.", path);
        return result;
    }
    server->runExclusive([&] {
        Internal::StoreBackend::Recovery recovery;
        try {
            recovery = inspectStore(path)->recoverInto(targetPath);
        } catch (const Internal::StoreException &e) {
            *lost << e.text;
            return;
        }
        *saved << i18np("1 collection", "%1 collections", recovery.collections)
               << i18np("1 item", "%1 items", recovery.items) << i18np("1 message", "%1 messages", recovery.messages)
               << i18np("1 attribute", "%1 attributes", recovery.attributes);
        *lost = recovery.lost;
        // With 40 items copied and one line in lost, the result is RecoveredPart; what was saved
        // does not affect it.
        result = lost->isEmpty() ? RecoveredAll : RecoveredPart;
    });
    return result;
}

} // namespace Orvel
