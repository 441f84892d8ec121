// orvel-store-mail: the mail verbs of orvel-store, which runs this program
// in its own place (same process, same arguments) for them. It links the mail
// library and with it the widget stack, which the plain store commands keep
// out of orvel-store. Every verb that changes messages resolves its whole
// selection first and then changes it in one store transaction through the
// library's commands: it all happens or, on an error, nothing. Emptying the
// trash is the one exception, when the user stops it with Ctrl-C: what was
// deleted by then stays deleted.
#include "cliutil.h"
#include "verbhelp.h"

#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/emptytrashcommand.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/movetotrashcommand.h>
#include <OrvelVellum/removeduplicatesjob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QAbstractListModel>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <termios.h>
#include <unistd.h>

using namespace Orvel;
using namespace OrvelCli;

namespace {

// dispatch looks the agent instance up under this id and also creates it from this id, so both
// uses have to keep naming the same agent.
const QString dispatcherId = QStringLiteral("orvel_maildispatcher_agent");

// Ctrl-C while it is installed asks the work to stop instead of ending the
// program. Once only: a second Ctrl-C ends the program as usual, and the
// store then rolls back the transaction that was open.
class Interruption
{
public:
    // Uses a pipe to get out of the signal handler: the handler writes a byte, the notifier sees
    // it from the event loop, and only there does onInterrupt run. The callback may therefore
    // print, allocate and call into jobs, but it runs only while some event loop is turning, such
    // as the one inside a job's exec().
    explicit Interruption(const std::function<void()> &onInterrupt)
    {
        // Without a pipe no handler is installed and m_notifier stays null, so Ctrl-C keeps its
        // earlier effect and the destructor has nothing to undo.
        if (::pipe(s_pipe) != 0) {
            return;
        }
        m_notifier.reset(new QSocketNotifier(s_pipe[0], QSocketNotifier::Read));
        // The callback is captured by value, since the std::function passed in may be a temporary
        // that is gone once the constructor returns. Whatever it refers to itself must outlive
        // this object.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [onInterrupt] {
            char byte;
            if (::read(s_pipe[0], &byte, 1) == 1) {
                onInterrupt();
            }
        });
        struct sigaction action = {};
        action.sa_handler = &Interruption::caught;
        // SA_RESETHAND puts the default action back as soon as the handler is entered, which is
        // what makes the second Ctrl-C end the program.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previous);
    }
    ~Interruption()
    {
        // The order matters: first the old signal action returns, so that no late Ctrl-C writes to
        // a closed descriptor, then the notifier goes, and only then are the descriptors it
        // watched closed.
        if (m_notifier) {
            ::sigaction(SIGINT, &m_previous, nullptr);
            m_notifier.reset();
            ::close(s_pipe[0]);
            ::close(s_pipe[1]);
        }
    }
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

private:
    // Only what is safe in a signal handler: one write to the pipe.
    static void caught(int)
    {
        const char byte = 'i';
        // The value of the byte does not matter, only that the pipe becomes readable. The result
        // is taken and dropped because a signal handler has no way to report a failed write.
        const ssize_t written = ::write(s_pipe[1], &byte, 1);
        Q_UNUSED(written)
    }

    // Static because a signal handler is a plain function without an object. All instances would
    // share this one pipe, so only one Interruption may exist at a time.
    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous = {};
};

int Interruption::s_pipe[2] = {-1, -1};

// A reason that goes in front of more text, without its own full stop.
QString clause(QString text)
{
    // Callers put their own full stop after the text: "Disk full." becomes "Disk full", and the
    // message then reads "Disk full. Nothing was changed." The loop also takes off an ellipsis
    // made of dots.
    while (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

// Runs the job to its end and, if it fails, prints what followed by the job's own reason. A caller
// that gets false should only return, since a second message would repeat the error.
bool run(Job *job, const QString &what)
{
    if (job->exec()) {
        return true;
    }
    fail(what + QLatin1String(": ") + job->errorString());
    return false;
}

// The one folder the commands look the default trash up in: they find it by
// its id under this role in a model, as a client's folder tree holds it.
class TrashFolderModel : public QAbstractListModel
{
public:
    // The model keeps its own Collection, but the command is given only a pointer to the model, so
    // the model has to live until the command has finished.
    explicit TrashFolderModel(const Collection &trash)
        : m_trash(trash)
    {
    }
    // One row at the top level and none below it, which makes this a flat list; a row count that
    // ignored the parent would make a tree walk find the folder under itself without end.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The role of the collection in the library's entity models.
        return index.isValid() && role == Qt::UserRole + 11 ? QVariant::fromValue(m_trash) : QVariant();
    }

private:
    Collection m_trash;
};

// Asks for the default folder of the given type and writes it to folder only on success. On
// failure the message is already printed, so callers just return Failed.
bool specialFolder(SpecialMailCollections::Type type, Collection *folder)
{
    auto *job = new SpecialMailCollectionsRequestJob;
    job->requestDefaultCollection(type);
    if (!run(job, i18n("Could not find the local mail folders"))) {
        return false;
    }
    *folder = job->collection();
    return true;
}

// Accepts whole positive numbers only: "0", "-5", "12x", an empty text and a number too large for
// 64 bits all give false. The output is written even then, so it must not be used unless the
// result is true.
bool parseId(const QString &text, qint64 *id)
{
    bool ok = false;
    *id = text.toLongLong(&ok);
    return ok && *id > 0;
}

// "12", "3-40" and comma lists of them.
bool parseIdList(const QStringList &texts, QVector<Item::Id> *ids, QString *bad)
{
    for (const QString &text : texts) {
        // Empty parts are dropped, so "3,,5" and "3,5," both give 3 and 5, and a lone "," gives no
        // id at all and no error.
        for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The search starts at the second character so that a leading minus is not taken for a
            // range. "3-40" splits at index 1 into 3 and 40, while "-5" has no dash by this rule,
            // goes to parseId whole and is refused there as not positive.
            const int dash = part.indexOf(QLatin1Char('-'), 1);
            qint64 first = 0;
            qint64 last = 0;
            if (dash < 0 ? !parseId(part, &first)
                         : !parseId(part.left(dash), &first) || !parseId(part.mid(dash + 1), &last)) {
                *bad = part;
                return false;
            }
            if (dash < 0) {
                last = first;
            }
            // Refuses a range that runs backwards, such as "40-3", and one that spans more than
            // ten million, because every id of a range is stored one by one below. "7-7" is
            // allowed and gives one id.
            if (last < first || last - first > 10000000) {
                *bad = part;
                return false;
            }
            for (qint64 id = first; id <= last; ++id) {
                ids->append(id);
            }
        }
    }
    return true;
}

