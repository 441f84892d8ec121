// AgentInstanceCreateJob: adds an agent instance to the registry, writes its
// settings and, for a resource, has its program create the root collection:
// the program is run once to set the instance up (see AgentBase; no session
// bus is needed, the program writes the store file itself) and the job
// reports when the root exists. A program that cannot be started, crashes,
// or has not created the root within the agent start time-out
// ($ORVEL_AGENT_START_TIMEOUT_MS, 30 seconds by default; then it is killed)
// fails the job with a text saying so. When the type's program is not
// installed at all (a library embedded without its agent programs), the
// job creates the root itself, as the program would, with a warning; the
// program takes that root over whenever it runs. On failure nothing of the
// new instance is left behind. The registry and settings files are small
// and written on the caller's thread. The program writes the store while
// the job waits, so the job never runs inside a transaction of the caller.
//
// Crash recovery: until the instance is whole its record is marked as being
// set up (listed with status NotConfigured) and the creating process holds
// the record's setup lock, which dies with it. Every creation, and every
// request for the default special folders, first looks for marked records
// whose lock is free, i.e. whose creator was killed, and
//  - completes one when the store holds a top-level collection of it (its
//    settings were written before that root, so nothing is missing),
//  - drops one that has no such collection, with its settings file.
// No collection is ever deleted by this, and a setup still running in
// another process is never touched. So after a crash at any step the next
// run has either the whole instance or none of it, never a second one.
// (A default special-folder request then takes a whole local resource of
// its own name and options that was not yet its default, instead of adding
// another beside it; see SpecialCollectionsRequestJob.)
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
    // option "Name", else the type's name, when not set. A resource keeps
    // it as its "Name" setting. When another top-level collection has that
    // name already, the root collection is named "<name> (<identifier>)".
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
