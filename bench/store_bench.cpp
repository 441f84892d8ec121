// store_bench: the store through the library's jobs against the same SQL work
// done by a plain C program on sqlite3 (store_bench_sqlite), side by side in
// one run, at several folder sizes. Steps: create N messages in transactions
// of 500; read the folder's headers in batches without keeping them (time to
// the first batch, whole read, peak memory); read them all and keep them;
// set "\SEEN" on all in batches of 500; move all into a second folder in one
// job; delete them all in one job. Prints a growth table: each step's times,
// ratio against sqlite3 and cost per item at every size, and how that cost
// grew from the smallest size; then the peak memory of a batched against a
// kept read.
// Usage: store_bench [--runs N] [--large] [COUNT...]: the sizes default to
// 10000 and 100000, --large adds 1000000; with several runs each step's
// best time counts, which keeps a busy machine from deciding the ratios.
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

extern "C" {
#include "peakmeter.h"
#include "store_bench_common.h"
}

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <cstdio>

#include <malloc.h>

using namespace Orvel;

namespace {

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
    long batchedPeakKib = -1;
    long keptPeakKib = -1;
    const char *peakMethod = "";
    qint64 messageBytes = 0;
    double parseSeconds = 0;
    long parseKib = 0;
};

Collection createCollection(const QString &name)
{
    Collection c;
    c.setName(name);
    c.setParentCollection(Collection::root());
    c.setResource(QStringLiteral("bench"));
    c.setContentMimeTypes({Vellum::Message::mimeType()});
    c.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(c);
    if (!create->exec()) {
        die(QStringLiteral("create collection"), create);
    }
    return create->collection();
}

// Reads the folder's headers in batches without keeping them, as a message
// list fed by itemsReceived does: the time to the first batch, the whole
// read, and the peak memory on top of what was there before.
void fetchBatched(const Collection &target, int count, Results *r)
{
    const PeakMeter meter;
    QElapsedTimer timer;
    timer.start();
    auto *fetch = new ItemFetchJob(target);
    fetch->fetchScope().fetchPayloadPart("HEAD");
    fetch->setBatchSize(STORE_BENCH_FETCH_BATCH);
    fetch->setKeepItems(false);
    qint64 firstBatch = -1;
    int received = 0;
    QObject::connect(fetch, &ItemFetchJob::itemsReceived, fetch, [&](const Item::List &batch) {
        if (firstBatch < 0) {
            firstBatch = timer.nsecsElapsed();
        }
        received += batch.size();
    });
    if (!fetch->exec()) {
        die(QStringLiteral("fetch headers in batches"), fetch);
    }
    r->seconds.insert(QStringLiteral("fetch-batched"), timer.nsecsElapsed() / 1e9);
    r->seconds.insert(QStringLiteral("first-batch"), firstBatch / 1e9);
    r->batchedPeakKib = meter.peakKib();
    if (received != count) {
        fprintf(stderr, "store_bench: received %d items of %d in batches\n", received, count);
        ::exit(1);
    }
}

Results runLibrary(const QString &storePath, int count)
{
    Results r;
    Store::setStorePath(storePath);
    const Collection target = createCollection(QStringLiteral("bench"));
    const Collection moved = createCollection(QStringLiteral("moved"));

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

    fetchBatched(target, count, &r);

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
        r.keptPeakKib = meter.peakKib();
        r.peakMethod = meter.method();
        if (items.size() != count) {
            fprintf(stderr, "store_bench: fetched %d items of %d\n", int(items.size()), count);
            ::exit(1);
        }
    }
    // Not part of the fetch step (nor of the next one): see parseAllSeconds.
    r.parseSeconds = parseAllSeconds(items, &r.parseKib);

    store_bench_settle();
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

    store_bench_settle();
    {
        QElapsedTimer timer;
        timer.start();
        auto *move = new ItemMoveJob(items, moved);
        if (!move->exec()) {
            die(QStringLiteral("move"), move);
        }
        r.seconds.insert(QStringLiteral("move"), timer.nsecsElapsed() / 1e9);
        items = move->items();
    }

    store_bench_settle();
    {
        QElapsedTimer timer;
        timer.start();
        auto *remove = new ItemDeleteJob(items);
        if (!remove->exec()) {
            die(QStringLiteral("delete"), remove);
        }
        r.seconds.insert(QStringLiteral("delete"), timer.nsecsElapsed() / 1e9);
        if (remove->deletedItems().size() != count) {
            fprintf(stderr, "store_bench: deleted %d items of %d\n", int(remove->deletedItems().size()), count);
            ::exit(1);
        }
    }
    items.clear();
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
    best->batchedPeakKib = next.batchedPeakKib;
    best->keptPeakKib = next.keptPeakKib;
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
            r.keptPeakKib = parts.at(1).toLong();
        } else {
            r.seconds.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
        }
    }
    return r;
}

struct SizeResults {
    int count = 0;
    Results library;
    Results plain;
};

