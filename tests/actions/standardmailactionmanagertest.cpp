// StandardMailActionManager on a live store, as a client uses it: one entity
// tree model with a folder and a message selection over it. The action table
// in English and German; the state of the mail actions for every selection
// shape; every handler changing the store through its command; interception;
// the mail wording of the generic actions; a real QMenu; and selections that
// vanished, folders without rights and actions triggered twice.
#include <OrvelVellum/standardmailactionmanager.h>

#include "commandstestutil.h"

#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/monitor.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <algorithm>

using namespace Orvel;
using namespace CommandsTest;
using M = StandardMailActionManager;
using S = StandardActionManager;

// Both enums travel through QVariant: as test data columns read back with QFETCH, and as the
// second argument of the recorded commandStarted signal. QVariant needs a metatype for that, and
// the macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(Orvel::StandardMailActionManager::Type)
Q_DECLARE_METATYPE(Orvel::StandardActionManager::Type)

namespace {

// The expected texts hold umlauts and the one-character ellipsis, so they are decoded as UTF-8. A
// Latin-1 conversion would turn each of those characters into several wrong ones and fail the
// German comparisons.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A null pointer becomes a null QString and still takes its place in the list. The tables use it
// for an action without an icon text, so that index 0 stays the text, 1 the icon text and 2 the
// help text.
QStringList us(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts) {
        list.append(text ? QString::fromUtf8(text) : QString());
    }
    return list;
}

// The variable must be set before the refresh, which makes the localized strings look at it again.
// The setting holds for the whole process, so tests switch the language before they create a
// manager, and cleanup() switches back to English.
void useLanguage(const QByteArray &language)
{
    qputenv("LANGUAGE", language);
    VLocalizedString::refreshLanguage();
}

const Item::Flags seen{"\\SEEN"};
// It includes the read flag, so a flagged message counts as read in the expectations below. The
// set toAct has no read flag, so its messages count as unread and leave "mark as read" enabled.
const Item::Flags flagged{"\\SEEN", "\\FLAGGED"};
const Item::Flags toAct{"$TODO"};

// What a mail client holds: the whole tree with its messages in one model,
// a folder and a message selection over it, and the manager with every
// action created.
struct Client {
    // The selection models are handed over before the actions are created, so the first state
    // update already sees them. The model fills itself while the event loop runs, so a test calls
    // populated() before it selects a folder or message.
    Client()
    {
        model.setCollectionFetchStrategy(EntityTreeModel::FetchCollectionsRecursive);
        model.setItemPopulationStrategy(EntityTreeModel::ImmediatePopulation);
        manager.setCollectionSelectionModel(&folderSelection);
        manager.setItemSelectionModel(&messageSelection);
        manager.createAllActions();
    }

    // Runs the event loop until the model reports itself full, for at most 20 seconds. On a
    // timeout it returns false instead of failing by itself, so callers wrap it in QVERIFY.
    bool populated()
    {
        return QTest::qWaitFor(
            [this] {
                return model.isFullyPopulated();
            },
            20000);
    }

