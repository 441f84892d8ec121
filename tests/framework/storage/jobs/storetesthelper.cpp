// A second process for the store tests: writes to a store the test names,
// and can stop in the middle of an open transaction to be killed there.
//   storetesthelper create <store> <collection id> <count>
//   storetesthelper flag <store> <item id> <flag>
//   storetesthelper hold <store> <collection id> <committed> <pending>
//   storetesthelper collection <store> <name> <resource>
//   storetesthelper count <store> <collection id>
//   storetesthelper delete <store> <item id>
//   storetesthelper move <store> <item id> <collection id>
//   storetesthelper churn <store> <collection id> <other collection id> <rounds>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>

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

// Runs the job to its end and says how it went: what onDone says, "done",
// or the failure. Gives the exit code.
int runJob(VJob *job, const std::function<void(VJob *)> &onDone = nullptr)
{
    job->setAutoDelete(false);
    const bool ok = job->exec();
    if (!ok) {
        sayFailure(job);
    } else if (onDone) {
        onDone(job);
    } else {
        say("done");
    }
    delete job;
    return ok ? 0 : 1;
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
        say("usage: storetesthelper create|flag|hold|collection|count|delete|move|churn <store> ...");
        return 2;
    }
    const QString mode = args.at(1);
    Store::setStorePath(args.at(2));
    if (mode == QLatin1String("collection")) {
        Collection c;
        c.setName(args.at(3));
        c.setResource(args.value(4));
        return runJob(new CollectionCreateJob(c));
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
        return runJob(new ItemFetchJob(collection), [](VJob *job) {
            say(QByteArray::number(static_cast<ItemFetchJob *>(job)->items().size()).constData());
        });
    }
    if (mode == QLatin1String("delete")) {
        return runJob(new ItemDeleteJob(Item(args.at(3).toLongLong())));
    }
    if (mode == QLatin1String("move")) {
        return runJob(new ItemMoveJob(Item(args.at(3).toLongLong()), Collection(args.value(4).toLongLong())));
    }
    if (mode == QLatin1String("flag")) {
        Item item(args.at(3).toLongLong());
        item.setFlag(args.value(4).toLatin1());
        auto *job = new ItemModifyJob(item);
        job->disableRevisionCheck();
        job->setIgnorePayload(true);
        return runJob(job);
    }
    if (mode == QLatin1String("churn") && args.size() >= 6) {
        // Every kind of item change, one job each, so that they commit one
        // by one: per round four items are added; the first is flagged, the
        // second moved to the other collection, the third deleted at once,
        // the fourth left; one of the items there before is deleted or
        // flagged.
        // Halfway it says "half" and waits for a line on its input.
        auto *fetch = new ItemFetchJob(collection);
        fetch->setAutoDelete(false);
        if (!fetch->exec()) {
            sayFailure(fetch);
            return 1;
        }
        const Item::List existing = fetch->items();
        delete fetch;
        const Collection other(args.at(4).toLongLong());
        const int rounds = args.at(5).toInt();
        auto run = [](VJob *job) {
            job->setAutoDelete(false);
            const bool ok = job->exec();
            if (!ok) {
                sayFailure(job);
            }
            delete job;
            return ok;
        };
        for (int i = 0; i < rounds; ++i) {
            if (i == rounds / 2) {
                say("half");
                char line[16];
                if (!std::fgets(line, sizeof line, stdin)) {
                    return 1;
                }
            }
            Item created[4];
            for (int n = 0; n < 4; ++n) {
                auto *job = new ItemCreateJob(newItem(i * 4 + n), collection);
                job->setAutoDelete(false);
                if (!job->exec()) {
                    sayFailure(job);
                    return 1;
                }
                created[n] = job->item();
                delete job;
            }
            created[0].setFlag("\\SEEN");
            auto *flag = new ItemModifyJob(created[0]);
            flag->setIgnorePayload(true);
            bool ok = run(flag) && run(new ItemMoveJob(created[1], other)) && run(new ItemDeleteJob(created[2]));
            if (ok && i < existing.size()) {
                if (i % 2) {
                    ok = run(new ItemDeleteJob(existing.at(i)));
                } else {
                    Item item = existing.at(i);
                    item.setFlag("$DONE");
                    auto *job = new ItemModifyJob(item);
                    job->disableRevisionCheck();
                    job->setIgnorePayload(true);
                    ok = run(job);
                }
            }
            if (!ok) {
                return 1;
            }
            say(qPrintable(QStringLiteral("round %1").arg(i)));
        }
        say("done");
        return 0;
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
