// MailDispatcherAgent: outbox request -> full read -> monitor notices. The
// agent's own store jobs run in its session, which the monitor ignores, so
// only other processes' changes come back as notices.
#include "maildispatcheragent.h"

#include "itemdispatch.h"
#include "maildispatcheradaptor.h"
#include "outgoingmessage.h"

#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/monitor.h>

#include <QDBusConnection>
#include <QLoggingCategory>

// Watches the outbox and sends its due messages one at a time. Full reads, monitor notices and
// timers all lead to consider(), which sorts items by state and appends those to be sent to m_due;
// sendNext() takes them from the front and gives each to an ItemDispatch. m_taken holds the ids
// being dealt with, so an item reported twice is not queued twice. While m_holding is set, items
// found in the outbox are collected in m_held, but newly added ones are still sent.
// dispatchFinished() closes the circle by calling sendNext() again.
Q_LOGGING_CATEGORY(DISPATCHER_LOG, "log_orvel_maildispatcher", QtInfoMsg)

using namespace Orvel;

namespace {
// 30 * 1000 ms is half a minute, the pause after the outbox could not be found or read.
constexpr int retryMs = 30 * 1000;
// A timer further out than this is armed again when it fires.
constexpr qint64 longestTimerMs = 60 * 60 * 1000;
} // namespace

MailDispatcherAgent::MailDispatcherAgent(const QString &identifier)
    : AgentBase(identifier)
{
    m_laterTimer.setSingleShot(true);
    connect(&m_laterTimer, &QTimer::timeout, this, [this] {
        // Cleared before the read, because armTimer() ignores a time that is not earlier than
        // m_laterAt. The read then arms the timer again for items that are still not due.
        m_laterAt = QDateTime();
        readOutbox();
    });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        // One timer serves both kinds of failure; whether the outbox is known tells which step has
        // to be repeated.
        if (m_outbox.isValid()) {
            readOutbox();
        } else {
            requestOutbox();
        }
    });
    new MailDispatcherAdaptor(this);
    if (!QDBusConnection::sessionBus().registerObject(QStringLiteral("/Dispatcher"), this,
                                                      QDBusConnection::ExportAdaptors)) {
        qCWarning(DISPATCHER_LOG) << "could not serve the dispatcher interface on the bus; sending cannot be stopped";
    }
    setStatus(AgentInstance::Running, i18n("Looking for the outbox."));
    // Queued, so the search starts from the event loop, after the constructor has returned.
    QMetaObject::invokeMethod(this, &MailDispatcherAgent::requestOutbox, Qt::QueuedConnection);
}

MailDispatcherAgent::~MailDispatcherAgent() = default;

// From here on consider() takes no items and sendNext() starts no dispatch, so m_due is not worked
// off any further.
void MailDispatcherAgent::aboutToQuit()
{
    // A transfer under way is not broken off: the process ends with it, and
    // the pending mark tells the next start what happened.
    m_quitting = true;
}

void MailDispatcherAgent::requestOutbox()
{
    auto *request = new SpecialMailCollectionsRequestJob(this);
    request->requestDefaultCollection(SpecialMailCollections::Outbox);
    connect(request, &VJob::result, this, &MailDispatcherAgent::outboxFound);
}

void MailDispatcherAgent::outboxFound(VJob *job)
{
    if (job->error()) {
        setStatus(AgentInstance::Broken, i18n("The outbox cannot be found: %1", job->errorString()));
        m_retryTimer.start(retryMs);
        return;
    }
    m_outbox = static_cast<SpecialMailCollectionsRequestJob *>(job)->collection();
    // The monitor is created once the outbox is known. The retry timer requests the outbox again
    // only while m_outbox is not valid, so a successful search is not repeated and no second
    // monitor appears.
    m_monitor = new Monitor(this);
    m_monitor->setCollectionMonitored(m_outbox);
    m_monitor->ignoreSession(session());
    m_monitor->itemFetchScope().fetchAllAttributes(true);
    m_monitor->itemFetchScope().setCacheOnly(true);
    connect(m_monitor, &Monitor::itemsAdded, this, [this](const Item::List &items, const Collection &) {
        // An added item counts as fresh, which lets it past m_holding in consider(); the other
        // callers leave that argument at its default.
        considerAll(items, true);
    });
    connect(m_monitor, &Monitor::itemChanged, this, [this](const Item &item, const QSet<QByteArray> &) {
        consider(item);
    });
    connect(m_monitor, &Monitor::itemsMoved, this,
            [this](const Item::List &items, const Collection &, const Collection &destination) {
                // Moves out of the outbox are reported here as well; those items need no look.
                if (destination.id() == m_outbox.id()) {
                    considerAll(items);
                }
            });
    connect(m_monitor, &Monitor::resyncNeeded, this, &MailDispatcherAgent::readOutbox);
    // Read after the monitor is connected, so an item that arrives in between is not missed. One
    // that shows up both ways is caught by m_taken.
    readOutbox();
}

