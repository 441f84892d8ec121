// ItemDispatch: sends one outbox item and files it. Reads the item afresh,
// checks that it is still due, finds its transport and password, marks it
// as being sent, hands it to the server, records the outcome on the item
// and then carries out what is to happen after sending (sent actions, then
// delete or move). Nothing is deleted or moved before the server accepted
// the message; a failure leaves the message in the outbox with "$ERROR" and
// an ErrorAttribute saying what failed. Every store job runs in the agent's
// session. Reports once through finished(); deletes itself afterwards.
#pragma once

#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumTransport/transport.h>

#include <QObject>
#include <QString>

class VJob;

namespace Orvel {
class Session;
}

class ItemDispatch : public QObject
{
    Q_OBJECT
public:
    enum Outcome {
        Sent,    // accepted and filed
        Failed,  // not sent, or sent but not filed: the item says which
        Skipped, // not due any more, or gone
    };

    ItemDispatch(Orvel::Item::Id id, Orvel::Session *session, QObject *parent = nullptr);
    ~ItemDispatch() override;

    Orvel::Item::Id itemId() const;

    void start();

Q_SIGNALS:
    void finished(ItemDispatch *dispatch, Outcome outcome);

private:
    void fetched(VJob *job);
    void passwordKnown(const QString &password);
    void markedPending(VJob *job);
    void transferred(VJob *job);
    void recordedSent(VJob *job);
    void runSentActions();
    void file();
    void filed(VJob *job);
    void fail(const QString &text);
    void failAfterSending(const QString &text);
    void finish(Outcome outcome);

    const Orvel::Item::Id m_id;
    Orvel::Session *const m_session;
    Orvel::Item m_item;
    Orvel::Transport m_transport;
    QString m_password;
    int m_pendingActions = 0; // sent-action jobs still running
    bool m_done = false;
};
