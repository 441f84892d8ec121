// FileLock: an exclusive lock on a file beside the store, held through an
// open file descriptor. The operating system drops it when the descriptor is
// closed, so a holder that crashes or is killed never leaves a lock behind;
// the file itself only names the lock and may be empty or left over. Private
// to the storage seam; never installed.
#pragma once

#include <QString>

namespace Orvel {

class FileLock
{
public:
    enum Result { Locked, Busy, Failed };

    explicit FileLock(const QString &path);
    // Releases the lock.
    ~FileLock();

    // Takes the lock without waiting. Busy: someone else holds it now.
    // Failed: the file cannot be opened or locked; errorString() says why.
    Result tryLock();
    // Takes the lock, waiting up to timeoutMs for its holder to let go.
    Result lock(int timeoutMs);
    // Lets go; the file stays, so that a waiter never locks a file that
    // another process is about to replace.
    void unlock();
    bool isLocked() const;

    QString path() const;
    // Why tryLock() or lock() failed, with the path and the system's text.
    QString errorString() const;

private:
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace Orvel