void MailDispatcherAgent::readOutbox()
{
    // sendQueued() may be called before the outbox is known. Nothing is lost by returning, since
    // outboxFound() reads it anyway.
    if (!m_outbox.isValid()) {
        return;
    }
    // Flags and attributes are enough to judge the items; the full message is fetched by
    // ItemDispatch when its turn comes.
    auto *job = new ItemFetchJob(m_outbox, session());
    job->fetchScope().fetchAllAttributes(true);
    job->fetchScope().setCacheOnly(true);
    connect(job, &VJob::result, this, &MailDispatcherAgent::outboxRead);
}

void MailDispatcherAgent::outboxRead(VJob *job)
{
    if (job->error()) {
        setStatus(AgentInstance::Broken, i18n("The outbox cannot be read: %1", job->errorString()));
        m_retryTimer.start(retryMs);
        return;
    }
    considerAll(static_cast<ItemFetchJob *>(job)->items());
    updateStatus();
}

void MailDispatcherAgent::considerAll(const Item::List &items, bool fresh)
{
    for (const Item &item : items) {
        consider(item, fresh);
    }
}

// Decides what happens to one item: nothing, a timer, a note about an interrupted send, holding,
// or queueing. It may be called any number of times for the same item.
void MailDispatcherAgent::consider(const Item &item, bool fresh)
{
    // An item that does not say which folder it is in is let through; one known to be elsewhere is
    // dropped.
    if (m_quitting || (item.parentCollection().isValid() && item.parentCollection().id() != m_outbox.id())) {
        return;
    }
    if (m_taken.contains(item.id())) {
        // A change matters just for the item in flight. One still waiting in m_due is read afresh
        // when its dispatch starts, so nothing has to be remembered for it.
        if (m_current && m_current->itemId() == item.id()) {
            m_changedWhileTaken.insert(item.id());
        }
        return;
    }
    QDateTime later;
    switch (OutgoingMessage::stateOf(item, QDateTime::currentDateTime(), &later)) {
    case OutgoingMessage::State::Waiting:
        return;
    case OutgoingMessage::State::Later:
        armTimer(later);
        return;
    case OutgoingMessage::State::Interrupted:
        noteInterrupted(item);
        return;
    case OutgoingMessage::State::Due:
    case OutgoingMessage::State::SentNotFiled:
        break;
    }
    // m_held is a set, so an item seen in several reads is counted once in the status text.
    if (m_holding && !fresh) {
        m_held.insert(item.id());
        return;
    }
    m_held.remove(item.id());
    m_taken.insert(item.id());
    m_due.append(item.id());
    if (m_current) {
        // The "n of m" grows with it.
        updateStatus();
    } else {
        // Queued, so that the loop in considerAll() can collect its whole list before the first
        // dispatch starts. Three due items post three calls; the first starts a dispatch, and the
        // others return while m_current is set.
        QMetaObject::invokeMethod(this, &MailDispatcherAgent::sendNext, Qt::QueuedConnection);
    }
}

void MailDispatcherAgent::noteInterrupted(const Item &item)
{
    // No one else sends from this outbox, so the mark is left by a
    // dispatcher that died mid-send. The server may have taken the message:
    // sending it again is left to the user, who is told.
    qCWarning(DISPATCHER_LOG) << "item" << item.id()
                              << "was being sent when the dispatcher stopped; it is kept and not sent again";
    // Keeps a second read from noting the same item again while the write is running; the result
    // handler releases the id, whether or not the write worked.
    m_taken.insert(item.id());
    Item noted = item;
    noted.clearFlag(OutgoingMessage::SendPendingFlag);
    noted.clearFlag(MessageFlags::Queued);
    noted.setFlag(MessageFlags::HasError);
    noted.addAttribute(new ErrorAttribute(
        i18n("Sending was interrupted: the mail dispatcher stopped while the mail server had the message, "
             "so it may or may not have been sent. Send it again only if its recipients did not get it.")));
    auto *job = new ItemModifyJob(noted, session());
    job->setIgnorePayload(true);
    job->disableRevisionCheck();
    connect(job, &VJob::result, this, [this, id = item.id()](VJob *done) {
        if (done->error()) {
            qCWarning(DISPATCHER_LOG).noquote()
                << "could not note the interrupted send of item" << id << ":" << done->errorString();
        }
        m_taken.remove(id);
    });
}

