// Tests EmptyTrashCommand on a real store and a private bus: one folder only
// when it is a trash folder, all accounts' trash folders after the
// confirmation (remembered under "confirm_empty_trash"), one report per
// folder, and folders that are gone or do not allow deleting.
#include <OrvelVellum/emptytrashcommand.h>

#include "commandstestutil.h"
#include "privatebus.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

class EmptyTrashCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    ImapAccount account;
    ImapAccount sameAsDefault;
    std::unique_ptr<FolderModel> folders;
    const QAbstractItemModel *model = nullptr;

private Q_SLOTS:
    // The steps depend on each other: env.trash is read only after env.setUp(), and the model is
    // built last, when both accounts and their answers are in place.
    void initTestCase()
    {
        QVERIFY(env.setUp());
        local = stored(stored(env.trash).parentCollection());
        account = createImapAccount(QStringLiteral("Work"));
        sameAsDefault = createImapAccount(QStringLiteral("Odd"));
        QVERIFY(account.trash.isValid() && sameAsDefault.trash.isValid());
        // Both accounts own a trash folder, but sameAsDefault is told to name env.trash instead of
        // its own. A command over all accounts therefore meets env.trash twice, once as the
        // default and once through this account, and must empty it only once.
        QVERIFY(account.standIn->answerId(account.trash.id()));
        QVERIFY(sameAsDefault.standIn->answerId(env.trash.id()));
        folders.reset(new FolderModel);
        QVERIFY(folders->ready);
        model = folders->model();
    }

    // Qt Test calls this before each test function and each data row. Without it, the Continue
    // remembered by rememberedContinueEmptiesWithoutAsking would carry over, and a later test
    // would no longer be asked.
    void init() { VMessageBox::enableMessage(QStringLiteral("confirm_empty_trash")); }

    void oneFolderIsEmptiedOnlyWhenItIsATrashFolder()
    {
        const Collection f = folder(QStringLiteral("not trash"), local);
        const Item::List kept = addMessages(f, 2);
        // Skipping an ordinary folder also counts as Success, so the result alone proves nothing;
        // the unchanged ids show that no message was deleted.
        QCOMPARE(run(new EmptyTrashCommand(f)), QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(idsOf(itemsOf(f)), idsOf(kept));

        QCOMPARE(addMessages(account.trash, 2).size(), 2);
        QCOMPARE(run(new EmptyTrashCommand(account.trash)), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(account.trash).isEmpty());
        // Emptying removes the messages but must leave the folder itself in the store.
        QVERIFY(stored(account.trash).isValid());
    }

    void neitherFolderNorModelFails()
    {
        QStringList texts;
        // An invalid Collection with no model gives the command nothing to work on: one Failure
        // with a readable text, not a silent Success.
        QCOMPARE(run(new EmptyTrashCommand(Collection()), &texts), QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(texts, QStringList{QStringLiteral("There is no trash folder to empty.")});
    }

    void allAccountsAfterConfirmation_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("continue") << int(VMessageBox::Continue) << true;
        QTest::newRow("cancel") << int(VMessageBox::Cancel) << false;
    }
    void allAccountsAfterConfirmation()
    {
        QFETCH(int, answer);
        QFETCH(bool, emptied);
        const Item::List inDefault = addMessages(env.trash, 2);
        const Item::List inAccount = addMessages(account.trash, 2);
        const Item::List elsewhere = addMessages(account.inbox, 1);
        // The answerer has to exist before run(), because the question comes up while the command
        // executes.
        DialogAnswerer answerer{VMessageBox::ButtonCode(answer)};
        const QVector<CommandBase::Result> results = run(new EmptyTrashCommand(model));
        QCOMPARE(answerer.requests.size(), 1);
        const VMessageBox::Request &request = answerer.requests.first();
        QCOMPARE(request.type, VMessageBox::WarningContinueCancel);
        QCOMPARE(request.parent, nullptr);
        QCOMPARE(request.text, QStringLiteral("Are you sure you want to empty the trash folders of all accounts?"));
        QCOMPARE(request.title, QStringLiteral("Empty Trash"));
        QCOMPARE(request.dontAskAgainName, QStringLiteral("confirm_empty_trash"));
        QCOMPARE(request.options, VMessageBox::Options(VMessageBox::Notify));
        if (emptied) {
            // The default trash and the account's; the account naming the
            // default trash adds none.
            QCOMPARE(results, (QVector<CommandBase::Result>{CommandBase::Success, CommandBase::Success}));
            QVERIFY(itemsOf(env.trash).isEmpty());
            QVERIFY(itemsOf(account.trash).isEmpty());
        } else {
            // Declining ends in one Success, not in Cancelled as MarkAsCommand reports it. The
            // single entry also tells this case from a real run, which gives one result per
            // folder, here two.
            QCOMPARE(results, QVector<CommandBase::Result>{CommandBase::Success});
            // Containment is enough here: only the messages added in this row matter, whatever
            // else the folder holds.
            QVERIFY(idsOf(itemsOf(env.trash)).contains(idsOf(inDefault)));
            QVERIFY(idsOf(itemsOf(account.trash)).contains(idsOf(inAccount)));
        }
        QCOMPARE(idsOf(itemsOf(account.inbox)), idsOf(elsewhere));
        // The check above asks for equality, so the inbox must start each row empty. If this
        // message stayed, the second row would find two ids where it expects one.
        QVERIFY((new ItemDeleteJob(account.inbox))->exec());
    }

    void rememberedContinueEmptiesWithoutAsking()
    {
        {
            // The inner scope ends this answerer before the second one is created. The true
            // argument has the answer remembered, which the check after the block confirms.
            DialogAnswerer answerer(VMessageBox::Continue, true);
            QCOMPARE(run(new EmptyTrashCommand(model)).size(), 2);
        }
        QCOMPARE(VMessageBox::rememberedAnswer(QStringLiteral("confirm_empty_trash")), int(VMessageBox::Continue));
        // The first run emptied the folder, so a new message is needed for the final emptiness
        // check to prove anything.
        QCOMPARE(addMessages(env.trash, 1).size(), 1);
        // Cancel is the opposite of the remembered answer: if the dialog did appear, the message
        // would stay and only one result would come back.
        DialogAnswerer answerer(VMessageBox::Cancel);
        QCOMPARE(run(new EmptyTrashCommand(model)),
                 (QVector<CommandBase::Result>{CommandBase::Success, CommandBase::Success}));
        QVERIFY(answerer.requests.isEmpty());
        QVERIFY(itemsOf(env.trash).isEmpty());
    }

    void aDefaultTrashMissingFromTheModelFailsAloneAndTheOthersAreEmptied()
    {
        // The id passed here is left out of the model, so the default trash cannot be found there
        // and enters the command's list as an invalid collection.
        FolderModel withoutDefault({env.trash.id()});
        QVERIFY(withoutDefault.ready);
        QCOMPARE(addMessages(account.trash, 1).size(), 1);
        DialogAnswerer answerer(VMessageBox::Continue);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^ Try to expunge an invalid collection : .*")));
        // Not started through run(), because the state between execute() and the command's end is
        // checked too. Both spies are connected first, as the first result arrives while execute()
        // is still running.
        auto *command = new EmptyTrashCommand(withoutDefault.model());
        QSignalSpy results(command, &CommandBase::result);
        QSignalSpy destroyed(command, &QObject::destroyed);
        command->execute();
        // The invalid entry fails at once; the command lives on.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().first().value<CommandBase::Result>(), CommandBase::Failure);
        QVERIFY(!command->errorText().isEmpty());
        // The command deletes itself after its last folder, so the pointer must not be used beyond
        // this line; the spies keep the recorded results.
        QVERIFY(destroyed.wait(60000));
        // The account's trash, and the default one that the other account
        // names (it differs from the invalid first entry).
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(1).first().value<CommandBase::Result>(), CommandBase::Success);
        QCOMPARE(results.at(2).first().value<CommandBase::Result>(), CommandBase::Success);
        QVERIFY(itemsOf(account.trash).isEmpty());
    }

    void aTrashFolderThatForbidsDeletingKeepsItsMessages()
    {
        // Served by the account's resource, which names it as its trash.
        const Collection locked = folder(QStringLiteral("locked trash"), account.root, QString(),
                                         Collection::Rights(Collection::AllRights & ~Collection::CanDeleteItem));
        // Without this answer the folder would not count as a trash folder, and the command would
        // skip it with Success, as in the first test. Only the delete right is missing, so
        // messages can still be added.
        QVERIFY(account.standIn->answerId(locked.id()));
        const Item::List items = addMessages(locked, 2);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Cannot empty the trash folder .*does not allow deleting messages")));
        QStringList texts;
        const QVector<CommandBase::Result> results = run(new EmptyTrashCommand(locked), &texts);
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the account naming the locked folder for any later test.
        QVERIFY(account.standIn->answerId(account.trash.id()));
        QCOMPARE(results, QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY2(texts.constFirst().contains(locked.name()), qPrintable(texts.constFirst()));
        QCOMPARE(idsOf(itemsOf(locked)), idsOf(items));
    }
};

PRIVATE_BUS_TEST_MAIN(EmptyTrashCommandTest)
#include "emptytrashcommandtest.moc"
