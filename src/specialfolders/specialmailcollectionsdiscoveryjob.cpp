// SpecialMailCollectionsDiscoveryJob: discovery over folders holding
// "message/rfc822", recorded in the mail registry. Reads only.
#include "specialmailcollectionsdiscoveryjob.h"

#include "specialmailcollections.h"
#include <OrvelVellumMime/vellummessage.h>

namespace Orvel {

SpecialMailCollectionsDiscoveryJob::SpecialMailCollectionsDiscoveryJob(QObject *parent)
    : SpecialCollectionsDiscoveryJob(SpecialMailCollections::self(), QStringList{Vellum::Message::mimeType()}, parent)
{
}

SpecialMailCollectionsDiscoveryJob::~SpecialMailCollectionsDiscoveryJob() = default;

} // namespace Orvel
