// startup_bench: what a short-lived store client pays per run. Builds a store
// of 50000 messages in four folders once, then runs "orvel-store
// collections" on it and startup_bench_qtsql (Qt SQL opening the same file
// and answering with one query) as child processes, alternating, and prints
// the best and median wall time of each and their ratio. A third program,
// startup_bench_qtsql with no file, starts Qt and exits: what any Qt
// process pays before it does anything.
// Usage: startup_bench [runs [store file]] (default 30 runs, a store in a
// temporary directory); a store file that exists is used as it is, one that
// does not is built there and kept, for looking at the programs on their own.
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

extern "C" {
#include "store_bench_common.h"
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

using namespace Orvel;

namespace {

[[noreturn]] void die(const QString &what, const QString &detail)
{
    fprintf(stderr, "startup_bench: %s: %s\n", qPrintable(what), qPrintable(detail));
    ::exit(1);
}

// Four folders as a mail client has them, every third message unread.
void buildStore(const QString &path)
{
    Store::setStorePath(path);
    const QVector<QPair<QString, int>> folders = {{QStringLiteral("inbox"), 40000},
                                                  {QStringLiteral("sent"), 5000},
                                                  {QStringLiteral("archive"), 4000},
                                                  {QStringLiteral("drafts"), 1000}};
    char buffer[4096];
    int number = 0;
    for (const auto &folder : folders) {
        Collection c;
        c.setName(folder.first);
        c.setParentCollection(Collection::root());
        c.setResource(QStringLiteral("local"));
        c.setContentMimeTypes({Vellum::Message::mimeType()});
        c.setRights(Collection::AllRights);
        auto *create = new CollectionCreateJob(c);
        if (!create->exec()) {
            die(QStringLiteral("create collection"), create->errorString());
        }
        const Collection target = create->collection();
        for (int first = 0; first < folder.second; first += STORE_BENCH_BATCH) {
            auto *transaction = new TransactionSequence;
            for (int i = first; i < qMin(folder.second, first + STORE_BENCH_BATCH); ++i, ++number) {
                int headerLength = 0;
                const int length = store_bench_message(number, buffer, sizeof buffer, &headerLength);
                Item item;
                item.setMimeType(Vellum::Message::mimeType());
                item.setPayloadFromData(QByteArray(buffer, length));
                if (number % 3 != 0) {
                    item.setFlag(QByteArrayLiteral("\\SEEN"));
                }
                new ItemCreateJob(item, target, transaction);
            }
            if (!transaction->exec()) {
                die(QStringLiteral("create items"), transaction->errorString());
            }
        }
    }
    Store::close();
}

struct Program {
    const char *name;
    QString path;
    QStringList arguments;
    QVector<double> ms;
};

double runOnce(const Program &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program.path, program.arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        die(QString::fromLatin1(program.name), QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return timer.nsecsElapsed() / 1e6;
}

double best(QVector<double> v)
{
    return *std::min_element(v.cbegin(), v.cend());
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    if (runs <= 0) {
        fprintf(stderr, "usage: startup_bench [runs]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fprintf(stderr, "startup_bench: no temporary directory\n");
        return 1;
    }
    const QString storePath = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
                                       : dir.filePath(QStringLiteral("store/store.sqlite"));
    if (QFileInfo::exists(storePath)) {
        printf("startup_bench: the store at %s; %d runs of each program\n", qPrintable(storePath), runs);
    } else {
        QElapsedTimer build;
        build.start();
        buildStore(storePath);
        printf("startup_bench: store of 50000 messages built in %.1f s; %d runs of each program\n",
               build.nsecsElapsed() / 1e9, runs);
    }
    fflush(stdout);

    // The children get a home of their own: nothing of the user's is read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        environment.insert(QLatin1String(variable), dir.filePath(QStringLiteral("home")));
    }
    const QString here = QCoreApplication::applicationDirPath();
    QVector<Program> programs = {
        {"orvel-store collections",
         QStringLiteral(ORVEL_STORE_PROGRAM),
         {QStringLiteral("--store"), storePath, QStringLiteral("collections")},
         {}},
        {"Qt SQL, one query", here + QLatin1String("/startup_bench_qtsql"), {storePath}, {}},
        {"Qt, nothing", here + QLatin1String("/startup_bench_qtsql"), {}, {}},
    };
    for (int run = 0; run < runs; ++run) {
        // Alternating the order keeps either from always running second.
        for (int i = 0; i < programs.size(); ++i) {
            Program &p = programs[(run + i) % programs.size()];
            p.ms.append(runOnce(p, environment));
        }
    }
    printf("%-26s %9s %9s\n", "program", "best ms", "median ms");
    for (const Program &p : qAsConst(programs)) {
        printf("%-26s %9.2f %9.2f\n", p.name, best(p.ms), median(p.ms));
    }
    const double ratioBest = best(programs[0].ms) / best(programs[1].ms);
    const double ratioMedian = median(programs[0].ms) / median(programs[1].ms);
    printf("ratio orvel-store / Qt SQL: %.2f (best), %.2f (median); target 1.5: %s\n", ratioBest, ratioMedian,
           ratioMedian <= 1.5 ? "met" : "missed");
    return 0;
}
