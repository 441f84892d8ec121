// ChangeReader: one queue of notices for every monitor of the process. Reads
// items only, never writes; its jobs run in the default session.
#include "changereader_p.h"

#include "collectionstatisticsjob.h"
#include "itemfetchjob.h"
#include "itemfetchjob_p.h"
#include "monitor_p.h"
#include "storeserver_p.h"

#include <QPair>
#include <QThread>

#include <algorithm>

namespace Orvel {
namespace Internal {

namespace {

// A merged notice names at most this many items, so that one read stays
// of a size the store answers quickly.
constexpr int kMaxMergedIds = 1000;

// Main thread only.
quint64 s_itemReads = 0;
quint64 s_itemsRead = 0;

bool isItemKind(int kind)
{
    return kind >= ChangeEntry::ItemsAdded && kind <= ChangeEntry::ItemsRemoved;
}

// Removed items are told from the notice itself; the others are read.
bool needsRead(int kind)
{
    return isItemKind(kind) && kind != ChangeEntry::ItemsRemoved;
}

bool canMerge(const ChangeEntry &a, const ChangeEntry &b)
{
    return isItemKind(a.kind) && a.kind == b.kind && a.collectionId == b.collectionId && a.targetId == b.targetId
        && a.resource == b.resource && a.sourceResource == b.sourceResource && a.session == b.session
        && a.parts == b.parts && a.addedFlags == b.addedFlags && a.removedFlags == b.removedFlags
        && a.ids.size() + b.ids.size() <= kMaxMergedIds;
}

// One scope that loads what every one of the monitors asks for.
ItemFetchScope unitedScope(const QVector<MonitorPrivate *> &monitors)
{
    ItemFetchScope united;
    bool cacheOnly = true;
    int ancestors = ItemFetchScope::None;
    for (const MonitorPrivate *monitor : monitors) {
        const ItemFetchScope &scope = monitor->scope;
        if (scope.fullPayload()) {
            united.fetchFullPayload();
        }
        const QSet<QByteArray> parts = scope.payloadParts();
        for (const QByteArray &part : parts) {
            united.fetchPayloadPart(part);
        }
        if (scope.allAttributes()) {
            united.fetchAllAttributes();
        }
        const QSet<QByteArray> attributes = scope.attributes();
        for (const QByteArray &type : attributes) {
            united.fetchAttribute(type);
        }
        cacheOnly = cacheOnly && scope.cacheOnly();
        ancestors = std::max(ancestors, int(scope.ancestorRetrieval()));
    }
    united.setCacheOnly(cacheOnly);
    united.setAncestorRetrieval(ItemFetchScope::AncestorRetrieval(ancestors));
    // The notice may be older than the items: some may be gone again, and
    // a payload we cannot deliver must not hide the change.
    united.setIgnoreRetrievalErrors(true);
    return united;
}

} // namespace

// One notice (or the news that some were lost) on its way to the monitors
// it concerns.
struct ChangeStep {
    // Notices were lost before this point: the monitors must read again.
    bool lost = false;
    // Reading the items failed: for these monitors the notice is lost too.
    bool failed = false;
    ChangeEntry entry;
    // The journal id of the first change merged into entry (entry's own is
    // that of the last).
    qint64 firstJournalId = -1;
    // The monitors it concerns, as they were when it arrived; a monitor
    // that goes away meanwhile is set to null.
    QVector<MonitorPrivate *> monitors;
    Item::List items;
    // The touched collections' counts, in the order the notice names them.
    QVector<QPair<qint64, CollectionStatistics>> statistics;
};

ChangeReader *ChangeReader::instance()
{
    static ChangeReader *reader = new ChangeReader;
    return reader;
}

ChangeReader::ChangeReader()
{
    StoreServer *server = StoreServer::instance();
    // Both are emitted on the store thread, in the order things happened;
    // the queued connections keep that order here.
    connect(server, &StoreServer::changesCommitted, this, &ChangeReader::take);
    connect(server, &StoreServer::changesLost, this, &ChangeReader::takeLoss);
}

ChangeReader::~ChangeReader() = default;

quint64 ChangeReader::itemReads()
{
    return s_itemReads;
}

quint64 ChangeReader::itemsRead()
{
    return s_itemsRead;
}

void ChangeReader::addMonitor(MonitorPrivate *monitor)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_monitors.append(monitor);
    StoreServer::instance()->addMonitor();
}

void ChangeReader::removeMonitor(MonitorPrivate *monitor)
{
    if (!m_monitors.removeOne(monitor)) {
        return;
    }
    for (const std::unique_ptr<ChangeStep> &step : m_steps) {
        std::replace(step->monitors.begin(), step->monitors.end(), monitor, static_cast<MonitorPrivate *>(nullptr));
    }
    StoreServer::instance()->removeMonitor();
}

void ChangeReader::take(const QVector<ChangeEntry> &entries)
{
    for (const ChangeEntry &entry : entries) {
        // Who it concerns is decided now: a monitor created after the
        // change was committed does not hear of it.
        QVector<MonitorPrivate *> concerned;
        for (MonitorPrivate *monitor : qAsConst(m_monitors)) {
            if (monitor->interest(entry) != MonitorPrivate::Interest::None) {
                concerned.append(monitor);
            }
        }
        if (concerned.isEmpty()) {
            continue;
        }
        // A burst of like changes (an import creating one item per job)
        // becomes one read and one round of signals, as long as its read
        // has not begun.
        if (!m_steps.empty() && !(m_steps.size() == 1 && m_frontStarted)) {
            ChangeStep &last = *m_steps.back();
            if (!last.lost && last.monitors == concerned && canMerge(last.entry, entry)) {
                last.entry.ids += entry.ids;
                last.entry.remoteIds += entry.remoteIds;
                last.entry.mimeTypesOrNames += entry.mimeTypesOrNames;
                last.entry.journalId = entry.journalId;
                continue;
            }
        }
        auto step = std::make_unique<ChangeStep>();
        step->entry = entry;
        step->firstJournalId = entry.journalId;
        step->monitors = std::move(concerned);
        m_steps.push_back(std::move(step));
    }
    startNext();
}

void ChangeReader::takeLoss()
{
    if (m_monitors.isEmpty()) {
        return;
    }
    auto step = std::make_unique<ChangeStep>();
    step->lost = true;
    step->monitors = m_monitors;
    m_steps.push_back(std::move(step));
    startNext();
}

void ChangeReader::startNext()
{
    // While the monitors are being told, a slot may run an event loop and
    // let more notices in: they wait, or they would overtake this one.
    while (!m_delivering && !m_frontStarted && !m_steps.empty()) {
        m_frontStarted = true;
        start(*m_steps.front());
        if (m_pendingRequests > 0) {
            return;
        }
        finishFront();
    }
}

void ChangeReader::start(ChangeStep &step)
{
    if (step.lost) {
        return;
    }
    const ChangeEntry &e = step.entry;
    if (needsRead(e.kind)) {
        // Only the items some monitor may keep are read.
        const bool everyId = std::any_of(step.monitors.cbegin(), step.monitors.cend(), [&e](const MonitorPrivate *m) {
            return m->interest(e) == MonitorPrivate::Interest::AllItems;
        });
        Item::List wanted;
        for (qint64 id : e.ids) {
            if (everyId || std::any_of(step.monitors.cbegin(), step.monitors.cend(), [id](const MonitorPrivate *m) {
                    return m->wantsItem(id);
                })) {
                wanted.append(Item(id));
            }
        }
        if (!wanted.isEmpty()) {
            ++s_itemReads;
            s_itemsRead += quint64(wanted.size());
            ++m_pendingRequests;
            ChangeStep *target = &step;
            // Owned by the reader; deletes itself after reporting. The step
            // stays at the front until every request of it has reported.
            auto *job = new ItemFetchJob(wanted, this);
            job->setFetchScope(unitedScope(step.monitors));
            ItemFetchJobPrivate::get(job)->skipMissing = true;
            connect(job, &VJob::result, this, [this, target](VJob *j) {
                if (j->error()) {
                    target->failed = true;
                } else {
                    target->items = static_cast<ItemFetchJob *>(j)->items();
                }
                requestFinished();
            });
        }
    }
    if (isItemKind(e.kind)) {
        const bool counted = std::any_of(step.monitors.cbegin(), step.monitors.cend(), [](const MonitorPrivate *m) {
            return m->listensForStatistics();
        });
        if (!counted) {
            return;
        }
        step.statistics.append(qMakePair(e.collectionId, CollectionStatistics()));
        if (e.targetId >= 0 && e.targetId != e.collectionId) {
            step.statistics.append(qMakePair(e.targetId, CollectionStatistics()));
        }
        ChangeStep *target = &step;
        for (int i = 0; i < step.statistics.size(); ++i) {
            ++m_pendingRequests;
            auto *job = new CollectionStatisticsJob(Collection(step.statistics.at(i).first), this);
            connect(job, &VJob::result, this, [this, target, i](VJob *j) {
                if (j->error()) {
                    // A collection deleted meanwhile has nothing to count.
                    target->statistics[i].first = -1;
                } else {
                    target->statistics[i].second = static_cast<CollectionStatisticsJob *>(j)->statistics();
                }
                requestFinished();
            });
        }
    }
}

void ChangeReader::requestFinished()
{
    if (--m_pendingRequests > 0) {
        return;
    }
    finishFront();
    startNext();
}

void ChangeReader::finishFront()
{
    ChangeStep &step = *m_steps.front();
    m_delivering = true;
    // By index: a slot may remove a monitor (it becomes null) or add one
    // (it is not in the list).
    for (int i = 0; i < step.monitors.size(); ++i) {
        MonitorPrivate *monitor = step.monitors.at(i);
        if (!monitor) {
            continue;
        }
        if (step.lost || step.failed) {
            monitor->deliverResync();
            continue;
        }
        monitor->notice = {step.firstJournalId, step.entry.journalId};
        monitor->deliver(step.entry, step.items);
        if (!step.statistics.isEmpty() && step.monitors.at(i) && monitor->listensForStatistics()) {
            for (const auto &counted : qAsConst(step.statistics)) {
                if (counted.first >= 0 && step.monitors.at(i)) {
                    monitor->deliverStatistics(counted.first, counted.second);
                }
            }
        }
        // A slot may have removed the monitor meanwhile.
        if (step.monitors.at(i)) {
            monitor->notice = {};
        }
    }
    m_delivering = false;
    m_steps.pop_front();
    m_frontStarted = false;
}

} // namespace Internal
} // namespace Orvel
