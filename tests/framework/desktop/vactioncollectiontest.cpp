// Tests for VActionCollection: naming, ownership, lookup and default shortcuts.
#include <OrvelVellumDesktop/vactioncollection.h>

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Exercises a collection that owns actions and finds them by name. Each test builds its own
// collection on the stack and adds actions without a parent, so any change of parent is the
// collection's doing and what is left is deleted with it. Lookup by name, the list and the count
// are compared after each step, since they must agree when an action is replaced, renamed, deleted
// or taken out.
class VActionCollectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // addAction() returns the pointer it was given, which lets the other tests create and add in
    // one expression. An unknown name and an empty one both give a null pointer.
    void addActionNamesAndAdoptsTheAction()
    {
        VActionCollection collection;
        QSignalSpy inserted(&collection, &VActionCollection::inserted);
        auto *action = new QAction(QStringLiteral("Mark as Read"), nullptr);
        QCOMPARE(collection.addAction(QStringLiteral("orvel_mark_as_read"), action), action);
        QCOMPARE(action->objectName(), QStringLiteral("orvel_mark_as_read"));
        QCOMPARE(action->parent(), &collection);
        QCOMPARE(collection.action(QStringLiteral("orvel_mark_as_read")), action);
        QCOMPARE(collection.actions(), QList<QAction *>{action});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(collection.action(QStringLiteral("unknown")), nullptr);
        QCOMPARE(collection.action(QString()), nullptr);
    }

    // The QPointer turns null when its object is destroyed. No event loop runs between the two
    // calls, so the old action must be deleted immediately and not later.
    void sameNameReplacesTheOldAction()
    {
        VActionCollection collection;
        QPointer<QAction> first = collection.addAction(QStringLiteral("a"), new QAction(nullptr));
        auto *second = collection.addAction(QStringLiteral("a"), new QAction(nullptr));
        QVERIFY(first.isNull());
        QCOMPARE(collection.action(QStringLiteral("a")), second);
        QCOMPARE(collection.count(), 1);
    }

    // The same object is added under a second name. It moves to that name: the old one finds
    // nothing, and the count stays at 1.
    void addingAgainRenamesWithoutDuplicating()
    {
        VActionCollection collection;
        auto *action = collection.addAction(QStringLiteral("old"), new QAction(nullptr));
        collection.addAction(QStringLiteral("new"), action);
        QCOMPARE(collection.count(), 1);
        QCOMPARE(collection.action(QStringLiteral("new")), action);
        QCOMPARE(collection.action(QStringLiteral("old")), nullptr);
    }

    // Two ways out: an action deleted from elsewhere drops off the list by itself, and a taken one
    // is handed back without a parent. The caller then owns it, hence the delete at the end.
    void deletedOrTakenActionsLeaveTheCollection()
    {
        VActionCollection collection;
        auto *deleted = collection.addAction(QStringLiteral("deleted"), new QAction(nullptr));
        auto *taken = collection.addAction(QStringLiteral("taken"), new QAction(nullptr));
        delete deleted;
        QCOMPARE(collection.actions(), QList<QAction *>{taken});
        QCOMPARE(collection.takeAction(taken), taken);
        QCOMPARE(taken->parent(), nullptr);
        QVERIFY(collection.isEmpty());
        delete taken;
    }

    // The default is kept on the action itself, in the property "defaultShortcuts" as a list, so
    // the static functions need no collection. After the user's change, shortcut() and the default
    // differ, and the property must still have the original.
    void setDefaultShortcutSetsAndRemembersIt()
    {
        VActionCollection collection;
        auto *action = collection.addAction(QStringLiteral("trash"), new QAction(nullptr));
        const QKeySequence shortcut(Qt::Key_Delete);
        VActionCollection::setDefaultShortcut(action, shortcut);
        QCOMPARE(action->shortcut(), shortcut);
        QCOMPARE(VActionCollection::defaultShortcut(action), shortcut);
        // The user's own shortcut does not change the default.
        action->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_D));
        QCOMPARE(VActionCollection::defaultShortcut(action), shortcut);
        QCOMPARE(action->property("defaultShortcuts").value<QList<QKeySequence>>(), QList<QKeySequence>{shortcut});
    }
};

// Needs the full application object because QAction belongs to Qt's GUI side.
QTEST_MAIN(VActionCollectionTest)
#include "vactioncollectiontest.moc"