    // Selects the folders in this order (none: clears the selection).
    void selectFolders(const QVector<Collection> &folders)
    {
        // The old selection is dropped first and the folders are then added one at a time, so the
        // order of the vector is the order in which they get selected; the mixed trash test
        // depends on that. An empty vector on an empty selection changes nothing and gives no
        // selection signal, which folderState() relies on.
        folderSelection.clearSelection();
        for (const Collection &folder : folders) {
            const QModelIndex index = EntityTreeModel::modelIndexForCollection(&model, folder);
            // A failing check here returns from this helper only. The test is marked as failed,
            // but the calling function goes on with the folders selected so far.
            QVERIFY2(index.isValid(), qPrintable(folder.name()));
            folderSelection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Unlike selectFolders() it waits up to 10 seconds for each message, because the model learns
    // of newly stored messages through the event loop. When a message has several indexes, the
    // first one is selected.
    void selectMessages(const Item::List &messages)
    {
        messageSelection.clearSelection();
        for (const Item &message : messages) {
            QModelIndexList indexes;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // The list is captured by reference, so after a successful wait it still holds
                    // the result of the last poll and need not be looked up again.
                    indexes = EntityTreeModel::modelIndexesForItem(&model, message);
                    return !indexes.isEmpty();
                },
                10000));
            messageSelection.select(indexes.constFirst(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Waits for the flags of the messages to be shown by the model, so that
    // the action state is computed from what the store holds.
    bool shows(const Item &message, const Item::Flags &flags)
    {
        // Compares the complete flag set, not just one flag: a message that carries an additional
        // flag does not match, and the wait ends with false after 10 seconds. The index is looked
        // up anew in every round because rows can change meanwhile.
        return QTest::qWaitFor(
            [&] {
                const QModelIndexList indexes = EntityTreeModel::modelIndexesForItem(&model, message);
                return !indexes.isEmpty()
                    && indexes.constFirst().data(EntityTreeModel::FlagsRole).value<Item::Flags>() == flags;
            },
            10000);
    }

    // Commands and jobs the manager started and that are still running.
    int runningWork() const
    {
        // Counts only direct children of the manager, so a job that belongs to a running command
        // is not counted beside it. The number falls when a finished command or job is deleted and
        // thereby leaves the list of children.
        return manager.findChildren<CommandBase *>(QString(), Qt::FindDirectChildrenOnly).size()
            + manager.findChildren<Job *>(QString(), Qt::FindDirectChildrenOnly).size();
    }

    // It also returns true at once when nothing was started. A test that has to prove that a
    // trigger did something therefore checks runningWork() or the resulting store contents as
    // well.
    bool idle()
    {
        return QTest::qWaitFor(
            [this] {
                return runningWork() == 0;
            },
            30000);
    }

    // The order of the members matters. The model is built on the monitor, the selections on the
    // model, and the manager on the collection; destruction runs backwards, so the manager goes
    // first. The selection models are children of the model and must be destroyed before it, or
    // the model would try to delete these members itself.
    Monitor monitor;
    EntityTreeModel model{&monitor};
    QItemSelectionModel folderSelection{&model};
    QItemSelectionModel messageSelection{&model};
    VActionCollection collection;
    StandardMailActionManager manager{&collection, nullptr};
};

// Asks the store with a fetch of its own and not the model, so the answer does not depend on how
// far the model has caught up. It is also false when the fetch fails or the message is gone; where
// that difference matters, tests compare the ids in the folder too.
bool hasFlag(const Item &message, const QByteArray &flag)
{
    auto *job = new ItemFetchJob(message);
    if (!job->exec() || job->items().isEmpty()) {
        return false;
    }
    return job->items().constFirst().flags().contains(flag);
}

// True only when the fetch succeeds and returns the message. A failed fetch gives false, just like
// a deleted message.
bool exists(const Item &message)
{
    auto *job = new ItemFetchJob(message);
    return job->exec() && !job->items().isEmpty();
}

// A set makes the comparison independent of the order in which the store lists the messages.
// Messages keep their id when they are moved, so the ids noted at creation can be looked for in
// the trash later.
QSet<Item::Id> idsIn(const Collection &folder)
{
    return idsOf(itemsOf(folder));
}

} // namespace

// All tests share one store and one trash folder. Each works in folders it has just created, and
// those that look at the contents of the trash empty it first, so that messages left there by an
// earlier test do not count.
class StandardMailActionManagerTest : public QObject
{
    Q_OBJECT

private:
    StoreEnvironment env;
    Collection localRoot;
    // Goes up for the whole run and is never reset, so the rows of data-driven tests do not create
    // two folders of the same name below the same parent.
    int folderCount = 0;

    // A new folder below the local root, with a name of its own.
    Collection newFolder(Collection::Rights rights = Collection::AllRights, const Collection &parent = Collection())
    {
        // An invalid parent, which is the default, stands for localRoot. The counter is raised
        // before it is used, so the names start with "folder 1". The helper can only be used after
        // initTestCase() has set localRoot.
        return folder(QStringLiteral("folder %1").arg(++folderCount), parent.isValid() ? parent : localRoot, QString(),
                      rights);
    }

    void emptyTheTrash()
    {
        // The trash is read from the store first, so no delete job is created for an empty list. A
        // failed deletion marks the test as failed but returns from this helper only.
        const Item::List inTrash = itemsOf(env.trash);
        if (!inTrash.isEmpty()) {
            auto *job = new ItemDeleteJob(inTrash);
            QVERIFY(job->exec());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come first, so that every text created from here on, including those the
        // environment may ask for, is English whatever language the machine is set to.
        useLanguage("en");
        // A theme of its own, so that the actions' theme icons are found.
        const QString themes = env.dir.filePath(QStringLiteral("icons"));
        QDir().mkpath(themes + QStringLiteral("/test/16x16/actions"));
        QFile index(themes + QStringLiteral("/test/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The index names the one directory that holds the images, and the section of the same
        // name gives its size. Without both entries the icon loader would not look into
        // 16x16/actions, and the icon names compared in mailActionTable() would come back empty.
        index.write("[Icon Theme]\nName=test\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\n");
        // Closing writes the buffered text to disk, which must have happened before the theme is
        // selected and its index gets read.
        index.close();
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // These five names are the ones used in the icon column of mailActionTable_data(). An
        // action with a further icon needs its name here as well, or its icon is not found in the
        // test theme.
        for (const char *name :
             {"mail-mark-read", "mail-mark-unread", "mail-mark-important", "mail-mark-task", "user-trash"}) {
            QVERIFY(image.save(themes + QStringLiteral("/test/16x16/actions/%1.png").arg(QLatin1String(name))));
        }
        // Replaces the search paths, so the result does not depend on the icon themes installed on
        // the machine.
        QIcon::setThemeSearchPaths({themes});
        QIcon::setThemeName(QStringLiteral("test"));
        QVERIFY(env.setUp());
        // The folder can only be asked for once the environment is set up. It is the parent of all
        // the folders that newFolder() creates without an explicit one.
        localRoot = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::LocalRoot);
        QVERIFY(localRoot.isValid());
    }

    // Runs after every test function and after every data row, also when a check failed and the
    // function returned early. That is why the tests may change the language or the answerer
    // without restoring them; an empty answerer removes the one left behind.
    void cleanup()
    {
        useLanguage("en");
        VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer());
    }

    // ---- The action table ----------------------------------------------

    void mailActionTable_data()
    {
        QTest::addColumn<M::Type>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QStringList>("english"); // text, icon text, help text
        QTest::addColumn<QStringList>("german");

        // An invalid variant stands for an action without data. The test compares it as it is and
        // then skips the check of the data type.
        const QVariant none;
        // The marking handlers take their operation from this data, and it has to be a QByteArray.
        // The conversion keeps the rows from storing a plain C string instead.
        auto bytes = [](const char *data) {
            return QVariant(QByteArray(data));
        };
        QTest::newRow("MarkAsRead") << M::MarkAsRead << u("orvel_mark_as_read") << u("mail-mark-read") << bytes("R")
                                    << QKeySequence(0x4000052)
                                    << us({"&Mark Message as Read", "Mark as Read", "Mark selected messages as read."})
                                    << us({"Nachricht als &gelesen markieren", "Als gelesen markieren",
                                           "Ausgewählte Nachrichten als gelesen markieren."});
        QTest::newRow("MarkAsUnread") << M::MarkAsUnread << u("orvel_mark_as_unread") << u("mail-mark-unread")
                                      << bytes("U") << QKeySequence(0x4000055)
                                      << us({"&Mark Message as Unread", "Mark as Unread",
                                             "Mark selected messages as unread."})
                                      << us({"Nachricht als &ungelesen markieren", "Als ungelesen markieren",
                                             "Ausgewählte Nachrichten als ungelesen markieren."});
        QTest::newRow("MarkAsImportant") << M::MarkAsImportant << u("orvel_mark_as_important")
                                         << u("mail-mark-important") << bytes("G") << QKeySequence()
                                         << us({"&Mark Message as Important", "Mark as Important",
                                                "Mark selected messages as important."})
                                         << us({"Nachricht als &wichtig markieren", "Als wichtig markieren",
                                                "Ausgewählte Nachrichten als wichtig markieren."});
        QTest::newRow("MarkAsActionItem")
            << M::MarkAsActionItem << u("orvel_mark_as_action_item") << u("mail-mark-task") << bytes("K")
            << QKeySequence()
            << us({"&Mark Message as Action Item", "Mark as Action Item", "Mark selected messages as action items."})
            << us({"Nachricht als &Aufgabe markieren", "Als Aufgabe markieren",
                   "Ausgewählte Nachrichten als Aufgaben markieren."});
        QTest::newRow("MarkAllAsRead") << M::MarkAllAsRead << u("orvel_mark_all_as_read") << u("mail-mark-read")
                                       << bytes("R") << QKeySequence()
                                       << us({"Mark &All Messages as Read", "Mark All as Read",
                                              "Mark all messages as read."})
                                       << us({"&Alle Nachrichten als gelesen markieren", "Alle als gelesen markieren",
                                              "Alle Nachrichten als gelesen markieren."});
        // The colon in front of the R asks for the recursive operation;
        // markOperationsReadThePrefixes() shows how the prefixes are read. Apart from that the
        // action shares the icon and the letter of MarkAllAsRead.
        QTest::newRow("MarkAllAsReadRecursive")
            << M::MarkAllAsReadRecursive << u("orvel_mark_all_as_read_recursive") << u("mail-mark-read") << bytes(":R")
            << QKeySequence()
            << us({"Mark &All Messages as Read Recursively", "Mark All as Read Recursively",
                   "Mark all messages as read recursively."})
            << us({"&Alle Nachrichten einschließlich Unterordnern als gelesen markieren",
                   "Alle einschließlich Unterordnern als gelesen markieren",
                   "Alle Nachrichten einschließlich der Unterordner als gelesen markieren."});
        QTest::newRow("MarkAllAsUnread") << M::MarkAllAsUnread << u("orvel_mark_all_as_unread") << u("mail-mark-unread")
                                         << bytes("U") << QKeySequence()
                                         << us({"Mark &All Messages as Unread", "Mark All as Unread",
                                                "Mark all messages as unread."})
                                         << us({"&Alle Nachrichten als ungelesen markieren",
                                                "Alle als ungelesen markieren",
                                                "Alle Nachrichten als ungelesen markieren."});
        QTest::newRow("MarkAllAsImportant")
            << M::MarkAllAsImportant << u("orvel_mark_all_as_important") << u("mail-mark-important") << bytes("G")
            << QKeySequence()
            << us({"Mark &All Messages as Important", "Mark All as Important", "Mark all messages as important."})
            << us({"&Alle Nachrichten als wichtig markieren", "Alle als wichtig markieren",
                   "Alle Nachrichten als wichtig markieren."});
        QTest::newRow("MarkAllAsActionItem")
            << M::MarkAllAsActionItem << u("orvel_mark_all_as_action_item") << u("mail-mark-task") << bytes("K")
            << QKeySequence()
            << us({"Mark &All Messages as Action Item", "Mark All as Action Item",
                   "Mark all messages as action items."})
            << us({"&Alle Nachrichten als Aufgabe markieren", "Alle als Aufgabe markieren",
                   "Alle Nachrichten als Aufgaben markieren."});
        // The null entry says that the action has no icon text of its own, so only its text and
        // its help text are compared.
        QTest::newRow("MoveToTrash") << M::MoveToTrash << u("orvel_move_to_trash") << u("user-trash") << none
                                     << QKeySequence(Qt::Key_Delete)
                                     << us({"Move to &Trash", nullptr, "Move selected messages to the trash folder."})
                                     << us({"In den &Papierkorb verschieben", nullptr,
                                            "Ausgewählte Nachrichten in den Papierkorb verschieben."});
        QTest::newRow("MoveAllToTrash") << M::MoveAllToTrash << u("orvel_move_all_to_trash") << u("user-trash") << none
                                        << QKeySequence()
                                        << us({"Move All to &Trash", nullptr, "Move all messages to the trash folder."})
                                        << us({"Alle in den &Papierkorb verschieben", nullptr,
                                               "Alle Nachrichten in den Papierkorb verschieben."});
        // The empty icon name is an expectation too: the action must have no theme icon, because
        // the name of its icon is compared with this string.
        QTest::newRow("RemoveDuplicates")
            << M::RemoveDuplicates << u("orvel_remove_duplicates") << QString() << none << QKeySequence(0x400002a)
            << us({"Remove &Duplicate Messages", nullptr, "Remove duplicate messages."})
            << us({"&Doppelte Nachrichten entfernen", nullptr, "Doppelte Nachrichten entfernen."});
        QTest::newRow("EmptyAllTrash")
            << M::EmptyAllTrash << u("orvel_empty_all_trash") << QString() << none << QKeySequence()
            << us({"Empty All &Trash Folders", nullptr, "Permanently delete all messages from all trash folders."})
            << us({"Alle &Papierkörbe leeren", nullptr, "Alle Nachrichten in allen Papierkörben endgültig löschen."});
        QTest::newRow("EmptyTrash")
            << M::EmptyTrash << u("orvel_empty_trash") << QString() << none << QKeySequence()
            << us({"E&mpty Trash", nullptr, "Permanently delete all messages from the trash folder."})
            << us({"Papierkorb &leeren", nullptr, "Alle Nachrichten im Papierkorb endgültig löschen."});
    }

    void mailActionTable()
    {
        QFETCH(M::Type, type);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QVariant, data);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QStringList, english);
        QFETCH(QStringList, german);

        // Each language gets a collection and a manager of its own, created after the switch. The
        // texts are thus built in that language, and actions made in the previous round cannot be
        // handed out again.
        for (const QByteArray &language : {QByteArray("en"), QByteArray("de")}) {
            useLanguage(language);
            const QStringList &texts = language == "en" ? english : german;
            VActionCollection collection;
            StandardMailActionManager manager(&collection);
            QAction *action = manager.createAction(type);
            QVERIFY(action);
            // The same action must be reachable in three ways: by name through the collection, by
            // its object name, and by type through the manager. Clients that build menus from
            // names depend on the first one.
            QCOMPARE(collection.action(name), action);
            QCOMPARE(action->objectName(), name);
            QCOMPARE(manager.action(type), action);
            QCOMPARE(action->text(), texts.at(0));
            // Without an icon text of its own an action shows its text with
            // the mnemonic removed.
            if (!texts.at(1).isEmpty()) {
                QCOMPARE(action->iconText(), texts.at(1));
            }
            QCOMPARE(action->statusTip(), texts.at(2));
            QCOMPARE(action->toolTip(), texts.at(2));
            QCOMPARE(action->whatsThis(), texts.at(2));
            QCOMPARE(action->icon().name(), icon);
            QCOMPARE(action->data(), data);
            if (data.isValid()) {
                // Comparing two variants can convert one to the type of the other, so a string "R"
                // might pass the comparison above. The handlers read a byte array, so the stored
                // type is checked separately.
                QCOMPARE(action->data().userType(), int(QMetaType::QByteArray));
            }
            QCOMPARE(action->shortcut(), shortcut);
            // The default is kept beside the current shortcut, so both have to be set when the
            // action is created. With only the current one set, resetting the shortcuts would lose
            // it.
            QCOMPARE(VActionCollection::defaultShortcut(action), shortcut);
            // The important and action item marks become checkable only with the first message
            // selection, as messageState() shows. A newly created action has no check state.
            QVERIFY(!action->isCheckable());
        }
    }

    // A second request for a type returns the existing action and adds nothing to the collection.
    // Types outside the range give a null pointer and also leave the collection as it was, so the
    // count stays 1 until EmptyTrash is created.
    void createActionMakesEachActionOnce()
    {
        VActionCollection collection;
        StandardMailActionManager manager(&collection);
        QCOMPARE(manager.action(M::EmptyTrash), nullptr);
        QAction *first = manager.createAction(M::MarkAsRead);
        QCOMPARE(manager.createAction(M::MarkAsRead), first);
        QCOMPARE(collection.count(), 1);
        // One below the first mail type, and LastType in the next line, test both ends of the
        // valid range: LastType marks the end and is no action itself.
        QCOMPARE(manager.createAction(M::Type(M::MarkAsRead - 1)), nullptr);
        QCOMPARE(manager.createAction(M::LastType), nullptr);
        QCOMPARE(collection.count(), 1);
        QAction *emptyTrash = manager.createAction(M::EmptyTrash);
        QCOMPARE(manager.action(M::EmptyTrash), emptyTrash);
        QCOMPARE(QString::fromLatin1(manager.metaObject()->className()),
                 QStringLiteral("Orvel::StandardMailActionManager"));
        // The numeric values are part of the contract. From 39 to 52 there are 52 - 39 + 1 = 14
        // mail types, the same 14 that the next test expects at the head of the collection;
        // inserting a type in the middle would shift the later values.
        QCOMPARE(int(M::MarkAsRead), 39);
        QCOMPARE(int(M::EmptyTrash), 52);
    }

    void createAllActionsMakesMailThenGenericActionsAndRefreshes()
    {
        VActionCollection collection;
        QStringList inserted;
        // Connected before the manager exists, so the list records every insertion in its real
        // order. The collection could only tell which actions it holds in the end.
        connect(&collection, &VActionCollection::inserted, this, [&inserted](QAction *action) {
            inserted.append(action->objectName());
        });
        StandardMailActionManager manager(&collection);
        QSignalSpy updated(&manager, &StandardMailActionManager::actionStateUpdated);
        manager.createAllActions();
        QVERIFY(inserted.size() > 14);
        // The first 14 insertions must be the mail actions in the order of their enum values; the
        // generic actions follow. The size check above makes sure that something does come after
        // them.
        const QStringList mailNames = inserted.mid(0, 14);
        QStringList expected;
        for (int type = M::MarkAsRead; type < M::LastType; ++type) {
            expected.append(manager.action(M::Type(type))->objectName());
        }
        QCOMPARE(mailNames, expected);
        QCOMPARE(mailNames.constFirst(), QStringLiteral("orvel_mark_as_read"));
        for (int type = S::CreateCollection; type < S::LastType; ++type) {
            QVERIFY2(manager.action(S::Type(type)), qPrintable(QString::number(type)));
        }
        QVERIFY(!updated.isEmpty());
        // Nothing selected yet.
        QVERIFY(!manager.action(M::MarkAsRead)->isEnabled());
        QVERIFY(!manager.action(M::MarkAsImportant)->isCheckable());
        // Without a selected folder this action stays enabled, as in the "none" row of
        // folderState_data(). It gets disabled by a selected folder that lacks the rights, not by
        // an empty selection.
        QVERIFY(manager.action(M::RemoveDuplicates)->isEnabled());
        QVERIFY(!manager.action(M::MoveToTrash)->isEnabled());
    }

    // ---- Mail wording of the generic actions ------------------------------

    void genericWording_data()
    {
        QTest::addColumn<S::Type>("type");
        QTest::addColumn<QString>("text");      // empty: the generic manager's own; "#": counted (countedWording)
        QTest::addColumn<QString>("whatsThis"); // empty: the generic manager's own
        QTest::addColumn<bool>("help");         // status tip and tool tip set too
        QTest::addColumn<QString>("germanText");

        QTest::newRow("create folder") << S::CreateCollection << u("Add Folder...")
                                       << u("Add a new folder to the currently selected account.") << true
                                       << u("Ordner hinzufügen …");
        QTest::newRow("folder properties")
            << S::CollectionProperties << u("Folder Properties")
            << u("Open a dialog to edit the properties of the selected folder.") << true << u("Ordnereigenschaften");
        QTest::newRow("paste") << S::Paste << QString() << QString() << false << QString();
        QTest::newRow("add account")
            << S::CreateResource << u("Add &Account...")
            << u("Add a new account<p>You will be presented with a dialog where you can select the type "
                 "of the account that shall be added.</p>")
            << false << u("&Konto hinzufügen …");
        QTest::newRow("account properties")
            << S::ResourceProperties << u("Account Properties...")
            << u("Open a dialog to edit properties of the selected account.") << false << u("Kontoeigenschaften …");
        QTest::newRow("update accounts") << S::SynchronizeResources << u("#")
                                         << u("Updates the content of all folders of the selected accounts.") << false
                                         << QString();
        QTest::newRow("delete accounts")
            << S::DeleteResources << u("#")
            << u("Delete the selected accounts<p>The currently selected accounts will be deleted, "
                 "along with all the messages they contain.</p>")
            << false << QString();
        QTest::newRow("update recursively")
            << S::SynchronizeCollectionsRecursive << u("#")
            << u("Update the contents of the selected folders and all their subfolders.") << true << QString();
        // For these generic types the mail manager has no words of its own, so all three text
        // columns are empty and each text must equal that of the generic manager. The row name
        // carries the number, so a failure can be traced to its type; newRow() copies the name, so
        // the temporary string may go.
        for (int type : {8, 9, 10, 11, 12, 13, 14, 15, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36}) {
            QTest::newRow(qPrintable(QStringLiteral("unworded %1").arg(type)))
                << S::Type(type) << QString() << QString() << false << QString();
        }
    }

    // Compared with a generic manager of its own: the mail manager changes
    // exactly the texts of its table and leaves everything else alone.
    void genericWording()
    {
        QFETCH(S::Type, type);
        QFETCH(QString, text);
        QFETCH(QString, whatsThis);
        QFETCH(bool, help);
        QFETCH(QString, germanText);

        // The reference manager is asked in the same language and with nothing selected, just like
        // the mail manager, so any difference between the two actions comes from the mail wording.
        VActionCollection plainCollection;
        StandardActionManager plain(&plainCollection);
        QAction *reference = plain.createAction(type);
        QVERIFY(reference);

        VActionCollection collection;
        StandardMailActionManager manager(&collection);
        QAction *action = manager.createAction(type);
        QVERIFY(action);
        QCOMPARE(manager.action(type), action);
        QCOMPARE(manager.createAction(type), action);
        QCOMPARE(action->objectName(), reference->objectName());
        // The hash sign skips the text check, since such a text depends on how many objects are
        // selected. Help texts are still compared for these rows.
        if (text != QLatin1String("#")) {
            QCOMPARE(action->text(), text.isEmpty() ? reference->text() : text);
        }
        QCOMPARE(action->whatsThis(), whatsThis.isEmpty() ? reference->whatsThis() : whatsThis);
        // With help the status tip must repeat the "what's this" text; without it the tip must be
        // the one the generic manager gives, even in rows that change the "what's this" text.
        QCOMPARE(action->statusTip(), help ? whatsThis : reference->statusTip());
        // A tool tip never set follows the text; only the help sets one.
        if (help) {
            QCOMPARE(action->toolTip(), whatsThis);
        }

        // The first action was created in English and is done with by now. A new manager made
        // after the switch supplies the German text, and cleanup() restores the language.
        if (!germanText.isEmpty()) {
            useLanguage("de");
            VActionCollection germanCollection;
            StandardMailActionManager german(&germanCollection);
            QCOMPARE(german.createAction(type)->text(), germanText);
        }
    }

    // Texts with a count: singular with one folder or message, the plural
    // with the number with two; and the confirmation of the folder deletion
    // in the same words.
    void countedWording_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("folderTexts");    // copy, delete, update, cut, update recursively
        QTest::addColumn<QStringList>("messageTexts");   // copy, delete, cut
        QTest::addColumn<QStringList>("deleteQuestion"); // title, text

        QTest::newRow("one, en") << QByteArray("en") << 1
                                 << us({"Copy Folder", "Delete Folder", "Update Folder", "Cut Folder",
                                        "Update This Folder and All Its Subfolders"})
                                 << us({"Copy Message", "Delete Message", "Cut Message"})
                                 << us({"Delete folder?",
                                        "Do you really want to delete this folder and all its sub-folders?"});
        // Not every plural has a number in it: updating says "Update Folders" and the recursive
        // text "These Folders". The German update text is even the same for one and two, so those
        // rows must not be derived by putting a 2 in front.
        QTest::newRow("two, en") << QByteArray("en") << 2
                                 << us({"Copy 2 Folders", "Delete 2 Folders", "Update Folders", "Cut 2 Folders",
                                        "Update These Folders and All Their Subfolders"})
                                 << us({"Copy 2 Messages", "Delete 2 Messages", "Cut 2 Messages"})
                                 << us({"Delete folders?",
                                        "Do you really want to delete 2 folders and all their sub-folders?"});
        QTest::newRow("one, de") << QByteArray("de") << 1
                                 << us({"Ordner kopieren", "Ordner löschen", "Ordner aktualisieren",
                                        "Ordner ausschneiden", "Diesen Ordner und alle Unterordner aktualisieren"})
                                 << us({"Nachricht kopieren", "Nachricht löschen", "Nachricht ausschneiden"})
                                 << us({"Ordner löschen?",
                                        "Wollen Sie diesen Ordner und alle seine Unterordner wirklich löschen?"});
        QTest::newRow("two, de")
            << QByteArray("de") << 2
            << us({"2 Ordner kopieren", "2 Ordner löschen", "Ordner aktualisieren", "2 Ordner ausschneiden",
                   "Diese Ordner und alle Unterordner aktualisieren"})
            << us({"2 Nachrichten kopieren", "2 Nachrichten löschen", "2 Nachrichten ausschneiden"})
            << us({"Ordner löschen?", "Wollen Sie 2 Ordner und alle ihre Unterordner wirklich löschen?"});
    }

