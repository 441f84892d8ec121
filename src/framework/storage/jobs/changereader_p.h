// ChangeReader: the one reader of change notices in a process. It takes the
// notices the store thread publishes after every commit, decides for each
// which monitors it concerns, reads the changed items once for all of them
// (with the union of their fetch scopes) and hands every monitor what it
// asked for, in commit order. A monitor a notice does not concern costs
// nothing for it: no read, no item built.
//
// Lives in the application's main thread, as do the monitors it feeds.
#pragma once

#include <QObject>
#include <QVector>

#include <deque>
#include <memory>

#include "item.h"
#include "orvelstorage_export.h"

namespace Orvel {

class MonitorPrivate;

namespace Internal {

struct ChangeEntry;
struct ChangeStep;

class ChangeReader : public QObject
{
    Q_OBJECT
public:
    static ChangeReader *instance();
    ~ChangeReader() override;

    void addMonitor(MonitorPrivate *monitor);
    // After this the monitor is never called again, even for a notice
    // whose items are being read right now.
    void removeMonitor(MonitorPrivate *monitor);

    // How many item reads the reader has asked the store for, and how many
    // items they named, since the process started. Diagnostics; the tests
    // read them to see that notices are read once, and only when wanted.
    ORVELSTORAGE_EXPORT static quint64 itemReads();
    ORVELSTORAGE_EXPORT static quint64 itemsRead();

private:
    ChangeReader();
    void take(const QVector<ChangeEntry> &entries);
    void takeLoss();
    void startNext();
    void start(ChangeStep &step);
    void requestFinished();
    // Tells the monitors of the front step and drops it.
    void finishFront();

    QVector<MonitorPrivate *> m_monitors;
    // Notices in commit order. Only the front one is ever being worked on,
    // so that a burst of like notices that arrives meanwhile merges into
    // one read.
    std::deque<std::unique_ptr<ChangeStep>> m_steps;
    bool m_frontStarted = false;
    // Store requests of the front step still under way.
    int m_pendingRequests = 0;
    bool m_delivering = false;
};

} // namespace Internal
} // namespace Orvel
