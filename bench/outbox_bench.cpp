// outbox_bench: queueing and releasing outgoing messages against the plain
// store work they amount to, side by side in one run on one store file.
// Outbox side: N MessageQueueJobs in manual mode (all started at once), then
// DispatcherInterface::dispatchManually(), timed until a Monitor has seen
// every message released. Plain side: N ItemCreateJobs of the same message
// and one flag change for all of them, in one TransactionSequence. Prints
// both times and the ratio. No agent runs: the dispatcher's sending is not
// part of it, and no session bus is reached (the bench clears the address
// and uses a scratch home).
// Usage: outbox_bench [COUNT [RUNS]] (10000, 1); with several runs each
// side's best time counts. OUTBOX_BENCH_PHASES in the environment also
// prints when the last message was queued.
#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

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

// Seconds from queueing the first message to the last release seen.
double outboxRun(const Collection &outbox, int count)
{
    Monitor monitor;
    monitor.setCollectionMonitored(outbox);
    monitor.itemFetchScope().fetchAttribute<DispatchModeAttribute>();
    QSet<Item::Id> released;
    QEventLoop loop;
    QObject::connect(&monitor, &Monitor::itemChanged, &loop, [&](const Item &item, const QSet<QByteArray> &) {
        const auto *mode = item.attribute<DispatchModeAttribute>();
        if (mode && mode->dispatchMode() == DispatchModeAttribute::DispatchAutomatically) {
            released.insert(item.id());
            if (released.size() == count) {
                loop.quit();
            }
        }
    });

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

// Seconds for the same number of creations and flag changes in one transaction.
double plainRun(const Collection &folder, int count)
{
    QElapsedTimer timer;
    timer.start();
    auto *sequence = new TransactionSequence;
    Item::List created;
    created.reserve(count);
    for (int i = 0; i < count; ++i) {
        Item item;
        item.setMimeType(QStringLiteral("message/rfc822"));
        item.setPayload(benchMessage(i));
        item.setFlag(MessageFlags::Queued);
        auto *create = new ItemCreateJob(item, folder, sequence);
        QObject::connect(create, &VJob::result, sequence, [&created, sequence, count](VJob *done) {
            created.append(static_cast<ItemCreateJob *>(done)->item());
            if (created.size() == count) {
                Item::List changed = created;
                for (Item &item : changed) {
                    item.setFlag(MessageFlags::Seen);
                }
                auto *modify = new ItemModifyJob(changed, sequence);
                modify->setIgnorePayload(true);
            }
        });
    }
    if (!sequence->exec()) {
        fprintf(stderr, "outbox_bench: the plain transaction failed: %s\n", qPrintable(sequence->errorString()));
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    // Before the application exists: nothing of the user's is read or written.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvel-outbox-bench");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("QT_LOGGING_RULES", "*.warning=false");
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
    printf("%-34s %10.3f\n", "create + flag change, one transaction", bestPlain);
    printf("ratio (target <= 1.5): %.2f\n", bestPlain > 0 ? bestOutbox / bestPlain : 0.0);
    Store::close();
    return 0;
}
