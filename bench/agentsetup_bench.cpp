// agentsetup_bench: the first special-folder request on a new store (it
// creates the local folders resource and its folders) with the resource's
// root made by the resource's program in its setup run, against the same
// request with the root made inside the library (the type's program not
// installed), side by side in one run. Prints the median of each and the
// ratio. No session bus is reached (the bench clears the address and uses a
// scratch home), as in a client without one.
// Usage: agentsetup_bench [ROUNDS] (20); the two kinds alternate.
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumStorage/store.h>

#include "benchenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Orvel;

namespace {

// Milliseconds for one first request on a fresh store; negative on failure.
double firstRequest(const QString &storeDir)
{
    Store::setStorePath(storeDir + QLatin1String("/store.sqlite"));
    QElapsedTimer timer;
    timer.start();
    auto *request = new SpecialMailCollectionsRequestJob;
    request->requestDefaultCollection(SpecialMailCollections::Inbox);
    const bool ok = request->exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok) {
        fprintf(stderr, "agentsetup_bench: %s\n", qPrintable(request->errorString()));
    }
    Store::close();
    return ok ? ms : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    isolateBench(dir, "agentsetup-bench");
    qputenv("ORVEL_AGENT_PATH", ORVEL_AGENT_BUILD_DIR);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    if (rounds <= 0) {
        fprintf(stderr, "usage: agentsetup_bench [rounds]\n");
        return 2;
    }
    // A type file of the same identifier overrides the built-in type; its
    // program is not installed, so the library makes the root itself.
    const QString typeDir = dir.filePath(QStringLiteral("data/orvel/agents"));
    const QString override = typeDir + QLatin1String("/orvel_maildir_resource.agent");
    QDir().mkpath(typeDir);
    const auto useProgram = [&override](bool program) {
        if (program) {
            QFile::remove(override);
            return;
        }
        QFile file(override);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[Orvel Agent]\nIdentifier=orvel_maildir_resource\nName=Local Mail Folders\n"
                   "Exec=orvel_program_that_is_not_installed\nMimeTypes=message/rfc822;inode/directory;\n"
                   "Capabilities=Resource;\n");
    };

    std::vector<double> byProgram;
    std::vector<double> inLibrary;
    for (int round = 0; round < rounds; ++round) {
        // Alternating the order keeps either kind from always getting the
        // warmer cache.
        for (int i = 0; i < 2; ++i) {
            const bool program = (round + i) % 2 == 0;
            useProgram(program);
            const QString storeDir = dir.filePath(QStringLiteral("store-%1-%2").arg(round).arg(program));
            const double ms = firstRequest(storeDir);
            if (ms < 0) {
                return 1;
            }
            (program ? byProgram : inLibrary).push_back(ms);
        }
    }
    const double p = median(byProgram);
    const double l = median(inLibrary);
    printf("agentsetup_bench: first special-folder request on a new store, median of %d\n", rounds);
    printf("  root by the resource's program: %8.2f ms\n", p);
    printf("  root inside the library:        %8.2f ms\n", l);
    printf("  ratio program / library:        %8.2f\n", p / l);
    return 0;
}