    void countedWording()
    {
        QFETCH(QByteArray, language);
        QFETCH(int, count);
        QFETCH(QStringList, folderTexts);
        QFETCH(QStringList, messageTexts);
        QFETCH(QStringList, deleteQuestion);

        // Both messages lie in the first folder and the second stays empty. With count 1 the first
        // folder and one message are selected, with count 2 both folders and both messages, so one
        // number serves both groups of texts.
        const Collection a = newFolder();
        const Collection b = newFolder();
        const Item::List messages = addMessages(a, 2);
        QCOMPARE(messages.size(), 2);
        // Switched before the client is built, because its constructor creates all actions and
        // their texts.
        useLanguage(language);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders(count == 1 ? QVector<Collection>{a} : QVector<Collection>{a, b});
        client.selectMessages(count == 1 ? Item::List{messages.at(0)} : messages);

        // The types stand in the same order as the texts in the data rows: entry i of this list is
        // compared with entry i of folderTexts. The message types further down follow the same
        // rule.
        const QVector<S::Type> folderTypes{S::CopyCollections, S::DeleteCollections, S::SynchronizeCollections,
                                           S::CutCollections, S::SynchronizeCollectionsRecursive};
        for (int i = 0; i < folderTypes.size(); ++i) {
            QCOMPARE(client.manager.action(folderTypes.at(i))->text(), folderTexts.at(i));
        }
        const QVector<S::Type> messageTypes{S::CopyItems, S::DeleteItems, S::CutItems};
        for (int i = 0; i < messageTypes.size(); ++i) {
            QCOMPARE(client.manager.action(messageTypes.at(i))->text(), messageTexts.at(i));
        }

        // The question is answered with no: nothing is deleted.
        DialogAnswerer answerer(VMessageBox::SecondaryAction);
        QAction *deleteFolders = client.manager.action(S::DeleteCollections);
        QVERIFY(deleteFolders->isEnabled());
        deleteFolders->trigger();
        // The question comes up after trigger() has returned, so the test waits for the first
        // recorded request before it looks at its words.
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.requests.isEmpty(), 10000);
        QCOMPARE(answerer.requests.constFirst().title, deleteQuestion.at(0));
        QCOMPARE(answerer.requests.constFirst().text, deleteQuestion.at(1));
        QVERIFY(client.idle());
        // Waiting for idle comes first: only when no work is left does a folder that is still
        // stored prove that the refusal was respected.
        QVERIFY(stored(a).isValid());
        QVERIFY(stored(b).isValid());
    }

    // ---- State ----------------------------------------------------------

    void folderState_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("markAllRead");
        QTest::addColumn<bool>("markAllUnread");
        QTest::addColumn<bool>("removeDuplicates");
        QTest::addColumn<bool>("moveToTrash"); // with one message of the first folder selected
        QTest::addColumn<bool>("deleteFoldersDisabled");

        // The expected values follow from the contents: marking all as read needs an unread
        // message in some selected folder, marking all as unread needs a read one. Two read and
        // one unread message, as in the mixed folder, enable both, and an empty folder enables
        // neither.
        QTest::newRow("none") << u("none") << false << false << true << true << false;
        QTest::newRow("one folder, all unread") << u("unread") << true << false << true << true << false;
        QTest::newRow("one folder, all read") << u("read") << false << true << true << true << false;
        QTest::newRow("one folder, mixed") << u("mixed") << true << true << true << true << false;
        QTest::newRow("several folders") << u("read+unread") << true << true << true << true << false;
        QTest::newRow("empty folder") << u("empty") << false << false << true << true << false;
        QTest::newRow("special folder") << u("trash") << false << false << true << true << true;
        // This folder allows changing and creating messages but not deleting them. Marking stays
        // possible, while removing duplicates and moving to the trash are disabled.
        QTest::newRow("read-only folder") << u("readonly") << true << false << false << false << false;
        // One folder without the right to delete is enough to disable both actions for the whole
        // selection. The read folder supplies the read messages and the read-only one the unread,
        // so both marking actions are enabled.
        QTest::newRow("read-only among others") << u("read+readonly") << true << true << false << false << false;
    }

    void folderState()
    {
        QFETCH(QString, shape);
        QFETCH(bool, markAllRead);
        QFETCH(bool, markAllUnread);
        QFETCH(bool, removeDuplicates);
        QFETCH(bool, moveToTrash);
        QFETCH(bool, deleteFoldersDisabled);

        // The "special folder" row selects the trash and expects both marking actions to be
        // disabled, which holds only while there are no messages in it.
        emptyTheTrash();
        const Collection unread = newFolder();
        QCOMPARE(addMessages(unread, 10).size(), 10);
        const Collection read = newFolder();
        const Item::List readMessages = addMessages(read, 2, seen);
        QCOMPARE(readMessages.size(), 2);
        const Collection mixed = newFolder();
        QCOMPARE(addMessages(mixed, 2, seen).size(), 2);
        QCOMPARE(addMessages(mixed, 1).size(), 1);
        const Collection empty = newFolder();
        const Collection readOnly = newFolder(Collection::CanChangeItem | Collection::CanCreateItem);
        QCOMPARE(addMessages(readOnly, 2).size(), 2);

        // Translates the shape names of the data rows into folders, which do not exist yet when
        // the data function runs. A name without an entry here would give an empty selection, so a
        // new row needs its entry.
        const QMap<QString, QVector<Collection>> shapes{
            {u("none"), {}},
            {u("unread"), {unread}},
            {u("read"), {read}},
            {u("mixed"), {mixed}},
            {u("read+unread"), {read, unread}},
            {u("empty"), {empty}},
            {u("trash"), {env.trash}},
            {u("readonly"), {readOnly}},
            {u("read+readonly"), {read, readOnly}},
        };
        Client client;
        QVERIFY(client.populated());
        QSignalSpy updated(&client.manager, &StandardMailActionManager::actionStateUpdated);
        client.selectFolders(shapes.value(shape));
        // The spy starts after the client is populated, so it sees the updates caused by the
        // selection. Selecting folders must give at least one; the "none" shape only clears an
        // empty selection and must give none.
        QCOMPARE(updated.isEmpty(), shapes.value(shape).isEmpty());

        QCOMPARE(client.manager.selectedCollections().size(), shapes.value(shape).size());
        QCOMPARE(client.manager.action(M::MarkAllAsRead)->isEnabled(), markAllRead);
        QCOMPARE(client.manager.action(M::MarkAllAsUnread)->isEnabled(), markAllUnread);
        QCOMPARE(client.manager.action(M::RemoveDuplicates)->isEnabled(), removeDuplicates);
        // Never disabled by the mail manager.
        for (M::Type type : {M::MarkAllAsReadRecursive, M::MarkAllAsImportant, M::MarkAllAsActionItem,
                             M::MoveAllToTrash, M::EmptyTrash, M::EmptyAllTrash}) {
            QVERIFY(client.manager.action(type)->isEnabled());
        }
        // Checked in one direction only: false in this column does not claim that the action is
        // enabled, as with no folder selected at all.
        if (deleteFoldersDisabled) {
            QVERIFY(!client.manager.action(S::DeleteCollections)->isEnabled());
        }
        // No message selected: nothing to trash.
        QVERIFY(!client.manager.action(M::MoveToTrash)->isEnabled());
        // The message comes from the read folder in every row, whatever folder is selected, and
        // that folder has all rights. In the "readonly" row the action is still disabled, so the
        // rights of the selected folders decide as well.
        client.selectMessages({readMessages.constFirst()});
        QCOMPARE(client.manager.action(M::MoveToTrash)->isEnabled(), moveToTrash);
    }

    void messageState_data()
    {
        QTest::addColumn<QVector<Item::Flags>>("flags");
        QTest::addColumn<bool>("readEnabled");
        QTest::addColumn<QByteArray>("readData");
        QTest::addColumn<bool>("unreadEnabled");
        QTest::addColumn<QByteArray>("unreadData");
        QTest::addColumn<bool>("important"); // checked, "!G", "Remove Important Mark"
        QTest::addColumn<bool>("actionItem");

        // The rule behind the rows: "mark as read" is enabled as soon as one message is unread,
        // otherwise it is disabled and its data turns into "!R". "Mark as unread" works the same
        // way with read messages and "!U".
        QTest::newRow("one unread") << QVector<Item::Flags>{{}} << true << QByteArray("R") << false << QByteArray("!U")
                                    << false << false;
        QTest::newRow("one read") << QVector<Item::Flags>{seen} << false << QByteArray("!R") << true << QByteArray("U")
                                  << false << false;
        QTest::newRow("three, one unread") << QVector<Item::Flags>{seen, {}, seen} << true << QByteArray("R") << true
                                           << QByteArray("U") << false << false;
        QTest::newRow("three read") << QVector<Item::Flags>{seen, seen, flagged} << false << QByteArray("!R") << true
                                    << QByteArray("U") << false << false;
        QTest::newRow("all important") << QVector<Item::Flags>{flagged, flagged} << false << QByteArray("!R") << true
                                       << QByteArray("U") << true << false;
        // A mark counts as set only when every selected message has it. One flagged and one merely
        // read message leave the action unchecked, so triggering it would add the mark.
        QTest::newRow("one not important") << QVector<Item::Flags>{flagged, seen} << false << QByteArray("!R") << true
                                           << QByteArray("U") << false << false;
        QTest::newRow("all action items") << QVector<Item::Flags>{toAct, toAct} << true << QByteArray("R") << false
                                          << QByteArray("!U") << false << true;
    }

    void messageState()
    {
        QFETCH(QVector<Item::Flags>, flags);
        QFETCH(bool, readEnabled);
        QFETCH(QByteArray, readData);
        QFETCH(bool, unreadEnabled);
        QFETCH(QByteArray, unreadData);
        QFETCH(bool, important);
        QFETCH(bool, actionItem);

        const Collection folder = newFolder();
        Item::List messages;
        for (const Item::Flags &f : flags) {
            // Every message is added on its own because each one has its own flags, and a fresh
            // UUID as its message id keeps them from being equal. The order of the list follows
            // that of the flags.
            messages += addMessages(folder, QVector<QByteArray>{message(QUuid::createUuid().toByteArray())}, f);
        }
        QCOMPARE(messages.size(), flags.size());
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        client.selectMessages(messages);
        QCOMPARE(client.manager.selectedItems().size(), messages.size());

        const StandardMailActionManager &m = client.manager;
        QCOMPARE(m.action(M::MarkAsRead)->isEnabled(), readEnabled);
        QCOMPARE(m.action(M::MarkAsRead)->data().toByteArray(), readData);
        QCOMPARE(m.action(M::MarkAsUnread)->isEnabled(), unreadEnabled);
        QCOMPARE(m.action(M::MarkAsUnread)->data().toByteArray(), unreadData);
        QAction *importantAction = m.action(M::MarkAsImportant);
        QVERIFY(importantAction->isEnabled());
        QVERIFY(importantAction->isCheckable());
        // Check state, data and text have to change together. With the mark on all messages the
        // action is checked, carries "!G" and offers the removal; a checked action that still
        // carried "G" would only set the mark again.
        QCOMPARE(importantAction->isChecked(), important);
        QCOMPARE(importantAction->data().toByteArray(), important ? QByteArray("!G") : QByteArray("G"));
        QCOMPARE(importantAction->text(),
                 important ? QStringLiteral("Remove Important Mark") : QStringLiteral("&Mark Message as Important"));
        QAction *actionItemAction = m.action(M::MarkAsActionItem);
        QVERIFY(actionItemAction->isEnabled());
        QVERIFY(actionItemAction->isCheckable());
        QCOMPARE(actionItemAction->isChecked(), actionItem);
        QCOMPARE(actionItemAction->data().toByteArray(), actionItem ? QByteArray("!K") : QByteArray("K"));
        QCOMPARE(actionItemAction->text(),
                 actionItem ? QStringLiteral("Remove Action Item Mark")
                            : QStringLiteral("&Mark Message as Action Item"));
        QVERIFY(m.action(M::MoveToTrash)->isEnabled());

        // Clearing the message selection disables the four and keeps the
        // last text and check state.
        client.messageSelection.clearSelection();
        for (M::Type type : {M::MarkAsRead, M::MarkAsUnread, M::MarkAsImportant, M::MarkAsActionItem}) {
            QVERIFY(!m.action(type)->isEnabled());
        }
        // Only the enabled state follows the empty selection. Data, text and check state keep
        // their last values until the next message is selected, so a menu does not change its
        // words when the selection is lost.
        QCOMPARE(importantAction->isChecked(), important);
        QCOMPARE(importantAction->data().toByteArray(), important ? QByteArray("!G") : QByteArray("G"));
        QVERIFY(!m.action(M::MoveToTrash)->isEnabled());
    }

    void germanStateTexts()
    {
        useLanguage("de");
        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 1, flagged);
        Client client;
        QVERIFY(client.populated());
        // One important message that is no action item shows both wordings at once: the important
        // action offers the removal, the action item action still offers to set the mark. No
        // folder is selected, so the messages alone decide these texts.
        client.selectMessages(messages);
        QCOMPARE(client.manager.action(M::MarkAsImportant)->text(), QStringLiteral("Wichtig-Markierung entfernen"));
        QCOMPARE(client.manager.action(M::MarkAsActionItem)->text(),
                 QStringLiteral("Nachricht als &Aufgabe markieren"));
    }

    void setItemsTouchesOnlyTheMessageActions()
    {
        VActionCollection collection;
        StandardMailActionManager manager(&collection);
        manager.createAllActions();
        // Created after createAllActions(), because that call already emits the signal and would
        // spoil the count at the end.
        QSignalSpy updated(&manager, &StandardMailActionManager::actionStateUpdated);
        // The message exists only in memory and no selection model is set. setItems() works out
        // the marking actions from the flags it is given, without the model or the store.
        Item message(1);
        message.setFlags(flagged);
        manager.setItems({message});
        QVERIFY(!manager.action(M::MarkAsRead)->isEnabled());
        QVERIFY(manager.action(M::MarkAsImportant)->isChecked());
        // Moving to the trash belongs to the full state update, which reads the selection. With no
        // selection there it stays disabled although setItems() was given a message.
        QVERIFY(!manager.action(M::MoveToTrash)->isEnabled());
        manager.setItems({});
        for (M::Type type : {M::MarkAsRead, M::MarkAsUnread, M::MarkAsImportant, M::MarkAsActionItem}) {
            QVERIFY(!manager.action(type)->isEnabled());
        }
        QVERIFY(manager.action(M::MarkAsImportant)->isChecked());
        // Setting messages directly is no full update and must not be announced as one, so the
        // signal count stays at zero through both calls.
        QCOMPARE(updated.count(), 0);
    }

    // The folder list follows rows added to the model: a message arriving
    // in a selected folder that was all read enables "mark all as read".
    void stateFollowsNewRows()
    {
        const Collection folder = newFolder();
        QCOMPARE(addMessages(folder, 2, seen).size(), 2);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        QVERIFY(!client.manager.action(M::MarkAllAsRead)->isEnabled());
        // The unread message is stored after the selection was made, and the selection itself does
        // not change. Only the new row in the model can enable the action, and since it arrives
        // through the event loop, the next line waits for it.
        QCOMPARE(addMessages(folder, 1).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(client.manager.action(M::MarkAllAsRead)->isEnabled(), 10000);
    }

    // ---- Handlers on the store ----------------------------------------------

    void markMessages_data()
    {
        QTest::addColumn<M::Type>("type");
        QTest::addColumn<Item::Flags>("before");
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<bool>("set");

        QTest::newRow("read") << M::MarkAsRead << Item::Flags{} << QByteArray("\\SEEN") << true;
        QTest::newRow("unread") << M::MarkAsUnread << seen << QByteArray("\\SEEN") << false;
        QTest::newRow("important") << M::MarkAsImportant << seen << QByteArray("\\FLAGGED") << true;
        // The same action sets and removes the mark. As all selected messages are flagged its data
        // is "!G", so the trigger takes the flag away; the "action item removed" row works alike
        // with "!K".
        QTest::newRow("important removed") << M::MarkAsImportant << flagged << QByteArray("\\FLAGGED") << false;
        QTest::newRow("action item") << M::MarkAsActionItem << Item::Flags{} << QByteArray("$TODO") << true;
        QTest::newRow("action item removed") << M::MarkAsActionItem << toAct << QByteArray("$TODO") << false;
    }

    void markMessages()
    {
        QFETCH(M::Type, type);
        QFETCH(Item::Flags, before);
        QFETCH(QByteArray, flag);
        QFETCH(bool, set);

        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 3, before);
        QCOMPARE(messages.size(), 3);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        // Two of the three messages are selected. The third is the control: at the end it must
        // still have exactly the flag state it was stored with.
        client.selectMessages(messages.mid(0, 2));
        QAction *action = client.manager.action(type);
        QVERIFY(action->isEnabled());
        action->trigger();
        // Checked directly after the trigger, before the event loop runs again. Otherwise idle()
        // would succeed at once if no command had been started, and the failure would show up only
        // in the flags.
        QVERIFY(client.runningWork() > 0);
        QVERIFY(client.idle());
        QCOMPARE(hasFlag(messages.at(0), flag), set);
        QCOMPARE(hasFlag(messages.at(1), flag), set);
        // Not selected: untouched.
        QCOMPARE(hasFlag(messages.at(2), flag), before.contains(flag));
    }

    void markAllMessages_data()
    {
        QTest::addColumn<M::Type>("type");
        QTest::addColumn<Item::Flags>("before");
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("subfolderToo");

        QTest::newRow("read") << M::MarkAllAsRead << Item::Flags{} << QByteArray("\\SEEN") << true << false;
        QTest::newRow("read recursively")
            << M::MarkAllAsReadRecursive << Item::Flags{} << QByteArray("\\SEEN") << true << true;
        QTest::newRow("unread") << M::MarkAllAsUnread << seen << QByteArray("\\SEEN") << false << false;
        QTest::newRow("important") << M::MarkAllAsImportant << Item::Flags{} << QByteArray("\\FLAGGED") << true
                                   << false;
        // In the rows with subfolderToo false the child folder is there to prove that it is left
        // alone; its messages must keep the flags they had before.
        QTest::newRow("action item") << M::MarkAllAsActionItem << Item::Flags{} << QByteArray("$TODO") << true << false;
    }

    void markAllMessages()
    {
        QFETCH(M::Type, type);
        QFETCH(Item::Flags, before);
        QFETCH(QByteArray, flag);
        QFETCH(bool, set);
        QFETCH(bool, subfolderToo);

        const Collection parent = newFolder();
        const Collection child = newFolder(Collection::AllRights, parent);
        const Item::List inParent = addMessages(parent, 3, before);
        const Item::List inChild = addMessages(child, 2, before);
        QCOMPARE(inParent.size() + inChild.size(), 5);
        // Installed for every row, because the recursive marking asks for confirmation and would
        // otherwise wait for an answer. The other rows use it to prove that no question came.
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({parent});
        QAction *action = client.manager.action(type);
        QVERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(client.idle());
        // Only the recursive marking asks first.
        QCOMPARE(answerer.requests.size(), subfolderToo ? 1 : 0);
        for (const Item &message : inParent) {
            QCOMPARE(hasFlag(message, flag), set);
        }
        for (const Item &message : inChild) {
            QCOMPARE(hasFlag(message, flag), subfolderToo ? set : before.contains(flag));
        }
    }

    void markOperationsReadThePrefixes()
    {
        const Collection folder = newFolder();
        const Collection child = newFolder(Collection::AllRights, folder);
        const Item::List read = addMessages(folder, 2, seen);
        const Item::List unread = addMessages(folder, 1);
        const Item::List inChild = addMessages(child, 1);
        Client client;
        QVERIFY(client.populated());

        // "U" removes the read status; intercepting "mark as unread" keeps
        // it from running unless the caller asks to ignore interception.
        client.manager.interceptAction(M::MarkAsUnread);
        client.manager.markItemsAs("U", {read.at(0)}, true);
        QCOMPARE(client.runningWork(), 0);
        client.manager.markItemsAs("U", {read.at(0)}, false);
        QVERIFY(client.idle());
        QVERIFY(!hasFlag(read.at(0), "\\SEEN"));
        // The following calls pass true again, so the interception is taken back first and cannot
        // hold any of them up.
        client.manager.interceptAction(M::MarkAsUnread, false);

        // "!U", removing the unread status, marks read.
        client.manager.markItemsAs("!U", unread, true);
        QVERIFY(client.idle());
        QVERIFY(hasFlag(unread.at(0), "\\SEEN"));

        // "!R" removes the read status.
        client.manager.markItemsAs("!R", {read.at(1)}, true);
        QVERIFY(client.idle());
        QVERIFY(!hasFlag(read.at(1), "\\SEEN"));

        // ":!R" is recursive and not inverted: "!" after ":" is no prefix.
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        // At this point both messages of the read list have lost their read flag, the third has
        // gained it, and the one in the subfolder never had it. If the "!" still counted, all four
        // would end up unread; instead all four must be read.
        client.manager.markAllItemsAs(":!R", {folder}, true);
        QVERIFY(client.idle());
        QCOMPARE(answerer.requests.size(), 1);
        for (const Item &message : read + unread + inChild) {
            QVERIFY(hasFlag(message, "\\SEEN"));
        }
    }

    void moveToTrashMovesTheSelectedMessages()
    {
        emptyTheTrash();
        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 3);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        client.selectMessages(messages.mid(0, 2));
        client.manager.action(M::MoveToTrash)->trigger();
        QVERIFY(client.idle());
        // The ids must match exactly: a third message in the trash, or one selected message left
        // behind, fails one of the two comparisons.
        QCOMPARE(idsIn(env.trash), idsOf(messages.mid(0, 2)));
        QCOMPARE(idsIn(folder), idsOf(messages.mid(2)));
    }

    void moveAllToTrashMovesEveryMessageOfTheFolders()
    {
        emptyTheTrash();
        const Collection a = newFolder();
        const Collection b = newFolder();
        const Item::List messages = addMessages(a, 2) + addMessages(b, 2);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({a, b});
        // No message is selected, so what gets moved comes from the two selected folders alone.
        // The folders themselves must remain, which the last check of the test verifies.
        client.manager.action(M::MoveAllToTrash)->trigger();
        QVERIFY(client.idle());
        QCOMPARE(idsIn(env.trash), idsOf(messages));
        QVERIFY(idsIn(a).isEmpty() && idsIn(b).isEmpty());
        QVERIFY(stored(a).isValid() && stored(b).isValid());
    }

    void removeDuplicatesKeepsOneCopy()
    {
        const Collection folder = newFolder();
        const QByteArray same = message("same@example.org");
        // Three messages with the same content and one different make four stored messages with
        // ids of their own. Removing duplicates must leave two: one of the three and the single
        // one.
        const Item::List messages = addMessages(folder, {same, same, same, message("other@example.org")});
        QCOMPARE(messages.size(), 4);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        client.manager.action(M::RemoveDuplicates)->trigger();
        QVERIFY(client.runningWork() > 0);
        QVERIFY(client.idle());
        const QSet<Item::Id> left = idsIn(folder);
        QCOMPARE(left.size(), 2);
        // Which of the equal copies survives is left open on purpose of the comparison: only the
        // id of the different message is required, and the size of the set covers the rest.
        QVERIFY(left.contains(messages.at(3).id()));
    }

    void emptyTrashDeletesOnlyTheTrashMessages()
    {
        emptyTheTrash();
        const Collection folder = newFolder();
        const Item::List kept = addMessages(folder, 2);
        QCOMPARE(addMessages(env.trash, 3).size(), 3);
        Client client;
        QVERIFY(client.populated());

        // A folder that is no trash folder is left alone; two folders are
        // not one.
        client.selectFolders({folder});
        // The folder is not registered as trash, so its messages must survive; the final
        // comparison with the kept messages proves it. Here the test waits for idle, while with
        // two folders it demands that nothing is started at all.
        client.manager.action(M::EmptyTrash)->trigger();
        QVERIFY(client.idle());
        client.selectFolders({folder, env.trash});
        client.manager.action(M::EmptyTrash)->trigger();
        QCOMPARE(client.runningWork(), 0);
        QCOMPARE(idsIn(env.trash).size(), 3);

        client.selectFolders({env.trash});
        client.manager.action(M::EmptyTrash)->trigger();
        QVERIFY(client.idle());
        QVERIFY(idsIn(env.trash).isEmpty());
        QCOMPARE(idsIn(folder), idsOf(kept));
        // Emptying removes the messages but keeps the folder, because later moves to the trash
        // need it as their target.
        QVERIFY(stored(env.trash).isValid());
    }

    void emptyAllTrashAsksAndEmptiesTheTrash()
    {
        emptyTheTrash();
        QCOMPARE(addMessages(env.trash, 2).size(), 2);
        const Collection folder = newFolder();
        const Item::List kept = addMessages(folder, 1);
        Client client;
        QVERIFY(client.populated());
        {
            // The inner block ends the life of this answerer before the next one is installed.
            // Each therefore records only its own question, and each count must be 1.
            DialogAnswerer no(VMessageBox::Cancel);
            client.manager.action(M::EmptyAllTrash)->trigger();
            QVERIFY(client.idle());
            QCOMPARE(no.requests.size(), 1);
            QCOMPARE(idsIn(env.trash).size(), 2);
        }
        DialogAnswerer yes(VMessageBox::Continue);
        client.manager.action(M::EmptyAllTrash)->trigger();
        QVERIFY(client.idle());
        QCOMPARE(yes.requests.size(), 1);
        QVERIFY(idsIn(env.trash).isEmpty());
        QCOMPARE(idsIn(folder), idsOf(kept));
    }

    // ---- Interception -----------------------------------------------------

    void interceptedActionsStartNothing_data()
    {
        QTest::addColumn<M::Type>("type");
        // Walks through the whole enum, so a new mail type gets a row by itself and has to pass
        // the same checks. The row names are the enum keys taken from the meta object.
        for (int type = M::MarkAsRead; type < M::LastType; ++type) {
            QTest::newRow(QMetaEnum::fromType<M::Type>().valueToKey(type)) << M::Type(type);
        }
    }

    void interceptedActionsStartNothing()
    {
        QFETCH(M::Type, type);
        emptyTheTrash();
        const Collection folder = newFolder();
        // The mixture keeps every action enabled: the last message is unread and the other three
        // are read, so both directions of marking have something to do, and not all of them are
        // flagged.
        const Item::List messages =
            addMessages(folder, 2, seen) + addMessages(folder, 1, flagged) + addMessages(folder, 1);
        Client client;
        QVERIFY(client.populated());
        // Emptying the trash works only with a trash folder as the single selection. With an
        // ordinary folder the second half of the test could not expect a command for that type.
        client.selectFolders({type == M::EmptyTrash ? env.trash : folder});
        client.selectMessages(messages);
        QAction *action = client.manager.action(type);
        QVERIFY(action->isEnabled());
        DialogAnswerer answerer(VMessageBox::Cancel);
        QSignalSpy triggered(action, &QAction::triggered);
        QSignalSpy started(&client.manager, &StandardMailActionManager::commandStarted);

        client.manager.interceptAction(type);
        client.manager.interceptAction(type); // twice: still one entry
        action->trigger();
        // Interception suppresses only the manager's own work. The triggered signal is still
        // emitted, which is where a client connects its own handling.
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(client.runningWork(), 0);
        QVERIFY(answerer.requests.isEmpty());
        QCOMPARE(started.count(), 0);

        // Released, the same trigger starts the action's work, and a
        // command is announced with the action's type before it runs.
        client.manager.interceptAction(type, false);
        action->trigger();
        QCOMPARE(triggered.count(), 2);
        QVERIFY(client.runningWork() > 0);
        if (type == M::RemoveDuplicates) {
            QCOMPARE(started.count(), 0); // a job, not a command
        } else {
            QCOMPARE(started.count(), 1);
            // The signal carries the type as its second argument. The command must be announced
            // once and with the type of the action that was triggered, not with that of a related
            // one.
            QCOMPARE(started.at(0).at(1).value<M::Type>(), type);
        }
        // Waits before the client goes out of scope, so that no command is still running when the
        // manager and the model are destroyed. The cancelling answerer settles the questions some
        // of these commands ask.
        QVERIFY(client.idle());
    }

    // The recursive marking has its own type: intercepting it keeps the
    // subtree unmarked, intercepting the plain one does not stop it.
    void recursiveMarkingHasItsOwnInterception()
    {
        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 1);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        client.manager.interceptAction(M::MarkAllAsReadRecursive);
        client.manager.action(M::MarkAllAsReadRecursive)->trigger();
        QCOMPARE(client.runningWork(), 0);
        client.manager.interceptAction(M::MarkAllAsReadRecursive, false);
        // Now the other way round: the plain marking is intercepted and the recursive one
        // released. The message can get its read flag only if the two types are looked up
        // separately.
        client.manager.interceptAction(M::MarkAllAsRead);
        client.manager.action(M::MarkAllAsReadRecursive)->trigger();
        QVERIFY(client.idle());
        QVERIFY(hasFlag(messages.at(0), "\\SEEN"));
    }

    // ---- A menu, as a client builds it ----------------------------------

    void actionsWorkThroughAMenu()
    {
        emptyTheTrash();
        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 2);
        Client client;
        QVERIFY(client.populated());
        QMenu menu;
        for (const char *name : {"orvel_mark_as_read", "orvel_mark_as_important", "orvel_move_to_trash"}) {
            // Taken from the collection by name, the way a menu definition refers to actions, so
            // the test would also notice a renamed action.
            QAction *action = client.collection.action(QLatin1String(name));
            QVERIFY(action);
            menu.addAction(action);
        }
        client.selectFolders({folder});
        client.selectMessages(messages);
        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));

        // Picks the entry by name, makes it the active one and presses Return, so the action is
        // triggered by the menu and not by the test. Checks that fail in here leave only this
        // lambda, not the whole test.
        auto activate = [&menu](const char *name) {
            const QList<QAction *> actions = menu.actions();
            const auto it = std::find_if(actions.cbegin(), actions.cend(), [name](QAction *action) {
                return action->objectName() == QLatin1String(name);
            });
            QVERIFY(it != actions.cend());
            QVERIFY((*it)->isEnabled());
            const QRect geometry = menu.actionGeometry(*it);
            QVERIFY(geometry.isValid());
            menu.setActiveAction(*it);
            QTest::keyClick(&menu, Qt::Key_Return);
        };

        activate("orvel_mark_as_read");
        QVERIFY(client.idle());
        QVERIFY(hasFlag(messages.at(0), "\\SEEN") && hasFlag(messages.at(1), "\\SEEN"));
        // The state follows the store: all read now.
        QVERIFY(client.shows(messages.at(0), seen) && client.shows(messages.at(1), seen));
        // The action is disabled only after the changed flags have travelled from the store to the
        // model and on to the manager, so the state is polled instead of read once.
        QTRY_VERIFY_WITH_TIMEOUT(!client.collection.action(QStringLiteral("orvel_mark_as_read"))->isEnabled(), 10000);

        // Return closes the menu, so it has to be opened and exposed again before each further
        // entry is activated.
        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        activate("orvel_mark_as_important");
        QVERIFY(client.idle());
        QVERIFY(hasFlag(messages.at(0), "\\FLAGGED"));
        QTRY_VERIFY_WITH_TIMEOUT(client.collection.action(QStringLiteral("orvel_mark_as_important"))->isChecked(),
                                 10000);

        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        activate("orvel_move_to_trash");
        QVERIFY(client.idle());
        // The two messages are still selected after the marking, so one activation moves both. The
        // flags set before do not change their ids.
        QCOMPARE(idsIn(env.trash), idsOf(messages));
    }

    // ---- Bad input --------------------------------------------------------

    void vanishedSelectionsDoNothingElse()
    {
        emptyTheTrash();
        const Collection folder = newFolder();
        const Collection other = newFolder();
        const Item::List messages = addMessages(folder, 2);
        const Item::List others = addMessages(other, 2);
        // Agrees to every question, so a command that asks first, such as the recursive marking,
        // really goes ahead with its outdated selection.
        DialogAnswerer answerer(VMessageBox::PrimaryAction);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({folder});
        client.selectMessages(messages);

        // The messages are deleted behind the client's back; whatever the
        // model still shows, the actions touch nothing else.
        auto *deleteJob = new ItemDeleteJob(messages);
        QVERIFY(deleteJob->exec());
        for (M::Type type : {M::MarkAsRead, M::MarkAsImportant, M::MoveToTrash}) {
            client.manager.action(type)->trigger();
        }
        // The same outdated list is also handed over directly, bypassing the action and its
        // enabled state. It has to end without touching the messages of the other folder.
        client.manager.markItemsAs("R", messages, true);
        QVERIFY(client.idle());
        QVERIFY(idsIn(env.trash).isEmpty());
        QCOMPARE(idsIn(other), idsOf(others));
        for (const Item &message : others) {
            QVERIFY(!hasFlag(message, "\\SEEN"));
        }

        // The folder goes too.
        auto *folderJob = new CollectionDeleteJob(folder);
        QVERIFY(folderJob->exec());
        for (M::Type type :
             {M::MarkAllAsRead, M::MarkAllAsReadRecursive, M::MoveAllToTrash, M::RemoveDuplicates, M::EmptyTrash}) {
            client.manager.action(type)->trigger();
        }
        client.manager.markAllItemsAs("R", {folder}, true);
        QVERIFY(client.idle());
        QVERIFY(idsIn(env.trash).isEmpty());
        QCOMPARE(idsIn(other), idsOf(others));

        // The selection models themselves are gone.
        client.selectFolders({other});
        client.selectMessages(others);
        // These selection models live on the heap so that they can be deleted while the manager
        // still works with them. The members of Client last as long as the client and cannot be
        // used for that.
        auto *folderSelection = new QItemSelectionModel(&client.model);
        auto *messageSelection = new QItemSelectionModel(&client.model);
        client.manager.setCollectionSelectionModel(folderSelection);
        client.manager.setItemSelectionModel(messageSelection);
        folderSelection->select(EntityTreeModel::modelIndexForCollection(&client.model, other),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        for (const Item &message : others) {
            // Without an index value(0) yields an invalid one, and selecting it selects nothing.
            // The messages were selected through the client just before, which already waited for
            // them to appear.
            messageSelection->select(EntityTreeModel::modelIndexesForItem(&client.model, message).value(0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Proves that the new models were accepted and hold a usable selection. Otherwise the
        // triggers after the deletion would do nothing for the wrong reason.
        QVERIFY(client.manager.action(M::MoveToTrash)->isEnabled());
        // The folder selection goes first and the message selection lives on during the triggers.
        // Even so, none of the four actions may move or delete a message of the other folder.
        delete folderSelection;
        for (M::Type type : {M::MoveToTrash, M::MoveAllToTrash, M::EmptyTrash, M::EmptyAllTrash}) {
            client.manager.action(type)->trigger();
        }
        QVERIFY(client.idle());
        QCOMPARE(idsIn(other), idsOf(others));
        delete messageSelection;
    }

    void foldersWithoutRightsKeepTheirMessages()
    {
        emptyTheTrash();
        // The right to create is needed to fill the folder at all. The rights to change and to
        // delete are left out, so neither marking nor moving may succeed.
        const Collection readOnly = newFolder(Collection::CanCreateItem);
        const Item::List messages = addMessages(readOnly, 2);
        QCOMPARE(messages.size(), 2);
        DialogAnswerer answerer(VMessageBox::Continue);
        Client client;
        QVERIFY(client.populated());
        client.selectFolders({readOnly});
        client.selectMessages(messages);
        QVERIFY(!client.manager.action(M::MoveToTrash)->isEnabled());
        QVERIFY(!client.manager.action(M::RemoveDuplicates)->isEnabled());
        // Enabled by their table, refused by the store.
        for (M::Type type :
             {M::MarkAsRead, M::MarkAllAsRead, M::MarkAllAsImportant, M::MoveAllToTrash, M::EmptyTrash}) {
            // These actions do not look at the rights, so the command starts and the store turns
            // it down. EmptyTrash has another reason to do nothing: the selected folder is no
            // trash folder.
            QVERIFY(client.manager.action(type)->isEnabled());
            client.manager.action(type)->trigger();
        }
        QVERIFY(client.idle());
        // Comes after idle(), when every refused command has ended. The messages must still be in
        // their folder, the trash must be empty and neither flag may have been set.
        QCOMPARE(idsIn(readOnly), idsOf(messages));
        QVERIFY(idsIn(env.trash).isEmpty());
        for (const Item &message : messages) {
            QVERIFY(!hasFlag(message, "\\SEEN"));
            QVERIFY(!hasFlag(message, "\\FLAGGED"));
        }
    }

    void triggeredTwiceActsOnce()
    {
        emptyTheTrash();
        const Collection folder = newFolder();
        const Item::List messages = addMessages(folder, 3);
        const QByteArray same = message("twice@example.org");
        const Collection duplicates = newFolder();
        QCOMPARE(addMessages(duplicates, {same, same, same}).size(), 3);
        Client client;
        QVERIFY(client.populated());

        client.selectFolders({folder});
        client.selectMessages(messages);
        client.manager.action(M::MoveToTrash)->trigger();
        // Follows without running the event loop in between, so the second trigger meets the same
        // selection as the first. The result must be that of one move: all three messages in the
        // trash, none of them deleted there.
        client.manager.action(M::MoveToTrash)->trigger();
        QVERIFY(client.idle());
        QCOMPARE(idsIn(env.trash), idsOf(messages));

        client.selectFolders({duplicates});
        client.manager.action(M::RemoveDuplicates)->trigger();
        client.manager.action(M::RemoveDuplicates)->trigger();
        QVERIFY(client.idle());
        // Of three equal messages exactly one is left. Two runs at the same time must not each
        // spare a different copy and delete the last one between them.
        QCOMPARE(idsIn(duplicates).size(), 1);

        DialogAnswerer answerer(VMessageBox::Continue);
        client.manager.action(M::EmptyAllTrash)->trigger();
        client.manager.action(M::EmptyAllTrash)->trigger();
        QVERIFY(client.idle());
        // Two triggers give one question: while the first command is at work, the second trigger
        // must not open another dialog. The trash still holds the three messages moved above, so
        // there is something to empty.
        QCOMPARE(answerer.requests.size(), 1);
        QVERIFY(idsIn(env.trash).isEmpty());
    }

    // Messages of the trash and of another folder selected together: those
    // of the trash are deleted, the others go to the trash and stay there,
    // whichever comes first in the selection.
    void mixedTrashSelectionDeletesOnlyWhatWasInTheTrash_data()
    {
        QTest::addColumn<bool>("trashFirst");
        QTest::newRow("trash first") << true;
        QTest::newRow("trash last") << false;
    }

    void mixedTrashSelectionDeletesOnlyWhatWasInTheTrash()
    {
        QFETCH(bool, trashFirst);
        emptyTheTrash();
        const Collection folder = newFolder();
        const Item::List inTrash = addMessages(env.trash, 1);
        const Item::List inFolder = addMessages(folder, 2);
        Client client;
        QVERIFY(client.populated());

        // Folders and messages are both selected in the order of the row. A handler that judged
        // the selection by its first entry would behave differently in the two rows, yet both
        // expect the same result.
        client.selectFolders(trashFirst ? QVector<Collection>{env.trash, folder}
                                        : QVector<Collection>{folder, env.trash});
        client.selectMessages(trashFirst ? inTrash + inFolder : inFolder + inTrash);
        client.manager.action(M::MoveToTrash)->trigger();
        QVERIFY(client.idle());
        // Only the two messages from the folder may be in the trash now. Moving first and then
        // deleting whatever the trash contains would lose them as well, so what was there before
        // must be told apart from what arrives.
        QCOMPARE(idsIn(env.trash), idsOf(inFolder));
        QVERIFY(!exists(inTrash.at(0)));

        // The same for whole folders.
        const Collection second = newFolder();
        const Item::List inSecond = addMessages(second, 2);
        // The first part left a message selection behind. It is cleared so that the second part
        // rests on the selected folders alone.
        client.messageSelection.clearSelection();
        client.selectFolders(trashFirst ? QVector<Collection>{env.trash, second}
                                        : QVector<Collection>{second, env.trash});
        client.manager.action(M::MoveAllToTrash)->trigger();
        QVERIFY(client.idle());
        // The trash started this part with the two messages moved above. They are deleted because
        // the trash is among the selected folders, and the two messages of the second folder take
        // their place.
        QCOMPARE(idsIn(env.trash), idsOf(inSecond));
        QVERIFY(idsIn(second).isEmpty());
    }
};

// Creates the application object that the actions and the menu need and runs the private slots in
// the order of their declaration. A slot ending in _data supplies the rows for the one of the same
// name. The moc file is included below because the class with Q_OBJECT is defined in a source
// file.
QTEST_MAIN(StandardMailActionManagerTest)

#include "standardmailactionmanagertest.moc"
