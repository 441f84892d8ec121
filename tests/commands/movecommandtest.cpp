// Tests MoveCommand on a real store: nothing to do, a move, a delete for an
// invalid destination, and a refused move that changes nothing.
#include <OrvelVellum/movecommand.h>

#include "commandstestutil.h"

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

class MoveCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    int folderCount = 0;

    Collection newFolder(const QString &resource = QString())
    {
        return folder(QStringLiteral("folder %1").arg(++folderCount), local, resource);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        local = stored(stored(env.trash).parentCollection());
        QVERIFY(local.isValid());
    }

    void noMessagesSucceedsAtOnce()
    {
        QObject parent;
        auto *command = new MoveCommand(newFolder(), {}, &parent);
        QCOMPARE(run(command), QVector<CommandBase::Result>{CommandBase::Success});
    }

    void movesIntoTheDestination()
    {
        const Collection from = newFolder();
        const Collection to = newFolder();
        const Item::List items = addMessages(from, 3);
        QCOMPARE(run(new MoveCommand(to, items)), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(from).isEmpty());
        QCOMPARE(idsOf(itemsOf(to)), idsOf(items));
    }

    void invalidDestinationDeletes()
    {
        const Collection from = newFolder();
        const Item::List items = addMessages(from, 3);
        QCOMPARE(run(new MoveCommand(Collection(), items.mid(0, 2))), QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(idsOf(itemsOf(from)), idsOf(items.mid(2)));
    }

    void refusedMoveFailsAndKeepsEverything()
    {
        const Collection from = newFolder();
        const Collection elsewhere = newFolder(QStringLiteral("other_resource"));
        const Item::List items = addMessages(from, 2);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^There is no GUI delegate set for a vjob, and it failed with error: .*one resource.*")));
        QCOMPARE(run(new MoveCommand(elsewhere, items)), QVector<CommandBase::Result>{CommandBase::Failure});
        QCOMPARE(idsOf(itemsOf(from)), idsOf(items));
        QVERIFY(itemsOf(elsewhere).isEmpty());
    }
};

QTEST_MAIN(MoveCommandTest)
#include "movecommandtest.moc"