// Which messages a verb acts on: ids, whole folders, narrowed by flags.
struct Selection {
    // The ids and the folders add up, and the flags then narrow both: an item is taken if it is
    // named by id or lies in a named folder, and also passes matches().
    QVector<Item::Id> ids;
    QVector<Collection::Id> folders;
    QVector<QByteArray> withFlags;
    QVector<QByteArray> withoutFlags;

    // main refuses an empty selection with this test. Flags alone count as a selection, which
    // resolve then applies to every mail folder.
    bool isEmpty() const { return ids.isEmpty() && folders.isEmpty() && withFlags.isEmpty() && withoutFlags.isEmpty(); }
    // An item needs all of withFlags and none of withoutFlags. With both lists empty each item
    // matches, so a selection of ids or folders alone passes through unchanged.
    bool matches(const Item &item) const
    {
        for (const QByteArray &flag : withFlags) {
            if (!item.hasFlag(flag)) {
                return false;
            }
        }
        for (const QByteArray &flag : withoutFlags) {
            if (item.hasFlag(flag)) {
                return false;
            }
        }
        return true;
    }
};

// Walks the whole folder tree and keeps the folders that can hold mail messages, so folders for
// other kinds of content are neither searched nor counted by the verbs that default to all mail.
bool mailFolders(Collection::List *folders)
{
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    if (!run(job, i18n("Could not list the folders"))) {
        return false;
    }
    for (const Collection &c : job->collections()) {
        if (c.contentMimeTypes().contains(Vellum::Message::mimeType())) {
            folders->append(c);
        }
    }
    return true;
}

bool fetchFolder(Collection::Id id, Collection *folder)
{
    auto *job = new CollectionFetchJob(Collection(id), CollectionFetchJob::Base);
    const bool read = job->exec();
    // A fetch that succeeds but brings nothing back is treated like a missing folder. This test
    // also protects the constFirst() further down, which needs a list that is not empty.
    if (read && job->collections().isEmpty()) {
        fail(i18n("There is no folder with the id %1.", id));
        return false;
    }
    // A folder that is not there fails the fetch too; any other failure is
    // the store's, with its reason.
    if (!read) {
        fail(job->error() == Job::CollectionNotFound
                 ? i18n("There is no folder with the id %1.", id)
                 : i18n("Could not read the folder %1: %2", id, job->errorString()));
        return false;
    }
    *folder = job->collections().constFirst();
    return true;
}

// The messages of the selection with their flags (no message bodies). A
// query on flags alone looks at every mail folder.
bool resolve(const Selection &selection, Item::List *items)
{
    ItemFetchScope scope;
    scope.fetchFullPayload(false);
    if (!selection.ids.isEmpty()) {
        Item::List wanted;
        for (Item::Id id : selection.ids) {
            wanted.append(Item(id));
        }
        auto *job = new ItemFetchJob(wanted);
        job->setFetchScope(scope);
        if (!run(job, i18n("Could not find the messages"))) {
            return false;
        }
        for (const Item &item : job->items()) {
            if (selection.matches(item)) {
                items->append(item);
            }
        }
    }
    Collection::List folders;
    // Three cases: named folders are each looked up, so that a wrong id stops the verb; ids
    // without folders leave the list empty and no folder is read; with neither, only flags are
    // left and all mail folders are searched.
    if (!selection.folders.isEmpty()) {
        for (Collection::Id id : selection.folders) {
            Collection folder;
            if (!fetchFolder(id, &folder)) {
                return false;
            }
            folders.append(folder);
        }
    } else if (selection.ids.isEmpty() && !mailFolders(&folders)) {
        return false;
    }
    for (const Collection &folder : qAsConst(folders)) {
        auto *job = new ItemFetchJob(folder);
        job->setFetchScope(scope);
        if (!run(job, i18n("Could not list the messages of the folder %1", folder.id()))) {
            return false;
        }
        for (const Item &item : job->items()) {
            if (selection.matches(item)) {
                items->append(item);
            }
        }
    }
    return true;
}

