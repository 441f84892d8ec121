// SpecialMailCollectionsRequestJob: finds or creates a special mail folder,
// creating the local mail resource and its folders when they are missing.
// Adds only the mail configuration to the framework request job.
#pragma once

#include "orvelvellum_export.h"
#include "specialmailcollections.h"
#include <OrvelVellumStorage/specialcollectionsrequestjob.h>

namespace Orvel {

class ORVELVELLUM_EXPORT SpecialMailCollectionsRequestJob : public SpecialCollectionsRequestJob
{
    Q_OBJECT
public:
    // Builds the configuration; the job starts itself from the event loop.
    explicit SpecialMailCollectionsRequestJob(QObject *parent = nullptr);
    ~SpecialMailCollectionsRequestJob() override;

    void requestDefaultCollection(SpecialMailCollections::Type type);
    void requestCollection(SpecialMailCollections::Type type, const AgentInstance &instance);
};

} // namespace Orvel
