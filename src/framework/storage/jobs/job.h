// Orvel::Job: the base of every storage job. A job starts by itself when
// control returns to the event loop, does its store work on the store thread
// and reports once through result(). A job created with another job as parent
// is that job's subjob; inside a TransactionSequence it joins its transaction.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "orvelstorage_export.h"
#include <OrvelVellumDesktop/vcompositejob.h>

namespace Orvel {

class JobPrivate;
class Session;

class ORVELSTORAGE_EXPORT Job : public VCompositeJob
{
    Q_OBJECT
public:
    // Error codes of storage jobs. They start well above the codes the mail
    // library uses for its own validation errors (100 and up).
    enum Error {
        // The store could not be opened (missing directory rights, corrupt file).
        ConnectionFailed = UserDefinedError + 1000,
        // The store was written by a newer program; it is left untouched.
        ProtocolVersionMismatch,
        // The job was killed or its transaction rolled back on request.
        UserCanceled,
        Unknown,
        ItemNotFound,
        CollectionNotFound,
        // The item changed in the store since the caller's copy was fetched.
        RevisionConflict,
        // Writing or reading failed: read-only store, disk full, I/O error.
        StorageFailure,
        // The job was given something it cannot store (no mime type, bad flag, ...).
        InvalidInput,
        // Items can only move between collections of one resource (a store
        // operation asked to stay within one; ItemMoveJob crosses resources).
        CrossResourceMove,
        // A requested payload is not available.
        ItemRetrievalFailed,
        // A sibling collection of that name exists already.
        CollectionExists,
        // The job's transaction had already ended when the job ran.
        TransactionEnded,
        // The collection's rights do not allow the write (see
        // Collection::Right); nothing was written.
        AccessDenied,
    };
    // (Every code has a text in errorString().)
    Q_ENUM(Error)

    // A job whose parent is a Job becomes its subjob; one whose parent is a
    // Session runs in that session; otherwise it runs in the thread's
    // default session. The parent owns the job; without a parent the job
    // deletes itself after it has reported.
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    // Jobs start by themselves; start() only exists for VJob::exec() and does
    // nothing beyond what the event loop will do anyway. A kill before the
    // start keeps the work from the store; once the work has reached the
    // store thread, a kill only silences the job (what it stores is stored,
    // unless its transaction is rolled back).
    void start() override;

    Session *session() const;

    QString errorString() const override;

protected:
    // For subclasses with a private class of their own (FooJobPrivate
    // derives from JobPrivate); the job takes ownership of dd.
    Job(JobPrivate &dd, QObject *parent);

    // Called once, from the event loop, when the job starts.
    virtual void doStart() = 0;
    bool doKill() override;
    bool addSubjob(VJob *job) override;
    bool removeSubjob(VJob *job) override;

protected Q_SLOTS:
    // Takes the finished subjob out and, when it failed, reports its error;
    // both once the subjob's result signal has reached every receiver (see
    // whenSubjobDelivered()).
    void slotResult(VJob *job) override;

protected:
    // The one private object of the job hierarchy.
    const std::unique_ptr<JobPrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(Job)
};

} // namespace Orvel