// Runs the command (created as the child of sequence), showing its progress
// after the text, and commits when it succeeds (or, with keepWhenCancelled,
// when it was cancelled: what it did by then stays done); anything else
// rolls the whole transaction back and says why. Returns Success,
// Cancelled or Failure.
CommandBase::Result runInTransaction(TransactionSequence *sequence, CommandBase *command, const QString &what,
                                     ProgressLine *progress, const QString &progressText,
                                     bool keepWhenCancelled = false)
{
    // Keeps this value if the sequence fails before the command has reported. Such a run can never
    // pass as a success below, and its reason comes from the sequence.
    CommandBase::Result outcome = CommandBase::NoResult;
    QString reason;
    // Both connections end with this function: a command that reports only
    // after its sequence has failed must not reach what lives here.
    const QMetaObject::Connection progressed = QObject::connect(command, &CommandBase::progress, sequence,
                                                                [progress, progressText](qint64 done, qint64 total) {
                                                                    progress->show(progressText, done, total);
                                                                });
    // The command's report decides the transaction: commit or rollback is called here, and that in
    // turn lets sequence->exec() below return. The lambda writes to outcome and reason in this
    // stack frame, hence the disconnect before they go out of scope.
    const QMetaObject::Connection reported = QObject::connect(
        command, &CommandBase::result, sequence,
        [sequence, command, keepWhenCancelled, &outcome, &reason](CommandBase::Result result) {
            outcome = result;
            reason = command->errorText();
            if (result == CommandBase::Success || (result == CommandBase::Cancelled && keepWhenCancelled)) {
                sequence->commit();
            } else {
                sequence->rollback();
            }
        });
    command->execute();
    // Waits until the transaction has been committed or rolled back. A command that succeeded is
    // not enough, since the commit itself can still fail.
    const bool committed = sequence->exec();
    QObject::disconnect(progressed);
    QObject::disconnect(reported);
    // The progress line is finished before any message is printed, so that neither fail() below
    // nor the caller's output runs into it.
    progress->end();
    // Cancelled gets through here only with keepWhenCancelled, because without it the lambda
    // rolled back and nothing was committed.
    if (committed && (outcome == CommandBase::Success || outcome == CommandBase::Cancelled)) {
        return outcome;
    }
    // A store failure of the commit itself is the sequence's; a rollback on
    // request carries no reason of its own.
    if (reason.isEmpty() && sequence->error() != Job::UserCanceled) {
        reason = sequence->errorString();
    }
    if (reason.isEmpty()) {
        reason = outcome == CommandBase::Cancelled ? i18n("it was cancelled") : i18n("the command did not succeed");
    }
    fail(i18n("%1: %2. Nothing was changed.", what, clause(reason)));
    return CommandBase::Failure;
}

int markAs(const Selection &selection, const QString &verb)
{
    // The starting values are those of marking as read; the branches change only what differs. The
    // two "un" verbs use the same status as their counterparts with invert set, which takes the
    // flag away instead of adding it.
    MessageStatus status = MessageStatus::statusRead();
    bool invert = false;
    if (verb == QLatin1String("mark-unread")) {
        invert = true;
    } else if (verb == QLatin1String("mark-important")) {
        status = MessageStatus::statusImportant();
    } else if (verb == QLatin1String("mark-unimportant")) {
        status = MessageStatus::statusImportant();
        invert = true;
    }
    Item::List items;
    if (!resolve(selection, &items)) {
        return Failed;
    }
    // The first flag of the status stands for the whole status in the count below. It only serves
    // the numbers shown to the user; the command gets the status itself.
    const QByteArray flag = *status.statusFlags().constBegin();
    int changing = 0;
    for (const Item &item : qAsConst(items)) {
        // Counts the messages whose flag will really change. For mark-read invert is false, so
        // those without the flag count; for mark-unread it is true, so those with the flag do. Of
        // 10 selected messages with 4 read already, mark-read reports "Marked 6 messages." and
        // then "10 messages selected."
        changing += item.hasFlag(flag) == invert ? 1 : 0;
    }
    ProgressLine progress;
    progress.show(i18np("Marking %1 message", "Marking %1 messages", changing));
    auto *sequence = new TransactionSequence;
    // Leaves the end of the transaction to runInTransaction, which commits or rolls back once the
    // command has reported. With automatic committing the sequence could finish before that
    // decision.
    sequence->setAutomaticCommittingEnabled(false);
    auto *command = new MarkAsCommand(status, items, invert, sequence);
    if (runInTransaction(sequence, command, i18n("Could not mark the messages"), &progress, i18n("Marking"))
        != CommandBase::Success) {
        return Failed;
    }
    out() << i18np("Marked 1 message.", "Marked %1 messages.", changing) << ' '
          << i18np("1 message selected.", "%1 messages selected.", items.size()) << '\n';
    return Done;
}

// Moves the selection to the default trash in one transaction; messages that lie there already are
// deleted instead. Both numbers are worked out from the items as they were fetched, before the
// command changes them.
int moveToTrash(const Selection &selection)
{
    Item::List items;
    if (!resolve(selection, &items)) {
        return Failed;
    }
    Collection trash;
    if (!specialFolder(SpecialMailCollections::Trash, &trash)) {
        return Failed;
    }
    // An empty match is a success and not an error, so a script can run the verb repeatedly. The
    // check comes after the trash lookup, which means that a store without a usable trash still
    // fails.
    if (items.isEmpty()) {
        out() << i18n("No message matches; nothing was moved.") << '\n';
        return Done;
    }
    int inTrash = 0;
    for (const Item &item : qAsConst(items)) {
        // Tells the two outcomes apart for the report. With 5 messages selected, 2 of them in the
        // trash, the output says that 3 were moved and 2 were deleted.
        inTrash += item.parentCollection() == trash ? 1 : 0;
    }
    // Declared in this function so that it outlives the command, which holds its address;
    // runInTransaction returns only after the sequence has ended.
    TrashFolderModel model(trash);
    ProgressLine progress;
    progress.show(i18np("Moving %1 message to the trash", "Moving %1 messages to the trash", items.size()));
    auto *sequence = new TransactionSequence;
    sequence->setAutomaticCommittingEnabled(false);
    auto *command = new MoveToTrashCommand(&model, items, sequence);
    if (runInTransaction(sequence, command, i18n("Could not move the messages to the trash"), &progress,
                         i18n("Moving to the trash"))
        != CommandBase::Success) {
        return Failed;
    }
    out() << i18np("Moved 1 message to the trash (folder %2).", "Moved %1 messages to the trash (folder %2).",
                   items.size() - inTrash, trash.id())
          << '\n';
    if (inTrash > 0) {
        out() << i18np("Deleted 1 message that was in the trash already.",
                       "Deleted %1 messages that were in the trash already.", inTrash)
              << '\n';
    }
    return Done;
}

qint64 countOf(const Collection &folder)
{
    auto *job = new CollectionStatisticsJob(folder);
    return job->exec() ? job->statistics().count() : -1;
}

