// Tests what the mail commands tell while they run, on a real store: every
// command's progress only grows and ends at its total, and a cancel taken
// at the first progress stops the cancellable ones between batches, with
// one Cancelled report and every batch either done whole or not at all.
#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/movecommand.h>
#include <OrvelVellum/movetotrashcommand.h>

#include "commandstestutil.h"
#include "privatebus.h"
#include <OrvelVellumStorage/itemdeletejob.h>

using namespace Orvel;
using namespace CommandsTest;

namespace {

enum Kind { MarkFolder, MarkItems, Move, MoveFolderToTrash, MoveItemsToTrash, EmptyTrash };

struct Step {
    qint64 processed;
    qint64 total;
};

} // namespace

class CommandProgressTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    std::unique_ptr<FolderModel> folders;
    int folderCount = 0;

    Collection newFolder() { return folder(QStringLiteral("folder %1").arg(++folderCount), local); }

    // The command of the kind over the folder's messages (or the trash's);
    // the messages are in the folder already.
    CommandBase *command(Kind kind, const Collection &from, const Item::List &items, const Collection &to)
    {
        switch (kind) {
        case MarkFolder:
            return new MarkAsCommand(MessageStatus::statusRead(), QVector<Collection>{from}, false, false);
        case MarkItems:
            return new MarkAsCommand(MessageStatus::statusRead(), items, false);
        case Move:
            return new MoveCommand(to, items);
        case MoveFolderToTrash:
            return new MoveToTrashCommand(folders->model(), QVector<Collection>{from});
        case MoveItemsToTrash:
            return new MoveToTrashCommand(folders->model(), items);
        case EmptyTrash:
            return new EmptyTrashCommand(env.trash);
        }
        return nullptr;
    }

    // Runs the command; its results, its progress and, when asked, a cancel
    // at the first progress after some work was done (whether cancel() took
    // it).
    QVector<CommandBase::Result> runRecording(CommandBase *command, QVector<Step> *steps, bool cancelAtFirst = false,
                                              bool *cancelTaken = nullptr)
    {
        connect(command, &CommandBase::progress, this, [=](qint64 processed, qint64 total) {
            steps->append({processed, total});
            if (cancelAtFirst && processed > 0 && !*cancelTaken) {
                *cancelTaken = command->cancel();
            }
        });
        return run(command);
    }

    static bool isMonotonic(const QVector<Step> &steps)
    {
        for (int i = 0; i < steps.size(); ++i) {
            if (steps.at(i).processed > steps.at(i).total && steps.at(i).total > 0) {
                return false;
            }
            if (i > 0 && steps.at(i).processed < steps.at(i - 1).processed) {
                return false;
            }
        }
        return true;
    }

    static int seenCount(const Item::List &items)
    {
        int seen = 0;
        for (const Item &item : items) {
            seen += item.hasFlag("\\SEEN") ? 1 : 0;
        }
        return seen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        local = stored(stored(env.trash).parentCollection());
        folders.reset(new FolderModel);
        QVERIFY(local.isValid() && folders->ready);
    }

    void init()
    {
        // Every row starts with an empty trash.
        QVERIFY((new ItemDeleteJob(env.trash))->exec());
    }

    void progressGrowsToItsTotal_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("minimumSteps");
        // Per batch of 500 (mark, empty trash) or 5000 (move to trash); a
        // plain move is one job, all at once.
        QTest::newRow("mark a folder") << int(MarkFolder) << 1201 << 3;
        QTest::newRow("mark messages") << int(MarkItems) << 1000 << 2;
        QTest::newRow("move") << int(Move) << 30 << 1;
        QTest::newRow("folder to the trash") << int(MoveFolderToTrash) << 10001 << 3;
        QTest::newRow("messages to the trash") << int(MoveItemsToTrash) << 20 << 1;
        QTest::newRow("empty the trash") << int(EmptyTrash) << 1001 << 3;
    }
    void progressGrowsToItsTotal()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, minimumSteps);
        const Collection from = kind == EmptyTrash ? env.trash : newFolder();
        const Collection to = newFolder();
        const Item::List items = addMessages(from, count);
        QCOMPARE(items.size(), count);
        QVector<Step> steps;
        QCOMPARE(runRecording(command(Kind(kind), from, items, to), &steps),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(steps.size() >= minimumSteps);
        QVERIFY(isMonotonic(steps));
        QCOMPARE(steps.constLast().processed, qint64(count));
        QCOMPARE(steps.constLast().total, qint64(count));
    }

    void cancelStopsBetweenBatches_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("batch");
        QTest::newRow("mark a folder") << int(MarkFolder) << 2500 << 500;
        QTest::newRow("mark messages") << int(MarkItems) << 2500 << 500;
        QTest::newRow("folder to the trash") << int(MoveFolderToTrash) << 12000 << 5000;
        QTest::newRow("empty the trash") << int(EmptyTrash) << 2500 << 500;
    }
    void cancelStopsBetweenBatches()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, batch);
        const Collection from = kind == EmptyTrash ? env.trash : newFolder();
        const Item::List items = addMessages(from, count);
        QCOMPARE(items.size(), count);
        QVector<Step> steps;
        bool taken = false;
        QCOMPARE(runRecording(command(Kind(kind), from, items, Collection()), &steps, true, &taken),
                 QVector<CommandBase::Result>{CommandBase::Cancelled});
        QVERIFY(taken);
        QVERIFY(isMonotonic(steps));
        const qint64 done = steps.constLast().processed;
        // Stopped early, after whole batches only, and what was told is
        // what the store holds.
        QVERIFY(done >= batch && done < count);
        QCOMPARE(done % batch, 0);
        const Item::List left = itemsOf(from);
        if (kind == MarkFolder || kind == MarkItems) {
            QCOMPARE(left.size(), count);
            QCOMPARE(seenCount(left), int(done));
        } else if (kind == MoveFolderToTrash) {
            QCOMPARE(left.size(), count - int(done));
            QCOMPARE(itemsOf(env.trash).size(), int(done));
        } else {
            QCOMPARE(left.size(), count - int(done));
        }
    }

    void aCommandThatHasReportedCannotBeCancelled()
    {
        auto *command = new MarkAsCommand(MessageStatus::statusRead(), Item::List(), false);
        bool taken = true;
        connect(command, &CommandBase::result, this, [&] {
            taken = command->cancel();
        });
        QCOMPARE(run(command), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(!taken);
    }
};

PRIVATE_BUS_TEST_MAIN(CommandProgressTest)
#include "commandprogresstest.moc"
