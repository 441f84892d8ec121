// outbox_bench: queueing and releasing outgoing messages against the plain
// store work they amount to, side by side in one run on one store file.
// Outbox side: N MessageQueueJobs in manual mode (all started at once), then
// DispatcherInterface::dispatchManually(). Plain side, in a folder of its
// own: the same N items (message, the five sending attributes, the flags)
// made by N ItemCreateJobs, each in its own transaction as a queue job's
// is, then one transaction that fetches the folder with the same fetch
// scope and switches every manual item to automatic dispatch with one
// ItemModifyJob. Both sides are timed until a Monitor of their folder,
// alike on both, has seen every message released, so the monitor's reads
// count on both. What the ratio measures is the outbox layer: the outbox
// lookup of every queue job, its checks and bookkeeping, and the filter
// action job's traversal. Prints both times and the ratio. No agent runs: the dispatcher's sending is not
// part of it, and no session bus is reached (the bench clears the address
// and uses a scratch home).
// Usage: outbox_bench [COUNT [RUNS]] (10000, 1); with several runs each
// side's best time counts. OUTBOX_BENCH_PHASES in the environment also
// prints when the last message was queued.
#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/sentactionattribute.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellum/transportattribute.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include "benchenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

using namespace Orvel;

namespace {

QSharedPointer<Vellum::Message> benchMessage(int i)
{
    QSharedPointer<Vellum::Message> m(new Vellum::Message);
    m->setContent("From: ann@example.org\nTo: bob@example.org\nSubject: bench " + QByteArray::number(i)
                  + "\nMessage-ID: <bench" + QByteArray::number(i) + "@example.org>\n\nA short message body.\n");
    m->parse();
    return m;
}

// Watches a folder until count of its messages have been seen released;
// the same on both sides.
class ReleaseWatch
{
public:
    ReleaseWatch(const Collection &folder, int count, QEventLoop *loop)
    {
        mMonitor.setCollectionMonitored(folder);
        mMonitor.itemFetchScope().fetchAttribute<DispatchModeAttribute>();
        QObject::connect(&mMonitor, &Monitor::itemChanged, loop, [this, count, loop](const Item &item) {
            const auto *mode = item.attribute<DispatchModeAttribute>();
            if (mode && mode->dispatchMode() == DispatchModeAttribute::DispatchAutomatically) {
                mReleased.insert(item.id());
                if (mReleased.size() == count) {
                    loop->quit();
                }
            }
        });
    }

private:
    Monitor mMonitor;
    QSet<Item::Id> mReleased;
};

// Seconds from queueing the first message to the last release seen.
double outboxRun(const Collection &outbox, int count)
{
    QEventLoop loop;
    ReleaseWatch watch(outbox, count, &loop);
    QElapsedTimer timer;
    timer.start();
    int queued = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto *job = new MessageQueueJob;
        job->setMessage(benchMessage(i));
        job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchManually);
        job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
        job->addressAttribute().setTo({QStringLiteral("bob@example.org")});
        QObject::connect(job, &VJob::result, &loop, [&](VJob *done) {
            failed += done->error() ? 1 : 0;
            if (++queued == count) {
                if (qEnvironmentVariableIsSet("OUTBOX_BENCH_PHASES")) {
                    fprintf(stderr, "queued after %.3f s\n", timer.nsecsElapsed() / 1e9);
                }
                DispatcherInterface().dispatchManually();
            }
        });
        job->start();
    }
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed) {
        fprintf(stderr, "outbox_bench: %d messages could not be queued\n", failed);
    }
    return seconds;
}

// The item a MessageQueueJob makes of the same message and instructions.
Item plainItem(int i)
{
    QSharedPointer<Vellum::Message> message = benchMessage(i);
    Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    item.setPayload(message);
    item.addAttribute(new AddressAttribute(QStringLiteral("ann@example.org"), {QStringLiteral("bob@example.org")}));
    item.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchManually));
    item.addAttribute(new SentBehaviourAttribute);
    item.addAttribute(new SentActionAttribute);
    item.addAttribute(new TransportAttribute(-1));
    MessageFlags::copyMessageFlags(*message, item);
    item.setFlag(MessageFlags::Queued);
    return item;
}

