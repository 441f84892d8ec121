// RemoveDuplicatesJob: per folder (the last of the list first), the headers
// of all messages are read to group them by Message-ID; only messages that
// share an id with another are read whole, and compared byte for byte with
// the first of their group once all headers are in. They are read as soon as
// a batch of headers shows them shared, while the later batches are still
// being read and grouped. One delete job removes all duplicates of
// all folders at the end, in batches of 500 that each commit on their own;
// nothing is deleted before every folder has been read. Progress: messages
// examined of all messages of the folders (counted first), then duplicates
// deleted of all duplicates found.
#include "removeduplicatesjob.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace Orvel {

namespace {
const int deleteBatchSize = 500;
}

using MessagePtr = QSharedPointer<Vellum::Message>;

class RemoveDuplicatesJobPrivate
{
public:
    explicit RemoveDuplicatesJobPrivate(RemoveDuplicatesJob *job)
        : q(job)
    {
    }

    void countMessages();
    void fetchNextFolder();
    void headersReceived(const Item::List &items);
    void headersFetched(VJob *job);
    void fetchCandidates(const Item::List &candidates);
    void candidatesFetched(VJob *job);
    // After the folder's headers and all its candidates are in.
    void compareCandidates();
    void folderDone();
    void deleteNextBatch();
    void deleteDone(VJob *job);
    // Killed, or finished for any other reason: nothing more is started.
    bool over() const;
    // Copies a failed sub-job's error into the job and finishes it; true
    // when the job finished (failed sub-job or killed).
    bool finishedOnFailureOrKill(VJob *job);
    // Kills every fetch under way; the first one reports its kill when
    // reportFirst, all others go quietly.
    void killFetches(bool reportFirst);
    void watch(ItemFetchJob *job);

    RemoveDuplicatesJob *const q;
    QVector<Collection> folders;
    Item::List duplicates;
    // The fetches under way: the folder's headers and candidate reads.
    QVector<QPointer<Job>> fetchJobs;
    bool headersPending = false;
    int foldersPending = 0;
    bool killed = false;
    // Of the folder being examined: groups of item ids sharing a Message-ID,
    // each in fetch order, the groups ordered by their first item. Most
    // messages are alone with their id: a group is its first item only until
    // a second one comes, and only then gets a list (laterInGroup, by group).
    QVector<Item::Id> firstInGroup;
    QHash<int, QVector<Item::Id>> laterInGroup;
    QHash<QByteArray, int> groupByKey;
    // The groups of two or more items, in the order of their first item.
    QVector<QVector<Item::Id>> sharedGroups;
    // The candidates read whole so far, by id.
    QHash<Item::Id, Item> candidatesById;
    // What a folder's examination no longer needs. Freeing a large folder's
    // groups and copies takes as long as reading thousands of headers, so it
    // is done on a pool thread (letGo()): neither the store's next requests
    // nor the handling of their results wait for it.
    struct Spent {
        QHash<QByteArray, int> groupByKey;
        QVector<QVector<Item::Id>> sharedGroups;
        QHash<Item::Id, Item> candidatesById;
    };
    static void letGo(Spent spent);
    // Folders whose message count has not come back yet.
    int countsPending = 0;
    qulonglong toExamine = 0;
    qulonglong examined = 0;
    // Duplicates deleted so far; the next batch starts there.
    int deletedCount = 0;
};

bool RemoveDuplicatesJobPrivate::over() const
{
    return killed || q->isFinished();
}

void RemoveDuplicatesJobPrivate::countMessages()
{
    countsPending = folders.size();
    for (const Collection &folder : qAsConst(folders)) {
        // Not a subjob: a folder that cannot be counted is no failure here;
        // its fetch reports what is wrong with it. Deleted by the storage
        // framework after it has reported.
        auto *count = new CollectionStatisticsJob(folder);
        QObject::connect(count, &VJob::result, q, [this](VJob *job) {
            if (over()) {
                return;
            }
            if (!job->error()) {
                toExamine += qMax<qint64>(0, static_cast<CollectionStatisticsJob *>(job)->statistics().count());
            }
            if (--countsPending == 0) {
                q->setProgress(0, toExamine);
                fetchNextFolder();
            }
        });
    }
}

