// MarkAsCommandHelper: payloads are ignored and the revision check is off, so
// a batch sends no message bodies and a concurrent change does not fail it.
// Two batches are handed to the store at a time: the store writes them one
// after the other, each in its own transaction, while the next one is being
// prepared here.
#include "markascommandhelper_p.h"

#include "orvelmime_debug.h"
#include <OrvelVellumStorage/itemmodifyjob.h>

#include <algorithm>

namespace Orvel {

namespace {
const int batchSize = 500;
const int batchesInFlight = 2;
}

MarkAsCommandHelper::MarkAsCommandHelper(QObject *parent)
    : QObject(parent)
{
}

MarkAsCommandHelper::~MarkAsCommandHelper() = default;

void MarkAsCommandHelper::setItemsToModify(const QVector<Item> &items)
{
    m_itemsToModify = items;
}

const QVector<Item> &MarkAsCommandHelper::itemsToModify() const
{
    return m_itemsToModify;
}

void MarkAsCommandHelper::setBatchStored(const std::function<void(int count)> &batchStored)
{
    m_batchStored = batchStored;
}

void MarkAsCommandHelper::stop()
{
    m_stopped = true;
}

QString MarkAsCommandHelper::errorText() const
{
    return m_errorText;
}

void MarkAsCommandHelper::start()
{
    if (m_itemsToModify.isEmpty()) {
        Q_EMIT emitResult(CommandBase::Success);
        deleteLater();
        return;
    }
    m_index = 0;
    for (int i = 0; i < batchesInFlight && m_index < m_itemsToModify.size(); ++i) {
        modifyMessages();
    }
}

void MarkAsCommandHelper::modifyMessages()
{
    const int end = std::min(m_index + batchSize, int(m_itemsToModify.size()));
    const Item::List batch = m_itemsToModify.mid(m_index, end - m_index);
    // The job holds the batch from here on; letting go of it now spreads
    // freeing a large list over the time the store spends writing.
    const Item released;
    for (int i = m_index; i < end; ++i) {
        m_itemsToModify[i] = released;
    }
    m_index += batchSize;
    ++m_running;
    // The helper owns the job; the storage framework deletes it after it
    // has reported.
    auto *job = new ItemModifyJob(batch, this);
    job->setIgnorePayload(true);
    job->disableRevisionCheck();
    connect(job, &VJob::result, this, &MarkAsCommandHelper::slotModifyItemDone);
}

void MarkAsCommandHelper::slotModifyItemDone(VJob *job)
{
    --m_running;
    if (job && job->error()) {
        qCDebug(ORVELMIME_LOG) << " Error trying to set item status:" << job->errorText();
        if (m_errorText.isEmpty()) {
            m_errorText = job->errorString();
        }
        Q_EMIT emitResult(CommandBase::Failure);
    } else if (job && m_batchStored) {
        m_batchStored(static_cast<ItemModifyJob *>(job)->items().size());
    }
    const bool more = m_index < m_itemsToModify.size();
    if (more && !m_stopped) {
        modifyMessages();
        return;
    }
    if (m_running > 0) {
        return;
    }
    if (more) {
        Q_EMIT emitResult(CommandBase::Cancelled);
        deleteLater();
        return;
    }
    qCDebug(ORVELMIME_LOG) << " finish";
    Q_EMIT emitResult(CommandBase::Success);
    deleteLater();
}

} // namespace Orvel
