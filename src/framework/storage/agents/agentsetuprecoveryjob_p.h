// AgentSetupRecoveryJob: finishes what a crashed instance creation left.
// A record still marked settingUp whose creator is gone (its setup lock is
// free) is completed when the store holds a top-level collection of it (the
// settings were written before that root was created, so the instance is
// whole), and dropped otherwise, with its settings file. It never deletes a
// collection, and never touches a record whose creator still runs. Runs
// before a new instance is created and before the default special folders
// are looked up, so that neither ever adds a second instance or a second
// root beside a leftover. Private to the storage seam.
#pragma once

#include "job.h"

namespace Orvel {

class AgentSetupRecoveryJobPrivate;

class AgentSetupRecoveryJob : public Job
{
    Q_OBJECT
public:
    explicit AgentSetupRecoveryJob(QObject *parent = nullptr);
    ~AgentSetupRecoveryJob() override;

protected:
    void doStart() override;
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(AgentSetupRecoveryJob)
};

} // namespace Orvel
