// Session: routes the store's answers back to the jobs of its thread. Each
// pending request is remembered with a guard, so an answer for a job that is
// gone is dropped.
#include "session.h"
#include "session_p.h"

#include "agentmanager_p.h"
#include "storeserver_p.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QThreadStorage>

namespace Orvel {

namespace {
QAtomicInteger<quint64> s_sessionCounter{1};
}

Session::Session(const QByteArray &sessionId, QObject *parent)
    : QObject(parent)
    , d(new SessionPrivate)
{
    d->id = sessionId.isEmpty() ? QByteArray("session-") + QByteArray::number(QCoreApplication::applicationPid()) + '-'
            + QByteArray::number(s_sessionCounter.fetchAndAddRelaxed(1))
                                : sessionId;
    connect(Internal::StoreServer::instance(), &Internal::StoreServer::requestFinished, this,
            [this](quint64 requestId, int code, const QString &text) {
                d->deliver(requestId, code, text);
            });
    // The first client session starts the Autostart agents.
    AgentManagerPrivate::storeInUse();
}

Session::~Session() = default;

QByteArray Session::sessionId() const
{
    return d->id;
}

Session *Session::defaultSession()
{
    static QThreadStorage<Session *> sessions;
    if (!sessions.hasLocalData()) {
        sessions.setLocalData(new Session);
    }
    return sessions.localData();
}

SessionPrivate *SessionPrivate::get(Session *session)
{
    return session->d.get();
}

void SessionPrivate::submit(QObject *guard, qint64 txId, bool writes, Internal::StoreWork work, Callback done)
{
    Internal::StoreServer *server = Internal::StoreServer::instance();
    // Remember before submitting: the answer may be on its way before
    // submit() returns.
    const quint64 id = server->submit(this->id, txId, writes, std::move(work));
    pending.insert(id, {QPointer<QObject>(guard), std::move(done)});
}

void SessionPrivate::submitEnd(QObject *guard, qint64 txId, bool commit, Callback done)
{
    const quint64 id = Internal::StoreServer::instance()->submitEnd(txId, commit);
    pending.insert(id, {QPointer<QObject>(guard), std::move(done)});
}

void SessionPrivate::deliver(quint64 requestId, int code, const QString &text)
{
    auto it = pending.find(requestId);
    if (it == pending.end()) {
        return;
    }
    Pending entry = std::move(it.value());
    pending.erase(it);
    if (entry.guard) {
        entry.done(code, text);
    }
}

} // namespace Orvel