namespace {

QByteArray messageIdKey(const MessagePtr &message)
{
    // Messages without a Message-ID all share the empty key.
    return message->messageID(true)->as7BitString(false);
}

// False when the item holds no message. An item read from the store holds
// its message as bytes until a typed read parses them: the key is read from
// the bytes instead, as the parsed message would give it, which spares
// building a message for each item of the folder.
bool messageIdKey(const Item &item, QByteArray *key)
{
    const QByteArray bytes = item.payloadData();
    if (!bytes.isNull()) {
        *key = Vellum::Content::headerValue(bytes, "Message-ID");
        return true;
    }
    if (!item.hasPayload<MessagePtr>()) {
        return false;
    }
    *key = messageIdKey(item.payload<MessagePtr>());
    return true;
}

} // namespace

void RemoveDuplicatesJobPrivate::watch(ItemFetchJob *job)
{
    job->fetchScope().setAncestorRetrieval(ItemFetchScope::Parent);
    job->fetchScope().setIgnoreRetrievalErrors(true);
    fetchJobs.append(job);
}

void RemoveDuplicatesJobPrivate::fetchNextFolder()
{
    const Collection folder = folders.value(foldersPending - 1);
    qCDebug(ORVELMIME_LOG) << "Processing collection" << folder.name() << "(" << folder.id() << ")";
    firstInGroup.clear();
    laterInGroup.clear();
    groupByKey.clear();
    candidatesById.clear();
    headersPending = true;
    // A subjob of this job: it is deleted with the job at the latest. The
    // headers are grouped batch by batch as they arrive; the job keeps none.
    auto *job = new ItemFetchJob(folder, q);
    job->fetchScope().fetchPayloadPart(QByteArrayLiteral("HEAD"));
    job->setKeepItems(false);
    watch(job);
    QObject::connect(job, &ItemFetchJob::itemsReceived, q, [this](const Item::List &items) {
        headersReceived(items);
    });
    QObject::connect(job, &VJob::result, q, [this](VJob *job) {
        headersFetched(job);
    });
    Q_EMIT q->description(q, i18n("Retrieving items..."));
}

void RemoveDuplicatesJobPrivate::headersReceived(const Item::List &items)
{
    // What this batch shows shared: a group's first item when its second
    // comes, and every later one.
    Item::List candidates;
    QByteArray key;
    for (const Item &item : items) {
        if (!messageIdKey(item, &key)) {
            continue;
        }
        const auto found = groupByKey.constFind(key);
        if (found == groupByKey.constEnd()) {
            groupByKey.insert(key, firstInGroup.size());
            firstInGroup.append(item.id());
        } else {
            QVector<Item::Id> &later = laterInGroup[*found];
            if (later.isEmpty()) {
                candidates.append(Item(firstInGroup.at(*found)));
            }
            later.append(item.id());
            candidates.append(Item(item.id()));
        }
    }
    if (!candidates.isEmpty()) {
        fetchCandidates(candidates);
    }
    examined += items.size();
    q->setProgress(examined, qMax(examined, toExamine));
}

void RemoveDuplicatesJobPrivate::fetchCandidates(const Item::List &candidates)
{
    auto *fetch = new ItemFetchJob(candidates, q);
    fetch->fetchScope().fetchFullPayload(true);
    watch(fetch);
    QObject::connect(fetch, &VJob::result, q, [this](VJob *job) {
        candidatesFetched(job);
    });
}

bool RemoveDuplicatesJobPrivate::finishedOnFailureOrKill(VJob *job)
{
    fetchJobs.removeAll(QPointer<Job>(static_cast<Job *>(job)));
    if (q->isFinished()) {
        // Another fetch has finished the job already.
        return true;
    }
    if (job && job->error()) {
        q->setError(job->error());
        q->setErrorText(job->errorText());
        q->emitResult();
        // Nothing more is wanted from the other fetches.
        killFetches(false);
        return true;
    }
    if (killed) {
        q->emitResult();
        return true;
    }
    return false;
}

void RemoveDuplicatesJobPrivate::killFetches(bool reportFirst)
{
    const QVector<QPointer<Job>> running = std::exchange(fetchJobs, {});
    bool report = reportFirst;
    for (const QPointer<Job> &fetch : running) {
        if (fetch) {
            fetch->kill(report ? VJob::EmitResult : VJob::Quietly);
            report = false;
        }
    }
}

