// ItemDispatch: fetch -> (password) -> mark pending -> SMTP -> record sent
// -> sent actions -> file. Each store step is one job in the agent's
// session; the outcome of each is handled by the next member function.
// A revision conflict on the first write means the item was changed while
// it was being read: the dispatch gives up quietly and the agent looks at
// the item again.
#include "itemdispatch.h"

#include "outgoingmessage.h"

#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/sentactionattribute.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/session.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/smtpjob.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QDateTime>
#include <QLoggingCategory>

// Carries one outbox item through sending as a chain of asynchronous steps, in which each result
// handler starts the next step. m_item holds the latest known state of the item and is replaced
// after the successful writes that the next step builds on. Until the server accepts the message,
// errors go to fail(); after that they go to failAfterSending(), which keeps the item from being
// sent twice. An item already accepted in an earlier run enters the chain at runSentActions().
// Every path ends in finish(), which emits the result and schedules the object's deletion.
Q_DECLARE_LOGGING_CATEGORY(DISPATCHER_LOG)

using namespace Orvel;

// Stores its arguments and starts nothing, so the owner can connect to finished() before calling
// start().
ItemDispatch::ItemDispatch(Item::Id id, Session *session, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_session(session)
{
}

ItemDispatch::~ItemDispatch() = default;

Item::Id ItemDispatch::itemId() const
{
    return m_id;
}

// The payload is asked for here because the agent's own outbox reads request attributes alone.
// Reading again also means that the decision to send rests on the item as it is now, not as it was
// when queued.
void ItemDispatch::start()
{
    auto *job = new ItemFetchJob(Item(m_id), m_session);
    job->fetchScope().fetchFullPayload(true);
    job->fetchScope().fetchAllAttributes(true);
    job->fetchScope().setCacheOnly(true);
    connect(job, &VJob::result, this, &ItemDispatch::fetched);
}

void ItemDispatch::fetched(VJob *job)
{
    const Item::List items = static_cast<ItemFetchJob *>(job)->items();
    // An error and an empty result are treated alike: there is no item to write an error on, so
    // the dispatch ends as Skipped instead of going through fail().
    if (job->error() || items.isEmpty()) {
        qCDebug(DISPATCHER_LOG) << "item" << m_id << "is gone:" << job->errorString();
        finish(Skipped);
        return;
    }
    m_item = items.first();
    // Judged again with the current time, since the item may have waited behind others and been
    // changed meanwhile.
    const OutgoingMessage::State state = OutgoingMessage::stateOf(m_item, QDateTime::currentDateTime());
    if (state == OutgoingMessage::State::SentNotFiled) {
        qCInfo(DISPATCHER_LOG) << "item" << m_id << "was accepted by the server before; only filing it";
        runSentActions();
        return;
    }
    // Waiting, Later and Interrupted all end here without a write; the agent deals with those
    // states when it looks at the item.
    if (state != OutgoingMessage::State::Due) {
        finish(Skipped);
        return;
    }

    // The checks from here on run before the item is marked, so a message that cannot be sent
    // never carries the pending mark. markedPending() uses the address attribute without testing
    // it and relies on this check.
    const auto *addresses = m_item.attribute<AddressAttribute>();
    if (!addresses) {
        fail(i18n("The message has no envelope: its sender and recipients are unknown."));
        return;
    }
    // Any one of the three lists is enough: a message with Bcc recipients alone is sent.
    if (addresses->to().isEmpty() && addresses->cc().isEmpty() && addresses->bcc().isEmpty()) {
        fail(i18n("The message has no recipients."));
        return;
    }
    if (!m_item.hasPayload()) {
        fail(i18n("The message itself is missing from the outbox."));
        return;
    }
    const auto *chosen = m_item.attribute<TransportAttribute>();
    // -1 means that the message names no transport, and the default one is taken. A message naming
    // 7 when there is no such transport fails with that id in the text; it does not fall back to
    // the default.
    const int transportId = chosen ? chosen->transportId() : -1;
    TransportManager *transports = TransportManager::self();
    m_transport = transportId == -1 ? transports->defaultTransport() : transports->transport(transportId);
    if (!m_transport.isValid()) {
        fail(transportId == -1
                 ? i18n("No mail transport is set up.")
                 : i18n("The message is to go by the mail transport with the id %1, which does not exist.",
                        transportId));
        return;
    }
    // Without authentication the chain goes on with an empty password, so both cases share the
    // marking step.
    if (!m_transport.requiresAuthentication()) {
        passwordKnown(QString());
        return;
    }
    if (!m_transport.storePassword()) {
        fail(i18n("The mail transport \"%1\" asks for its password each time, and the mail dispatcher cannot ask.",
                  m_transport.name()));
        return;
    }
    // The answer arrives in the callback, and one of its three branches runs: a store error, no
    // entry, or a password. The first two are recorded on the item; the last alone continues the
    // sending.
    transports->passwordStore()->readPassword(
        m_transport.passwordKey(), this, [this](const PasswordStore::ReadResult &result) {
            if (!result.error.isEmpty()) {
                fail(result.error);
            } else if (!result.found) {
                fail(i18n("No password is stored for the mail transport \"%1\".", m_transport.name()));
            } else {
                passwordKnown(result.password);
            }
        });
}

void ItemDispatch::passwordKnown(const QString &password)
{
    m_password = password;
    // Committed before a byte goes to the server: if the agent dies during
    // the transfer, the next one finds the mark and does not resend blindly.
    Item marked = m_item;
    // The flag is set on a copy. m_item stays unmarked until the store has confirmed the write.
    marked.setFlag(OutgoingMessage::SendPendingFlag);
    // Of the modify jobs in this class, this is the one that keeps the revision check. The check
    // is what notices that the item was changed after fetched() read it.
    auto *job = new ItemModifyJob(marked, m_session);
    job->setIgnorePayload(true);
    connect(job, &VJob::result, this, &ItemDispatch::markedPending);
}

void ItemDispatch::markedPending(VJob *job)
{
    // Nothing has gone to the server yet, so stopping here costs nothing, whatever the error was.
    if (job->error()) {
        qCDebug(DISPATCHER_LOG) << "item" << m_id << "changed while being read; looked at again:" << job->errorString();
        finish(Skipped);
        return;
    }
    // Taken from the job so that later writes start from the stored item, pending mark included.
    m_item = static_cast<ItemModifyJob *>(job)->item();
    const auto *addresses = m_item.attribute<AddressAttribute>();
    auto *smtp = new SmtpJob(m_transport, this);
    smtp->setPassword(m_password);
    smtp->setSender(addresses->from());
    // The envelope names everyone who gets the message: two To, one Cc and one Bcc address make
    // four recipients. The Bcc header is taken out of the text below, as it would show the hidden
    // recipients to all the others.
    smtp->setRecipients(addresses->to() + addresses->cc() + addresses->bcc());
    smtp->setDeliveryStatusNotification(addresses->deliveryStatusNotification());
    smtp->setMessage(OutgoingMessage::withoutBccHeader(m_item.payloadData()));
    connect(smtp, &VJob::result, this, &ItemDispatch::transferred);
    // Started by hand, after the result is connected. The store jobs in this file are created
    // without such a call.
    smtp->start();
}

void ItemDispatch::transferred(VJob *job)
{
    if (job->error()) {
        qCInfo(DISPATCHER_LOG).noquote() << "item" << m_id << "not sent:" << job->errorText();
        fail(job->errorText());
        return;
    }
    // All changes go into one write, so the store never shows the item as both sent and pending.
    // An item flagged pending and queued comes out with the sent flag instead, and an error left
    // by an earlier attempt goes with it.
    Item sent = m_item;
    sent.clearFlag(OutgoingMessage::SendPendingFlag);
    sent.clearFlag(MessageFlags::Queued);
    sent.clearFlag(MessageFlags::HasError);
    sent.setFlag(MessageFlags::Sent);
    sent.removeAttribute<ErrorAttribute>();
    auto *modify = new ItemModifyJob(sent, m_session);
    modify->setIgnorePayload(true);
    // The acceptance must be recorded whatever else changed meanwhile.
    modify->disableRevisionCheck();
    connect(modify, &VJob::result, this, &ItemDispatch::recordedSent);
}

void ItemDispatch::recordedSent(VJob *job)
{
    if (job->error()) {
        // The mark stays: on the next start the item counts as interrupted,
        // with a note, rather than being sent a second time.
        qCWarning(DISPATCHER_LOG).noquote()
            << "item" << m_id << "was accepted by the server, but that could not be recorded:" << job->errorString();
        // Ends directly rather than through fail(), which would clear the pending mark that has to
        // stay.
        finish(Failed);
        return;
    }
    m_item = static_cast<ItemModifyJob *>(job)->item();
    runSentActions();
}

// Marks the messages this one answers or forwards, then calls file() exactly when the last of
// those jobs has ended. It is also the entry point for a retry, so the actions may run a second
// time; they add flags and nothing else, so repeating them does no more than that.
void ItemDispatch::runSentActions()
{
    const auto *actions = m_item.attribute<SentActionAttribute>();
    const SentActionAttribute::Action::List list = actions ? actions->actions() : SentActionAttribute::Action::List();
    for (const SentActionAttribute::Action &action : list) {
        QByteArrayList flags;
        if (action.type() == SentActionAttribute::Action::MarkAsReplied) {
            flags = {MessageFlags::Replied, MessageFlags::Answered};
        } else if (action.type() == SentActionAttribute::Action::MarkAsForwarded) {
            flags = {MessageFlags::Forwarded};
        } else {
            qCDebug(DISPATCHER_LOG) << "sent action of type" << action.type() << "is not one the dispatcher knows";
            continue;
        }
        bool ok = false;
        // The value is text and must be a whole non-negative number: "42" names item 42, while
        // "abc" and "-1" are logged and skipped. A bad action does not hold up the others or the
        // filing.
        const Item::Id target = action.value().toLongLong(&ok);
        if (!ok || target < 0) {
            qCWarning(DISPATCHER_LOG) << "sent action of item" << m_id << "names no message:" << action.value();
            continue;
        }
        // Built from the bare id without reading the message first, so there is no known revision
        // to compare, and the check is turned off below.
        Item marked(target);
        for (const QByteArray &flag : qAsConst(flags)) {
            marked.setFlag(flag);
        }
        auto *job = new ItemModifyJob(marked, m_session);
        job->setIgnorePayload(true);
        job->disableRevisionCheck();
        // Counted per job started, not per action listed. With two jobs the count goes to 2, then
        // 1, then 0, and the second result calls file().
        ++m_pendingActions;
        connect(job, &VJob::result, this, [this, target](VJob *done) {
            // A message replied to may have been deleted since: that costs
            // the mark, not the sending.
            if (done->error()) {
                qCInfo(DISPATCHER_LOG).noquote() << "could not mark message" << target << ":" << done->errorString();
            }
            if (--m_pendingActions == 0) {
                file();
            }
        });
    }
    // Reached with 0 when there was no action or each was skipped; no callback will come then, so
    // filing starts here. With jobs running, the count is above 0 and the last callback does it.
    if (m_pendingActions == 0) {
        file();
    }
}

// Deletes the message or moves it, as its attribute says. Without the attribute, and for any value
// other than Delete and MoveTo, it goes to the default sent-mail folder.
void ItemDispatch::file()
{
    const auto *behaviour = m_item.attribute<SentBehaviourAttribute>();
    const SentBehaviourAttribute::SentBehaviour what =
        behaviour ? behaviour->sentBehaviour() : SentBehaviourAttribute::MoveToDefault;
    if (what == SentBehaviourAttribute::Delete) {
        auto *job = new ItemDeleteJob(m_item, m_session);
        connect(job, &VJob::result, this, &ItemDispatch::filed);
        return;
    }
    if (what == SentBehaviourAttribute::MoveTo) {
        // behaviour cannot be null here: without the attribute, the value would be MoveToDefault.
        const Collection target = behaviour->moveToCollection();
        if (!target.isValid()) {
            failAfterSending(i18n("The message was sent, but the folder it is to be moved to is not valid."));
            return;
        }
        auto *job = new ItemMoveJob(m_item, target, m_session);
        connect(job, &VJob::result, this, &ItemDispatch::filed);
        return;
    }
    const Collection sentMail = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::SentMail);
    if (sentMail.isValid()) {
        auto *job = new ItemMoveJob(m_item, sentMail, m_session);
        connect(job, &VJob::result, this, &ItemDispatch::filed);
        return;
    }
    // No sent-mail folder is known yet, so one is requested and the move waits for the answer.
    // Without a folder the message stays in the outbox, with the error noted.
    auto *request = new SpecialMailCollectionsRequestJob(this);
    request->requestDefaultCollection(SpecialMailCollections::SentMail);
    connect(request, &VJob::result, this, [this](VJob *job) {
        if (job->error()) {
            failAfterSending(
                i18n("The message was sent, but there is no sent-mail folder to move it to: %1", job->errorString()));
            return;
        }
        auto *move =
            new ItemMoveJob(m_item, static_cast<SpecialMailCollectionsRequestJob *>(job)->collection(), m_session);
        connect(move, &VJob::result, this, &ItemDispatch::filed);
    });
}

