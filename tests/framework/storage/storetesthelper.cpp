// A second process for the store tests: writes to a store the test names,
// and can stop in the middle of an open transaction to be killed there.
//   storetesthelper create <store> <collection id> <count>
//   storetesthelper flag <store> <item id> <flag>
//   storetesthelper hold <store> <collection id> <committed> <pending>
//   storetesthelper collection <store> <name> <resource>
#include "collectioncreatejob.h"
#include "item.h"
#include "itemcreatejob.h"
#include "itemmodifyjob.h"
#include "store.h"
#include "transactionsequence.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace Orvel;

namespace {

Item newItem(int n)
{
    Item item;
    item.setMimeType(QStringLiteral("message/rfc822"));
    // About a kilobyte each, so that a large transaction spills into the
    // write-ahead log before it commits.
    item.setPayloadFromData(QByteArrayLiteral("Subject: item ") + QByteArray::number(n) + QByteArrayLiteral("\n\n")
                            + QByteArray(1000, 'x') + '\n');
    return item;
}

bool createItems(const Collection &collection, int count)
{
    auto *sequence = new TransactionSequence;
    for (int i = 0; i < count; ++i) {
        new ItemCreateJob(newItem(i), collection, sequence);
    }
    return sequence->exec();
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        say("usage: storetesthelper create|flag|hold|collection <store> ...");
        return 2;
    }
    const QString mode = args.at(1);
    Store::setStorePath(args.at(2));
    if (mode == QLatin1String("collection")) {
        Collection c;
        c.setName(args.at(3));
        c.setResource(args.at(4));
        auto *job = new CollectionCreateJob(c);
        const bool ok = job->exec();
        say(ok ? "done" : qPrintable(job->errorString()));
        return ok ? 0 : 1;
    }
    const Collection collection(args.at(3).toLongLong());

    if (mode == QLatin1String("create")) {
        const bool ok = createItems(collection, args.at(4).toInt());
        say(ok ? "done" : "failed");
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("flag")) {
        Item item(args.at(3).toLongLong());
        item.setFlag(args.at(4).toLatin1());
        auto *job = new ItemModifyJob(item);
        job->disableRevisionCheck();
        job->setIgnorePayload(true);
        const bool ok = job->exec();
        say(ok ? "done" : "failed");
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("hold") && args.size() >= 6) {
        if (!createItems(collection, args.at(4).toInt())) {
            say("failed");
            return 1;
        }
        say("committed");
        const int pending = args.at(5).toInt();
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        int written = 0;
        for (int i = 0; i < pending; ++i) {
            auto *job = new ItemCreateJob(newItem(i), collection, sequence);
            QObject::connect(job, &VJob::result, [&written, pending](VJob *j) {
                if (j->error()) {
                    say("failed");
                    QCoreApplication::exit(1);
                } else if (++written == pending) {
                    // Everything is written, nothing committed: kill me now.
                    say("pending");
                }
            });
        }
        return app.exec();
    }
    say("unknown mode");
    return 2;
}
