// The one object per process behind DispatcherInterface: the parent of the
// filter action jobs it starts over the outbox, and the receiver of their
// results. Created on first use, destroyed at process exit together with any
// job still running.
#pragma once

#include <QObject>

class VJob;

namespace Orvel {

class DispatcherInterfacePrivate : public QObject
{
    Q_OBJECT
public:
    static DispatcherInterfacePrivate *instance();

public Q_SLOTS:
    // Logs the outcome (debug level); nobody waits for it.
    void massModifyResult(VJob *job);

private:
    DispatcherInterfacePrivate() = default;
};

} // namespace Orvel