void MailDispatcherAgent::abort()
{
    // The message in flight is not broken off: the server may be taking it
    // right now, and only its own end says whether it did.
    m_holding = true;
    // Waiting items give up their place in m_taken, or consider() would ignore them after sending
    // is resumed. With one message in flight and four due, the four move to m_held and the first
    // runs to its end.
    for (const Item::Id id : qAsConst(m_due)) {
        m_taken.remove(id);
        m_held.insert(id);
    }
    m_due.clear();
    updateStatus();
}

void MailDispatcherAgent::sendQueued()
{
    m_holding = false;
    // The held ids are not put back into m_due. The read finds the items again and judges them by
    // their present state, so one deleted or changed meanwhile is handled correctly.
    m_held.clear();
    readOutbox();
}

void MailDispatcherAgent::sendNext()
{
    // This guard keeps the sending to one message at a time, and it makes surplus queued calls
    // harmless.
    if (m_current || m_quitting) {
        return;
    }
    if (m_due.isEmpty()) {
        updateStatus();
        return;
    }
    // Taken from the front, so items go out in the order in which consider() accepted them.
    const Item::Id id = m_due.takeFirst();
    m_current = new ItemDispatch(id, session(), this);
    connect(m_current, &ItemDispatch::finished, this, [this](ItemDispatch *dispatch, ItemDispatch::Outcome outcome) {
        dispatchFinished(dispatch, outcome);
    });
    updateStatus();
    m_current->start();
}

void MailDispatcherAgent::dispatchFinished(ItemDispatch *dispatch, int outcome)
{
    // Reset first, as sendNext() below returns at once while a dispatch is set. The dispatch
    // object itself is still alive here; it deletes itself later.
    m_current = nullptr;
    // A skipped item was neither sent nor tried, so it does not count towards the batch.
    if (outcome != ItemDispatch::Skipped) {
        ++m_batchDone;
        if (outcome == ItemDispatch::Failed) {
            ++m_batchFailed;
        }
    }
    const Item::Id id = dispatch->itemId();
    // Must come before the item is looked at again, since consider() turns away ids that are still
    // in m_taken.
    m_taken.remove(id);
    // Someone else changed it while it was being sent: look at it as it is
    // now, once our own changes are in.
    if (m_changedWhileTaken.remove(id)) {
        auto *job = new ItemFetchJob(Item(id), session());
        job->fetchScope().fetchAllAttributes(true);
        job->fetchScope().setCacheOnly(true);
        connect(job, &VJob::result, this, [this](VJob *done) {
            if (!done->error()) {
                considerAll(static_cast<ItemFetchJob *>(done)->items());
            }
        });
    }
    sendNext();
}

void MailDispatcherAgent::armTimer(const QDateTime &when)
{
    // Keeps the earliest time: armed for 10:00, a request for 11:00 changes nothing, while one for
    // 9:30 arms the timer anew.
    if (m_laterAt.isValid() && m_laterAt <= when) {
        return;
    }
    m_laterAt = when;
    // A time already past gives 0, and the added millisecond makes the timer fire after the moment
    // rather than on it. For an item due in 2.5 hours this gives 9,000,001 ms, cut to 3,600,000
    // below; the read after that hour arms the timer for the rest. The cut also keeps the value
    // within an int.
    const qint64 ms = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(when)) + 1;
    m_laterTimer.start(int(std::min(ms, longestTimerMs)));
}

void MailDispatcherAgent::updateStatus()
{
    // Until the outbox is found, the status set by the search or its failure stays in place.
    if (!m_outbox.isValid()) {
        return;
    }
    if (m_current && m_holding) {
        setStatus(AgentInstance::Running, i18n("Stopping after the message being sent."));
        return;
    }
    if (m_current) {
        // Finished, current and waiting messages together: with two done and three in m_due this
        // shows "Sending message 3 of 6".
        const int total = m_batchDone + 1 + m_due.size();
        setStatus(AgentInstance::Running, i18n("Sending message %1 of %2.", m_batchDone + 1, total));
        return;
    }
    if (m_holding) {
        setStatus(AgentInstance::Idle,
                  m_held.isEmpty() ? i18n("Sending stopped.")
                                   : i18np("Sending stopped; one message is still queued.",
                                           "Sending stopped; %1 messages are still queued.", m_held.size()));
    } else if (m_batchFailed > 0) {
        setStatus(
            AgentInstance::Idle,
            i18np("Ready. One message could not be sent.", "Ready. %1 messages could not be sent.", m_batchFailed));
    } else {
        setStatus(AgentInstance::Idle, i18n("Ready to send."));
    }
    // Reached when no message is being sent, as both branches for a running dispatch return
    // earlier. The batch ends here and the next one counts from 1 again.
    m_batchDone = 0;
    m_batchFailed = 0;
}

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<MailDispatcherAgent>(argc, argv);
}
