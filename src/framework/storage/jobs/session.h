// Orvel::Session: a named channel to the store. Jobs of one session reach the
// store in the order they were started; the store's answers come back to the
// session's thread. Every thread gets a default session on first use.
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

#include "orvelstorage_export.h"

namespace Orvel {

class SessionPrivate;

class ORVELSTORAGE_EXPORT Session : public QObject
{
    Q_OBJECT
public:
    // An empty name gives a unique generated one.
    explicit Session(const QByteArray &sessionId = QByteArray(), QObject *parent = nullptr);
    ~Session() override;

    QByteArray sessionId() const;

    // The calling thread's session, created on first use; it lives as long
    // as the thread.
    static Session *defaultSession();

private:
    friend class SessionPrivate;
    std::unique_ptr<SessionPrivate> d;
};

} // namespace Orvel
