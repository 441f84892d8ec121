// model_bench: a message model over one folder of N messages (default
// 100000) on a store in a temporary directory. Measures the time until the
// first 100 rows are in the model and until all are, the longest turn of
// the event loop meanwhile (how long the GUI thread is held), then reading
// all five columns of every row; and, in the same run, plain GMime parsing
// the same header blocks and reading the same fields. Prints the ratios
// and the peak memory of the fill alone and of fill and read against the
// stored header bytes.
// Usage: model_bench [count [runs]]; with several runs the best time counts.
#include <OrvelVellum/messagemodel.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

extern "C" {
#include "model_bench_gmime.h"
#include "store_bench_common.h"
}

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <malloc.h>

using namespace Orvel;

namespace {

[[noreturn]] void die(const char *what, VJob *job)
{
    fprintf(stderr, "model_bench: %s: %s\n", what, qPrintable(job->errorString()));
    ::exit(1);
}

// Peak resident growth over a step: VmHWM after a reset where the kernel
// allows it, else the growth of VmRSS (a lower bound).
struct PeakMeter {
    PeakMeter()
    {
        malloc_trim(0);
        reset = store_bench_reset_peak();
        before = store_bench_status_kib("VmRSS:");
        reset = reset && store_bench_status_kib("VmHWM:") <= before + 1024;
    }
    long peakKib() const
    {
        return (reset ? store_bench_status_kib("VmHWM:") : store_bench_status_kib("VmRSS:")) - before;
    }
    bool reset = false;
    long before = 0;
};

struct Run {
    double firstRows = 0;
    double allRows = 0;
    double longestTurn = 0;
    double read = 0;
    long fillPeakKib = 0;
    long peakKib = 0;
};

Run runModel(const Collection &folder, int count)
{
    Run r;
    const PeakMeter meter;
    QElapsedTimer clock;
    clock.start();
    Monitor monitor;
    monitor.setCollectionMonitored(folder);
    MessageModel model(&monitor);
    QEventLoop loop;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &loop, [&] {
        if (r.firstRows == 0 && model.rowCount() >= 100) {
            r.firstRows = clock.nsecsElapsed() / 1e9;
        }
    });
    QObject::connect(&model, &EntityTreeModel::collectionPopulated, &loop, &QEventLoop::quit);
    // A timer that fires on every turn of the event loop measures the turns.
    QTimer ticker;
    qint64 lastTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        r.longestTurn = std::max(r.longestTurn, (now - lastTick) / 1e9);
        lastTick = now;
    });
    ticker.start(0);
    loop.exec();
    ticker.stop();
    r.allRows = clock.nsecsElapsed() / 1e9;
    if (model.rowCount() != count) {
        fprintf(stderr, "model_bench: %d of %d rows in the model\n", model.rowCount(), count);
        ::exit(1);
    }

    r.fillPeakKib = meter.peakKib();
    QElapsedTimer readClock;
    readClock.start();
    qint64 checksum = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < 5; ++column) {
            checksum += model.index(row, column).data().toString().size();
        }
    }
    r.read = readClock.nsecsElapsed() / 1e9;
    r.peakKib = meter.peakKib();
    if (checksum == 0) {
        ::exit(1);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    QTemporaryDir dir;
    Store::setStorePath(dir.filePath(QStringLiteral("store.sqlite")));

    Collection c;
    c.setName(QStringLiteral("bench"));
    c.setResource(QStringLiteral("bench"));
    c.setContentMimeTypes({Vellum::Message::mimeType()});
    auto *create = new CollectionCreateJob(c);
    if (!create->exec()) {
        die("create collection", create);
    }
    const Collection folder = create->collection();

    // The messages, and their header blocks for the baseline.
    std::vector<QByteArray> headers;
    headers.reserve(std::size_t(count));
    qint64 headerBytes = 0;
    char buffer[4096];
    for (int first = 0; first < count; first += STORE_BENCH_BATCH) {
        auto *sequence = new TransactionSequence;
        for (int i = first; i < std::min(count, first + STORE_BENCH_BATCH); ++i) {
            int headerLength = 0;
            const int length = store_bench_message(i, buffer, sizeof buffer, &headerLength);
            headers.emplace_back(buffer, headerLength);
            headerBytes += headerLength;
            Item item;
            item.setMimeType(Vellum::Message::mimeType());
            item.setPayloadFromData(QByteArray(buffer, length));
            new ItemCreateJob(item, folder, sequence);
        }
        if (!sequence->exec()) {
            die("store messages", sequence);
        }
    }
    std::vector<const char *> pointers;
    std::vector<size_t> lengths;
    for (const QByteArray &h : headers) {
        pointers.push_back(h.constData());
        lengths.push_back(size_t(h.size()));
    }

    Run best;
    double gmime = 0;
    for (int run = 0; run < runs; ++run) {
        const Run r = runModel(folder, count);
        QElapsedTimer clock;
        clock.start();
        const unsigned long checksum = model_bench_gmime_run(pointers.data(), lengths.data(), pointers.size());
        const double g = clock.nsecsElapsed() / 1e9;
        if (checksum == 0) {
            return 1;
        }
        if (run == 0 || r.allRows + r.read < best.allRows + best.read) {
            best = r;
        }
        gmime = run == 0 ? g : std::min(gmime, g);
    }

    printf("model_bench: %d messages in one folder, %.1f MiB of headers, best of %d run(s)\n", count,
           headerBytes / 1048576.0, runs);
    printf("  first 100 rows in the model   %8.3f s\n", best.firstRows);
    printf("  all rows in the model         %8.3f s   (longest event-loop turn %.3f s)\n", best.allRows,
           best.longestTurn);
    printf("  reading 5 columns of all rows %8.3f s\n", best.read);
    printf("  plain GMime, same headers     %8.3f s\n", gmime);
    printf("  ratio fill / GMime            %8.2f\n", best.allRows / gmime);
    printf("  ratio read / GMime            %8.2f\n", best.read / gmime);
    printf("  ratio fill+read / GMime       %8.2f   (target <= 2)\n", (best.allRows + best.read) / gmime);
    printf("  peak memory of the fill       %8.1f MiB = %.2f x the header bytes\n", best.fillPeakKib / 1024.0,
           best.fillPeakKib * 1024.0 / double(headerBytes));
    printf("  peak memory of fill+read      %8.1f MiB = %.2f x the header bytes\n", best.peakKib / 1024.0,
           best.peakKib * 1024.0 / double(headerBytes));
    return 0;
}
