// Orvel::Store: where the embedded store lives and the few process-wide
// controls over it. The store is opened on the first job and serves every
// session of the process from one store thread.
#pragma once

#include <QString>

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

private:
    Store() = delete;
};

} // namespace Orvel
