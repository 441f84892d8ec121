// LogCheckIn: checks a store's write-ahead log back into the store file (a
// checkpoint: the logged pages copied over, two syncs) on a thread of its
// own, over a connection of its own. The store asks for one and goes on at
// once: no request waits for the copies and syncs that the commits before
// it made necessary. Readers are not held up either: SQLite checks in only
// what no reader still needs.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Orvel {
namespace Internal {

class LogCheckIn
{
public:
    explicit LogCheckIn(const QString &path);
    // Waits for a check-in under way; none is started after.
    ~LogCheckIn();
    LogCheckIn(const LogCheckIn &) = delete;
    LogCheckIn &operator=(const LogCheckIn &) = delete;

    // Starts a check-in, or another one after the one under way, and
    // returns at once. False when the thread's connection to the store
    // could not be opened: the caller checks the log in itself.
    bool request();
    // Returns once no check-in is under way or asked for.
    void wait();

private:
    void run();

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_asked = false;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace Internal
} // namespace Orvel