// Deletes all messages of the default trash. A folder id may be given, but it serves only as a
// check: any folder other than the default trash is refused before a transaction is opened.
int emptyTrash(const QVector<Collection::Id> &folderIds)
{
    Collection trash;
    if (folderIds.size() > 1) {
        return usage(i18n("Name one trash folder."));
    }
    if (folderIds.isEmpty() ? !specialFolder(SpecialMailCollections::Trash, &trash)
                            : !fetchFolder(folderIds.constFirst(), &trash)) {
        return Failed;
    }
    Collection defaultTrash;
    if (!specialFolder(SpecialMailCollections::Trash, &defaultTrash)) {
        return Failed;
    }
    // This is what keeps a mistyped id from emptying an ordinary folder. Without an id both
    // lookups ask for the same default trash, so the comparison then holds.
    if (trash != defaultTrash) {
        return fail(i18n("The folder %1 is no trash folder; nothing was deleted.", trash.id()));
    }
    // Has to be read before the command starts, as the number of deleted messages is this count
    // minus the one taken afterwards.
    const qint64 before = countOf(trash);
    ProgressLine progress;
    auto *sequence = new TransactionSequence;
    sequence->setAutomaticCommittingEnabled(false);
    auto *command = new EmptyTrashCommand(trash, sequence);
    // Becomes null when the command object is destroyed, so the Ctrl-C callback can tell a command
    // that is gone from one that still runs.
    QPointer<CommandBase> running(command);
    // Declared after progress and running, and therefore destroyed before them: the callback
    // refers to progress and must not be able to fire once that is gone. It needs a name to stay
    // alive, and so keep Ctrl-C caught, until the function returns.
    const Interruption interruption([running, &progress] {
        // A command that has already reported has nothing left to stop.
        if (!running || running->canCancel()) {
            if (running) {
                running->cancel();
            }
            return;
        }
        progress.end();
        err() << i18n("Emptying the trash cannot be stopped now; press Ctrl-C again to end it, which deletes "
                      "nothing.")
              << '\n';
        err().flush();
    });
    // Shown once Ctrl-C is caught.
    progress.show(i18np("Emptying the trash: %1 message", "Emptying the trash: %1 messages", before));
    // The last argument lets a cancelled run commit what it has deleted so far, which is why
    // Cancelled comes back here as a result of its own and not as a failure.
    const CommandBase::Result result = runInTransaction(sequence, command, i18n("Could not empty the trash"), &progress,
                                                        i18n("Emptying the trash"), true);
    if (result == CommandBase::Failure) {
        return Failed;
    }
    if (result == CommandBase::Cancelled) {
        // Counted afresh after the commit. With 100 messages before and 40 left, the output
        // reports 60 deleted, the error output says that 40 stay, and the exit code tells a script
        // that the work was cut short.
        const qint64 left = countOf(trash);
        out() << i18np("Deleted 1 message from the trash (folder %2) before it was stopped.",
                       "Deleted %1 messages from the trash (folder %2) before it was stopped.", before - left,
                       trash.id())
              << '\n';
        fail(i18np("Interrupted: 1 message stays in the trash.", "Interrupted: %1 messages stay in the trash.", left));
        return Interrupted;
    }
    out() << i18np("Deleted 1 message from the trash (folder %2).", "Deleted %1 messages from the trash (folder %2).",
                   before - countOf(trash), trash.id())
          << '\n';
    return Done;
}

// Works on the named folders, or on all mail folders if none is named. Every named folder is
// looked up before anything is deleted, so one wrong id stops the verb with nothing changed.
int removeDuplicates(const QVector<Collection::Id> &folderIds)
{
    Collection::List folders;
    for (Collection::Id id : folderIds) {
        Collection folder;
        if (!fetchFolder(id, &folder)) {
            return Failed;
        }
        folders.append(folder);
    }
    if (folders.isEmpty() && !mailFolders(&folders)) {
        return Failed;
    }
    qint64 before = 0;
    for (const Collection &folder : qAsConst(folders)) {
        // The number of deleted duplicates is not asked of the job; it is the difference between
        // the totals of all folders before and after. Totals of 250 and 243 give 7.
        before += countOf(folder);
    }
    ProgressLine progress;
    progress.show(i18np("Looking for duplicates in %1 folder", "Looking for duplicates in %1 folders", folders.size()));
    // Automatic committing stays on here, unlike in the other verbs: no command reports a result
    // that would have to choose between commit and rollback, so the sequence ends with its one
    // job.
    auto *sequence = new TransactionSequence;
    auto *job = new RemoveDuplicatesJob(folders, sequence);
    const QMetaObject::Connection progressed =
        QObject::connect(job, &VJob::progress, sequence, [&progress](VJob *, qulonglong done, qulonglong total) {
            progress.show(i18n("Removing duplicates"), qint64(done), qint64(total));
        });
    // The sequence reports the job's error, with the job's own text.
    const bool removed = sequence->exec();
    QObject::disconnect(progressed);
    if (!removed) {
        progress.end();
        return fail(i18n("Could not remove the duplicates: %1. Nothing was deleted.", clause(sequence->errorString())));
    }
    progress.end();
    qint64 after = 0;
    for (const Collection &folder : qAsConst(folders)) {
        after += countOf(folder);
    }
    out() << i18np("Deleted 1 duplicate message.", "Deleted %1 duplicate messages.", before - after) << ' '
          << i18np("Looked at 1 folder.", "Looked at %1 folders.", folders.size()) << '\n';
    return Done;
}

// The callers ask for headers with false and may get a null pointer for one that the message
// lacks. An empty list then means the same as a header without addresses.
QStringList addressesOf(const Vellum::Headers::AddressList *header)
{
    return header ? header->addresses() : QStringList();
}

