// MailDispatcherAgent: the one instance ("orvel_maildispatcher_agent") that
// sends what is queued in the default outbox. It reads the whole outbox when
// it starts (and when the monitor lost track), then follows the outbox
// through a Monitor, so messages queued by any process are seen. One message
// is sent at a time, by an ItemDispatch; a message to be sent later gets a
// timer. What it does is its bus status: idle, or sending "n of m".
// Besides every agent's interfaces it serves "/Dispatcher", where a client
// stops a send (after the message in flight) and asks for the queue anew.
#pragma once

#include <OrvelVellumStorage/agentbase.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

#include <QDateTime>
#include <QSet>
#include <QTimer>
#include <QVector>

class ItemDispatch;
class VJob;

namespace Orvel {
class Monitor;
}

class MailDispatcherAgent : public Orvel::AgentBase
{
    Q_OBJECT
public:
    explicit MailDispatcherAgent(const QString &identifier);
    ~MailDispatcherAgent() override;

public Q_SLOTS:
    // The dispatcher's own bus interface.
    // Finishes the message in flight and holds back every other one that is
    // due, unchanged in the outbox, until sendQueued(); messages queued
    // after the call are sent as usual.
    void abort();
    // Lets the held messages go and reads the outbox anew.
    void sendQueued();

protected:
    void aboutToQuit() override;

private:
    void requestOutbox();
    void outboxFound(VJob *job);
    // Reads every item of the outbox and considers each.
    void readOutbox();
    void outboxRead(VJob *job);
    // Queues the item when it is due, arms the timer when it is due later,
    // and notes an interrupted send.
    // fresh: the item was just added to the outbox, a request of its own
    // that a hold does not keep back.
    void consider(const Orvel::Item &item, bool fresh = false);
    void considerAll(const Orvel::Item::List &items, bool fresh = false);
    void noteInterrupted(const Orvel::Item &item);
    void sendNext();
    void dispatchFinished(ItemDispatch *dispatch, int outcome);
    void armTimer(const QDateTime &when);
    void updateStatus();

    Orvel::Collection m_outbox;
    Orvel::Monitor *m_monitor = nullptr; // child
    QTimer m_laterTimer;                 // the next send-after time
    QTimer m_retryTimer;                 // the outbox could not be found or read
    QDateTime m_laterAt;
    QVector<Orvel::Item::Id> m_due;            // in the order they became due
    QSet<Orvel::Item::Id> m_taken;             // due, being sent or being noted: not looked at again
    QSet<Orvel::Item::Id> m_changedWhileTaken; // changed by others while being sent
    ItemDispatch *m_current = nullptr;
    int m_batchDone = 0; // sent or failed since the last idle
    int m_batchFailed = 0;
    // After abort(): due messages are held back, not sent, until
    // sendQueued(); m_held are the ones held so far.
    bool m_holding = false;
    QSet<Orvel::Item::Id> m_held;
    bool m_quitting = false;
};
