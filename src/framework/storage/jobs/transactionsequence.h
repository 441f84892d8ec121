// Orvel::TransactionSequence: runs every job created with it as parent (or
// below it) in one store transaction. When all have finished and commit()
// was called (or automatic committing is on) the transaction is committed;
// when one fails, everything is rolled back and the sequence reports that
// job's error.
#pragma once

#include <memory>

#include "job.h"

namespace Orvel {

class TransactionSequencePrivate;

class ORVELSTORAGE_EXPORT TransactionSequence : public Job
{
    Q_OBJECT
public:
    explicit TransactionSequence(QObject *parent = nullptr);
    ~TransactionSequence() override;

    // Commits once every subjob has finished; reports after the commit.
    void commit();
    // Rolls everything back and reports UserCanceled.
    void rollback();
    // On (the default): commit() is called by the sequence itself when it
    // starts, so it commits as soon as its subjobs are done. Subclasses that
    // add subjobs later override doStart() and call commit() themselves.
    void setAutomaticCommittingEnabled(bool enable);

protected:
    void doStart() override;
    bool addSubjob(VJob *job) override;
    bool doKill() override;

protected Q_SLOTS:
    void slotResult(VJob *job) override;

private:
    Q_DECLARE_PRIVATE(TransactionSequence)
};

} // namespace Orvel