// Works in two stages: first the transport, the time, all files and the outbox are checked, with
// nothing queued yet, then all messages are queued in one transaction. A bad third file therefore
// does not leave the first two in the outbox.
int queueMessages(const QStringList &files, const QString &transportText, bool later, const QString &atText)
{
    // Stays at -1 when no transport is named, and is handed to each queue job in that form. In
    // that case at least one transport must exist, which the second branch checks.
    int transportId = -1;
    if (!transportText.isEmpty()) {
        bool ok = false;
        transportId = transportText.toInt(&ok);
        if (!ok || !TransportManager::self()->transport(transportId).isValid()) {
            return fail(i18n("There is no mail transport with the id \"%1\"; \"orvel-store transports\" lists them.",
                             transportText));
        }
    } else if (TransportManager::self()->isEmpty()) {
        return fail(i18n("There is no mail transport yet; add one with \"orvel-store add-transport\"."));
    }
    QDateTime at;
    if (!atText.isEmpty()) {
        // A time written without an offset, such as 2030-01-31T18:00, is taken as local time. An
        // invalid result means that the text could not be read, while a null one from an empty
        // atText means that no time was asked for.
        at = QDateTime::fromString(atText, Qt::ISODate);
        if (!at.isValid()) {
            return usage(i18n("\"%1\" is no time; write it as 2030-01-31T18:00.", atText));
        }
    }
    // Every file is read and checked before the first is queued.
    QVector<Vellum::Message::Ptr> messages;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(i18n("Could not open %1: %2", path, file.errorString()));
        }
        Vellum::Message::Ptr message(new Vellum::Message);
        message->setContent(file.readAll());
        // setContent only takes in the raw bytes; the header checks below depend on the parsing
        // having been done.
        message->parse();
        // One address in any of the three headers is enough, so a message with Bcc recipients
        // alone can be queued.
        if (addressesOf(message->to(false)).isEmpty() && addressesOf(message->cc(false)).isEmpty()
            && addressesOf(message->bcc(false)).isEmpty()) {
            return fail(i18n("%1 names no recipient (no To, Cc or Bcc address); nothing was queued.", path));
        }
        if (addressesOf(message->from(false)).isEmpty()) {
            return fail(i18n("%1 has no From address; nothing was queued.", path));
        }
        messages.append(message);
    }
    // Found (or made) before the transaction, so that a store that cannot
    // give it says why; the jobs then find it known.
    Collection outbox;
    if (!specialFolder(SpecialMailCollections::Outbox, &outbox)) {
        return Failed;
    }
    // One transaction for all of them: each job starts when the one before
    // has succeeded, and the first failure rolls back what was queued.
    auto *sequence = new TransactionSequence;
    // The sequence must not commit when one job ends, since the next is only created after that.
    // The commit comes from queueFrom, once no message is left.
    sequence->setAutomaticCommittingEnabled(false);
    QString failure;
    // The running job's report; it must not reach this function's state
    // once the sequence has reported.
    QMetaObject::Connection pending;
    // Each call starts one job, and that job's result calls it again for the next. With two files:
    // queueFrom(0) starts the first job, its success calls queueFrom(1), and the second success
    // calls queueFrom(2), which equals the size and commits. The captures are references to
    // locals, which works because the function waits in sequence->exec() meanwhile.
    std::function<void(int)> queueFrom = [&](int i) {
        if (i == messages.size()) {
            sequence->commit();
            return;
        }
        const Vellum::Message::Ptr &message = messages.at(i);
        auto *job = new MessageQueueJob(sequence);
        job->setMessage(message);
        job->transportAttribute().setTransportId(transportId);
        job->addressAttribute().setFrom(addressesOf(message->from(false)).value(0));
        job->addressAttribute().setTo(addressesOf(message->to(false)));
        job->addressAttribute().setCc(addressesOf(message->cc(false)));
        job->addressAttribute().setBcc(addressesOf(message->bcc(false)));
        // If both were set, later would win and the time would be ignored; main refuses that
        // combination beforehand. With neither, the dispatch mode is left as the job has it.
        if (later) {
            job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchManually);
        } else if (at.isValid()) {
            job->dispatchModeAttribute().setSendAfter(at);
        }
        // The index is captured by value, as it belongs to a call that has returned by the time
        // the job reports; the rest lives in queueMessages and is captured by reference. The
        // connection is kept in pending so that the last one can be cut after exec().
        pending = QObject::connect(job, &VJob::result, sequence, [&, i](VJob *done) {
            if (done->error()) {
                failure = i18n("Could not queue %1: %2", files.at(i), done->errorString());
                sequence->rollback();
            } else {
                queueFrom(i + 1);
            }
        });
        job->start();
    };
    queueFrom(0);
    const bool queued = sequence->exec();
    QObject::disconnect(pending);
    if (!queued) {
        // An empty failure means that no job reported an error, so it was the transaction itself
        // that failed and the reason is the sequence's.
        if (failure.isEmpty()) {
            failure = i18n("Could not queue the messages: %1", sequence->errorString());
        }
        return fail(i18n("%1. Nothing was queued.", clause(failure)));
    }
    for (const QString &path : files) {
        out() << i18n("Queued %1 in the outbox.", path) << '\n';
    }
    return Done;
}

// The three lists never share an item. An item that carries neither the queued nor the error flag
// appears in none of them.
struct OutboxState {
    Item::List waiting; // queued, neither failed nor held for manual release
    Item::List failed;
    Item::List held;
};

