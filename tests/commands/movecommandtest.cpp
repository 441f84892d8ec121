// Tests MoveCommand on a real store: nothing to do, a move (also into a
// folder of another resource), a delete for an invalid destination, and a
// move the folders' rights refuse, which changes nothing.
#include <OrvelVellum/movecommand.h>

#include "commandstestutil.h"

#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

// Runs MoveCommand between fresh folders under one local parent and compares item ids on both
// sides afterwards. newFolder() sets the resource and rights that make a move plain,
// cross-resource or refused, and run() returns the reported results and, on request, the error
// texts. Ids are the main evidence: a moved item keeps its id, a deleted one disappears, and a
// refused one stays where it was.
class MoveCommandTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    int folderCount = 0;

    // Names are numbered because all folders of the class share one parent. Rights are set at
    // creation, so a test can forbid a single operation from the start.
    Collection newFolder(const QString &resource = QString(), Collection::Rights rights = Collection::AllRights)
    {
        return folder(QStringLiteral("folder %1").arg(++folderCount), local, resource, rights);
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
        // The destination is valid, so the empty list alone decides: one Success rather than a
        // failure or no report.
        QCOMPARE(run(command), QVector<CommandBase::Result>{CommandBase::Success});
    }

    void movesIntoTheDestination_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::newRow("same resource") << QString();
        QTest::newRow("another resource") << QStringLiteral("other_resource");
    }
    void movesIntoTheDestination()
    {
        QFETCH(QString, resource);
        const Collection from = newFolder();
        const Collection to = newFolder(resource);
        // A known body and a flag are set so that the checks below can tell a complete move from
        // one that carries over only the item.
        const Item::List items =
            addMessages(from, QVector<QByteArray>{message("moved@example.org")}, Item::Flags{"\\Seen"});
        QCOMPARE(run(new MoveCommand(to, items)), QVector<CommandBase::Result>{CommandBase::Success});
        QVERIFY(itemsOf(from).isEmpty());
        // The second argument asks for the message content too, which payloadData() needs below.
        const Item::List moved = itemsOf(to, true);
        // The ids stay the same in both rows, so a move to another resource must not turn into a
        // copy with new ids.
        QCOMPARE(idsOf(moved), idsOf(items));
        // The message arrives whole: its bytes and its flags.
        QCOMPARE(moved.constFirst().payloadData(), message("moved@example.org"));
        QCOMPARE(moved.constFirst().flags(), Item::Flags({"\\Seen"}));
    }

    void invalidDestinationDeletes()
    {
        const Collection from = newFolder();
        const Item::List items = addMessages(from, 3);
        // Two of three messages are passed on. The third must survive, which shows that the delete
        // covers the given items and not the whole folder.
        QCOMPARE(run(new MoveCommand(Collection(), items.mid(0, 2))),
                 QVector<CommandBase::Result>{CommandBase::Success});
        QCOMPARE(idsOf(itemsOf(from)), idsOf(items.mid(2)));
    }

    void refusedMoveFailsAndKeepsEverything_data()
    {
        QTest::addColumn<int>("fromRights");
        QTest::addColumn<int>("toRights");
        QTest::addColumn<QString>("refusal");
        const int all = Collection::AllRights;
        // Each row clears one right on one side and leaves the rest. Without CanDeleteItem the
        // source still accepts the test's messages but does not let them go.
        QTest::newRow("destination forbids adding")
            << all << (all & ~Collection::CanCreateItem) << QStringLiteral("does not allow adding items to it");
        QTest::newRow("source forbids taking out")
            << (all & ~Collection::CanDeleteItem) << all << QStringLiteral("does not allow moving its items out of it");
    }
    void refusedMoveFailsAndKeepsEverything()
    {
        QFETCH(int, fromRights);
        QFETCH(int, toRights);
        QFETCH(QString, refusal);
        const Collection from = newFolder(QString(), Collection::Rights(fromRights));
        const Collection to = newFolder(QString(), Collection::Rights(toRights));
        const Item::List items = addMessages(from, 2);
        // The refusal text is used here as part of a pattern and below as plain text, so a new row
        // needs wording free of regular expression characters.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^There is no GUI delegate set for a vjob, and it failed with error: .*")
                               + refusal));
        QStringList texts;
        QCOMPARE(run(new MoveCommand(to, items), &texts), QVector<CommandBase::Result>{CommandBase::Failure});
        QVERIFY2(texts.constFirst().contains(refusal), qPrintable(texts.constFirst()));
        // Both sides are checked: the source still has every item, and the destination received no
        // partial copy.
        QCOMPARE(idsOf(itemsOf(from)), idsOf(items));
        QVERIFY(itemsOf(to).isEmpty());
    }
};

QTEST_MAIN(MoveCommandTest)
#include "movecommandtest.moc"
