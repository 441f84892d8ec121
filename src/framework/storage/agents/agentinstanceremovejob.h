// AgentInstanceRemoveJob: removes an agent instance from the registry with its
// settings file. Its collections and their items are only deleted when asked,
// and then all together before the instance goes; if that fails the instance
// stays as it was.
#pragma once

#include "orvelstorage_export.h"

#include "agentinstance.h"
#include "job.h"

#include <memory>

namespace Orvel {

class AgentInstanceRemoveJobPrivate;

class ORVELSTORAGE_EXPORT AgentInstanceRemoveJob : public Job
{
    Q_OBJECT
public:
    explicit AgentInstanceRemoveJob(const AgentInstance &instance, QObject *parent = nullptr);
    ~AgentInstanceRemoveJob() override;

    // Also delete every top-level collection of the instance's resource, with
    // everything below it. Off by default: mail is never deleted unasked.
    void setRemoveCollections(bool remove);

protected:
    void doStart() override;
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(AgentInstanceRemoveJob)
};

} // namespace Orvel
