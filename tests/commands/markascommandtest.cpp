// Tests MarkAsCommand on a real store: which messages are written, batches of
// 500, the order folders are fetched in, the recursive confirmation and the
// whole subtree it promises, and one report per command.
#include <OrvelVellum/markascommand.h>

#include "commandstestutil.h"
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

namespace {

// Checks MarkAsCommand by the flags and revisions that items have afterwards and by the jobs it
// creates on the way. Tests work in fresh folders, run the command on items or folders and read
// the items back: a changed revision shows a write, an unchanged one shows that the item was
// skipped. ModifyJobCounter counts write jobs, while FetchOrderRecorder notes which folders are
// fetched and in what order. This flag, the first one of the read status, is shared by the tests;
// if the status had none it would be empty, which initTestCase rejects.
const QByteArray seen = MessageStatus::statusRead().statusFlags().values().value(0);

// Counts the modify jobs a command's batching helper creates: they are the
// helper's only children.
class ModifyJobCounter : public QObject
{
public:
    // Call this right after execute(), once the helper exists and before the event loop runs. Jobs
    // already present are counted directly, later ones through the event filter, which is
    // installed after that count so none is counted twice. The helper is found by its class name:
    // if that changes, nothing matches and jobs stays 0.
    void watch(QObject *command)
    {
        const QList<QObject *> children = command->children();
        for (QObject *child : children) {
            if (qstrcmp(child->metaObject()->className(), "Orvel::MarkAsCommandHelper") == 0) {
                jobs += child->findChildren<ItemModifyJob *>().size();
                child->installEventFilter(this);
            }
        }
    }
    int jobs = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends ChildAdded while the child may still be under construction, so its real class
        // cannot be checked here. Any new child counts, which is right only as long as the helper
        // has no children but modify jobs.
        if (event->type() == QEvent::ChildAdded) {
            ++jobs;
        }
        // False passes the event on, so watching does not alter the helper's behaviour.
        return false;
    }
};

// Maps ids to revisions, so two lists compare equal whatever their order, and a missing or
// additional item shows up as a difference too.
QMap<Item::Id, int> revisions(const Item::List &items)
{
    QMap<Item::Id, int> result;
    for (const Item &item : items) {
        result.insert(item.id(), item.revision());
    }
    return result;
}

} // namespace

class MarkAsCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    int folderCount = 0;

    // The running number keeps names distinct within the shared parent. A non-static member cannot
    // be a default argument, so an invalid Collection stands for local.
    Collection newFolder(const Collection &parent = Collection())
    {
        return folder(QStringLiteral("folder %1").arg(++folderCount), parent.isValid() ? parent : local);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        local = stored(env.trash).parentCollection();
        local = stored(local);
        QVERIFY(local.isValid());
        // With an empty flag the hasFlag() checks below would say nothing about the read status.
        QVERIFY(!seen.isEmpty());
    }

    void messagesWithTheFlagAlreadyAreNotWritten()
    {
        const Item::List items = addMessages(newFolder(), 3, {seen});
        auto *command = new MarkAsCommand(MessageStatus::statusRead(), items, false);
        QCOMPARE(run(command), QVector<CommandBase::Result>{CommandBase::Success});
        // The flags would look the same after a needless write; only the unchanged revisions prove
        // that nothing was written.
        QCOMPARE(revisions(itemsOf(items.first().parentCollection())), revisions(items));
    }

    // Two of four messages carry the flag beforehand, so both rows have two items to change and
    // two to leave alone.
    void onlyMessagesWhoseStateChangesAreWritten_data()
    {
        QTest::addColumn<bool>("invert");
        QTest::newRow("mark") << false;
        QTest::newRow("unmark") << true;
    }
    void onlyMessagesWhoseStateChangesAreWritten()
    {
        QFETCH(bool, invert);
        const Collection f = newFolder();
        const Item::List flagged = addMessages(f, 2, {seen});
        const Item::List plain = addMessages(f, 2);
        const QVector<Collection> folders{f};
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), folders, invert, false)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        // Taken after the run, yet these are the old revisions: the lists are the copies
        // addMessages() returned, and the command was given only the folder.
        const QMap<Item::Id, int> before = revisions(flagged + plain);
        const Item::List after = itemsOf(f);
        QCOMPARE(after.size(), 4);
        for (const Item &item : after) {
            QCOMPARE(item.hasFlag(seen), !invert);
            // Those that already were as wanted keep their revision.
            const bool wasFlagged = idsOf(flagged).contains(item.id());
            // The left side says "not written", the right side "already as wanted". When marking
            // (invert false), a flagged item gives true != false, so its revision must be the
            // same, while a plain one gives false != false, so it must have changed. With invert
            // true the two swap roles.
            QCOMPARE(item.revision() == before.value(item.id()), wasFlagged != invert);
        }
    }

    // The rows sit on the batch limit: 500 items just fill one job, item 501 opens a second, and
    // 1000 fill two without starting an empty third.
    void flagsAreWrittenInBatchesOf500_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("jobs");
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("501") << 501 << 2;
        QTest::newRow("1000") << 1000 << 2;
    }
    void flagsAreWrittenInBatchesOf500()
    {
        QFETCH(int, count);
        QFETCH(int, jobs);
        const Collection f = newFolder();
        const Item::List items = addMessages(f, count);
        QCOMPARE(items.size(), count);
        QObject parent;
        // Created before the command, on the object that becomes the command's parent, so a fetch
        // made early in the run would not be missed.
        FetchOrderRecorder fetches(&parent);
        auto *command = new MarkAsCommand(MessageStatus::statusRead(), items, false, &parent);
        ModifyJobCounter counter;
        QSignalSpy results(command, &CommandBase::result);
        QSignalSpy destroyed(command, &QObject::destroyed);
        command->execute();
        // Must stay between execute() and the wait: earlier there may be no helper to find, and
        // later the event loop may already have created jobs or deleted the command.
        counter.watch(command);
        QVERIFY(destroyed.wait(60000));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().first().value<CommandBase::Result>(), CommandBase::Success);
        QCOMPARE(counter.jobs, jobs);
        // An item list names its folder only as a placeholder: nothing is fetched.
        QCOMPARE(fetches.fetchJobs, 0);
        for (const Item &item : itemsOf(f)) {
            QVERIFY(item.hasFlag(seen));
        }
    }

    void foldersAreFetchedFromTheLastToTheFirst()
    {
        const QVector<Collection> folders{newFolder(), newFolder(), newFolder()};
        for (const Collection &f : folders) {
            QCOMPARE(addMessages(f, 1).size(), 1);
        }
        QObject parent;
        FetchOrderRecorder fetches(&parent);
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusImportant(), folders, false, false, &parent)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        // The folders were passed as 0, 1, 2 and must be fetched as 2, 1, 0. aVanishedFolderFails
        // relies on this order.
        QCOMPARE(fetches.folders,
                 (QVector<Collection::Id>{folders.at(2).id(), folders.at(1).id(), folders.at(0).id()}));
    }

    void recursiveMarkingAsksAndMarksTheWholeSubtree()
    {
        // The grandchild tells a full descent from one that stops at direct subfolders, and the
        // unrelated folder shows that marking does not spread to siblings.
        const Collection top = newFolder();
        const Collection child = newFolder(top);
        const Collection grandchild = newFolder(child);
        const Collection other = newFolder();
        for (const Collection &f : {top, child, grandchild, other}) {
            QCOMPARE(addMessages(f, 2).size(), 2);
        }
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        QObject parent;
        FetchOrderRecorder fetches(&parent);
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), {top}, false, true, &parent)),
                 QVector<CommandBase::Result>{CommandBase::Success});

        QCOMPARE(answerer.requests.size(), 1);
        const VMessageBox::Request &request = answerer.requests.first();
        QCOMPARE(request.type, VMessageBox::QuestionTwoActions);
        QCOMPARE(request.parent, nullptr);
        QCOMPARE(request.text,
                 QStringLiteral("Are you sure you want to mark all messages in this folder and all its subfolders?"));
        QCOMPARE(request.title, QStringLiteral("Mark All Recursively"));
        QCOMPARE(request.primary.text(), QStringLiteral("Mark All"));
        QCOMPARE(request.secondary.text(), VStandardGuiItem::cancel().text());
        QVERIFY(request.dontAskAgainName.isEmpty());
        QCOMPARE(request.options, VMessageBox::Options(VMessageBox::Notify));

        // Every folder below, the grandchild too; the given folder is
        // fetched last.
        for (const Collection &f : {top, child, grandchild}) {
            for (const Item &item : itemsOf(f)) {
                QVERIFY2(item.hasFlag(seen), qPrintable(f.name()));
            }
        }
        for (const Item &item : itemsOf(other)) {
            QVERIFY(!item.hasFlag(seen));
        }
        // Three fetches for three folders, so none is fetched twice. Only the place of the given
        // folder is fixed; the order of those below it is left open.
        QCOMPARE(fetches.folders.size(), 3);
        QCOMPARE(fetches.folders.last(), top.id());
        QVERIFY(fetches.folders.contains(grandchild.id()));
    }

    // With no subfolders to list, the given folder itself must still be marked; a command that
    // handled only what it finds below would succeed here and change nothing.
    void recursiveMarkingOfALeafMarksTheFolder()
    {
        const Collection leaf = newFolder();
        QCOMPARE(addMessages(leaf, 2).size(), 2);
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), {leaf}, false, true)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        for (const Item &item : itemsOf(leaf)) {
            QVERIFY(item.hasFlag(seen));
        }
    }

    void decliningTheConfirmationCancelsAndChangesNothing()
    {
        const Collection top = newFolder();
        const Item::List items = addMessages(top, 2);
        DialogAnswerer answerer(VMessageBox::SecondaryAction);
        // Declining gives Cancelled, distinct from Success and Failure, and the unchanged
        // revisions below rule out even a write that leaves the flags alike.
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), {top}, false, true)),
                 QVector<CommandBase::Result>{CommandBase::Cancelled});
        QCOMPARE(answerer.requests.size(), 1);
        QCOMPARE(revisions(itemsOf(top)), revisions(items));
    }

    void recursiveWithoutFoldersDoesNotAsk()
    {
        // Declines on purpose: if the question were asked after all, the result would be Cancelled
        // instead of Success.
        DialogAnswerer answerer(VMessageBox::SecondaryAction);
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), QVector<Collection>(), false, true)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(answerer.requests.isEmpty());
    }

    void aFailedBatchIsReportedOnce()
    {
        // The second batch holds an item the store does not know: the
        // helper reports Failure and then finishes; the command reports
        // only the failure.
        Item::List items = addMessages(newFolder(), 500);
        // An id far above the last stored one. As item 501 it lands alone in the second batch, so
        // the first batch of 500 is valid and only the second fails.
        items.append(Item(items.last().id() + 1000000));
        QStringList texts;
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), items, false), &texts),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        // The failed batch's own words.
        QVERIFY2(texts.constFirst().contains(QString::number(items.last().id())), qPrintable(texts.constFirst()));
    }

    void aVanishedFolderFails()
    {
        const Collection gone = newFolder();
        const Collection kept = newFolder();
        const Item::List keptItems = addMessages(kept, 2);
        auto *deletion = new CollectionDeleteJob(gone);
        QVERIFY(deletion->exec());
        // Has to be registered before the run that logs the warning. Qt Test also fails the test
        // if the message never comes, so this checks the warning as well.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^There is no GUI delegate set for a vjob, and it failed with error: .+")));
        // The vanished folder is fetched first; nothing after it is marked.
        QStringList texts;
        // The order is essential: folders are handled from the last to the first, so gone fails
        // before kept is reached. With the two swapped, kept would already be marked and the
        // revision check below would fail.
        QCOMPARE(run(new MarkAsCommand(MessageStatus::statusRead(), {kept, gone}, false, false), &texts),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY(!texts.constFirst().isEmpty());
        QCOMPARE(revisions(itemsOf(kept)), revisions(keptItems));
    }
};

QTEST_MAIN(MarkAsCommandTest)
#include "markascommandtest.moc"
