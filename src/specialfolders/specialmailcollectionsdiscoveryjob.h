// SpecialMailCollectionsDiscoveryJob: finds the folders marked as special
// mail folders that hold messages and registers them with the mail registry.
#pragma once

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/specialcollectionsdiscoveryjob.h>

namespace Orvel {

class ORVELVELLUM_EXPORT SpecialMailCollectionsDiscoveryJob : public SpecialCollectionsDiscoveryJob
{
    Q_OBJECT
public:
    explicit SpecialMailCollectionsDiscoveryJob(QObject *parent = nullptr);
    ~SpecialMailCollectionsDiscoveryJob() override;
};

} // namespace Orvel