bool readOutbox(const Collection &outbox, OutboxState *state)
{
    auto *job = new ItemFetchJob(outbox);
    job->fetchScope().fetchFullPayload(false);
    // The header part is enough for the subject shown in error messages. The attributes are
    // fetched as well because the dispatch mode and the error text are kept in them.
    job->fetchScope().fetchPayloadPart("HEAD");
    job->fetchScope().fetchAllAttributes(true);
    job->fetchScope().setIgnoreRetrievalErrors(true);
    if (!run(job, i18n("Could not read the outbox"))) {
        return false;
    }
    *state = OutboxState();
    for (const Item &item : job->items()) {
        // The error flag is tested first, so an item that carries both flags counts as failed and
        // not as waiting. Otherwise dispatch would go on waiting for a message that has already
        // been given up.
        if (item.hasFlag(MessageFlags::HasError)) {
            state->failed.append(item);
        } else if (item.hasFlag(MessageFlags::Queued)) {
            const auto *mode = item.attribute<DispatchModeAttribute>();
            if (mode && mode->dispatchMode() == DispatchModeAttribute::DispatchManually) {
                state->held.append(item);
            } else {
                state->waiting.append(item);
            }
        }
    }
    return true;
}

// Checks for the payload first, since the outbox is read with retrieval errors ignored and an item
// may come without one. The text is empty if there is no payload or no subject.
QString subjectOf(const Item &item)
{
    if (item.hasPayload<Vellum::Message::Ptr>()) {
        if (const auto *header = item.payload<Vellum::Message::Ptr>()->subject(false)) {
            return header->asUnicodeString();
        }
    }
    return QString();
}

// Asks the dispatcher over the session bus to send the outbox and then follows the work by reading
// the outbox again and again, as the sending happens in another process. It ends when nothing is
// left, when the dispatcher is broken, or when the time is up.
int dispatch(bool retry, int timeoutSeconds)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        return fail(i18n("Sending needs the mail dispatcher, which runs on a session bus, and there is none here (%1). "
                         "The queued messages stay in the outbox.",
                         QDBusConnection::sessionBus().lastError().message()));
    }
    Collection outbox;
    if (!specialFolder(SpecialMailCollections::Outbox, &outbox)) {
        return Failed;
    }
    OutboxState state;
    if (!readOutbox(outbox, &state)) {
        return Failed;
    }
    // Held messages count because this verb asks for manual dispatch; failed ones count only with
    // retry. With 2 waiting, 1 held and 3 failed, that makes 3, or 6 with --retry.
    const int toSend = state.waiting.size() + state.held.size() + (retry ? state.failed.size() : 0);
    if (toSend == 0) {
        out() << i18n("The outbox holds nothing to send.") << '\n';
        if (!state.failed.isEmpty()) {
            out() << i18np("1 message failed before; \"orvel-store dispatch --retry\" tries it again.",
                           "%1 messages failed before; \"orvel-store dispatch --retry\" tries them again.",
                           state.failed.size())
                  << '\n';
        }
        return Done;
    }
    AgentInstance instance = AgentManager::self()->instance(dispatcherId);
    if (!instance.isValid()) {
        auto *create = new AgentInstanceCreateJob(dispatcherId);
        if (!run(create, i18n("Could not start the mail dispatcher"))) {
            return Failed;
        }
    } else {
        AgentManager::self()->startInstance(instance);
    }
    // The requests only change outbox items; the dispatcher reads the outbox
    // when it starts, so it need not be up yet.
    DispatcherInterface dispatcher;
    if (retry) {
        dispatcher.retryDispatching();
    }
    dispatcher.dispatchManually();

    ProgressLine progress;
    QElapsedTimer clock;
    clock.start();
    // Without retry the earlier failures stay in the outbox and must not be blamed on this run, so
    // they are subtracted later. With retry they are part of toSend, and one that fails again has
    // to count.
    const int failedBefore = retry ? 0 : state.failed.size();
    for (;;) {
        // Waits a fifth of a second in an event loop instead of sleeping, so that bus messages,
        // and with them the agent's status, still arrive between two readings.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        if (!readOutbox(outbox, &state)) {
            return Failed;
        }
        const int left = state.waiting.size() + state.held.size();
        // Only failures that are new in this run. If toSend was 3 and one message fails, left
        // reaches 0 with failedNow at 1, and the output says that 2 were sent.
        const int failedNow = state.failed.size() - failedBefore;
        progress.show(i18n("Sending"), toSend - left, toSend);
        const AgentInstance now = AgentManager::self()->instance(dispatcherId);
        // An empty outbox alone does not end the wait: while the dispatcher still reports that it
        // is running, its work is not finished. This test comes before the one for a broken agent,
        // so a run that got everything through ends as such.
        if (left == 0 && now.status() != AgentInstance::Running) {
            progress.end();
            out() << i18np("Sent 1 message.", "Sent %1 messages.", toSend - failedNow) << '\n';
            if (failedNow > 0) {
                for (const Item &item : qAsConst(state.failed)) {
                    const auto *error = item.attribute<ErrorAttribute>();
                    fail(i18n("Could not send \"%1\" (outbox item %2): %3", subjectOf(item), item.id(),
                              error ? error->message() : i18n("no reason given")));
                }
                fail(i18n("The messages that failed stay in the outbox; \"orvel-store dispatch --retry\" tries them "
                          "again."));
                // Some messages failed although the run itself came to its end, so the exit code
                // differs from that of a dispatcher that would not run or a wait that was given
                // up.
                return Damaged;
            }
            return Done;
        }
        if (now.status() == AgentInstance::Broken) {
            progress.end();
            return fail(i18n("The mail dispatcher does not run: %1. The queued messages stay in the outbox.",
                             now.statusMessage()));
        }
        // The limit covers the whole wait and not each message. The cast comes before the
        // multiplication because a large number of seconds, such as 3000000, times 1000 no longer
        // fits an int.
        if (clock.elapsed() > qint64(timeoutSeconds) * 1000) {
            progress.end();
            return fail(i18np("Gave up waiting after %2 seconds: %1 message is still in the outbox.",
                              "Gave up waiting after %2 seconds: %1 messages are still in the outbox.", left,
                              timeoutSeconds));
        }
    }
}

