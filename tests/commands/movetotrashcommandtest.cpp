// Tests MoveToTrashCommand on a real store and a private bus: messages go to
// the default trash or to the trash their IMAP account names, messages in
// the trash are deleted, nothing is deleted when no trash is known, folders
// run from the last to the first and the command reports once, after every
// move it started.
#include <OrvelVellum/movetotrashcommand.h>

#include <OrvelVellumStorage/collectiondeletejob.h>
#include "commandstestutil.h"
#include "privatebus.h"

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

namespace {
const QString jobFailure = QStringLiteral("^There is no GUI delegate set for a vjob, and it failed with error: .*");
}

class MoveToTrashCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    ImapAccount account;
    ImapAccount second;
    std::unique_ptr<CollectionModel> model;
    std::unique_ptr<FakeImapResource> resource;
    int folderCount = 0;

    Collection newFolder(const Collection &parent = Collection(), const QString &resource = QString())
    {
        return folder(QStringLiteral("folder %1").arg(++folderCount), parent.isValid() ? parent : local, resource);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        local = stored(stored(env.trash).parentCollection());
        account = createImapAccount(QStringLiteral("Work"));
        second = createImapAccount(QStringLiteral("Home"));
        QVERIFY(local.isValid() && account.trash.isValid() && second.trash.isValid());
        model.reset(new CollectionModel({local, env.trash, account.trash}));
        resource.reset(new FakeImapResource(account.instance.identifier(), {QStringLiteral("id"), QString::number(account.trash.id())}));
        QVERIFY(resource->ready);
    }

    void folderMessagesGoToTheDefaultTrash()
    {
        const Collection f = newFolder();
        const Item::List items = addMessages(f, 3);
        const QSet<Item::Id> inTrash = idsOf(itemsOf(env.trash));
        QCOMPARE(run(new MoveToTrashCommand(model.get(), QVector<Collection>{f})), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(f).isEmpty());
        QCOMPARE(idsOf(itemsOf(env.trash)), inTrash | idsOf(items));
    }

    void messagesInTheTrashAreDeleted()
    {
        const Item::List items = addMessages(env.trash, 2);
        const QSet<Item::Id> before = idsOf(itemsOf(env.trash));
        QCOMPARE(run(new MoveToTrashCommand(model.get(), itemsOf(env.trash).mid(0, 0) + items)),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(idsOf(itemsOf(env.trash)), before - idsOf(items));
    }

    void imapMessagesGoToTheTrashTheirAccountNames()
    {
        const Item::List items = addMessages(account.inbox, 2);
        QCOMPARE(run(new MoveToTrashCommand(model.get(), QVector<Collection>{account.inbox})),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(account.inbox).isEmpty());
        QVERIFY(idsOf(itemsOf(account.trash)).contains(idsOf(items)));

        // Trashed again from that trash, they are deleted.
        QCOMPARE(run(new MoveToTrashCommand(model.get(), QVector<Collection>{account.trash})),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(account.trash).isEmpty());
    }

    void messagesOfTwoAccountsGoToTheFirstAccountsTrash()
    {
        const Item::List first = addMessages(account.inbox, 1);
        const Item::List other = addMessages(second.inbox, 1);
        Item::List items;
        for (const Item &item : first + other) {
            Item withFolder(item);
            withFolder.setParentCollection(stored(item.parentCollection()));
            items.append(withFolder);
        }
        // The store moves within one resource only, so the whole move is
        // refused and nothing is lost.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobFailure + QStringLiteral("into the collection \"Trash\" of resource \"")
                                                              + account.instance.identifier() + QStringLiteral("\".*")));
        QCOMPARE(run(new MoveToTrashCommand(model.get(), items)), QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(account.inbox)), idsOf(first));
        QCOMPARE(idsOf(itemsOf(second.inbox)), idsOf(other));
    }

    void withoutAKnownTrashNothingMovesOrIsDeleted()
    {
        // The default trash is not in this model, and the folder's resource
        // names none.
        CollectionModel withoutTrash({local});
        const Collection f = newFolder();
        const Item::List items = addMessages(f, 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No trash folder is known for folder .*")));
        QCOMPARE(run(new MoveToTrashCommand(&withoutTrash, QVector<Collection>{f})),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No trash folder is known for folder .*")));
        QCOMPARE(run(new MoveToTrashCommand(nullptr, items)), QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));
    }

    void emptyFolderSucceeds()
    {
        QCOMPARE(run(new MoveToTrashCommand(model.get(), QVector<Collection>{newFolder()})),
                 QVector<CommandBase::Result>{CommandBase::Success});
    }

    void foldersRunFromTheLastToTheFirst()
    {
        const QVector<Collection> folders{newFolder(), newFolder(), newFolder()};
        for (const Collection &f : folders) {
            QCOMPARE(addMessages(f, 1).size(), 1);
        }
        QObject parent;
        FetchOrderRecorder fetches(&parent);
        QCOMPARE(run(new MoveToTrashCommand(model.get(), folders, &parent)), QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(fetches.folders, (QVector<Collection::Id>{folders.at(2).id(), folders.at(1).id(), folders.at(0).id()}));
    }

    void reportsOnceAfterEveryMoveItStarted()
    {
        // The last folder (trashed first) belongs to a resource the default
        // trash is not in: its move fails. The first folder is still
        // trashed, and the one report comes after that.
        const Collection ok = newFolder();
        const Collection foreign = newFolder(local, QStringLiteral("resource_without_trash"));
        const Item::List okItems = addMessages(ok, 2);
        const Item::List foreignItems = addMessages(foreign, 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobFailure));
        auto *command = new MoveToTrashCommand(model.get(), QVector<Collection>{ok, foreign});
        QVector<CommandBase::Result> results;
        QSet<Item::Id> trashAtReport;
        connect(command, &CommandBase::result, this, [&](CommandBase::Result result) {
            results.append(result);
            trashAtReport = idsOf(itemsOf(env.trash));
        });
        QSignalSpy destroyed(command, &QObject::destroyed);
        command->execute();
        QVERIFY(destroyed.wait(60000));
        QCOMPARE(results, QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY(trashAtReport.contains(idsOf(okItems)));
        QCOMPARE(idsOf(itemsOf(foreign)), idsOf(foreignItems));
    }

    void vanishedFolderFails()
    {
        const Collection kept = newFolder();
        const Collection gone = newFolder();
        const Item::List items = addMessages(kept, 1);
        QVERIFY((new CollectionDeleteJob(gone))->exec());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobFailure));
        QCOMPARE(run(new MoveToTrashCommand(model.get(), QVector<Collection>{kept, gone})),
                 QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(kept)), idsOf(items));
    }
};

PRIVATE_BUS_TEST_MAIN(MoveToTrashCommandTest)
#include "movetotrashcommandtest.moc"