// The same store work by plain jobs: creations, then one fetch and one
// modify in one transaction.
double plainRun(const Collection &folder, int count)
{
    QEventLoop loop;
    ReleaseWatch watch(folder, count, &loop);
    QElapsedTimer timer;
    timer.start();
    int created = 0;
    int failed = 0;
    auto release = [&] {
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        auto *fetch = new ItemFetchJob(folder, sequence);
        ItemFetchScope scope;
        scope.fetchFullPayload(false);
        scope.fetchAttribute(DispatchModeAttribute().type(), true);
        scope.fetchAttribute(ErrorAttribute().type(), true);
        scope.setCacheOnly(true);
        fetch->setFetchScope(scope);
        QObject::connect(fetch, &VJob::result, sequence, [sequence](VJob *done) {
            Item::List changed;
            const Item::List items = static_cast<ItemFetchJob *>(done)->items();
            for (const Item &item : items) {
                const auto *mode = item.attribute<DispatchModeAttribute>();
                if (mode && mode->dispatchMode() == DispatchModeAttribute::DispatchManually) {
                    Item copy = item;
                    copy.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchAutomatically));
                    changed.append(copy);
                }
            }
            auto *modify = new ItemModifyJob(changed, sequence);
            modify->setIgnorePayload(true);
            sequence->commit();
        });
        QObject::connect(sequence, &VJob::result, &loop, [&loop](VJob *done) {
            if (done->error()) {
                fprintf(stderr, "outbox_bench: the plain release failed: %s\n", qPrintable(done->errorString()));
                loop.quit();
            }
        });
    };
    for (int i = 0; i < count; ++i) {
        auto *create = new ItemCreateJob(plainItem(i), folder);
        QObject::connect(create, &VJob::result, &loop, [&](VJob *done) {
            failed += done->error() ? 1 : 0;
            if (++created == count) {
                release();
            }
        });
    }
    loop.exec();
    if (failed) {
        fprintf(stderr, "outbox_bench: %d plain items could not be created\n", failed);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    isolateBench(dir, "outbox-bench");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 1;
    if (count <= 0 || runs <= 0) {
        fprintf(stderr, "usage: outbox_bench [count [runs]]\n");
        return 2;
    }
    Store::setStorePath(dir.filePath(QStringLiteral("store/store.sqlite")));
    auto *request = new SpecialMailCollectionsRequestJob;
    request->requestDefaultCollection(SpecialMailCollections::Outbox);
    if (!request->exec()) {
        fprintf(stderr, "outbox_bench: no outbox: %s\n", qPrintable(request->errorString()));
        return 1;
    }
    const Collection outbox = request->collection();

    printf("outbox_bench: %d messages, best of %d run(s)\n", count, runs);
    double bestOutbox = 0;
    double bestPlain = 0;
    for (int run = 0; run < runs; ++run) {
        Collection folder;
        folder.setName(QStringLiteral("plain %1").arg(run));
        folder.setParentCollection(outbox.parentCollection());
        folder.setResource(outbox.resource());
        auto *create = new CollectionCreateJob(folder);
        if (!create->exec()) {
            fprintf(stderr, "outbox_bench: %s\n", qPrintable(create->errorString()));
            return 1;
        }
        const Collection plainFolder = create->collection();
        // Alternating the order keeps either side from always getting the
        // warmer cache.
        double o = 0;
        double p = 0;
        if (run % 2 == 0) {
            o = outboxRun(outbox, count);
            p = plainRun(plainFolder, count);
        } else {
            p = plainRun(plainFolder, count);
            o = outboxRun(outbox, count);
        }
        bestOutbox = run == 0 ? o : std::min(bestOutbox, o);
        bestPlain = run == 0 ? p : std::min(bestPlain, p);
    }
    printf("%-34s %10s\n", "step", "seconds");
    printf("%-34s %10.3f\n", "queue + dispatchManually", bestOutbox);
    printf("%-34s %10.3f\n", "plain creations + fetch and modify", bestPlain);
    printf("ratio (target <= 1.5): %.2f\n", bestPlain > 0 ? bestOutbox / bestPlain : 0.0);
    Store::close();
    return 0;
}