// Prints one line per transport with tab-separated columns: id, name, host and port, encryption,
// user name or "-", and "default" for the default one. The last column is empty for the others,
// but its tab is still there, so the number of columns stays the same.
int listTransports()
{
    const int defaultId = TransportManager::self()->defaultTransport().id();
    static const char *const encryptions[] = {"none", "starttls", "tls"};
    for (const Transport &t : TransportManager::self()->transports()) {
        out() << t.id() << '\t' << t.name() << '\t' << t.host() << ':' << t.effectivePort() << '\t'
              << encryptions[qBound(0, int(t.encryption()), 2)] << '\t'
              << (t.requiresAuthentication() ? t.userName() : QStringLiteral("-")) << '\t'
              << (t.id() == defaultId ? "default" : "") << '\n';
    }
    return Done;
}

// One line from the terminal without echo, or from stdin when it is no
// terminal (a pipe from a password manager).
bool readPassword(const QString &prompt, QString *password)
{
    // Decides both the prompt and the echo handling: with a pipe there is nothing to hide, and
    // tcgetattr would have no terminal to read settings from.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved;
    if (terminal) {
        err() << prompt;
        err().flush();
        tcgetattr(STDIN_FILENO, &saved);
        // Changes a copy and keeps the original settings, so that the terminal afterwards gets
        // back exactly what it had. Only the echo is switched off; editing the line with backspace
        // still works.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QFile in;
    const bool opened = in.open(stdin, QIODevice::ReadOnly);
    const QByteArray line = opened ? in.readLine() : QByteArray();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter that ended the input was not echoed either, so the line break is written here
        // to keep later output off the prompt's line.
        err() << '\n';
        err().flush();
    }
    *password = QString::fromUtf8(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    // Tests the raw line, before its line ending is taken off: end of input gives false, while
    // pressing Enter alone gives true with an empty password.
    return !line.isEmpty();
}

// Checks all options and reads the password before the transport is added, so a usage error leaves
// the configuration untouched. After adding, only a failed password write can still undo it.
int addTransport(const QString &name, const QCommandLineParser &parser)
{
    const QString host = parser.value(QStringLiteral("host"));
    if (name.trimmed().isEmpty() || host.isEmpty()) {
        return usage(i18n("A transport needs a name and --host."));
    }
    Transport t;
    t.setName(name);
    t.setHost(host);
    // The port is set only when the option is given. The check admits 1 to 65535, so "0", "70000"
    // and "smtp" are all refused.
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        const int port = parser.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            return usage(i18n("\"%1\" is no port number.", parser.value(QStringLiteral("port"))));
        }
        t.setPort(port);
    }
    const QString encryption = parser.value(QStringLiteral("encryption"));
    if (encryption == QLatin1String("starttls")) {
        t.setEncryption(Transport::StartTls);
    } else if (encryption == QLatin1String("tls")) {
        t.setEncryption(Transport::Tls);
    } else if (encryption.isEmpty() || encryption == QLatin1String("none")) {
        t.setEncryption(Transport::NoEncryption);
    } else {
        return usage(i18n("The encryption is none, starttls or tls, not \"%1\".", encryption));
    }
    QString password;
    const QString user = parser.value(QStringLiteral("user"));
    // Without a user the transport gets no authentication settings and no password is asked for.
    // With --ask-password the user is set, but the password is neither read here nor stored.
    if (!user.isEmpty()) {
        t.setAuthentication(Transport::AnyMethod);
        t.setUserName(user);
        t.setStorePassword(!parser.isSet(QStringLiteral("ask-password")));
        if (t.storePassword() && !readPassword(i18n("Password for %1 at %2: ", user, host), &password)) {
            return fail(i18n("No password was given; the transport was not added."));
        }
    }
    const Transport added = TransportManager::self()->addTransport(t);
    if (!added.isValid()) {
        return fail(i18n("Could not add the transport: %1", TransportManager::self()->lastError()));
    }
    // Comes after the transport is added because the key for the password is taken from the
    // transport that addTransport returned. The write reports through a callback, so a local event
    // loop waits for it.
    if (!password.isEmpty()) {
        QString error;
        QEventLoop loop;
        QObject context;
        TransportManager::self()->passwordStore()->writePassword(added.passwordKey(), password, &context,
                                                                 [&](const QString &e) {
                                                                     error = e;
                                                                     loop.quit();
                                                                 });
        loop.exec();
        if (!error.isEmpty()) {
            // A transport whose password went nowhere would fail every message.
            TransportManager::self()->removeTransport(added.id());
            return fail(i18n("Could not keep the password in the keyring: %1. The transport was not added.", error));
        }
    }
    // Done last, so that a transport taken back after a failed password write has never been made
    // the default.
    if (parser.isSet(QStringLiteral("default"))) {
        TransportManager::self()->setDefaultTransportId(added.id());
    }
    // Prints the bare id, in the form that remove-transport and the transport option of queue
    // take.
    out() << added.id() << '\n';
    return Done;
}

int removeTransport(const QString &idText)
{
    bool ok = false;
    const int id = idText.toInt(&ok);
    // A text that is no number and an id that does not exist give the same message; the first is
    // caught before the manager is asked.
    if (!ok || !TransportManager::self()->removeTransport(id)) {
        return fail(
            i18n("There is no mail transport with the id \"%1\"; \"orvel-store transports\" lists them.", idText));
    }
    out() << i18n("Removed the transport %1.", id) << '\n';
    return Done;
}

