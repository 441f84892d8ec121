// The session's table of requests that wait for the store's answer.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>

#include <functional>

#include "storeserver_p.h"

namespace Orvel {

class Session;

class SessionPrivate
{
public:
    using Callback = std::function<void(int code, const QString &text)>;

    static SessionPrivate *get(Session *session);

    // Runs work on the store thread; done is called on this session's thread
    // unless guard is gone by then.
    void submit(QObject *guard, qint64 txId, bool writes, Internal::StoreWork work, Callback done);
    void submitEnd(QObject *guard, qint64 txId, bool commit, Callback done);
    void deliver(quint64 requestId, int code, const QString &text);

    struct Pending {
        QPointer<QObject> guard;
        Callback done;
    };

    QByteArray id;
    QHash<quint64, Pending> pending;
};

} // namespace Orvel
