// MessageQueueJob: puts one outgoing message into the default outbox, with
// the sending instructions the mail dispatcher agent reads (transport,
// dispatch mode, envelope, what to do after sending). Finds or creates the
// outbox first; creates one item there and changes nothing else.
#pragma once

#include <QSharedPointer>

#include <memory>

// The five attributes are filled in through the accessors, so a caller
// gets their classes with this header.
#include "addressattribute.h"
#include "dispatchmodeattribute.h"
#include "orvelvellum_export.h"
#include "sentactionattribute.h"
#include "sentbehaviourattribute.h"
#include "transportattribute.h"
#include <OrvelVellumDesktop/vcompositejob.h>

namespace Vellum {
class Message;
}

namespace Orvel {

class MessageQueueJobPrivate;

class ORVELVELLUM_EXPORT MessageQueueJob : public VCompositeJob
{
    Q_OBJECT
public:
    explicit MessageQueueJob(QObject *parent = nullptr);
    ~MessageQueueJob() override;

    // The message is shared, not copied, and never changed by the job: no
    // header is added or assembled.
    QSharedPointer<Vellum::Message> message() const;
    void setMessage(const QSharedPointer<Vellum::Message> &message);

    // The job's own attributes, edited in place before the job runs. The
    // queued item gets clones of them as they are when the outbox has been
    // found. The envelope recipients (to, cc, bcc) are what the dispatcher
    // sends to; the message's own headers are not looked at.
    TransportAttribute &transportAttribute();
    DispatchModeAttribute &dispatchModeAttribute();
    AddressAttribute &addressAttribute();
    SentBehaviourAttribute &sentBehaviourAttribute();
    SentActionAttribute &sentActionAttribute();

    // Returns at once; the job reports once through result(). A second call
    // is ignored, so a message is never queued twice by one job.
    void start() override;

protected Q_SLOTS:
    // The item creation has finished.
    void slotResult(VJob *job) override;

private:
    void onOutboxRequestDone(VJob *job);
    // Sets the error and reports when the message cannot be queued.
    bool checkMessage();

    std::unique_ptr<MessageQueueJobPrivate> d;
};

} // namespace Orvel
