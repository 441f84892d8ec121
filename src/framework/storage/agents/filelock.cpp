// FileLock: flock() on a descriptor of its own. flock() locks belong to the
// open file description, so two FileLocks on one file exclude each other even
// within one process, and closing the descriptor releases the lock.
#include "filelock_p.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Orvel {

namespace {

constexpr int retryIntervalMs = 10;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileLock::FileLock(const QString &path)
    : m_path(path)
{
}

FileLock::~FileLock()
{
    unlock();
}

FileLock::Result FileLock::tryLock()
{
    if (m_fd >= 0) {
        return Locked;
    }
    m_error.clear();
    const QByteArray name = QFile::encodeName(m_path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES) {
        // A lock file left read-only still locks: flock() needs no write access.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        m_error = i18n("Could not open the lock file %1: %2", m_path, systemError(errno));
        return Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Busy;
        }
        m_error = i18n("Could not lock the file %1: %2", m_path, systemError(error));
        return Failed;
    }
    m_fd = fd;
    return Locked;
}

FileLock::Result FileLock::lock(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const Result result = tryLock();
        if (result != Busy || waited.elapsed() >= timeoutMs) {
            return result;
        }
        QThread::msleep(retryIntervalMs);
    }
}

void FileLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // releases the flock() lock
        m_fd = -1;
    }
}

bool FileLock::isLocked() const
{
    return m_fd >= 0;
}

QString FileLock::path() const
{
    return m_path;
}

QString FileLock::errorString() const
{
    return m_error;
}

} // namespace Orvel
