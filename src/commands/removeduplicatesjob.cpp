// RemoveDuplicatesJob: per folder (the last of the list first), the headers
// of all messages are read to group them by Message-ID; only messages that
// share an id with another are then read whole and compared with the first
// of their group, by hash and then byte for byte. One delete job removes all
// duplicates of all folders at the end; nothing is deleted before every
// folder has been read.
#include "removeduplicatesjob.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QHash>
#include <QPointer>

namespace Orvel {

using MessagePtr = QSharedPointer<Vellum::Message>;

class RemoveDuplicatesJobPrivate
{
public:
    explicit RemoveDuplicatesJobPrivate(RemoveDuplicatesJob *job)
        : q(job)
    {
    }

    void fetchNextFolder();
    void headersFetched(VJob *job);
    void candidatesFetched(VJob *job);
    void folderDone();
    void deleteDone(VJob *job);
    // Copies a failed sub-job's error into the job and finishes it; true
    // when the job finished (failed sub-job or killed).
    bool finishedOnFailureOrKill(VJob *job);
    void watch(ItemFetchJob *job);

    RemoveDuplicatesJob *const q;
    QVector<Collection> folders;
    Item::List duplicates;
    QPointer<Job> fetchJob;
    int foldersPending = 0;
    bool killed = false;
    // Of the folder being examined: groups of item ids sharing a Message-ID,
    // each in fetch order, the groups ordered by their first item.
    QVector<QVector<Item::Id>> groups;
};

namespace {

QByteArray messageIdKey(const MessagePtr &message)
{
    // Messages without a Message-ID all share the empty key.
    return message->messageID(true)->as7BitString(false);
}

} // namespace

void RemoveDuplicatesJobPrivate::watch(ItemFetchJob *job)
{
    job->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    job->fetchScope().setIgnoreRetrievalErrors(true);
    fetchJob = job;
}

void RemoveDuplicatesJobPrivate::fetchNextFolder()
{
    const Collection folder = folders.value(foldersPending - 1);
    qCDebug(ORVELMIME_LOG) << "Processing collection" << folder.name() << "(" << folder.id() << ")";
    // A subjob of this job: it is deleted with the job at the latest.
    auto *job = new ItemFetchJob(folder, q);
    job->fetchScope().fetchPayloadPart(QByteArrayLiteral("HEAD"));
    watch(job);
    QObject::connect(job, &VJob::result, q, [this](VJob *job) {
        headersFetched(job);
    });
    Q_EMIT q->description(q, i18n("Retrieving items..."));
}

bool RemoveDuplicatesJobPrivate::finishedOnFailureOrKill(VJob *job)
{
    fetchJob = nullptr;
    if (job && job->error()) {
        q->setError(job->error());
        q->setErrorText(job->errorText());
        q->emitResult();
        return true;
    }
    if (killed) {
        q->emitResult();
        return true;
    }
    return false;
}

void RemoveDuplicatesJobPrivate::headersFetched(VJob *job)
{
    --foldersPending;
    if (finishedOnFailureOrKill(job)) {
        return;
    }
    Q_EMIT q->description(q, i18n("Searching for duplicates..."));
    groups.clear();
    QHash<QByteArray, int> groupByKey;
    const Item::List items = static_cast<ItemFetchJob *>(job)->items();
    for (const Item &item : items) {
        if (!item.hasPayload<MessagePtr>()) {
            continue;
        }
        const QByteArray key = messageIdKey(item.payload<MessagePtr>());
        const auto found = groupByKey.constFind(key);
        if (found == groupByKey.constEnd()) {
            groupByKey.insert(key, groups.size());
            groups.append(QVector<Item::Id>{item.id()});
        } else {
            groups[*found].append(item.id());
        }
    }
    Item::List candidates;
    for (const QVector<Item::Id> &group : qAsConst(groups)) {
        if (group.size() > 1) {
            for (Item::Id id : group) {
                candidates.append(Item(id));
            }
        }
    }
    if (candidates.isEmpty()) {
        folderDone();
        return;
    }
    auto *fetch = new ItemFetchJob(candidates, q);
    fetch->fetchScope().fetchFullPayload(true);
    watch(fetch);
    QObject::connect(fetch, &VJob::result, q, [this](VJob *job) {
        candidatesFetched(job);
    });
}

void RemoveDuplicatesJobPrivate::candidatesFetched(VJob *job)
{
    if (finishedOnFailureOrKill(job)) {
        return;
    }
    QHash<Item::Id, Item> byId;
    const Item::List items = static_cast<ItemFetchJob *>(job)->items();
    for (const Item &item : items) {
        if (item.hasPayload<MessagePtr>()) {
            byId.insert(item.id(), item);
        }
    }
    for (const QVector<Item::Id> &group : qAsConst(groups)) {
        if (group.size() < 2) {
            continue;
        }
        // The first item of the group whose message could be read stays;
        // every other one is compared with it only.
        QByteArray keptBytes;
        uint keptHash = 0;
        bool haveKept = false;
        for (Item::Id id : group) {
            const auto found = byId.constFind(id);
            if (found == byId.constEnd()) {
                continue;
            }
            const MessagePtr message = found->payload<MessagePtr>();
            const QByteArray bytes = message->encodedContent(false);
            const uint hash = qHash(bytes, 0);
            if (!haveKept) {
                keptBytes = bytes;
                keptHash = hash;
                haveKept = true;
                continue;
            }
            qCDebug(ORVELMIME_LOG) << "Message-ID" << messageIdKey(message) << "hash" << keptHash << hash;
            // Equal hashes only make a duplicate likely; the bytes decide.
            if (hash == keptHash && bytes == keptBytes) {
                duplicates.append(Item(id));
            }
        }
    }
    groups.clear();
    folderDone();
}

void RemoveDuplicatesJobPrivate::folderDone()
{
    if (killed) {
        q->emitResult();
        return;
    }
    if (foldersPending > 0) {
        fetchNextFolder();
        return;
    }
    if (duplicates.isEmpty()) {
        qCDebug(ORVELMIME_LOG) << "No duplicates, I'm done here";
        q->emitResult();
        return;
    }
    Q_EMIT q->description(q, i18n("Removing duplicates..."));
    auto *job = new ItemDeleteJob(duplicates, q);
    QObject::connect(job, &VJob::result, q, [this](VJob *job) {
        deleteDone(job);
    });
}

void RemoveDuplicatesJobPrivate::deleteDone(VJob *job)
{
    qCDebug(ORVELMIME_LOG) << "Job done";
    q->setError(job->error());
    q->setErrorText(job->errorText());
    q->emitResult();
}

RemoveDuplicatesJob::RemoveDuplicatesJob(const QVector<Collection> &folders, QObject *parent)
    : Job(parent)
    , d(new RemoveDuplicatesJobPrivate(this))
{
    d->folders = folders;
    d->foldersPending = folders.size();
}

RemoveDuplicatesJob::RemoveDuplicatesJob(const Collection &folder, QObject *parent)
    : RemoveDuplicatesJob(QVector<Collection>{folder}, parent)
{
}

RemoveDuplicatesJob::~RemoveDuplicatesJob() = default;

void RemoveDuplicatesJob::doStart()
{
    qCDebug(ORVELMIME_LOG) << " void RemoveDuplicatesJob::doStart()";
    if (d->folders.isEmpty()) {
        qCWarning(ORVELMIME_LOG) << "No collections to process";
        emitResult();
        return;
    }
    d->fetchNextFolder();
}

bool RemoveDuplicatesJob::doKill()
{
    qCDebug(ORVELMIME_LOG) << "Killed!";
    d->killed = true;
    if (d->fetchJob) {
        d->fetchJob->kill(EmitResult);
    }
    return true;
}

} // namespace Orvel
