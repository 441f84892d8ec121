// TransactionSequence: one store transaction for a tree of jobs. Commits
// when all subjobs succeeded and commit() was called; the first failing
// subjob rolls everything back and becomes the sequence's result.
#include "transactionsequence.h"
#include "transactionsequence_p.h"

#include "job_p.h"
#include "session_p.h"
#include "storeserver_p.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

TransactionSequence::TransactionSequence(QObject *parent)
    : Job(*new TransactionSequencePrivate, parent)
{
}

TransactionSequence::~TransactionSequence()
{
    Q_D(TransactionSequence);
    // A sequence that goes away with its transaction open must not leave the
    // store waiting for an end that would never come.
    if (d->txId != 0 && d->state != TransactionSequencePrivate::Ending && d->state != TransactionSequencePrivate::Done
        && !d->outerSequence()) {
        Internal::StoreServer::instance()->submitEnd(d->txId, false);
    }
}

TransactionSequence *TransactionSequencePrivate::outerSequence() const
{
    for (QObject *p = q_ptr->parent(); p; p = p->parent()) {
        if (auto *sequence = qobject_cast<TransactionSequence *>(p)) {
            return sequence;
        }
    }
    return nullptr;
}

qint64 TransactionSequencePrivate::transactionId()
{
    if (TransactionSequence *outer = outerSequence()) {
        return outer->d_func()->transactionId();
    }
    if (txId == 0) {
        txId = Internal::StoreServer::instance()->newTransactionId();
        // Asked for after the sequence has ended: the transaction is over
        // before it began, so the late job fails instead of opening one that
        // nobody would end.
        if (state == Ending || state == Done) {
            Internal::StoreServer::instance()->submitEnd(txId, false);
        }
    }
    return txId;
}

void TransactionSequence::doStart()
{
    Q_D(TransactionSequence);
    if (d->autoCommit) {
        commit();
    }
}

void TransactionSequence::commit()
{
    Q_D(TransactionSequence);
    if (d->state != TransactionSequencePrivate::Idle) {
        return;
    }
    d->state = TransactionSequencePrivate::WaitingForSubjobs;
    d->commitIfDone();
}

void TransactionSequence::rollback()
{
    Q_D(TransactionSequence);
    if (d->state == TransactionSequencePrivate::Ending || d->state == TransactionSequencePrivate::Done) {
        return;
    }
    d->fail(UserCanceled, i18n("The transaction was rolled back on request"));
}

void TransactionSequence::setAutomaticCommittingEnabled(bool enable)
{
    Q_D(TransactionSequence);
    d->autoCommit = enable;
}

bool TransactionSequence::addSubjob(VJob *job)
{
    Q_D(TransactionSequence);
    // Nothing joins a transaction that is already ending.
    if (d->state == TransactionSequencePrivate::Ending || d->state == TransactionSequencePrivate::Done) {
        return false;
    }
    if (!Job::addSubjob(job)) {
        return false;
    }
    // A subjob that goes away without a result (killed quietly) must not
    // keep the transaction open.
    connect(job, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                d_func()->commitIfDone();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TransactionSequence::slotResult(VJob *job)
{
    Q_D(TransactionSequence);
    d->whenSubjobDelivered(job, [this](int code, const QString &text) {
        Q_D(TransactionSequence);
        if (d->state == TransactionSequencePrivate::Ending || d->state == TransactionSequencePrivate::Done) {
            return;
        }
        if (code != NoError) {
            d->fail(code, text);
            return;
        }
        d->commitIfDone();
    });
}

bool TransactionSequence::doKill()
{
    Q_D(TransactionSequence);
    if (d->txId != 0 && !d->outerSequence() && d->state != TransactionSequencePrivate::Ending
        && d->state != TransactionSequencePrivate::Done) {
        Internal::StoreServer::instance()->submitEnd(d->txId, false);
    }
    d->state = TransactionSequencePrivate::Done;
    return Job::doKill();
}

void TransactionSequencePrivate::commitIfDone()
{
    Q_Q(TransactionSequence);
    if (state != WaitingForSubjobs || q->hasSubjobs()) {
        return;
    }
    state = Ending;
    if (txId == 0 || outerSequence()) {
        // Nothing reached the store, or the outer sequence commits for us.
        // Report from the event loop: commit() may be called inside doStart().
        state = Done;
        reportLater();
        return;
    }
    SessionPrivate *session = SessionPrivate::get(q->session());
    QPointer<TransactionSequence> guard(q);
    session->submitEnd(q, txId, true, [guard](int code, const QString &text) {
        if (guard) {
            guard->d_func()->finish(code, text);
        }
    });
}

void TransactionSequencePrivate::fail(int code, const QString &text)
{
    Q_Q(TransactionSequence);
    state = Ending;
    // The remaining subjobs' work is rolled back with the rest; they must not
    // report into a sequence that has already failed.
    const QList<VJob *> remaining = q->subjobs();
    q->clearSubjobs();
    for (VJob *job : remaining) {
        job->kill(VJob::Quietly);
    }
    if (txId == 0 || outerSequence()) {
        state = Done;
        reportLater(code, text);
        return;
    }
    SessionPrivate *session = SessionPrivate::get(q->session());
    QPointer<TransactionSequence> guard(q);
    session->submitEnd(q, txId, false, [guard, code, text](int, const QString &) {
        if (guard) {
            guard->d_func()->finish(code, text);
        }
    });
}

void TransactionSequencePrivate::finish(int code, const QString &text)
{
    state = Done;
    if (killed) {
        return;
    }
    report(code, text);
}

} // namespace Orvel
