// MessageQueueJob: outbox request, then the checks, then one item creation.
// The item is created only in the last step, so a failure at any earlier
// step leaves nothing in the outbox.
#include "messagequeuejob.h"
#include "messagequeuejob_p.h"

#include "messageflags.h"
#include "specialmailcollectionsrequestjob.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>

#include <QDebug>

namespace Orvel {

MessageQueueJob::MessageQueueJob(QObject *parent)
    : VCompositeJob(parent)
    , d(new MessageQueueJobPrivate)
{
}

MessageQueueJob::~MessageQueueJob() = default;

QSharedPointer<Vellum::Message> MessageQueueJob::message() const
{
    return d->message;
}

void MessageQueueJob::setMessage(const QSharedPointer<Vellum::Message> &message)
{
    d->message = message;
}

TransportAttribute &MessageQueueJob::transportAttribute()
{
    return d->transport;
}

DispatchModeAttribute &MessageQueueJob::dispatchModeAttribute()
{
    return d->dispatchMode;
}

AddressAttribute &MessageQueueJob::addressAttribute()
{
    return d->addresses;
}

SentBehaviourAttribute &MessageQueueJob::sentBehaviourAttribute()
{
    return d->sentBehaviour;
}

SentActionAttribute &MessageQueueJob::sentActionAttribute()
{
    return d->sentActions;
}

void MessageQueueJob::start()
{
    if (d->started) {
        return;
    }
    d->started = true;
    // A child, not a subjob: its failure is turned into ours by the handler.
    auto *request = new SpecialMailCollectionsRequestJob(this);
    request->requestDefaultCollection(SpecialMailCollections::Outbox);
    connect(request, &VJob::result, this, &MessageQueueJob::onOutboxRequestDone);
    request->start();
}

void MessageQueueJob::onOutboxRequestDone(VJob *job)
{
    if (job->error()) {
        qCritical().noquote() << "Failed to get the Outbox folder:" << job->error() << job->errorString();
        setError(job->error());
        emitResult();
        return;
    }
    if (!checkMessage()) {
        return;
    }

    Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    item.setPayload<QSharedPointer<Vellum::Message>>(d->message);
    // The item owns these clones; the job's attributes stay with the job.
    item.addAttribute(d->addresses.clone());
    item.addAttribute(d->dispatchMode.clone());
    item.addAttribute(d->sentBehaviour.clone());
    item.addAttribute(d->sentActions.clone());
    item.addAttribute(d->transport.clone());
    MessageFlags::copyMessageFlags(*d->message, item);
    item.setFlag(QByteArray(MessageFlags::Queued));

    const Collection outbox = static_cast<SpecialMailCollectionsRequestJob *>(job)->collection();
    // Starts by itself; as our subjob it reports to slotResult().
    addSubjob(new ItemCreateJob(item, outbox));
}

bool MessageQueueJob::checkMessage()
{
    QString problem;
    if (!d->message) {
        problem = i18n("Empty message.");
    } else if (d->addresses.to().size() + d->addresses.cc().size() + d->addresses.bcc().size() == 0) {
        problem = i18n("Message has no recipients.");
    } else if (d->sentBehaviour.sentBehaviour() == SentBehaviourAttribute::MoveTo
               && !d->sentBehaviour.moveToCollection().isValid()) {
        problem = i18n("Message has invalid sent-mail folder.");
    } else {
        return true;
    }
    setError(UserDefinedError);
    setErrorText(problem);
    emitResult();
    return false;
}

void MessageQueueJob::slotResult(VJob *job)
{
    // Takes the subjob out and, when it failed, reports its error.
    VCompositeJob::slotResult(job);
    if (!error()) {
        emitResult();
    }
}

} // namespace Orvel