void ItemDispatch::filed(VJob *job)
{
    if (job->error()) {
        // The message stays in the outbox, sent; a retry only files it.
        failAfterSending(i18n("The message was sent, but could not be filed: %1", job->errorString()));
        return;
    }
    finish(Sent);
}

// Records a failure from before acceptance. Clearing the pending mark matters, as the item would
// otherwise count as interrupted; when called from fetched() the mark is not set and the call
// changes nothing. finish() waits for the write, so the agent does not go on before the error is
// stored, and the outcome is Failed even if that write fails.
void ItemDispatch::fail(const QString &text)
{
    Item failed = m_item;
    failed.clearFlag(OutgoingMessage::SendPendingFlag);
    failed.clearFlag(MessageFlags::Queued);
    failed.setFlag(MessageFlags::HasError);
    failed.addAttribute(new ErrorAttribute(text));
    auto *job = new ItemModifyJob(failed, m_session);
    job->setIgnorePayload(true);
    job->disableRevisionCheck();
    connect(job, &VJob::result, this, [this](VJob *done) {
        if (done->error()) {
            qCWarning(DISPATCHER_LOG).noquote()
                << "could not record the send error on item" << m_id << ":" << done->errorString();
        }
        finish(Failed);
    });
}

void ItemDispatch::failAfterSending(const QString &text)
{
    qCWarning(DISPATCHER_LOG).noquote() << "item" << m_id << ":" << text;
    // "$SENT" stays: a retry files the message again and never resends it.
    Item failed = m_item;
    failed.clearFlag(MessageFlags::Queued);
    failed.setFlag(MessageFlags::HasError);
    failed.addAttribute(new ErrorAttribute(text));
    auto *job = new ItemModifyJob(failed, m_session);
    job->setIgnorePayload(true);
    job->disableRevisionCheck();
    connect(job, &VJob::result, this, [this](VJob *) {
        finish(Failed);
    });
}

void ItemDispatch::finish(Outcome outcome)
{
    // m_done is set before the signal goes out, so a second call, even one made from a receiver,
    // emits nothing. deleteLater() is used because the receiver still reads this object and the
    // calling member function has yet to return.
    if (m_done) {
        return;
    }
    m_done = true;
    Q_EMIT finished(this, outcome);
    deleteLater();
}