void RemoveDuplicatesJobPrivate::headersFetched(VJob *job)
{
    --foldersPending;
    if (finishedOnFailureOrKill(job)) {
        return;
    }
    headersPending = false;
    Q_EMIT q->description(q, i18n("Searching for duplicates..."));
    letGo({std::exchange(groupByKey, {}), {}, {}});
    QVector<int> shared = laterInGroup.keys().toVector();
    std::sort(shared.begin(), shared.end());
    sharedGroups.clear();
    sharedGroups.reserve(shared.size());
    for (int group : qAsConst(shared)) {
        QVector<Item::Id> ids{firstInGroup.at(group)};
        ids += laterInGroup.value(group);
        sharedGroups.append(ids);
    }
    firstInGroup.clear();
    laterInGroup.clear();
    if (fetchJobs.isEmpty()) {
        compareCandidates();
    }
}

void RemoveDuplicatesJobPrivate::candidatesFetched(VJob *job)
{
    if (finishedOnFailureOrKill(job)) {
        return;
    }
    const Item::List items = static_cast<ItemFetchJob *>(job)->items();
    for (const Item &item : items) {
        if (item.hasPayload<MessagePtr>()) {
            candidatesById.insert(item.id(), item);
        }
    }
    if (!headersPending && fetchJobs.isEmpty()) {
        compareCandidates();
    }
}

void RemoveDuplicatesJobPrivate::compareCandidates()
{
    // Equal bytes decide, and equal bytes always hash alike: the hashes are
    // only worked out for the debug line.
    const bool logHashes = ORVELMIME_LOG().isDebugEnabled();
    for (const QVector<Item::Id> &group : qAsConst(sharedGroups)) {
        // The first item of the group whose message could be read stays;
        // every other one is compared with it only.
        QByteArray keptBytes;
        uint keptHash = 0;
        bool haveKept = false;
        for (Item::Id id : group) {
            const auto found = candidatesById.constFind(id);
            if (found == candidatesById.constEnd()) {
                continue;
            }
            const MessagePtr message = found->payload<MessagePtr>();
            const QByteArray bytes = message->encodedContent(false);
            if (!haveKept) {
                keptBytes = bytes;
                keptHash = logHashes ? qHash(bytes, 0) : 0;
                haveKept = true;
                continue;
            }
            if (logHashes) {
                qCDebug(ORVELMIME_LOG) << "Message-ID" << messageIdKey(message) << "hash" << keptHash
                                       << qHash(bytes, 0);
            }
            if (bytes == keptBytes) {
                duplicates.append(Item(id));
            }
        }
    }
    letGo({{}, std::exchange(sharedGroups, {}), std::exchange(candidatesById, {})});
    folderDone();
}

void RemoveDuplicatesJobPrivate::letGo(Spent spent)
{
    auto leftovers = std::make_shared<Spent>(std::move(spent));
    QThreadPool::globalInstance()->start([leftovers]() mutable {
        leftovers.reset();
    });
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
    q->setProgress(0, duplicates.size());
    deleteNextBatch();
}

void RemoveDuplicatesJobPrivate::deleteNextBatch()
{
    auto *job = new ItemDeleteJob(duplicates.mid(deletedCount, deleteBatchSize), q);
    QObject::connect(job, &VJob::result, q, [this](VJob *job) {
        deleteDone(job);
    });
}

void RemoveDuplicatesJobPrivate::deleteDone(VJob *job)
{
    if (over()) {
        return;
    }
    if (!job->error()) {
        deletedCount = qMin(deletedCount + deleteBatchSize, int(duplicates.size()));
        q->setProgress(deletedCount, duplicates.size());
        // A kill from a slot of progress() ends the job between batches.
        if (over()) {
            return;
        }
        if (deletedCount < duplicates.size()) {
            deleteNextBatch();
            return;
        }
    }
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
    d->countMessages();
}

bool RemoveDuplicatesJob::doKill()
{
    qCDebug(ORVELMIME_LOG) << "Killed!";
    d->killed = true;
    // A fetch under way reports at once, and the job with it; any other
    // fetch goes quietly. Otherwise the job reports as killed now; a delete
    // batch already handed to the store is deleted whole or not at all, and
    // no further batch is started.
    d->killFetches(true);
    return true;
}

} // namespace Orvel
