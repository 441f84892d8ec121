// The state of a MessageQueueJob: the message and the five attributes its
// item gets clones of. The attributes stay with the job.
#pragma once

#include <QSharedPointer>

#include "addressattribute.h"
#include "dispatchmodeattribute.h"
#include "sentactionattribute.h"
#include "sentbehaviourattribute.h"
#include "transportattribute.h"
#include <OrvelVellumMime/vellummessage.h>

namespace Orvel {

class MessageQueueJobPrivate
{
public:
    QSharedPointer<Vellum::Message> message;
    TransportAttribute transport;
    DispatchModeAttribute dispatchMode;
    SentBehaviourAttribute sentBehaviour;
    SentActionAttribute sentActions;
    AddressAttribute addresses;
    bool started = false;
};

} // namespace Orvel