int listMailFolders()
{
    // The two tables belong together by index, and the loop below runs to 6: a new type needs its
    // text at the same place in kinds and a higher bound.
    static const SpecialMailCollections::Type types[] = {
        SpecialMailCollections::Inbox, SpecialMailCollections::Outbox, SpecialMailCollections::SentMail,
        SpecialMailCollections::Trash, SpecialMailCollections::Drafts, SpecialMailCollections::Templates};
    static const char *const kinds[] = {"inbox", "outbox", "sent-mail", "trash", "drafts", "templates"};
    for (int i = 0; i < 6; ++i) {
        Collection folder;
        if (!specialFolder(types[i], &folder)) {
            return Failed;
        }
        SpecialMailCollections::self()->verifyI18nDefaultCollection(types[i]);
        out() << folder.id() << '\t' << kinds[i] << '\t' << folder.name() << '\n';
    }
    return Done;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel-store"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    out().setCodec("UTF-8");
    err().setCodec("UTF-8");
    // The library logs a failed job it cannot show, and each verb says itself
    // what failed, with the command's text: the log line would only repeat
    // it (QT_LOGGING_RULES brings it back).
    QLoggingCategory::setFilterRules(QStringLiteral("log_orvel_mime.warning=false"));

    QStringList arguments = QCoreApplication::arguments();
    const int at = commandIndex(arguments);
    // value() gives an empty string for an index outside the list, so a missing verb ends in the
    // "Unknown command" message instead of an invalid access.
    const QString verb = arguments.value(at);
    if (!isMailVerb(verb)) {
        return usage(i18n("Unknown command \"%1\".", verb));
    }
    // With the verb gone, the positional arguments are just the operands, which the counts further
    // down rely on. The program name stays in front, where the parser expects and skips it.
    arguments.removeAt(at);
    QCommandLineParser parser;
    parser.setApplicationDescription(verbHelp(verb));
    parser.addHelpOption();
    const QCommandLineOption storeOption(QStringLiteral("store"), i18n("Use the store file <path>."), i18n("path"));
    parser.addOption(storeOption);
    addVerbOptions(verb, &parser);
    // parse() and not process(), which would print and exit by itself on an error or on --help.
    // This way the program returns its own exit codes.
    if (!parser.parse(arguments)) {
        return usage(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText().replace(QCoreApplication::arguments().at(0), QStringLiteral("orvel-store ") + verb);
        return Done;
    }
    if (parser.isSet(storeOption)) {
        // Has to happen before a verb runs its first job, which would otherwise use the default
        // store. A relative path is made absolute against the current directory.
        Store::setStorePath(QFileInfo(parser.value(storeOption)).absoluteFilePath());
    }
    const QStringList args = parser.positionalArguments();

    Selection selection;
    QString bad;
    if (verbTakesSelection(verb)) {
        if (!parseIdList(args, &selection.ids, &bad)) {
            return usage(i18n("\"%1\" is not a message id.", bad));
        }
        for (const QString &flag : parser.values(QStringLiteral("flag"))) {
            selection.withFlags.append(flag.toUtf8());
        }
        for (const QString &flag : parser.values(QStringLiteral("not-flag"))) {
            selection.withoutFlags.append(flag.toUtf8());
        }
    }
    // For a verb without a selection the option is read only if it was really given, because
    // asking the parser for an option that the verb never defined makes Qt print a warning.
    if (parser.optionNames().contains(QStringLiteral("folder")) || verbTakesSelection(verb)) {
        // The id parser works for folders too, as both kinds of id are the same integer type, so
        // "--folder 3-5,9" names four folders.
        QVector<Item::Id> folders;
        if (!parseIdList(parser.values(QStringLiteral("folder")), &folders, &bad)) {
            return usage(i18n("\"%1\" is not a folder id.", bad));
        }
        selection.folders = folders;
    }
    // This stop matters: resolve takes an empty selection as a search through every mail folder,
    // and a bare "trash" would then move all mail.
    if (verbTakesSelection(verb) && selection.isEmpty()) {
        return usage(i18n("Say which messages: ids, --folder ID, or --flag / --not-flag."));
    }

    int code = BadUsage;
    // Each branch also checks the number of operands, so a known verb with the wrong count falls
    // through the whole chain to the last else and gets the message about arguments.
    if (verb.startsWith(QLatin1String("mark-"))) {
        code = markAs(selection, verb);
    } else if (verb == QLatin1String("trash")) {
        code = moveToTrash(selection);
    } else if (verb == QLatin1String("empty-trash") && args.isEmpty()) {
        code = emptyTrash(selection.folders);
    } else if (verb == QLatin1String("remove-duplicates") && args.isEmpty()) {
        code = removeDuplicates(selection.folders);
    } else if (verb == QLatin1String("queue") && !args.isEmpty()) {
        if (parser.isSet(QStringLiteral("later")) && parser.isSet(QStringLiteral("at"))) {
            code = usage(i18n("--later and --at exclude each other."));
        } else {
            code = queueMessages(args, parser.value(QStringLiteral("transport")), parser.isSet(QStringLiteral("later")),
                                 parser.value(QStringLiteral("at")));
        }
    } else if (verb == QLatin1String("dispatch") && args.isEmpty()) {
        bool ok = true;
        const int timeout =
            parser.isSet(QStringLiteral("timeout")) ? parser.value(QStringLiteral("timeout")).toInt(&ok) : 120;
        // Zero, a negative number and text are refused with the usage code before the dispatcher
        // is touched. Without the option ok stays true and the limit is 120 seconds.
        code = ok && timeout > 0
            ? dispatch(parser.isSet(QStringLiteral("retry")), timeout)
            : usage(i18n("\"%1\" is no number of seconds.", parser.value(QStringLiteral("timeout"))));
    } else if (verb == QLatin1String("transports") && args.isEmpty()) {
        code = listTransports();
    } else if (verb == QLatin1String("add-transport") && args.size() == 1) {
        code = addTransport(args.at(0), parser);
    } else if (verb == QLatin1String("remove-transport") && args.size() == 1) {
        code = removeTransport(args.at(0));
    } else if (verb == QLatin1String("mail-folders") && args.isEmpty()) {
        code = listMailFolders();
    } else {
        code = usage(i18n("Wrong number of arguments for \"%1\".", verb));
    }
    // All verbs come through here, whatever their result, so the output is written and the store
    // closed while the application object still exists. The early returns above leave before any
    // verb has run.
    out().flush();
    Store::close();
    return code;
}
