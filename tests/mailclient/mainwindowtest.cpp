// The window of orvel-mail on a store with sample mail, shown on an X
// server of its own and driven like a user drives it: clicks in the menus
// and on the views, shortcuts, the dialogs filled in and confirmed. After
// each step the store is read back. The dispatcher agent runs on the
// private bus and sends to a local SMTP server. savesAScreenshot leaves a
// picture of the window in the build tree (the README shows it). Long
// tasks are cancelled from the status bar, and a failing command shows its
// reason in the error bar.
#include "mainwindow.h"
#include "composer.h"
#include "messageviewer.h"
#include "progresspanel.h"

#include "smtptestserver.h"

#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace Orvel;
using namespace OrvelMail;

namespace {

// The dispatcher is a process of its own, started by the window; sending
// waits for it and for the SMTP server.
const int waitMs = 30000;

// Equal arguments give byte for byte equal messages, which the duplicate tests rely on. The minute
// is added to 10 and written without padding, so it has to stay between 0 and 49 for a valid time:
// 3 gives 09:13.
QByteArray sampleMessage(const QByteArray &subject, const QByteArray &messageId, int minute)
{
    return "From: Ann Example <ann@example.org>\nTo: you@example.org\nSubject: " + subject + "\nMessage-ID: <"
        + messageId + "@example.org>\nDate: Mon, 02 Mar 2026 09:" + QByteArray::number(10 + minute)
        + ":00 +0100\n\nHello,\n\nthis is the message \"" + subject + "\".\n\nAnn\n";
}

QByteArray mbox(int count, const QByteArray &prefix)
{
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        // The line starting with "From " and no colon separates the messages of an mbox; the
        // "From:" header after it does not count as one. The modulo keeps the minute within the
        // range sampleMessage() can write: message 41 gets minute 1, hence 09:11.
        data += "From ann@example.org Mon Mar  2 09:00:00 2026\n"
            + sampleMessage(prefix + ' ' + QByteArray::number(i), prefix + QByteArray::number(i), i % 40) + '\n';
    }
    return data;
}

// Waits for the job and gives an invalid collection on failure, with the reason in the log;
// initTestCase() checks all four results at once.
Collection special(SpecialMailCollections::Type type)
{
    auto *job = new SpecialMailCollectionsRequestJob;
    job->requestDefaultCollection(type);
    if (!job->exec()) {
        qWarning() << job->errorString();
        return Collection();
    }
    return job->collection();
}

// Stores the messages in the folder in one transaction.
bool addMessages(const Collection &folder, const QList<QByteArray> &messages)
{
    auto *sequence = new TransactionSequence;
    for (const QByteArray &data : messages) {
        Item item;
        item.setMimeType(Vellum::Message::mimeType());
        item.setPayloadFromData(data);
        // With the sequence as its parent the job becomes a step of the transaction, so it is not
        // run here; exec() on the sequence runs the steps together.
        new ItemCreateJob(item, folder, sequence);
    }
    if (!sequence->exec()) {
        qWarning() << sequence->errorString();
        return false;
    }
    return true;
}

// A mail folder below parent, with these rights.
Collection createFolder(const Collection &parent, const QString &name, Collection::Rights rights)
{
    Collection folder;
    folder.setName(name);
    folder.setParentCollection(parent);
    folder.setContentMimeTypes({Vellum::Message::mimeType()});
    folder.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(folder);
    if (!create->exec()) {
        qWarning() << create->errorString();
        return Collection();
    }
    // The collection from the job carries the id the store assigned, which the change of rights
    // below needs.
    folder = create->collection();
    if (rights != Collection::AllRights) {
        folder.setRights(rights);
        auto *modify = new CollectionModifyJob(folder);
        if (!modify->exec()) {
            qWarning() << modify->errorString();
            return Collection();
        }
    }
    return folder;
}

// Asks the store anew on each call, so a test can poll it for a change. A failed fetch is logged
// and gives an empty list, just like an empty folder.
Item::List itemsIn(const Collection &folder)
{
    auto *job = new ItemFetchJob(folder);
    // The subjects are read from the payload, so the items have to come with it.
    job->fetchScope().fetchFullPayload();
    if (!job->exec()) {
        qWarning() << job->errorString();
        return {};
    }
    return job->items();
}

QString subjectOf(const Item &item)
{
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        return QString();
    }
    // The header can be null; such a message gives an empty string, like an item without a
    // payload.
    const auto *header = item.payload<Vellum::Message::Ptr>()->subject(false);
    return header ? header->asUnicodeString() : QString();
}

// Gives the first match when several messages share the subject, and an invalid item when there is
// none. Flags on the result are those at the time of the call, so tests call it again to see a
// change.
Item findBySubject(const Collection &folder, const QString &subject)
{
    for (const Item &item : itemsIn(folder)) {
        if (subjectOf(item) == subject) {
            return item;
        }
    }
    return Item();
}

