#include "logcheckin_p.h"

#include "storerules_p.h"

#include <sqlite3.h>

namespace Orvel {
namespace Internal {

LogCheckIn::LogCheckIn(const QString &path)
    : m_path(path.toUtf8())
{
}

LogCheckIn::~LogCheckIn()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool LogCheckIn::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) {
            return false;
        }
        if (!m_thread.joinable()) {
            // Started with the first check-in: a short-lived program that
            // writes little never starts it.
            m_thread = std::thread([this] {
                run();
            });
        }
        m_asked = true;
    }
    m_wake.notify_one();
    return true;
}

void LogCheckIn::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] {
        return m_failed || (!m_asked && !m_busy);
    });
}

void LogCheckIn::run()
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        // A connection learns that the file is in WAL mode on its first
        // read; until then a check-in would do nothing.
        rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (rc != SQLITE_OK) {
        qCWarning(ORVELSTORAGE_LOG) << "Could not open the store at" << m_path << "to check its write-ahead log in:"
                                    << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))
                                    << "- the store checks it in itself";
        m_failed = true;
        m_asked = false;
        lock.unlock();
        m_done.notify_all();
        sqlite3_close(db);
        return;
    }
    for (;;) {
        m_wake.wait(lock, [this] {
            return m_asked || m_stop;
        });
        if (m_stop) {
            break;
        }
        m_asked = false;
        m_busy = true;
        lock.unlock();
        // Pages that a reader still needs stay in the log for the next
        // check-in; one under way in another process makes this one
        // unnecessary (busy).
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) {
            qCWarning(ORVELSTORAGE_LOG) << "Could not check the write-ahead log of" << m_path
                                        << "back in:" << sqlite3_errmsg(db);
        }
        lock.lock();
        m_busy = false;
        m_done.notify_all();
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace Internal
} // namespace Orvel
