// store_bench: the store through the library's jobs against the same SQL work
// done by a plain C program on sqlite3 (store_bench_sqlite), side by side in
// one run. Steps: create N messages in transactions of 500, fetch all their
// headers, set "\SEEN" on all in batches of 500, delete them. Prints each
// step's times and ratio, the peak memory of the header fetch against the
// size of the messages, and what parsing the fetched headers costs later. Usage: store_bench [count [runs]] (default
// 100000 messages, one run); with several runs each step's best time counts,
// which keeps a busy machine from deciding the ratios.
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>
#include <OrvelVellumMime/vellummessage.h>

extern "C" {
#include "store_bench_common.h"
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include <malloc.h>

using namespace Orvel;

namespace {

// Measures the peak resident size of one step (Linux). Writing "5" to
// clear_refs resets VmHWM to the present size; freed heap is handed back
// first, or a step could reuse what an earlier one left and look smaller
// than it is. Where the reset is refused (some containers), VmHWM would
// still hold an earlier peak: the growth of VmRSS over the step is taken
// instead, a lower bound since what the step freed before its end is missed.
class PeakMeter
{
public:
    PeakMeter()
    {
        malloc_trim(0);
        m_reset = store_bench_reset_peak();
        m_before = store_bench_status_kib("VmRSS:");
        // A reset that took leaves the peak at (about) the present size.
        m_reset = m_reset && store_bench_status_kib("VmHWM:") <= m_before + 1024;
    }
    long peakKib() const
    {
        return (m_reset ? store_bench_status_kib("VmHWM:") : store_bench_status_kib("VmRSS:")) - m_before;
    }
    const char *method() const
    {
        return m_reset ? "VmHWM after reset" : "VmRSS growth";
    }

private:
    bool m_reset = false;
    long m_before = 0;
};

[[noreturn]] void die(const QString &what, VJob *job)
{
    fprintf(stderr, "store_bench: %s: %s\n", qPrintable(what), qPrintable(job->errorString()));
    ::exit(1);
}

// Fetched items hold their header bytes and parse them on first access:
// what reading every one of them as a message then costs, in time and in
// memory on top of the fetch.
double parseAllSeconds(const Item::List &items, long *grownKib)
{
    const PeakMeter meter;
    QElapsedTimer timer;
    timer.start();
    int parsed = 0;
    for (const Item &item : items) {
        parsed += item.payload<QSharedPointer<Vellum::Message>>() ? 1 : 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    *grownKib = meter.peakKib();
    if (parsed != items.size()) {
        fprintf(stderr, "store_bench: %d of %d headers parsed\n", parsed, int(items.size()));
        ::exit(1);
    }
    return seconds;
}

struct Results {
    QHash<QString, double> seconds;
    long fetchPeakKib = -1;
    const char *peakMethod = "";
    qint64 messageBytes = 0;
    double parseSeconds = 0;
    long parseKib = 0;
};

Results runLibrary(const QString &storePath, int count)
{
    Results r;
    Store::setStorePath(storePath);
    Collection c;
    c.setName(QStringLiteral("bench"));
    c.setParentCollection(Collection::root());
    c.setResource(QStringLiteral("bench"));
    c.setContentMimeTypes({Vellum::Message::mimeType()});
    c.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(c);
    if (!create->exec()) {
        die(QStringLiteral("create collection"), create);
    }
    const Collection target = create->collection();

    // Building the items (parsing each message) is the caller's work, not the
    // store's: only the jobs are timed.
    char buffer[4096];
    qint64 elapsed = 0;
    for (int first = 0; first < count; first += STORE_BENCH_BATCH) {
        Item::List batch;
        for (int i = first; i < qMin(count, first + STORE_BENCH_BATCH); ++i) {
            int headerLength = 0;
            const int length = store_bench_message(i, buffer, sizeof buffer, &headerLength);
            Item item;
            item.setMimeType(Vellum::Message::mimeType());
            item.setPayloadFromData(QByteArray(buffer, length));
            batch.append(item);
            r.messageBytes += length;
        }
        QElapsedTimer timer;
        timer.start();
        auto *transaction = new TransactionSequence;
        for (const Item &item : qAsConst(batch)) {
            new ItemCreateJob(item, target, transaction);
        }
        if (!transaction->exec()) {
            die(QStringLiteral("create items"), transaction);
        }
        elapsed += timer.nsecsElapsed();
    }
    r.seconds.insert(QStringLiteral("create"), elapsed / 1e9);

    Item::List items;
    {
        const PeakMeter meter;
        QElapsedTimer timer;
        timer.start();
        auto *fetch = new ItemFetchJob(target);
        fetch->fetchScope().fetchPayloadPart("HEAD");
        if (!fetch->exec()) {
            die(QStringLiteral("fetch headers"), fetch);
        }
        items = fetch->items();
        r.seconds.insert(QStringLiteral("fetch"), timer.nsecsElapsed() / 1e9);
        r.fetchPeakKib = meter.peakKib();
        r.peakMethod = meter.method();
        if (items.size() != count) {
            fprintf(stderr, "store_bench: fetched %d items of %d\n", int(items.size()), count);
            ::exit(1);
        }
    }
    // Not part of the fetch step (nor of the next one): see parseAllSeconds.
    r.parseSeconds = parseAllSeconds(items, &r.parseKib);

    elapsed = 0;
    for (int first = 0; first < count; first += STORE_BENCH_BATCH) {
        Item::List batch = items.mid(first, STORE_BENCH_BATCH);
        for (Item &item : batch) {
            item.setFlag(QByteArrayLiteral("\\SEEN"));
        }
        QElapsedTimer timer;
        timer.start();
        auto *modify = new ItemModifyJob(batch);
        modify->setIgnorePayload(true);
        if (!modify->exec()) {
            die(QStringLiteral("set \\SEEN"), modify);
        }
        elapsed += timer.nsecsElapsed();
    }
    r.seconds.insert(QStringLiteral("seen"), elapsed / 1e9);
    items.clear();

    QElapsedTimer timer;
    timer.start();
    auto *remove = new ItemDeleteJob(target);
    if (!remove->exec()) {
        die(QStringLiteral("delete"), remove);
    }
    r.seconds.insert(QStringLiteral("delete"), timer.nsecsElapsed() / 1e9);
    Store::close();
    return r;
}

// Per step the shorter time; the memory and sizes of the latest run.
void keepBest(Results *best, const Results &next)
{
    for (auto it = next.seconds.constBegin(); it != next.seconds.constEnd(); ++it) {
        if (!best->seconds.contains(it.key()) || it.value() < best->seconds.value(it.key())) {
            best->seconds.insert(it.key(), it.value());
        }
    }
    best->fetchPeakKib = next.fetchPeakKib;
    best->peakMethod = next.peakMethod;
    best->messageBytes = next.messageBytes;
    best->parseSeconds = next.parseSeconds;
    best->parseKib = next.parseKib;
}

Results runPlain(const QString &program, const QString &databasePath, int count)
{
    Results r;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {databasePath, QString::number(count)});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fprintf(stderr, "store_bench: %s failed\n", qPrintable(program));
        ::exit(1);
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2) {
            continue;
        }
        if (parts.at(0) == "fetch-peak-kib") {
            r.fetchPeakKib = parts.at(1).toLong();
        } else {
            r.seconds.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
        }
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 1;
    if (count <= 0 || runs <= 0) {
        fprintf(stderr, "usage: store_bench [count [runs]]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fprintf(stderr, "store_bench: no temporary directory\n");
        return 1;
    }
    const QString plainProgram = QCoreApplication::applicationDirPath() + QLatin1String("/store_bench_sqlite");
    printf("store_bench: %d messages, batches of %d, best of %d run(s)\n", count, STORE_BENCH_BATCH, runs);
    fflush(stdout);

    Results plain;
    Results library;
    for (int run = 0; run < runs; ++run) {
        const QString suffix = QString::number(run);
        // Alternating the order keeps either side from always getting the
        // warmer disk cache.
        Results p;
        Results l;
        if (run % 2 == 0) {
            p = runPlain(plainProgram, dir.filePath(QLatin1String("plain") + suffix + QLatin1String(".sqlite")), count);
            l = runLibrary(dir.filePath(QLatin1String("library") + suffix + QLatin1String("/store.sqlite")), count);
        } else {
            l = runLibrary(dir.filePath(QLatin1String("library") + suffix + QLatin1String("/store.sqlite")), count);
            p = runPlain(plainProgram, dir.filePath(QLatin1String("plain") + suffix + QLatin1String(".sqlite")), count);
        }
        QFile::remove(dir.filePath(QLatin1String("plain") + suffix + QLatin1String(".sqlite")));
        QFile::remove(dir.filePath(QLatin1String("library") + suffix + QLatin1String("/store.sqlite")));
        keepBest(&plain, p);
        keepBest(&library, l);
    }

    printf("%-8s %12s %12s %8s\n", "step", "library s", "sqlite3 s", "ratio");
    bool allWithin = true;
    for (const char *step : {"create", "fetch", "seen", "delete"}) {
        const double a = library.seconds.value(QLatin1String(step));
        const double b = plain.seconds.value(QLatin1String(step));
        const double ratio = b > 0 ? a / b : 0;
        allWithin = allWithin && ratio <= 3.0;
        printf("%-8s %12.3f %12.3f %8.2f%s\n", step, a, b, ratio, ratio > 3.0 ? "  (over 3)" : "");
    }
    const double messagesMib = library.messageBytes / 1048576.0;
    const double peakMib = library.fetchPeakKib / 1024.0;
    printf("header fetch peak: %.1f MiB for %.1f MiB of messages (ratio %.2f); sqlite3 %.1f MiB; measured as %s\n", peakMib,
           messagesMib, messagesMib > 0 ? peakMib / messagesMib : 0, plain.fetchPeakKib / 1024.0, library.peakMethod);
    const double fetch = library.seconds.value(QStringLiteral("fetch"));
    printf("reading every fetched header as a message afterwards: %.3f s (%.0f%% of the fetch), %.1f MiB more\n",
           library.parseSeconds, fetch > 0 ? 100 * library.parseSeconds / fetch : 0, library.parseKib / 1024.0);
    printf("%s\n", allWithin ? "every step within 3x of sqlite3" : "some step is over 3x of sqlite3");
    return 0;
}
