// The transaction bookkeeping of a TransactionSequence.
#pragma once

#include <QString>

#include "job_p.h"

namespace Orvel {

class TransactionSequence;

class TransactionSequencePrivate : public JobPrivate
{
    Q_DECLARE_PUBLIC(TransactionSequence)
public:
    // The store transaction the subjobs run in, allocated on first use. A
    // sequence inside another one uses the outermost one's: the store has
    // one transaction per sequence tree, committed or rolled back at its top.
    qint64 transactionId();
    TransactionSequence *outerSequence() const;

    void commitIfDone();
    void fail(int code, const QString &text);
    void finish(int code, const QString &text);

    enum State {
        Idle,              // collecting subjobs, commit() not called yet
        WaitingForSubjobs, // commit() called; commits when the last subjob is done
        Ending,            // commit or rollback sent to the store
        Done,
    };

    qint64 txId = 0;
    State state = Idle;
    bool autoCommit = true;
};

} // namespace Orvel
