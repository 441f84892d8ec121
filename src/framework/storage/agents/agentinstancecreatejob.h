// AgentInstanceCreateJob: adds an agent instance to the registry, writes its
// settings and, for a resource, creates its root collection. On failure
// nothing of the new instance is left behind. While it runs (and if it is
// killed part-way) the instance is listed with status NotConfigured; an
// AgentInstanceRemoveJob clears such a leftover. The registry and settings
// files are small and written on the caller's thread.
#pragma once

#include "orvelstorage_export.h"

#include "agentinstance.h"
#include "agenttype.h"
#include "collection.h"
#include "job.h"

#include <QVariantMap>

#include <memory>

namespace Orvel {

class AgentInstanceCreateJobPrivate;

class ORVELSTORAGE_EXPORT AgentInstanceCreateJob : public Job
{
    Q_OBJECT
public:
    explicit AgentInstanceCreateJob(const AgentType &type, QObject *parent = nullptr);
    explicit AgentInstanceCreateJob(const QString &typeIdentifier, QObject *parent = nullptr);
    ~AgentInstanceCreateJob() override;

    // The instance's display name and its root collection's name; the
    // option "Name", else the type's name, when not set. When another
    // top-level collection has that name already, the root collection is
    // named "<name> (<identifier>)".
    void setName(const QString &name);

    // Written to the group "General" of the instance's settings file
    // ("<identifier>rc" beside the store file). Values may be text, numbers, booleans, string lists
    // or bytes; anything else fails the job with InvalidInput.
    void setOptions(const QVariantMap &options);

    // The new instance (valid once the job succeeded) and, for a resource,
    // its root collection.
    AgentInstance instance() const;
    Collection rootCollection() const;

protected:
    void doStart() override;
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(AgentInstanceCreateJob)
};

} // namespace Orvel
