// Tests MoveToTrashCommand on a real store and a private bus: messages go to
// the default trash or to the trash their IMAP account names (messages of
// two accounts to the first one's), messages in the trash are deleted,
// nothing moves or is deleted when no trash is known or the trash refuses
// them, folders run from the last to the first and the command reports
// once, after every move it started.
#include <OrvelVellum/movetotrashcommand.h>

#include "commandstestutil.h"
#include "privatebus.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

namespace {
// Start of the warning a failed job prints, used as a regular expression. It ends in ".*", so a
// test can append the error text it expects. ignoreMessage() does more than silence the warning: a
// test whose announced message never comes fails.
const QString jobFailure = QStringLiteral("^There is no GUI delegate set for a vjob, and it failed with error: .*");
}

// The test functions run in the order they are declared and share one store, one folder model and
// two accounts set up in initTestCase(). Messages left by one test are seen by the next, so tests
// either compare with a snapshot taken beforehand or empty the folders they used. What the second
// account names as its trash is shared too and has to be put back after a change.
class MoveToTrashCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    ImapAccount account;
    ImapAccount second;
    // Folders of the second account: a trash it names that does not
    // allow adding messages.
    Collection lockedTrash;
    // Built in initTestCase(), once the store and the account folders exist. Declared after env,
    // it is destroyed before it. The raw pointer below is taken from this object and is not owned.
    std::unique_ptr<FolderModel> folders;
    const QAbstractItemModel *model = nullptr;
    int folderCount = 0;

    // An invalid parent, the default, stands for the local folder. The counter goes up before it
    // is used, giving "folder 1", "folder 2" and so on, so folders that earlier tests left under
    // the same parent never clash by name.
    Collection newFolder(const Collection &parent = Collection(), const QString &resource = QString())
    {
        return folder(QStringLiteral("folder %1").arg(++folderCount), parent.isValid() ? parent : local, resource);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        // The folder that holds the default trash, read back from the store in two steps: first
        // the trash, to learn its parent, then the parent itself. New folders thus become siblings
        // of the trash.
        local = stored(stored(env.trash).parentCollection());
        account = createImapAccount(QStringLiteral("Work"));
        second = createImapAccount(QStringLiteral("Home"));
        QVERIFY(local.isValid() && account.trash.isValid() && second.trash.isValid());
        // Every right but the one to add messages: the complement clears that single bit from
        // AllRights. A move into this folder is therefore refused while the folder itself can be
        // found.
        lockedTrash = folder(QStringLiteral("Locked trash"), second.root, QString(),
                             Collection::Rights(Collection::AllRights & ~Collection::CanCreateItem));
        QVERIFY(lockedTrash.isValid());
        QVERIFY(account.standIn->answerId(account.trash.id()));
        QVERIFY(second.standIn->answerId(second.trash.id()));
        folders.reset(new FolderModel);
        QVERIFY(folders->ready);
        model = folders->model();
    }

    void folderMessagesGoToTheDefaultTrash()
    {
        const Collection f = newFolder();
        const Item::List items = addMessages(f, 3);
        // Other tests leave messages in this trash, so its content is noted first. Comparing with
        // the union afterwards shows that the three messages arrived and that nothing else came or
        // went.
        const QSet<Item::Id> inTrash = idsOf(itemsOf(env.trash));
        // Comparing with a list of one result also checks that the command reported exactly once.
        QCOMPARE(run(new MoveToTrashCommand(model, QVector<Collection>{f})),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(f).isEmpty());
        QCOMPARE(idsOf(itemsOf(env.trash)), inTrash | idsOf(items));
    }

    void messagesInTheTrashAreDeleted()
    {
        const Item::List items = addMessages(env.trash, 2);
        // Read after the two messages were added, so it includes them. The expected rest is this
        // set without them, which shows that older messages in the trash survive.
        const QSet<Item::Id> before = idsOf(itemsOf(env.trash));
        // mid(0, 0) is an empty list, so the command gets just the two new messages.
        QCOMPARE(run(new MoveToTrashCommand(model, itemsOf(env.trash).mid(0, 0) + items)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(idsOf(itemsOf(env.trash)), before - idsOf(items));
    }

    void imapMessagesGoToTheTrashTheirAccountNames()
    {
        const Item::List items = addMessages(account.inbox, 2);
        QCOMPARE(run(new MoveToTrashCommand(model, QVector<Collection>{account.inbox})),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(account.inbox).isEmpty());
        QVERIFY(idsOf(itemsOf(account.trash)).contains(idsOf(items)));

        // Trashed again from that trash, they are deleted.
        QCOMPARE(run(new MoveToTrashCommand(model, QVector<Collection>{account.trash})),
                 QVector<CommandBase::Result>{CommandBase::Success});
        // The folder was given as a whole, so it must end up empty, not merely without the two
        // messages.
        QVERIFY(itemsOf(account.trash).isEmpty());
    }

    void messagesOfTwoAccountsGoToTheFirstAccountsTrash()
    {
        // The two messages differ in id and in flag, so a payload or flag lost or swapped on the
        // way to the shared trash shows up below.
        const Item::List first =
            addMessages(account.inbox, QVector<QByteArray>{message("first@example.org")}, Item::Flags{"\\Seen"});
        const Item::List other =
            addMessages(second.inbox, QVector<QByteArray>{message("other@example.org")}, Item::Flags{"\\Flagged"});
        Item::List items;
        for (const Item &item : first + other) {
            // Each item is copied and given its folder as the store holds it, because the command
            // has only the items here, no folder list, to tell which account they belong to.
            Item withFolder(item);
            withFolder.setParentCollection(stored(item.parentCollection()));
            items.append(withFolder);
        }
        const QSet<Item::Id> before = idsOf(itemsOf(account.trash));
        QCOMPARE(run(new MoveToTrashCommand(model, items)), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(account.inbox).isEmpty());
        QVERIFY(itemsOf(second.inbox).isEmpty());
        // The second account names a trash of its own and would accept the message, yet the first
        // item's account decides for the whole list.
        QVERIFY(!idsOf(itemsOf(second.trash)).intersects(idsOf(other)));
        // Both arrive whole in the first account's trash.
        QHash<Item::Id, Item> inTrash;
        for (const Item &item : itemsOf(account.trash, true)) {
            inTrash.insert(item.id(), item);
        }
        QCOMPARE(QSet<Item::Id>(inTrash.keyBegin(), inTrash.keyEnd()), before | idsOf(items));
        QCOMPARE(inTrash.value(first.constFirst().id()).payloadData(), message("first@example.org"));
        QCOMPARE(inTrash.value(first.constFirst().id()).flags(), Item::Flags({"\\Seen"}));
        QCOMPARE(inTrash.value(other.constFirst().id()).payloadData(), message("other@example.org"));
        QCOMPARE(inTrash.value(other.constFirst().id()).flags(), Item::Flags({"\\Flagged"}));
        QVERIFY((new ItemDeleteJob(account.trash))->exec());
    }

    void aTrashThatRefusesMessagesKeepsThemWhereTheyAre()
    {
        // From here the second account names the folder that refuses messages.
        QVERIFY(second.standIn->answerId(lockedTrash.id()));
        const Item::List items = addMessages(second.inbox, 2);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(jobFailure + QStringLiteral("does not allow adding items to it")));
        QStringList texts;
        const QVector<CommandBase::Result> results =
            run(new MoveToTrashCommand(model, QVector<Collection>{second.inbox}), &texts);
        // Put back before the results are checked: a failing QCOMPARE leaves the function at once,
        // and later tests would then still find the locked trash named.
        QVERIFY(second.standIn->answerId(second.trash.id()));
        QCOMPARE(results, QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY2(texts.constFirst().contains(QLatin1String("does not allow adding items to it")),
                 qPrintable(texts.constFirst()));
        // Equality holds only because the inbox was empty before; the test above moved its
        // messages out. The delete at the end empties it again, as the refused messages are still
        // there.
        QCOMPARE(idsOf(itemsOf(second.inbox)), idsOf(items));
        QVERIFY(itemsOf(lockedTrash).isEmpty());
        QVERIFY((new ItemDeleteJob(second.inbox))->exec());
    }

    void withoutAKnownTrashNothingMovesOrIsDeleted()
    {
        // The default trash is not in this model, and the folder's resource
        // names none.
        FolderModel withoutTrash({env.trash.id()});
        QVERIFY(withoutTrash.ready);
        const Collection f = newFolder();
        const Item::List items = addMessages(f, 2);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^No trash folder is known for folder .*")));
        QStringList texts;
        QCOMPARE(run(new MoveToTrashCommand(withoutTrash.model(), QVector<Collection>{f}), &texts),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        // The text has to name the folder as well, so the user can tell which one has no trash.
        QVERIFY2(texts.constFirst().contains(QLatin1String("No trash folder is known"))
                     && texts.constFirst().contains(f.name()),
                 qPrintable(texts.constFirst()));
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^No trash folder is known for folder .*")));
        // The same outcome by the other route: single messages instead of a folder, and no model
        // at all. Each announced message covers one occurrence, so the second run needs its own
        // ignoreMessage().
        QCOMPARE(run(new MoveToTrashCommand(nullptr, items)), QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));
    }

    void emptyFolderSucceeds()
    {
        QCOMPARE(run(new MoveToTrashCommand(model, QVector<Collection>{newFolder()})),
                 QVector<CommandBase::Result>{CommandBase::Success});
    }

    void foldersRunFromTheLastToTheFirst()
    {
        const QVector<Collection> folders{newFolder(), newFolder(), newFolder()};
        for (const Collection &f : folders) {
            QCOMPARE(addMessages(f, 1).size(), 1);
        }
        // Given to both the recorder and the command, so that the recorder can follow the fetches
        // the command starts. The recorder is made first and misses none.
        QObject parent;
        FetchOrderRecorder fetches(&parent);
        QCOMPARE(run(new MoveToTrashCommand(model, folders, &parent)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        // One fetch for each folder, in reverse order of the list. The extra parentheses keep the
        // macro from splitting its argument at the commas inside the braces.
        QCOMPARE(fetches.folders,
                 (QVector<Collection::Id>{folders.at(2).id(), folders.at(1).id(), folders.at(0).id()}));
    }

    void reportsOnceAfterEveryMoveItStarted()
    {
        // The last folder (trashed first) is of the second account, whose
        // trash refuses messages: its move fails. The first folder is still
        // trashed, and the one report comes after that.
        QVERIFY(second.standIn->answerId(lockedTrash.id()));
        const Collection ok = newFolder();
        const Collection refused = newFolder(second.root);
        const Item::List okItems = addMessages(ok, 2);
        const Item::List refusedItems = addMessages(refused, 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobFailure));
        // Started by hand instead of through run(), because the content of the trash has to be
        // read at the very moment the command reports.
        auto *command = new MoveToTrashCommand(model, QVector<Collection>{ok, refused});
        QVector<CommandBase::Result> results;
        QSet<Item::Id> trashAtReport;
        connect(command, &CommandBase::result, this, [&](CommandBase::Result result) {
            results.append(result);
            trashAtReport = idsOf(itemsOf(env.trash));
        });
        // Waiting for the end of the object, not for the first report, lets a second report be
        // caught in results. The wait gives up after 60 seconds.
        QSignalSpy destroyed(command, &QObject::destroyed);
        command->execute();
        QVERIFY(destroyed.wait(60000));
        QVERIFY(second.standIn->answerId(second.trash.id()));
        QCOMPARE(results, QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY(trashAtReport.contains(idsOf(okItems)));
        QCOMPARE(idsOf(itemsOf(refused)), idsOf(refusedItems));
    }

    void vanishedFolderFails()
    {
        // The vanished folder is last in the list and so comes first. Its failure ends the command
        // before the other folder is touched, unlike a refused move, after which the remaining
        // folders are still trashed.
        const Collection kept = newFolder();
        const Collection gone = newFolder();
        const Item::List items = addMessages(kept, 1);
        QVERIFY((new CollectionDeleteJob(gone))->exec());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobFailure));
        QStringList texts;
        QCOMPARE(run(new MoveToTrashCommand(model, QVector<Collection>{kept, gone}), &texts),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY(!texts.constFirst().isEmpty());
        QCOMPARE(idsOf(itemsOf(kept)), idsOf(items));
    }
};

// IMAP accounts are asked for their trash over the session bus, so main() comes from the macro
// that returns 1 on any bus but the private one.
PRIVATE_BUS_TEST_MAIN(MoveToTrashCommandTest)
#include "movetotrashcommandtest.moc"