// Runs handler on the next modal dialog that opens (a message box, a file
// dialog); the caller then does what opens it. The handler is to close the
// dialog: one still open a while later (the handler failed, or its answer
// went astray) is closed with a failure, so that the test fails instead of
// waiting on the dialog for good.
void onNextModal(const std::function<void(QWidget *)> &handler)
{
    // A modal dialog may run its own event loop inside the click that opens it, and that click
    // then returns only after the dialog has closed. The timer fires inside that loop, which is
    // why the handler has to be set up before the click.
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before the handler runs: the handler may process events itself, and another
            // tick would then answer the same dialog twice.
            timer->stop();
            // Deleted later and not at once, because the function running here belongs to the
            // timer's connection.
            timer->deleteLater();
            handler(modal);
            // The dialog is the context of the call, so the check is dropped if the dialog is
            // destroyed first. One that was only hidden is caught by the visibility test.
            QTimer::singleShot(10000, modal, [modal] {
                if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible()) {
                    dialog->reject();
                    QTest::qFail("the dialog was still open 10 s after it was answered", __FILE__, __LINE__);
                }
            });
        }
    });
    timer->start();
}

} // namespace

// The slots run in the order they are written and share one store, one window and one SMTP server,
// so each builds on what the earlier ones left. The inbox starts with four messages; moving one to
// the trash leaves three, removing the duplicate leaves two, and the trash test expects exactly
// the one moved message. Adding, moving or skipping a slot therefore changes the counts later
// slots check. Helpers drive the window, and the store is then fetched directly, so a result is
// not judged by the view alone.
class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    // Has to outlive the window's use of it: the stored transport points at this server's port for
    // the whole run.
    std::unique_ptr<SmtpTestServer> smtp;
    std::unique_ptr<MainWindow> window;
    // Holds the generated mbox files and is deleted together with the test object.
    QTemporaryDir files;
    // The four folders are looked up once in initTestCase() and stay the same for all slots.
    Collection inbox;
    Collection outbox;
    Collection trash;
    Collection sentMail;

    // Gives null for a name the collection does not know; clickInMenu() checks for that.
    QAction *action(const char *name) { return window->actionCollection()->action(QLatin1String(name)); }

    // Opens the menu from the menu bar with the mouse and clicks the action.
    void clickInMenu(const char *menuName, const char *actionName)
    {
        auto *menu = window->findChild<QMenu *>(QLatin1String(menuName));
        // A failed check in a helper leaves only the helper. The calling test is marked as failed
        // but goes on with its next line.
        QVERIFY(menu);
        QMenuBar *bar = window->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        QTRY_VERIFY(menu->isVisible());
        QAction *a = action(actionName);
        QVERIFY(a);
        // A click on a disabled action would do nothing and show up later as a timeout; here the
        // failure names the action.
        QVERIFY2(a->isEnabled(), actionName);
        QVERIFY(menu->actions().contains(a));
        // If the action opens a modal dialog, this click may not return until the dialog is
        // closed, so onNextModal() has to be called before clickInMenu().
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QTRY_VERIFY(!menu->isVisible());
    }

    // Through the window system, as a keyboard sends it: shortcuts are
    // matched there, not in the widget's own key handling.
    void pressKeys(QWidget *focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focus->activateWindow();
        focus->setFocus();
        // The window system hands over the focus in its own time, and a key sent earlier could
        // reach another widget.
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus->window()->windowHandle(), key, modifiers);
    }

    void showFolder(const Collection &folder)
    {
        QTreeView *view = window->folderView();
        QModelIndex index;
        // The model fills from the store bit by bit, and a folder just created may not be in it
        // yet, so the index is looked up again until it is valid.
        QTRY_VERIFY((index = EntityTreeModel::modelIndexForCollection(view->model(), folder)).isValid());
        // Also opens collapsed parents, as needed for a folder below the inbox. Without a visible
        // row there would be no rectangle to click.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        // The click only starts the change; later steps act on the current folder, so it has to
        // have arrived.
        QTRY_COMPARE(window->currentFolder(), folder);
    }

    // The list follows the store with a delay, so the row count is polled even where the store
    // already shows the result.
    void waitForRows(int rows) { QTRY_COMPARE_WITH_TIMEOUT(window->messageList()->model()->rowCount(), rows, waitMs); }

    // Clicks the row of the message with this subject; ctrl adds it to the
    // selection.
    void clickMessage(const QString &subject, bool ctrl = false)
    {
        QTreeView *list = window->messageList();
        QModelIndex found;
        // The search runs anew on each try, since rows may still be arriving. With equal subjects
        // the topmost row is taken.
        QTRY_VERIFY([&] {
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data().toString() == subject) {
                    found = index;
                    return true;
                }
            }
            return false;
        }());
        list->scrollTo(found);
        // Without ctrl the click replaces the selection, so the commands that follow act on this
        // message alone.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier,
                          list->visualRect(found).center());
    }

    // The import may still be running when this returns, so callers wait for the progress panel
    // and the status text before they count messages.
    void importThroughTheMenu(const char *actionName, const QString &path)
    {
        onNextModal([path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            // If a check fails in here, the dialog stays open until onNextModal() closes it and
            // reports the failure.
            QVERIFY(dialog);
            // Typed into the dialog's file name field, as a user would.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, path);
            // The completion list may have come up while typing; Return
            // would take a completion there instead of the file.
            if (QCompleter *completer = name->completer(); completer && completer->popup()->isVisible()) {
                completer->popup()->hide();
            }
            QTest::keyClick(name, Qt::Key_Return);
        });
        clickInMenu("fileMenu", actionName);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Focus, shortcuts and clicks are tested against a real X server. A failure in this
        // function makes Qt Test skip the test slots, so a wrong setup ends here, before anything
        // is deleted.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(files.isValid());
        // Every run starts from an empty store in the test's own home (never
        // anyone else's): a store an earlier run left holds its messages.
        QVERIFY2(qEnvironmentVariable("HOME").endsWith(QLatin1String("/mainwindowtest.home")),
                 "run the test through ctest, which gives it a home of its own");
        // Has to stay below the check of HOME, because it deletes a whole data folder. It also
        // succeeds when the folder does not exist, as on a first run.
        QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel"))
                    .removeRecursively());
        // The transports, the passwords and the window's settings lie outside the store's folder
        // and are removed one by one.
        QFile::remove(TransportManager::self()->settingsPath());
        QFile::remove(qEnvironmentVariable("ORVEL_TEST_PASSWORD_FILE"));
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                      + QLatin1String("/mainwindowtestrc"));
        // Started before the transport is made, because the server picks a free port that is known
        // only once it runs.
        smtp.reset(new SmtpTestServer);
        QVERIFY(smtp->isRunning());
        Transport t;
        t.setName(QStringLiteral("Local test server"));
        t.setHost(QStringLiteral("127.0.0.1"));
        t.setPort(smtp->port());
        t.setTimeoutSeconds(30);
        const Transport stored = TransportManager::self()->addTransport(t);
        QVERIFY2(stored.isValid(), qPrintable(TransportManager::self()->lastError()));
        // The window has no transport named to it, so mail queued by the tests goes out through
        // the default one.
        QVERIFY(TransportManager::self()->setDefaultTransportId(stored.id()));

        // The store is empty at this point, so these requests also have to bring the folders into
        // being.
        inbox = special(SpecialMailCollections::Inbox);
        outbox = special(SpecialMailCollections::Outbox);
        trash = special(SpecialMailCollections::Trash);
        sentMail = special(SpecialMailCollections::SentMail);
        QVERIFY(inbox.isValid() && outbox.isValid() && trash.isValid() && sentMail.isValid());
        // Four messages, the last a true copy of the first.
        const QList<QByteArray> messages{sampleMessage("Quarterly figures", "q1", 1),
                                         sampleMessage("Team meeting on Thursday", "m1", 2),
                                         sampleMessage("Lunch?", "l1", 3), sampleMessage("Quarterly figures", "q1", 1)};
        // The messages are stored before the window is made, so it opens on an inbox that already
        // has content.
        for (const QByteArray &data : messages) {
            Item item;
            item.setMimeType(Vellum::Message::mimeType());
            item.setPayloadFromData(data);
            auto *job = new ItemCreateJob(item, inbox);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
        }

        window.reset(new MainWindow);
        window->show();
        // Clicks and focus need a window that is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The window shows the inbox by itself.
        QTRY_COMPARE_WITH_TIMEOUT(window->currentFolder(), inbox, waitMs);
        // Duplicates are not folded together in the list: the two equal messages have a row each.
        waitForRows(4);
        QVERIFY(window->errorText().isEmpty());
    }

    void cleanupTestCase()
    {
        // The window goes first, while the server and the store it works with are still there; the
        // connection to the store is closed last.
        window.reset();
        smtp.reset();
        Store::close();
    }

    void marksThroughTheMenuTheShortcutsAndTheContextMenu()
    {
        showFolder(inbox);
        clickMessage(QStringLiteral("Lunch?"));
        const Item lunch = findBySubject(inbox, QStringLiteral("Lunch?"));
        QVERIFY(lunch.isValid());
        // Shows that the message starts out unread, so the flag found below comes from the menu
        // action.
        QVERIFY(!lunch.hasFlag("\\SEEN"));
        // The viewer shows the clicked message.
        QTRY_VERIFY(window->messageViewer()->toPlainText().contains(QLatin1String("this is the message \"Lunch?\"")));

        clickInMenu("messageMenu", MailActions::markRead);
        // Fetched again on each try; the item in lunch keeps the flags it had when it was read.
        QTRY_VERIFY_WITH_TIMEOUT(findBySubject(inbox, QStringLiteral("Lunch?")).hasFlag("\\SEEN"), waitMs);

        // Ctrl+U takes the read mark away again, which also shows that the message is still
        // selected after the menu was used.
        pressKeys(window->messageList(), Qt::Key_U, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!findBySubject(inbox, QStringLiteral("Lunch?")).hasFlag("\\SEEN"), waitMs);

        pressKeys(window->messageList(), Qt::Key_I, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(findBySubject(inbox, QStringLiteral("Lunch?")).hasFlag("\\FLAGGED"), waitMs);

        // The context menu of the list holds the same action.
        auto *context = window->findChild<QMenu *>(QStringLiteral("messageContextMenu"));
        QVERIFY(context);
        QVERIFY(context->actions().contains(action(MailActions::markRead)));
        QVERIFY(context->actions().contains(action(MailActions::moveToTrash)));

        // Only the clicked message changed.
        QVERIFY(!findBySubject(inbox, QStringLiteral("Team meeting on Thursday")).hasFlag("\\FLAGGED"));
        QVERIFY(window->errorText().isEmpty());
    }

    void movesToTrashWithTheDeleteKey()
    {
        showFolder(inbox);
        clickMessage(QStringLiteral("Lunch?"));
        pressKeys(window->messageList(), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(findBySubject(trash, QStringLiteral("Lunch?")).isValid(), waitMs);
        // Checked without waiting: once the message is in the trash it must be gone from the
        // inbox, so a copy in both places fails here.
        QVERIFY(!findBySubject(inbox, QStringLiteral("Lunch?")).isValid());
        // Four messages less the one moved.
        waitForRows(3);
    }

    void removesDuplicatesFromTheFolderMenu()
    {
        showFolder(inbox);
        // What the move to the trash left: the two equal messages and the one about the meeting.
        QCOMPARE(itemsIn(inbox).size(), 3);
        clickInMenu("folderMenu", MailActions::removeDuplicates);
        QTRY_VERIFY_WITH_TIMEOUT(!window->progressPanel()->isBusy(), waitMs);
        // One of the two equal messages goes and the other stays, as the subject looked up next
        // confirms.
        QCOMPARE(itemsIn(inbox).size(), 2);
        QVERIFY(findBySubject(inbox, QStringLiteral("Quarterly figures")).isValid());
        waitForRows(2);
        QVERIFY(window->errorText().isEmpty());
    }

    // The order of the rows matters. The cancelled run has to leave the single message in place,
    // because the confirmed run expects to find it.
    void emptiesTheTrashOnceConfirmed_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled keeps the trash") << false;
        QTest::newRow("confirmed empties it") << true;
    }

    void emptiesTheTrashOnceConfirmed()
    {
        QFETCH(bool, confirm);
        // This is the message that movesToTrashWithTheDeleteKey() put there.
        QCOMPARE(itemsIn(trash).size(), 1);
        bool asked = false;
        onNextModal([&asked, confirm](QWidget *modal) {
            asked = true;
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY(dialog);
            const auto boxes = dialog->findChildren<QDialogButtonBox *>();
            QVERIFY(!boxes.isEmpty());
            for (QAbstractButton *button : boxes.first()->buttons()) {
                // The button is chosen by its role, so the test does not depend on its text, its
                // language or its position.
                const auto role = boxes.first()->buttonRole(button);
                if ((confirm && (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole))
                    || (!confirm && (role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole))) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    // Leaves at once: the click closes the dialog, and going on would end in the
                    // failure below.
                    return;
                }
            }
            QFAIL("the confirmation has no button for the answer");
        });
        clickInMenu("folderMenu", MailActions::emptyTrash);
        // Fails if the trash command ran without asking, which the count alone would not show in
        // the confirmed run.
        QTRY_VERIFY(asked);
        QTRY_VERIFY_WITH_TIMEOUT(!window->progressPanel()->isBusy(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(trash).size(), confirm ? 0 : 1, waitMs);
        // Nothing but the trash is touched.
        QCOMPARE(itemsIn(inbox).size(), 2);
        QVERIFY(window->errorText().isEmpty());
    }

    // The rows build on each other: the second imports the content of the first again and expects
    // nothing new, because those messages are already in the inbox. The third has no "From " line
    // and has to be refused with a reason.
    void importsAnMboxAndSaysWhatWentWrong_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("error");
        QTest::newRow("three messages") << mbox(3, "Imported") << 3 << QString();
        QTest::newRow("the same again stores nothing") << mbox(3, "Imported") << 0 << QString();
        QTest::newRow("not an mbox file")
            << QByteArray("Subject: loose\n\nno From line\n") << 0 << QStringLiteral("not an mbox file");
    }

    void importsAnMboxAndSaysWhatWentWrong()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, stored);
        QFETCH(QString, error);
        showFolder(inbox);
        // Counted anew for each row: the first goes from 2 to 5, and the other two start and end
        // at 5.
        const int before = itemsIn(inbox).size();
        // Each row writes a file of its own, named after it: "three messages" becomes
        // three-messages.mbox.
        const QString path =
            files.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                           + QLatin1String(".mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the import, so that the whole content is on disk when the window reads it.
        file.close();

        importThroughTheMenu("import_mbox", path);
        // The panel is also idle before the task has started, so a status text is required as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(!window->progressPanel()->isBusy() && !window->statusText().isEmpty(), waitMs);
        QCOMPARE(itemsIn(inbox).size(), before + stored);
        if (error.isEmpty()) {
            QVERIFY2(window->errorText().isEmpty(), qPrintable(window->errorText()));
        } else {
            QVERIFY2(window->errorText().contains(error), qPrintable(window->errorText()));
            // The bar is closed for the next step.
            auto *bar = window->findChild<QWidget *>(QStringLiteral("errorBar"));
            QTest::mouseClick(bar->findChild<QAbstractButton *>(), Qt::LeftButton);
            QVERIFY(window->errorText().isEmpty());
        }
        // The list has to agree with the store, also when nothing was added.
        waitForRows(before + stored);
    }

    void savesAScreenshot()
    {
        showFolder(inbox);
        clickMessage(QStringLiteral("Team meeting on Thursday"));
        QTRY_VERIFY(window->messageViewer()->toPlainText().contains(QLatin1String("Team meeting")));
        // Gives the window a moment to finish laying out and painting the message.
        QTest::qWait(200);
        const QImage image = window->grab().toImage();
        QVERIFY(!image.isNull());
        // ORVEL_SCREENSHOT is a path set by the build; its file ending decides the image format.
        QVERIFY(image.save(QStringLiteral(ORVEL_SCREENSHOT)));
        qInfo("screenshot: %s", ORVEL_SCREENSHOT);
    }

    void cancelsAnImportAndKeepsWhatItStored()
    {
        showFolder(inbox);
        const int before = itemsIn(inbox).size();
        // Large enough that the import is normally still running when the cancel click arrives.
        const int total = 1500;
        const QString path = files.filePath(QStringLiteral("large.mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mbox(total, "Bulk"));
        file.close();

        // Cancel is clicked as soon as the import shows its progress.
        ProgressPanel *panel = window->progressPanel();
        // The click has to come while the import runs, and the test function is then inside
        // importThroughTheMenu() or a wait. A timer reaches the button from the event loop in both
        // cases.
        auto *poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [panel, poll] {
            // The panel can be busy with a task that cannot be cancelled at that moment, so the
            // button is checked too.
            if (panel->isBusy() && panel->cancelButton()->isEnabled()) {
                // Stopped before the click, so that Cancel is pressed once and not again on a
                // later tick.
                poll->stop();
                QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
            }
        });
        poll->start();
        importThroughTheMenu("import_mbox", path);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy() && window->statusText().contains(QLatin1String("cancelled")), waitMs);
        // The timer belongs to the test object, which lives until the end of the run. If it never
        // clicked, it would otherwise cancel the import below.
        delete poll;
        const int kept = itemsIn(inbox).size() - before;
        // Any number below the total will do, even 0; how far the import came depends on the speed
        // of the machine.
        QVERIFY2(kept < total, qPrintable(window->statusText()));

        // Importing again stores the rest, and only the rest.
        importThroughTheMenu("import_mbox", path);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy() && window->statusText().contains(QLatin1String("Imported")), waitMs);
        // Had the first run stored 300 messages, this one would add the other 1200: what is
        // already there is neither stored twice nor lost.
        QCOMPARE(itemsIn(inbox).size(), before + total);
        QVERIFY(window->errorText().isEmpty());
    }

    // Cancel is clicked as soon as the task shows it can be cancelled. What
    // was done stays done, nothing else is touched, and the window says the
    // task was cancelled. A task that cannot be stopped half way runs to
    // its end with the button disabled.
    void cancelsDuplicateRemovalAndEmptyingTheTrash_data()
    {
        // The same steps serve both commands; the flag picks the folder, the number of messages
        // and the menu action.
        QTest::addColumn<bool>("emptyTrash");
        QTest::newRow("remove duplicates") << false;
        QTest::newRow("empty the trash") << true;
    }

    void cancelsDuplicateRemovalAndEmptyingTheTrash()
    {
        QFETCH(bool, emptyTrash);
        // Enough for several chunks of the emptying, so that the cancel
        // usually lands between two of them.
        const int copies = emptyTrash ? 2000 : 400;
        QList<QByteArray> messages;
        for (int i = 0; i < copies; ++i) {
            // All copies are equal byte for byte, so removing duplicates may leave just one of
            // them.
            messages.append(sampleMessage("Copied", "copied", 5));
        }
        // A message without a copy, which the removal of duplicates must not touch.
        messages.append(sampleMessage("One of a kind", "unique", 6));
        // The copies get a folder of their own below the inbox, so the inbox count stays as it is.
        // The trash was emptied by an earlier slot, so it holds exactly the messages added here.
        const Collection folder =
            emptyTrash ? trash : createFolder(inbox, QStringLiteral("Copies"), Collection::AllRights);
        QVERIFY(folder.isValid());
        QVERIFY(addMessages(folder, messages));
        // Taken after the folder was created and filled, to be compared at the end.
        const int inboxBefore = itemsIn(inbox).size();

        ProgressPanel *panel = window->progressPanel();
        bool clicked = false;
        // Tells a task that has finished from one that has not begun, since the panel is idle in
        // both cases.
        bool sawTask = false;
        auto *poll = new QTimer(this);
        poll->setInterval(10);
        // The function refers to local variables of this test, so the timer is deleted below
        // before they go out of scope.
        connect(poll, &QTimer::timeout, this, [&] {
            if (panel->isBusy()) {
                // Noted even if the button stays disabled, so that a task that cannot be cancelled
                // also ends the wait.
                sawTask = true;
                if (panel->cancelButton()->isEnabled()) {
                    poll->stop();
                    clicked = true;
                    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
                }
            }
        });
        poll->start();
        if (emptyTrash) {
            // Emptying the trash asks first, so the answer has to be prepared before the click;
            // the removal of duplicates starts without a question.
            onNextModal([](QWidget *modal) {
                const auto boxes = modal->findChildren<QDialogButtonBox *>();
                QVERIFY(!boxes.isEmpty());
                for (QAbstractButton *button : boxes.first()->buttons()) {
                    const auto role = boxes.first()->buttonRole(button);
                    if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        return;
                    }
                }
                QFAIL("the confirmation has no button to go on");
            });
            clickInMenu("folderMenu", MailActions::emptyTrash);
        } else {
            // The removal of duplicates works on the folder shown, so the new folder is opened
            // first.
            showFolder(folder);
            clickInMenu("folderMenu", MailActions::removeDuplicates);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sawTask && !panel->isBusy(), waitMs);
        delete poll;

        const int left = itemsIn(folder).size();
        // Asks a command of its own on the same folder whether it can be stopped. If not, the
        // button must have stayed disabled and the task must have run to its end.
        if (emptyTrash && !EmptyTrashCommand(folder).canCancel()) {
            QVERIFY(!clicked);
            QCOMPARE(left, 0);
            QCOMPARE(window->statusText(), QStringLiteral("The trash is empty."));
        } else if (emptyTrash && left == 0 && window->statusText() == QStringLiteral("The trash is empty.")) {
            // The last chunk was under way when the cancel came: nothing is
            // left to stop, and the command says what it did.
            QVERIFY(clicked);
            qWarning("the trash was emptied before the cancel reached it");
        } else {
            // A task stopped on the way. Of the 401 messages in the duplicates run, 2 to 401 may
            // be left; of the 2001 in the trash, 1 to 2001.
            QVERIFY(clicked);
            QVERIFY2(window->statusText().contains(QLatin1String("cancelled")), qPrintable(window->statusText()));
            if (emptyTrash) {
                QVERIFY2(left > 0, "a cancelled emptying left nothing in the trash");
            }
            // Duplicate removal keeps one copy of each message; emptying
            // may have deleted any part.
            QVERIFY2(emptyTrash ? left <= copies + 1 : (left >= 2 && left <= copies + 1),
                     qPrintable(QString::number(left)));
            if (!emptyTrash) {
                // However far the removal came, the message without a copy has to be there.
                QVERIFY(findBySubject(folder, QStringLiteral("One of a kind")).isValid());
            }
        }
        // Neither command may reach beyond its own folder.
        QCOMPARE(itemsIn(inbox).size(), inboxBefore);
        QVERIFY2(window->errorText().isEmpty(), qPrintable(window->errorText()));
    }

    // A command the store refuses: the error bar says what failed with the
    // command's own reason (the one it gives when run by itself), and the
    // message is unchanged.
    void showsTheReasonOfAFailedCommandInTheErrorBar()
    {
        // All rights but the one to change items: messages can still be added, while setting a
        // flag is refused.
        const Collection locked =
            createFolder(inbox, QStringLiteral("Locked"),
                         Collection::Rights(Collection::AllRights) & ~Collection::Rights(Collection::CanChangeItem));
        QVERIFY(locked.isValid());
        QVERIFY(addMessages(locked, {sampleMessage("Cannot be marked", "locked1", 7)}));
        const Item message = findBySubject(locked, QStringLiteral("Cannot be marked"));
        QVERIFY(message.isValid());

        // The command is first run without the window, to learn the reason the store gives. The
        // text is then compared with the error bar, so the test does not fix the store's wording.
        auto *command = new MarkAsCommand(MessageStatus::statusRead(), Item::List{message}, false, this);
        CommandBase::Result result = CommandBase::NoResult;
        QString reason;
        // Both values are copied while the signal is being delivered, so the command itself is not
        // needed afterwards.
        connect(command, &CommandBase::result, this, [&](CommandBase::Result r) {
            result = r;
            reason = command->errorText();
        });
        command->execute();
        // Shows that the store really refuses the change; otherwise the window would have no error
        // to show.
        QTRY_COMPARE_WITH_TIMEOUT(result, CommandBase::Failure, waitMs);

        showFolder(locked);
        waitForRows(1);
        clickMessage(QStringLiteral("Cannot be marked"));
        clickInMenu("messageMenu", MailActions::markRead);
        QTRY_VERIFY_WITH_TIMEOUT(!window->errorText().isEmpty(), waitMs);
        // With a reason the bar reads "Could not mark the messages: " followed by it; without one
        // the sentence ends in a full stop.
        QCOMPARE(window->errorText(),
                 reason.isEmpty() ? QStringLiteral("Could not mark the messages.")
                                  : QStringLiteral("Could not mark the messages: ") + reason);
        // A failed command must not leave the panel busy.
        QVERIFY(!window->progressPanel()->isBusy());
        QVERIFY(!findBySubject(locked, QStringLiteral("Cannot be marked")).hasFlag("\\SEEN"));

        // The bar goes away when closed.
        auto *bar = window->findChild<QFrame *>(QStringLiteral("errorBar"));
        QVERIFY(bar);
        auto *close = bar->findChild<QToolButton *>();
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(window->errorText().isEmpty());
    }

    void keepsTheTransportPasswordInThePasswordStore()
    {
        // The id is kept so that the transport can be read back after the dialog has changed it.
        const int transportId = TransportManager::self()->defaultTransportId();
        bool done = false;
        onNextModal([&done](QWidget *modal) {
            auto *password = modal->findChild<QLineEdit *>(QStringLiteral("password"));
            auto *user = modal->findChild<QLineEdit *>(QStringLiteral("user"));
            auto *save = modal->findChild<QPushButton *>(QStringLiteral("saveTransport"));
            QVERIFY(password && user && save);
            QTest::keyClicks(user, QStringLiteral("ann"));
            QTest::keyClicks(password, QStringLiteral("s3cret"));
            QTest::mouseClick(save, Qt::LeftButton);
            auto *message = modal->findChild<QLabel *>(QStringLiteral("transportMessage"));
            // Saving leaves the dialog open and reports in this label. The wait runs inside the
            // dialog's event loop, so a password stored with a delay is covered too.
            QTRY_COMPARE(message->text(), QStringLiteral("Saved."));
            // Closes the dialog only after the save is reported, so nothing entered is lost by
            // rejecting it.
            static_cast<QDialog *>(modal)->reject();
            // Set last, so that a failed check above leaves it false and the wait below fails too.
            done = true;
        });
        clickInMenu("settingsMenu", "transports");
        QTRY_VERIFY(done);
        const Transport t = TransportManager::self()->transport(transportId);
        QCOMPARE(t.userName(), QStringLiteral("ann"));
        // A second store object on the same file, so the password is read from what was written
        // and not from the window's memory.
        TestPasswordStore passwords(qEnvironmentVariable("ORVEL_TEST_PASSWORD_FILE"));
        QCOMPARE(passwords.password(t.passwordKey()), QStringLiteral("s3cret"));
        // Never in the settings file.
        QFile settings(TransportManager::self()->settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("s3cret"));
        // The test server takes no login: the transport goes back to none.
        Transport plain = t;
        plain.setUserName(QString());
        // The sending tests further down use this transport, so the change back has to succeed.
        QVERIFY(TransportManager::self()->updateTransport(plain));
    }

    void refusesABadRecipientAndKeepsTheDraft()
    {
        pressKeys(window->messageList(), Qt::Key_N, Qt::ControlModifier);
        Composer *composer = nullptr;
        // The composer is a child of the window and may appear a little after the shortcut; the
        // pointer is kept from the try that succeeds.
        QTRY_VERIFY((composer = window->findChild<Composer *>()) && composer->isVisible());
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("from")), QStringLiteral("you@example.org"));
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("to")), QStringLiteral("no address here"));
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("subject")), QStringLiteral("Draft"));
        QTest::mouseClick(composer->findChild<QPushButton *>(QStringLiteral("queue")), Qt::LeftButton);
        auto *error = composer->findChild<QLabel *>(QStringLiteral("composerError"));
        QTRY_VERIFY(error->isVisible());
        // The message has to quote the text it could not use, so the user can see which recipient
        // is meant.
        QVERIFY2(error->text().contains(QLatin1String("no address here")), qPrintable(error->text()));
        QVERIFY(composer->isVisible());
        QCOMPARE(composer->findChild<QLineEdit *>(QStringLiteral("subject"))->text(), QStringLiteral("Draft"));
        // A refused message must not reach the outbox, not even in part.
        QCOMPARE(itemsIn(outbox).size(), 0);
        composer->close();
        // Waits until the composer is destroyed and not just hidden; the next test would otherwise
        // find this old one.
        QTRY_VERIFY(!window->findChild<Composer *>());
    }

    void queuesWithTheComposerAndSendsWhenAsked()
    {
        pressKeys(window->messageList(), Qt::Key_N, Qt::ControlModifier);
        Composer *composer = nullptr;
        QTRY_VERIFY((composer = window->findChild<Composer *>()) && composer->isVisible());
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("from")), QStringLiteral("you@example.org"));
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("to")),
                         QStringLiteral("Ann <ann@example.org>"));
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("bcc")), QStringLiteral("carl@example.org"));
        QTest::keyClicks(composer->findChild<QLineEdit *>(QStringLiteral("subject")), QStringLiteral("Re: Lunch?"));
        QTest::keyClicks(composer->findChild<QPlainTextEdit *>(QStringLiteral("body")),
                         QStringLiteral("Yes, at noon."));
        auto *when = composer->findChild<QComboBox *>(QStringLiteral("when"));
        // Chosen by the value behind the entry, so neither the order nor the text of the list
        // matters.
        when->setCurrentIndex(when->findData(Composer::SendLater));
        QTest::mouseClick(composer->findChild<QPushButton *>(QStringLiteral("queue")), Qt::LeftButton);
        // The composer stays open when it refuses a message, so its going away shows that the
        // message was accepted.
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<Composer *>(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(outbox).size(), 1, waitMs);
        // A message to be sent later has to stay in the outbox until the user asks for it.
        QVERIFY(smtp->messages().isEmpty());

        // Sending starts the dispatcher agent, which sends to the test server.
        QVERIFY(!AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent")).isValid());
        clickInMenu("messageMenu", "send_queued");
        QTRY_COMPARE_WITH_TIMEOUT(smtp->messages().size(), 1, waitMs);
        const SmtpTestServer::Message sent = smtp->messages().first();
        QCOMPARE(sent.from, QStringLiteral("you@example.org"));
        // The recipients handed to the server are bare addresses without names, those from "to"
        // before those from "bcc".
        QCOMPARE(sent.to, (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("carl@example.org")}));
        QVERIFY(sent.data.contains("Yes, at noon."));
        // The blind copy is delivered, but its recipient must not be named in the header the
        // others get to see.
        QVERIFY(!SmtpTestServer::header(sent.data).contains("carl@example.org"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->progressPanel()->isBusy(), waitMs);
        // The server has the message before the outbox is cleared and the copy is filed, so both
        // are waited for.
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(outbox).size(), 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(findBySubject(sentMail, QStringLiteral("Re: Lunch?")).isValid(), waitMs);
        QVERIFY2(window->errorText().isEmpty(), qPrintable(window->errorText()));
    }

    // Send, then Cancel while the server holds the first message: that one
    // is sent, the other stays in the outbox until sent again, and nothing
    // goes out twice.
    void cancelsSendingAfterTheMessageInFlight()
    {
        // Queued by job and not through the composer, since this test is about sending. The
        // subjects give the ids goes-first and goes-later, so the two messages differ in more than
        // their text.
        for (const QByteArray &subject : {QByteArray("Goes first"), QByteArray("Goes later")}) {
            auto *job = new MessageQueueJob;
            QSharedPointer<Vellum::Message> message(new Vellum::Message);
            message->setContent(sampleMessage(subject, subject.toLower().replace(' ', '-'), 8));
            message->parse();
            job->setMessage(message);
            job->addressAttribute().setFrom(QStringLiteral("ann@example.org"));
            job->addressAttribute().setTo({QStringLiteral("you@example.org")});
            // Manual dispatch keeps both messages in the outbox until the menu action sends them.
            job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchManually);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(outbox).size(), 2, waitMs);
        // The server keeps what earlier tests sent, so the counts below are relative to this one.
        const int sentBefore = smtp->messages().size();
        // Returns only when the server has taken the command, so the first message cannot slip
        // through before the hold applies.
        smtp->command("hold");

        ProgressPanel *panel = window->progressPanel();
        clickInMenu("messageMenu", "send_queued");
        // From here on one message is in flight and cannot finish until it is released, which
        // gives the cancel a fixed moment.
        QTRY_VERIFY_WITH_TIMEOUT(smtp->hasHeld(), waitMs);
        QVERIFY(panel->isBusy() && panel->cancelButton()->isEnabled());
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        // The message is released only after the agent has reported the cancel. Released sooner,
        // the agent could go on to the second message before it knew.
        QTRY_COMPARE_WITH_TIMEOUT(
            AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent")).statusMessage(),
            QStringLiteral("Stopping after the message being sent."), waitMs);
        smtp->command("release");
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), waitMs);
        QCOMPARE(window->statusText(), QStringLiteral("Sending stopped; one message is still queued."));
        // The message in flight counts as sent; cancelling does not break it off.
        QCOMPARE(smtp->messages().size(), sentBefore + 1);
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(outbox).size(), 1, waitMs);

        // The second round has to send the message left behind, and not the first one again.
        clickInMenu("messageMenu", "send_queued");
        QTRY_COMPARE_WITH_TIMEOUT(smtp->messages().size(), sentBefore + 2, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(itemsIn(outbox).size(), 0, waitMs);
        QStringList subjects;
        for (const SmtpTestServer::Message &m : smtp->messages().mid(sentBefore)) {
            // The received lines end in a carriage return and a line feed. The text after
            // "Subject: " is cut at the first carriage return, so "Subject: Goes first" gives
            // "Goes first".
            subjects.append(
                QString::fromUtf8(m.data).section(QStringLiteral("Subject: "), 1).section(QLatin1Char('\r'), 0, 0));
        }
        // Which of the two goes out first is left open, so the subjects are sorted. Each one
        // appearing exactly once shows that nothing was sent twice.
        subjects.sort();
        QCOMPARE(subjects, (QStringList{QStringLiteral("Goes first"), QStringLiteral("Goes later")}));
        QVERIFY2(window->errorText().isEmpty(), qPrintable(window->errorText()));
    }
};

// Creates the full widget application, which the window and its dialogs need.
QTEST_MAIN(MainWindowTest)

#include "mainwindowtest.moc"
