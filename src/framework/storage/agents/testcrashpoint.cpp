// testCrashPoint(): the environment is read once; a process without the
// variables pays one comparison per passage.
#include "testcrashpoint_p.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <csignal>
#include <unistd.h>

namespace Orvel {

namespace {

// Parses two environment variables into one plan at the first passage and compares each later
// point name with it. The hold is tested before the crash, so a point named in both freezes
// instead of dying.
struct CrashPlan {
    QByteArray crashAt;
    int crashPassage = 1;
    QByteArray holdAt;
    bool active = false;
};

const CrashPlan &plan()
{
    static const CrashPlan p = [] {
        CrashPlan result;
        const QByteArray crash = qgetenv("ORVEL_TEST_CRASH_AT");
        const int hash = crash.indexOf('#');
        result.crashAt = hash < 0 ? crash : crash.left(hash);
        if (hash >= 0) {
            // toInt() gives 0 for a missing or unreadable count, which becomes 1: "x#3" dies at
            // the third passage, "x#" at the first.
            result.crashPassage = qMax(1, crash.mid(hash + 1).toInt());
        }
        result.holdAt = qgetenv("ORVEL_TEST_HOLD_AT");
        result.active = !result.crashAt.isEmpty() || !result.holdAt.isEmpty();
        return result;
    }();
    return p;
}

} // namespace

void testCrashPoint(const char *point)
{
    const CrashPlan &p = plan();
    if (!p.active) {
        return;
    }
    if (p.holdAt == point) {
        for (;;) {
            ::pause();
        }
    }
    if (p.crashAt != point) {
        return;
    }
    static QMutex mutex;
    static int passages = 0;
    QMutexLocker locker(&mutex);
    // Only passages of the crash point are counted, over all threads together.
    if (++passages == p.crashPassage) {
        ::kill(::getpid(), SIGKILL);
    }
}

} // namespace Orvel
