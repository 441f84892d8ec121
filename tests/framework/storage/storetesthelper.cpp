// A second process for the store tests: writes to a store the test names,
// and can stop in the middle of an open transaction to be killed there.
//   storetesthelper create <store> <collection id> <count>
//   storetesthelper flag <store> <item id> <flag>
//   storetesthelper hold <store> <collection id> <committed> <pending>
//   storetesthelper collection <store> <name> <resource>
//   storetesthelper count <store> <collection id>
//   storetesthelper delete <store> <item id>
#include "collectioncreatejob.h"
#include "item.h"
#include "itemcreatejob.h"
#include "itemdeletejob.h"
#include "itemfetchjob.h"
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

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "failed <error code>: <error text>", for the test to check both.
void sayFailure(const VJob *job)
{
    say(qPrintable(QStringLiteral("failed %1: %2").arg(job->error()).arg(job->errorText())));
}

bool createItems(const Collection &collection, int count)
{
    auto *sequence = new TransactionSequence;
    sequence->setAutoDelete(false);
    for (int i = 0; i < count; ++i) {
        new ItemCreateJob(newItem(i), collection, sequence);
    }
    const bool ok = sequence->exec();
    if (!ok) {
        sayFailure(sequence);
    }
    delete sequence;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        say("usage: storetesthelper create|flag|hold|collection|count|delete <store> ...");
        return 2;
    }
    const QString mode = args.at(1);
    Store::setStorePath(args.at(2));
    if (mode == QLatin1String("collection")) {
        Collection c;
        c.setName(args.at(3));
        c.setResource(args.value(4));
        auto *job = new CollectionCreateJob(c);
        const bool ok = job->exec();
        say(ok ? "done" : qPrintable(job->errorString()));
        return ok ? 0 : 1;
    }
    const Collection collection(args.at(3).toLongLong());

    if (mode == QLatin1String("create")) {
        const bool ok = createItems(collection, args.value(4).toInt());
        if (ok) {
            say("done");
        }
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("count")) {
        auto *job = new ItemFetchJob(collection);
        job->setAutoDelete(false);
        const bool ok = job->exec();
        if (ok) {
            say(QByteArray::number(job->items().size()).constData());
        } else {
            sayFailure(job);
        }
        delete job;
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("delete")) {
        auto *job = new ItemDeleteJob(Item(args.at(3).toLongLong()));
        job->setAutoDelete(false);
        const bool ok = job->exec();
        if (ok) {
            say("done");
        } else {
            sayFailure(job);
        }
        delete job;
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("flag")) {
        Item item(args.at(3).toLongLong());
        item.setFlag(args.value(4).toLatin1());
        auto *job = new ItemModifyJob(item);
        job->setAutoDelete(false);
        job->disableRevisionCheck();
        job->setIgnorePayload(true);
        const bool ok = job->exec();
        if (ok) {
            say("done");
        } else {
            sayFailure(job);
        }
        delete job;
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("hold") && args.size() >= 6) {
        if (!createItems(collection, args.value(4).toInt())) {
            return 1;
        }
        say("committed");
        const int pending = args.value(5).toInt();
        auto *sequence = new TransactionSequence;
        sequence->setAutomaticCommittingEnabled(false);
        int written = 0;
        for (int i = 0; i < pending; ++i) {
            auto *job = new ItemCreateJob(newItem(i), collection, sequence);
            QObject::connect(job, &VJob::result, [&written, pending](VJob *j) {
                if (j->error()) {
                    sayFailure(j);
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