SizeResults measure(const QString &plainProgram, const QTemporaryDir &dir, int count, int runs)
{
    SizeResults s;
    s.count = count;
    for (int run = 0; run < runs; ++run) {
        const QString suffix = QString::number(count) + QLatin1Char('-') + QString::number(run);
        const QString plainPath = dir.filePath(QLatin1String("plain") + suffix + QLatin1String(".sqlite"));
        const QString libraryDir = dir.filePath(QLatin1String("library") + suffix);
        // Alternating the order keeps either side from always getting the
        // warmer disk cache.
        Results p;
        Results l;
        const auto plainSide = [&] {
            store_bench_settle();
            p = runPlain(plainProgram, plainPath, count);
        };
        const auto librarySide = [&] {
            store_bench_settle();
            l = runLibrary(libraryDir + QLatin1String("/store.sqlite"), count);
        };
        if (run % 2 == 0) {
            plainSide();
            librarySide();
        } else {
            librarySide();
            plainSide();
        }
        for (const char *side : {"", "-wal", "-shm"}) {
            QFile::remove(plainPath + QLatin1String(side));
        }
        QDir(libraryDir).removeRecursively();
        keepBest(&s.plain, p);
        keepBest(&s.library, l);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    QVector<int> counts;
    bool large = false;
    bool bad = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
            bad = bad || runs <= 0;
        } else if (args.at(i) == QLatin1String("--large")) {
            large = true;
        } else {
            bool ok = false;
            const int count = args.at(i).toInt(&ok);
            bad = bad || !ok || count <= 0;
            counts.append(count);
        }
    }
    if (bad) {
        fprintf(stderr, "usage: store_bench [--runs N] [--large] [COUNT...]\n");
        return 2;
    }
    if (counts.isEmpty()) {
        counts = {10000, 100000};
    }
    if (large) {
        counts.append(1000000);
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fprintf(stderr, "store_bench: no temporary directory\n");
        return 1;
    }
    const QString plainProgram = QCoreApplication::applicationDirPath() + QLatin1String("/store_bench_sqlite");
    printf("store_bench: batches of %d to write, %d to read, best of %d run(s)\n", STORE_BENCH_BATCH,
           STORE_BENCH_FETCH_BATCH, runs);
    fflush(stdout);

    QVector<SizeResults> sizes;
    for (int count : qAsConst(counts)) {
        printf("measuring %d messages...\n", count);
        fflush(stdout);
        sizes.append(measure(plainProgram, dir, count, runs));
    }

    // Cost per item: the step's time over its items; the first batch is
    // STORE_BENCH_FETCH_BATCH items whatever the folder's size.
    constexpr double kMaxRatio = 2.0;
    constexpr double kMaxGrowth = 1.3;
    printf("\n%-13s %9s %11s %11s %7s %10s %10s %7s\n", "step", "items", "library s", "sqlite3 s", "ratio", "lib us/it",
           "sql us/it", "growth");
    bool ratiosWithin = true;
    bool growthWithin = true;
    for (const char *step : {"create", "first-batch", "fetch-batched", "fetch", "seen", "move", "delete"}) {
        const QString key = QLatin1String(step);
        double firstPerItem = 0;
        for (const SizeResults &s : qAsConst(sizes)) {
            const double a = s.library.seconds.value(key);
            const double b = s.plain.seconds.value(key);
            const bool hasPlain = s.plain.seconds.contains(key);
            const int items = key == QLatin1String("first-batch") ? qMin(s.count, STORE_BENCH_FETCH_BATCH) : s.count;
            const double perItem = 1e6 * a / items;
            if (firstPerItem == 0) {
                firstPerItem = perItem;
            }
            const double ratio = hasPlain && b > 0 ? a / b : 0;
            const double growth = firstPerItem > 0 ? perItem / firstPerItem : 0;
            const bool ratioOver = hasPlain && ratio > kMaxRatio;
            const bool growthOver = growth > kMaxGrowth;
            ratiosWithin = ratiosWithin && !ratioOver;
            growthWithin = growthWithin && !growthOver;
            char ratioText[16] = "-";
            char plainText[16] = "-";
            char plainPerItem[16] = "-";
            if (hasPlain) {
                snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
                snprintf(plainText, sizeof plainText, "%.3f", b);
                snprintf(plainPerItem, sizeof plainPerItem, "%.2f", 1e6 * b / items);
            }
            printf("%-13s %9d %11.3f %11s %7s %10.2f %10s %7.2f%s%s\n", step, s.count, a, plainText, ratioText, perItem,
                   plainPerItem, growth, ratioOver ? "  ratio over 2" : "", growthOver ? "  growth over 1.3" : "");
        }
    }

    printf("\npeak memory of a header read (%s), MiB\n", sizes.first().library.peakMethod);
    printf("%9s %10s %10s %10s %10s\n", "items", "messages", "batched", "kept", "sqlite3");
    for (const SizeResults &s : qAsConst(sizes)) {
        printf("%9d %10.1f %10.1f %10.1f %10.1f\n", s.count, s.library.messageBytes / 1048576.0,
               s.library.batchedPeakKib / 1024.0, s.library.keptPeakKib / 1024.0, s.plain.keptPeakKib / 1024.0);
    }
    const SizeResults &largest = sizes.last();
    const double fetch = largest.library.seconds.value(QStringLiteral("fetch"));
    printf("reading every kept header of %d as a message afterwards: %.3f s (%.0f%% of the fetch), %.1f MiB more\n",
           largest.count, largest.library.parseSeconds, fetch > 0 ? 100 * largest.library.parseSeconds / fetch : 0,
           largest.library.parseKib / 1024.0);
    printf("\n%s; %s\n", ratiosWithin ? "every ratio within 2x of sqlite3" : "some ratio is over 2x of sqlite3",
           growthWithin ? "per-item cost within 1.3x of the smallest size" : "some per-item cost grew over 1.3x");
    return 0;
}
