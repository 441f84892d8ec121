// Orvel::Store: where the embedded store lives and the few process-wide
// controls over it. The store is opened on the first job and serves every
// session of the process from one store thread.
#pragma once

#include <QString>
#include <QStringList>

#include "orvelstorage_export.h"

namespace Orvel {

class ORVELSTORAGE_EXPORT Store
{
public:
    // The instance name: $ORVEL_INSTANCE, or "default".
    static QString instanceName();
    // The instance's data directory: $XDG_DATA_HOME/orvel/<instance>
    // (through QStandardPaths, so test mode is honoured).
    static QString dataDirectory();
    // The database file in use: the path set by setStorePath(), else
    // dataDirectory() + "/store.sqlite".
    static QString storePath();

    // Uses another database file from the next job on (tools, tests). The
    // current store is closed first, as by close().
    static void setStorePath(const QString &path);

    // Waits for the store thread to finish the work it was given and closes
    // the database (a transaction still open is rolled back); the next job
    // opens it again. Blocks the caller: for tools, tests and shutdown.
    static void close();

    // Caps the database file at about this many bytes (0: no cap). A write
    // that would grow it further fails with Job::StorageFailure and leaves
    // the store as it was. The store is closed, as by close(), and opened
    // with the cap by the next job.
    static void setSizeLimit(qint64 bytes);

    // A store found damaged (a read that met corrupt pages) is marked so
    // that no process writes it again; it still serves what can be read.
    // Both calls below close the store first and only read it.
    enum CheckResult {
        Sound,
        Damaged,
        CheckFailed,     // the file could not be looked at
        StatisticsWrong, // the file is sound, some folder counters are not
    };
    // Checks every page, index and reference of the store file, then each
    // folder's counters (items, unread, size) against a count of its items.
    // Sound: a mark left earlier is removed (the damage is gone: the file
    // was replaced or the damaged pages are no longer used). Damaged: the
    // store is marked; findings gets one line per problem. StatisticsWrong:
    // as Sound, but findings gets one line per counter that is off (the
    // store is not marked: recountStatistics() puts them right).
    // CheckFailed: findings gets the reason.
    static CheckResult check(QStringList *findings);
    // Sets every folder's counters from its items, in one transaction; on
    // a damaged or read-only store nothing is written. Returns false with
    // the reason in findings; otherwise findings gets the counters that
    // were off (none when all were right).
    static bool recountStatistics(QStringList *findings);
    // Whether the store was found damaged by an earlier process or check.
    static bool isMarkedDamaged();

    enum RecoverResult {
        RecoveredAll,
        RecoveredPart, // the new file holds what could be read; lost says what not
        RecoverFailed, // no file written; lost gets the reason
    };
    // Copies what can be read of the store (collections, items with their
    // messages, flags and attributes, under their ids) into a new store
    // file at targetPath, which must not exist; the store itself stays as
    // it is. saved gets what was copied, lost what could not be.
    static RecoverResult recover(const QString &targetPath, QStringList *saved, QStringList *lost);

private:
    Store() = delete;
};

} // namespace Orvel
