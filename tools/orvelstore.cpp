// orvel-store: a command-line look into a store, over the public job API
// only. Lists and creates collections, imports mbox files and maildirs,
// lists items with their flags, prints a message, sets and clears flags,
// shows statistics and manages agent instances; checks a store and copies
// what can be read of a damaged one into a new file. Exit status: 0 done,
// 1 the operation failed, 2 the command line was wrong, 3 the store is
// damaged (check) or not everything could be saved (recover). The mail
// verbs are run by orvel-store-mail, which takes this process's place.
#include "cliutil.h"
#include "itemsubjects.h"
#include "maildirreader.h"
#include "mailimporter.h"
#include "mboxreader.h"
#include "verbhelp.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentinstanceremovejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionfetchscope.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace Orvel;
using namespace OrvelStore;
using namespace OrvelCli;

namespace {

// Runs a job to its end; on failure prints its error prefixed with what was tried.
bool run(Job *job, const QString &what)
{
    if (job->exec()) {
        return true;
    }
    // Only the message is dealt with here: the result of fail() is dropped, and the caller turns
    // the false into its own exit status. The job's results may be read only after a true.
    fail(what + QLatin1String(": ") + job->errorString());
    return false;
}

// Takes a decimal id and refuses text that is not a number as well as negative numbers: "12" gives
// 12, "abc" and "-1" give false. Zero passes, so a caller that cannot use it has to refuse it
// itself, as parseItemIds does. *id is written even on failure and means nothing then.
bool parseId(const QString &text, qint64 *id)
{
    bool ok = false;
    *id = text.toLongLong(&ok);
    return ok && *id >= 0;
}

// Joins the flags with commas for one column of the output. A set has no fixed order, so the names
// are sorted first; the same flags then print the same way on each run, for example
// "\ANSWERED,\SEEN". No flags give "-", which keeps the column from being empty.
QString flagsText(const Item::Flags &flags)
{
    QList<QByteArray> sorted = flags.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList names;
    for (const QByteArray &f : qAsConst(sorted)) {
        names << QString::fromUtf8(f);
    }
    return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(','));
}

// Turns an id from the command line into the full collection. An error has been printed by the
// time this returns false, so callers only choose the exit status. *collection is assigned only on
// success.
bool fetchCollection(qint64 id, Collection *collection)
{
    auto *job = new CollectionFetchJob(Collection(id), CollectionFetchJob::Base);
    if (!run(job, i18n("Could not find the collection %1", id))) {
        return false;
    }
    // A job can succeed and still bring nothing back. That is told to the user as the same
    // failure, and it keeps first() below from being called on an empty list.
    if (job->collections().isEmpty()) {
        fail(i18n("Could not find the collection %1", id));
        return false;
    }
    *collection = job->collections().first();
    return true;
}

// Prints the whole tree as tab-separated lines, one for each collection, with the name indented by
// its depth. The statistics have to be asked for in the fetch scope, since the last two columns
// come from them.
int listCollections()
{
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    job->fetchScope().setIncludeStatistics(true);
    if (!run(job, i18n("Could not list the collections"))) {
        return Failed;
    }
    // Parents come before their children, so depths are known when needed.
    QHash<Collection::Id, int> depth;
    for (const Collection &c : job->collections()) {
        // A parent that is not in the hash counts as -1, so a collection right below the root gets
        // level 0 and no indent. Its child finds 0, gets level 1 and is indented by two spaces.
        // This works only while a parent is handled before its children.
        const int level = depth.value(c.parentCollection().id(), -1) + 1;
        depth.insert(c.id(), level);
        out() << c.id() << '\t' << QString(level * 2, QLatin1Char(' ')) << c.name() << '\t' << c.resource() << '\t'
              << c.statistics().count() << '\t' << c.statistics().unreadCount() << '\n';
    }
    return Done;
}

// Places the new collection either below --parent or, with --resource, at the top level. The
// command line is checked before a job is made, so a wrong one changes nothing in the store. On
// success the new id is printed alone on its line, ready to be used as the --collection of an
// import.
int createCollection(const QString &name, const QString &parentText, const QString &resource)
{
    if (name.trimmed().isEmpty()) {
        return usage(i18n("A collection needs a name."));
    }
    Collection parent = Collection::root();
    if (!parentText.isEmpty()) {
        qint64 id;
        if (!parseId(parentText, &id)) {
            return usage(i18n("\"%1\" is not a collection id.", parentText));
        }
        // Fetching the parent first makes an unknown id fail here, with a message about the parent
        // rather than about the new collection.
        if (!fetchCollection(id, &parent)) {
            return Failed;
        }
    } else if (resource.isEmpty()) {
        return usage(i18n("A top-level collection needs --resource."));
    }
    Collection c;
    c.setName(name);
    c.setParentCollection(parent);
    c.setResource(resource);
    // The collection takes both messages and further collections, so mail can be imported into it
    // and subfolders can be made below it.
    c.setContentMimeTypes({MailImporter::messageMimeType(), Collection::mimeType()});
    c.setRights(Collection::AllRights);
    auto *job = new CollectionCreateJob(c);
    if (!run(job, i18n("Could not create the collection \"%1\"", name))) {
        return Failed;
    }
    out() << job->collection().id() << '\n';
    return Done;
}

// After an error part-way: what is in the store now, and that a rerun
// picks up from there.
int failAfterStoring(ProgressLine *progress, const QString &message, int stored)
{
    // The progress display is ended before the error text is written, so the two do not share a
    // line.
    progress->end();
    fail(message);
    err() << "orvel-store: "
          << i18np("%1 message was stored before the error; importing again stores only the rest.",
                   "%1 messages were stored before the error; importing again stores only the rest.", stored)
          << '\n';
    err().flush();
    return Failed;
}

// Sums up an import that ran to its end. The first line is printed even for 0 stored messages; the
// other two appear only when there is something to tell. In the first text %1 is the count that
// picks singular or plural, and %2 is the collection id.
void printImported(int stored, int alreadyStored, int empty, const Collection &target)
{
    out() << i18np("Imported 1 message into collection %2.", "Imported %1 messages into collection %2.", stored,
                   target.id())
          << '\n';
    if (alreadyStored > 0) {
        out() << i18np("1 message was stored by an earlier import and was not stored again.",
                       "%1 messages were stored by an earlier import and were not stored again.", alreadyStored)
              << '\n';
    }
    if (empty > 0) {
        out() << i18np("Left out 1 empty message.", "Left out %1 empty messages.", empty) << '\n';
    }
}

// Resolves --collection for both import commands. A missing or malformed id is a command line
// error, while a well-formed id that cannot be fetched is a failed operation; *exitCode carries
// that difference out. It is written only when this returns false, so the caller's starting value
// stays on success.
bool parseTarget(const QString &text, Collection *target, int *exitCode)
{
    qint64 id;
    if (text.isEmpty()) {
        *exitCode = usage(i18n("Say where to import with --collection ID."));
        return false;
    }
    if (!parseId(text, &id)) {
        *exitCode = usage(i18n("\"%1\" is not a collection id.", text));
        return false;
    }
    if (!fetchCollection(id, target)) {
        *exitCode = Failed;
        return false;
    }
    return true;
}

// Pulls one message at a time out of the reader and hands it to the importer, so the mailbox is
// never held in memory as a whole. The file is opened before the target is looked up, so an
// unreadable path is reported first.
int importMbox(const QString &path, const QString &targetText)
{
    // Also a pipe, a FIFO or /dev/stdin: the reader reads until the device
    // has no more.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(i18n("Could not open %1: %2", path, file.errorString()));
    }
    Collection target;
    int code = Done;
    if (!parseTarget(targetText, &target, &code)) {
        return code;
    }
    MailImporter importer(target);
    if (!importer.prepare()) {
        return fail(importer.errorString());
    }
    ProgressLine progress;
    importer.setProgressHandler([&progress](int stored) {
        progress.show(i18np("Importing: %1 message stored", "Importing: %1 messages stored", stored));
    });
    MboxReader reader(&file);
    ImportedMessage message;
    while (reader.next(&message)) {
        if (!importer.add(message.data, message.flags)) {
            return failAfterStoring(&progress, importer.errorString(), importer.stored());
        }
    }
    // The whole messages read before a read error are kept.
    if (!importer.flush()) {
        return failAfterStoring(&progress, importer.errorString(), importer.stored());
    }
    // next() returns false both at the end of the file and on a read error, and only errorString()
    // tells them apart. The message the reader was in the middle of is not handed out on an error,
    // so what was stored consists of whole messages.
    if (!reader.errorString().isEmpty()) {
        return failAfterStoring(&progress, i18n("Could not import %1: %2", path, reader.errorString()),
                                importer.stored());
    }
    progress.end();
    printImported(importer.stored(), importer.alreadyStored(), importer.empty(), target);
    return Done;
}

// Reads the folder structure first, then imports folder by folder, each with an importer of its
// own for the collection it belongs to. The totals over all folders are kept here, because an
// importer counts only its own folder. Errors from the store end the import; a message file that
// cannot be read does not.
int importMaildir(const QString &path, const QString &targetText)
{
    QVector<MaildirFolder> folders;
    QString error;
    QStringList leftOut;
    if (!readMaildir(path, &folders, &error, &leftOut)) {
        return fail(error);
    }
    // fail() is used only to print the message here. Its result is dropped and the import goes on
    // with the folders that were read.
    for (const QString &folder : qAsConst(leftOut)) {
        fail(i18n("Left out %1: it leads back to a folder read already.", folder));
    }
    Collection target;
    int code = Done;
    if (!parseTarget(targetText, &target, &code)) {
        return code;
    }
    ProgressLine progress;
    int stored = 0; // by the folders done
    int alreadyStored = 0;
    int empty = 0;
    int unreadable = 0;
    for (const MaildirFolder &folder : qAsConst(folders)) {
        Collection collection = target;
        // Goes down from the target one name at a time, with the collection found in one step
        // serving as the parent in the next. A path of "a", "b" leads to a below the target and
        // then to b below a. An empty path leaves the messages in the target itself.
        for (const QString &name : folder.path) {
            if (!childMailFolder(collection, name, &collection, &error)) {
                fail(error);
                return failAfterStoring(&progress, i18n("Could not import %1.", path), stored);
            }
        }
        MailImporter importer(collection);
        if (!importer.prepare()) {
            return failAfterStoring(&progress, importer.errorString(), stored);
        }
        // The handler is set anew for each folder because it copies the total of the folders
        // already done. With 120 messages stored before, the tenth one of this folder shows as
        // 130. Capturing that total by value is right, as it changes only after the folder is
        // finished.
        importer.setProgressHandler([&progress, stored](int storedHere) {
            progress.show(i18np("Importing: %1 message stored", "Importing: %1 messages stored", stored + storedHere));
        });
        for (const MaildirMessage &m : folder.messages) {
            // A file that cannot be read is named and the rest imported: a
            // rerun once it is readable stores only what is missing.
            QFile file(m.path);
            QByteArray data;
            if (file.open(QIODevice::ReadOnly)) {
                data = file.readAll();
            }
            // readAll() gives no sign of an error in its result, so the file's own state is asked.
            // isOpen() catches a failed open, and error() catches a read that broke off part-way.
            // Data read up to that point is dropped, so a cut-off message is not stored.
            if (!file.isOpen() || file.error() != QFileDevice::NoError) {
                // The progress display is ended so that the message about the file gets a line of
                // its own; the next call of the handler shows progress again.
                progress.end();
                fail(i18n("Could not read %1: %2", m.path, file.errorString()));
                ++unreadable;
                continue;
            }
            if (!importer.add(data, m.flags)) {
                return failAfterStoring(&progress, importer.errorString(), stored + importer.stored());
            }
        }
        if (!importer.flush()) {
            return failAfterStoring(&progress, importer.errorString(), stored + importer.stored());
        }
        // The counts are taken over after flush(), when the importer has nothing left to store for
        // this folder. Taken earlier, they could miss its last messages.
        stored += importer.stored();
        alreadyStored += importer.alreadyStored();
        empty += importer.empty();
    }
    progress.end();
    printImported(stored, alreadyStored, empty, target);
    // The summary has been printed by now and the readable messages are in the store. The exit
    // status still tells of a failure, so a script notices that the import is not complete.
    if (unreadable > 0) {
        return fail(
            i18np("1 file could not be read; importing again once it is readable stores only what is missing.",
                  "%1 files could not be read; importing again once they are readable stores only what is missing.",
                  unreadable));
    }
    return Done;
}

// Where a helper of this program may be: beside it (the build tree), else
// in the library's program folder relative to it (an installed tree).
QStringList helperCandidates(const QString &fileName)
{
    // applicationDirPath() needs an existing QCoreApplication, so this must not be called before
    // main has made one.
    const QDir here(QCoreApplication::applicationDirPath());
    // The macro holds the relative path of a program, and absolutePath() strips the last part to
    // leave its folder. If the macro were "../lib/p/prog" and this program were in /usr/bin, a
    // helper would be looked for as /usr/lib/p/NAME. cleanPath() below resolves the "..".
    const QString programFolder =
        QFileInfo(here.absoluteFilePath(QStringLiteral(ORVEL_MAIL_VERBS_RELATIVE))).absolutePath();
    return {QDir::cleanPath(here.filePath(fileName)), QDir::cleanPath(programFolder + QLatin1Char('/') + fileName)};
}

// The subject reader module, loaded for the one command that reads messages
// (and with it the MIME library); null after telling why it failed.
ItemSubjectReader loadSubjectReader()
{
    const QStringList candidates = helperCandidates(QStringLiteral("orvel-store-subjects.so"));
    // The first candidate that exists wins, so a module beside the program goes before an
    // installed one. If neither exists, the last candidate is tried anyway, and the error message
    // then names the installed place.
    const auto found = std::find_if(candidates.begin(), candidates.end(), [](const QString &candidate) {
        return QFileInfo::exists(candidate);
    });
    // Loaded for good: the items it reads stay in use until the program ends.
    QLibrary library(found != candidates.end() ? *found : candidates.last());
    // resolve() loads the module if needed and gives null both when loading fails and when the
    // symbol is not there. The cast is not checked by the compiler: the function in the module
    // must have exactly the signature of ItemSubjectReader.
    auto reader = reinterpret_cast<ItemSubjectReader>(library.resolve(kItemSubjectReaderName));
    if (!reader) {
        fail(i18n("Could not load the subject reader %1: %2", library.fileName(), library.errorString()));
    }
    return reader;
}

// Prints one tab-separated line for each item: id, flags, size, subject. The subject reader is
// loaded before the store is asked for anything, so a missing module ends the command early.
int listItems(const QString &idText)
{
    qint64 id;
    if (!parseId(idText, &id)) {
        return usage(i18n("\"%1\" is not a collection id.", idText));
    }
    const ItemSubjectReader subjectOf = loadSubjectReader();
    if (!subjectOf) {
        return Failed;
    }
    Collection collection;
    if (!fetchCollection(id, &collection)) {
        return Failed;
    }
    auto *job = new ItemFetchJob(collection);
    // Only the header part is fetched, which is enough for the subject and spares loading whole
    // messages. Retrieval errors are ignored so that a single item without its headers does not
    // cost the user the rest of the list.
    job->fetchScope().fetchPayloadPart("HEAD");
    job->fetchScope().setIgnoreRetrievalErrors(true);
    if (!run(job, i18n("Could not list the items of collection %1", id))) {
        return Failed;
    }
    for (const Item &item : job->items()) {
        // Declared inside the loop so that it starts empty for each item; a subject the reader
        // does not fill in cannot then be taken over from the line before.
        QString subject;
        subjectOf(item, &subject);
        out() << item.id() << '\t' << flagsText(item.flags()) << '\t' << item.size() << '\t' << subject << '\n';
    }
    return Done;
}

// Writes the stored message to standard output unchanged. It goes around the out() stream, because
// that one encodes text as UTF-8 and would alter messages in other encodings.
int showItem(const QString &idText)
{
    qint64 id;
    if (!parseId(idText, &id)) {
        return usage(i18n("\"%1\" is not an item id.", idText));
    }
    auto *fetch = new ItemFetchJob(Item(id));
    fetch->fetchScope().fetchFullPayload();
    if (!run(fetch, i18n("Could not find the item %1", id))) {
        return Failed;
    }
    // The message goes out byte for byte, whatever its encoding.
    out().flush();
    const QByteArray bytes = fetch->items().value(0).payloadData();
    // The length comes from the array and not from a terminator, so zero bytes inside a message
    // are written too. out() was flushed before this, since its buffer is separate and earlier
    // text could otherwise come out after the message.
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
    return Done;
}

// "12", "3-40" and comma lists of them.
bool parseItemIds(const QString &text, Item::List *items)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The search starts at the second character, so a leading minus is not taken for a range.
        // "-5" goes to parseId whole and is refused as negative. In "3-40" the dash is at 1, which
        // gives "3" and "40"; "3-" leaves an empty end, which is no number.
        const int dash = part.indexOf(QLatin1Char('-'), 1);
        qint64 first = 0;
        qint64 last = 0;
        if (!parseId(dash < 0 ? part : part.left(dash), &first) || (dash >= 0 && !parseId(part.mid(dash + 1), &last))
            || first == 0) {
            return false;
        }
        if (dash < 0) {
            last = first;
        }
        // A reversed range such as "40-3" is refused rather than read as empty. The limit on the
        // distance keeps a mistyped end from filling memory with items, as each id of the range
        // becomes an entry in the list.
        if (last < first || last - first > 10000000) {
            return false;
        }
        for (qint64 id = first; id <= last; ++id) {
            items->append(Item(id));
        }
    }
    // Empty parts are skipped, so "12,,15" is accepted as two ids. Text made only of commas yields
    // no item and is refused here.
    return !items->isEmpty();
}

// All the items in one transaction: every one changes, or none.
int changeFlags(const QString &idText, const QStringList &flags, bool set)
{
    Item::List items;
    if (!parseItemIds(idText, &items)) {
        return usage(i18n("\"%1\" is not an item id.", idText));
    }
    if (flags.isEmpty()) {
        return usage(i18n("Name at least one flag."));
    }
    // The items are fetched first because setFlag and clearFlag change the flags an item has now.
    // An item made from its id alone would not know them, and its other flags could not be printed
    // at the end.
    auto *fetch = new ItemFetchJob(items);
    if (!run(fetch, i18n("Could not find the item %1", idText))) {
        return Failed;
    }
    items = fetch->items();
    for (Item &item : items) {
        for (const QString &flag : flags) {
            if (set) {
                item.setFlag(flag.toUtf8());
            } else {
                item.clearFlag(flag.toUtf8());
            }
        }
    }
    // The modify jobs get the sequence as their parent, and running the sequence runs them as one
    // transaction. None of them is run by itself.
    auto *sequence = new TransactionSequence;
    // Batches keep each store request small without leaving the transaction.
    constexpr int batchSize = 500;
    // mid() stops at the end of the list, so the last batch may be shorter: 1200 items give
    // batches of 500, 500 and 200.
    for (int i = 0; i < items.size(); i += batchSize) {
        auto *modify = new ItemModifyJob(items.mid(i, batchSize), sequence);
        // The fetch above did not ask for payloads and only flags are changed, so the jobs are
        // told to leave the payload out of it.
        modify->setIgnorePayload(true);
    }
    if (!run(sequence, i18n("Could not change the flags of item %1", idText))) {
        return Failed;
    }
    // Reached only after the whole transaction succeeded. The flags come from the changed items in
    // memory; they are not fetched again.
    for (const Item &item : qAsConst(items)) {
        out() << item.id() << '\t' << flagsText(item.flags()) << '\n';
    }
    return Done;
}

// Prints the three figures on labelled lines. The collection is not fetched first as in the other
// commands, so a failure is reported through the statistics job alone.
int showStatistics(const QString &idText)
{
    qint64 id;
    if (!parseId(idText, &id)) {
        return usage(i18n("\"%1\" is not a collection id.", idText));
    }
    auto *job = new CollectionStatisticsJob(Collection(id));
    if (!run(job, i18n("Could not count the items of collection %1", id))) {
        return Failed;
    }
    const CollectionStatistics s = job->statistics();
    out() << i18n("count: %1", s.count()) << '\n'
          << i18n("unread: %1", s.unreadCount()) << '\n'
          << i18n("size: %1", s.size()) << '\n';
    return Done;
}

// A finding may hold several lines. Each is indented by two spaces, so the whole finding stands
// out below its heading, and blank lines are dropped.
void printFindings(const QStringList &findings)
{
    for (const QString &finding : findings) {
        for (const QString &line : finding.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            out() << "  " << line << '\n';
        }
    }
}

// Folder counters found off: named by the check, counted again from the
// items with --repair.
int repairStatistics(const QString &path, bool repair)
{
    // Without --repair this returns Damaged although the message calls the store sound. A script
    // that looks only at the exit status thus learns that something is off.
    if (!repair) {
        out() << i18n("\"orvel-store check --repair\" counts them again from the items.") << '\n';
        return Damaged;
    }
    QStringList repaired;
    // The list has two uses: after a success it names the counters put right, and after a failure
    // it holds the reasons.
    if (!Store::recountStatistics(&repaired)) {
        return fail(i18n("Could not count the folders of the store at %1 again: %2", path,
                         repaired.join(QStringLiteral("; "))));
    }
    out() << i18np("Counted again: 1 counter was put right.", "Counted again: %1 counters were put right.",
                   repaired.size())
          << '\n';
    return Done;
}

// With repair, folder counters found off are counted again from the items;
// nothing else is changed.
int checkStore(bool repair)
{
    const QString path = Store::storePath();
    // Asked before the check, because the check itself can take the mark away. Asked afterwards,
    // it could no longer tell that the store had been marked.
    const bool wasMarked = Store::isMarkedDamaged();
    QStringList findings;
    const Store::CheckResult result = Store::check(&findings);
    switch (result) {
    case Store::Sound:
    case Store::StatisticsWrong:
        if (result == Store::Sound) {
            out() << i18n("The store at %1 is sound.", path) << '\n';
        } else {
            out() << i18n("The store at %1 is sound, but some folder counters do not match the folders' items:", path)
                  << '\n';
            printFindings(findings);
        }
        if (wasMarked) {
            out() << i18n("It was marked as damaged before; the mark was removed and it takes writes again.") << '\n';
        }
        // Both results in this branch allow writing, so only here may the counters be repaired. A
        // damaged store returns below without looking at repair.
        return result == Store::Sound ? Done : repairStatistics(path, repair);
    case Store::Damaged:
        out() << i18n("The store at %1 is damaged:", path) << '\n';
        printFindings(findings);
        out() << i18n(
            "Nothing more is written to it. \"orvel-store recover NEWFILE\" copies what can be read into a new file.")
              << '\n';
        return Damaged;
    case Store::CheckFailed:
        break;
    }
    // Only a check that could not be carried out gets here; the findings then hold the reasons
    // instead of damage. It ends as a failed operation, kept apart from the status for a damaged
    // store.
    return fail(i18n("Could not check the store at %1: %2", path, findings.join(QStringLiteral("; "))));
}

// Copies into a new file and reports both what was saved and what was not. The target is made
// absolute first, so the path in the closing advice works from any directory.
int recoverStore(const QString &target)
{
    const QString path = Store::storePath();
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    QStringList saved;
    QStringList lost;
    const Store::RecoverResult result = Store::recover(targetPath, &saved, &lost);
    // In this case the list of losses carries the reasons for the failure. For the other results
    // it names what could not be copied.
    if (result == Store::RecoverFailed) {
        return fail(i18n("Could not recover the store at %1: %2", path, lost.join(QStringLiteral("; "))));
    }
    out() << i18n("Saved into %1: %2.", targetPath, saved.join(QStringLiteral(", "))) << '\n';
    if (!lost.isEmpty()) {
        out() << i18n("Could not be saved:") << '\n';
        for (const QString &line : qAsConst(lost)) {
            out() << "  " << line << '\n';
        }
    }
    out() << i18n("The store at %1 was left as it is. To use the new file, run orvel-store with --store %2, or move it "
                  "in place of the old one once no program uses the store.",
                  path, targetPath)
          << '\n';
    // A partly successful copy gets the same status as a damaged store, so a script can tell it
    // from a full one without reading the text.
    return result == Store::RecoveredAll ? Done : Damaged;
}

// One tab-separated line for each type. Capabilities and MIME types are lists and are joined with
// commas, so each stays within its column.
int listAgentTypes()
{
    for (const AgentType &t : AgentManager::self()->types()) {
        out() << t.identifier() << '\t' << t.name() << '\t' << t.capabilities().join(QLatin1Char(',')) << '\t'
              << t.mimeTypes().join(QLatin1Char(',')) << '\n';
    }
    return Done;
}

int listAgents()
{
    // Indexed by the value of status(), so the order must follow that enumeration, and a value
    // added there needs a name here. The words are not translated, so they read the same in any
    // language.
    static const char *const statusNames[] = {"idle", "running", "broken", "not-configured"};
    for (const AgentInstance &i : AgentManager::self()->instances()) {
        out() << i.identifier() << '\t' << i.type().identifier() << '\t' << statusNames[i.status()] << '\t'
              << (i.isOnline() ? "online" : "offline") << '\t' << i.name() << '\n';
    }
    return Done;
}

int createAgent(const QString &type, const QString &name, const QStringList &optionTexts)
{
    QVariantMap options;
    for (const QString &text : optionTexts) {
        const int eq = text.indexOf(QLatin1Char('='));
        // Covers both a missing "=" (-1) and an empty key (0). Only the first "=" splits, so
        // "url=a=b" gives the key "url" and the value "a=b", and "key=" gives an empty value. If a
        // key is repeated, the later value replaces the earlier one.
        if (eq <= 0) {
            return usage(i18n("An option is written key=value, not \"%1\".", text));
        }
        options.insert(text.left(eq), text.mid(eq + 1));
    }
    auto *job = new AgentInstanceCreateJob(type);
    job->setName(name);
    job->setOptions(options);
    if (!run(job, i18n("Could not create an agent of type \"%1\"", type))) {
        return Failed;
    }
    out() << job->instance().identifier();
    // The second column is printed only if the new instance came with a root collection, so a
    // reader of this output must expect one field or two.
    if (job->rootCollection().isValid()) {
        out() << '\t' << job->rootCollection().id();
    }
    out() << '\n';
    return Done;
}

int removeAgent(const QString &identifier, bool removeCollections)
{
    // Looked up first so that an unknown identifier gets a clear message and no remove job is
    // started for it.
    const AgentInstance instance = AgentManager::self()->instance(identifier);
    if (!instance.isValid()) {
        return fail(i18n("There is no agent instance \"%1\".", identifier));
    }
    auto *job = new AgentInstanceRemoveJob(instance);
    job->setRemoveCollections(removeCollections);
    return run(job, i18n("Could not remove the agent instance \"%1\"", identifier)) ? Done : Failed;
}

// Takes the first candidate that may be executed, the one beside this program before the installed
// one. Existing is not enough, as the file is handed to execv. An empty string means there is
// none.
QString mailVerbsProgram()
{
    for (const QString &candidate : helperCandidates(QStringLiteral("orvel-store-mail"))) {
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
    }
    return QString();
}

// Replaces this process with orvel-store-mail and the same arguments; the
// exit status is then that program's.
int runMailVerb(char **argv)
{
    const QString program = mailVerbsProgram();
    if (program.isEmpty()) {
        return fail(i18n("The mail commands need orvel-store-mail, which is not installed beside orvel-store."));
    }
    const QByteArray path = QFile::encodeName(program);
    // A successful execv replaces the whole process, and text still held in the stdio buffer would
    // be lost with it.
    fflush(stdout);
    // execv returns only when it fails, so the line below is the error path and errno still tells
    // the reason. argv is passed on untouched, which lets the other program parse the command line
    // by itself.
    execv(path.constData(), argv);
    return fail(i18n("Could not run %1: %2", program, QString::fromLocal8Bit(strerror(errno))));
}

// The line of a command in the overview, for "orvel-store COMMAND --help".
QString storeVerbHelp(const QString &description, const QString &verb)
{
    if (verb.isEmpty()) {
        return QString();
    }
    for (const QString &line : description.split(QLatin1Char('\n'))) {
        // The blank after the verb makes it match as a whole word. A translation of the overview
        // has to keep the two leading spaces and the command name; if no line matches, the caller
        // falls back to the full help.
        if (line.startsWith(QLatin1String("  ") + verb + QLatin1Char(' '))) {
            // After trimming, a run of two or more spaces can only be the gap between the columns,
            // and it becomes an empty line. The entry for show turns into "orvel-store show ITEM",
            // an empty line and "print an item's message". Only the first line of an entry is
            // used.
            return QStringLiteral("orvel-store ")
                + line.trimmed().replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral("\n\n"));
        }
    }
    return QString();
}

} // namespace

// Hands mail commands over to the other program first, then parses the command line, answers
// --help and --version, and runs the one command that was named. The command functions return
// their exit status instead of ending the program, so the output is flushed and the store closed
// in one place.
int main(int argc, char **argv)
{
    // Before anything else: the mail verbs load the mail library, which this
    // program does not.
    {
        // The arguments are converted by hand because QCoreApplication::arguments() can be used
        // only once an application object exists.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments.append(QString::fromLocal8Bit(argv[i]));
        }
        // value() gives an empty string for an index outside the list, so a command line without a
        // command is no special case here.
        if (isMailVerb(arguments.value(commandIndex(arguments)))) {
            // Needed for applicationDirPath() in the search for the program. Only one application
            // object may exist at a time; this branch returns, so the one below is made only for
            // the other commands.
            QCoreApplication app(argc, argv);
            return runMailVerb(argv);
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel-store"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    out().setCodec("UTF-8");
    err().setCodec("UTF-8");

    QCommandLineParser parser;
    // Translated only for the help: a command that runs does not pay for
    // the overview.
    const auto description = [] {
        // storeVerbHelp picks single lines out of this text. A command's line therefore has to
        // begin with two spaces and the command name, with at least two spaces before its
        // description.
        return i18n(
                   "Looks into a store and changes it.\n\n"
                   "Commands:\n"
                   "  collections                          list every collection: id, name, resource, items, unread\n"
                   "  create-collection NAME               create a collection (--parent ID, or --resource R at the top)\n"
                   "  import-mbox FILE                     import the messages of an mbox file (--collection ID)\n"
                   "  import-maildir DIR                   import a maildir and its subfolders (--collection ID)\n"
                   "  items COLLECTION                     list items: id, flags, size, subject\n"
                   "  show ITEM                            print an item's message\n"
                   "  set-flags ITEMS FLAG...              set flags on items (12 or 3-40,52), e.g. \\SEEN\n"
                   "  clear-flags ITEMS FLAG...            clear flags of items\n"
                   "  stats COLLECTION                     show item count, unread count and size\n"
                   "  agent-types                          list the agent types\n"
                   "  agents                               list the agent instances\n"
                   "  create-agent TYPE                    create an agent instance (--name, --option key=value)\n"
                   "  remove-agent IDENTIFIER              remove an agent instance (--remove-collections deletes its mail)\n"
                   "  check                                check the whole store file; a damaged store is marked and no longer written\n"
                   "                                       (--repair counts folder counters that are off again)\n"
                   "  recover NEWFILE                      copy what can be read of the store into a new store file")
            + QLatin1String("\n\n") + mailVerbsOverview();
    };
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption storeOption(QStringLiteral("store"), i18n("Use the store file <path>."), i18n("path"));
    const QCommandLineOption parentOption(QStringLiteral("parent"), i18n("Parent collection id."), i18n("id"));
    const QCommandLineOption resourceOption(QStringLiteral("resource"), i18n("Resource of a top-level collection."),
                                            i18n("resource"));
    const QCommandLineOption collectionOption(QStringLiteral("collection"), i18n("Collection to import into."),
                                              i18n("id"));
    const QCommandLineOption nameOption(QStringLiteral("name"), i18n("Name of a new agent instance."), i18n("name"));
    const QCommandLineOption optionOption(QStringLiteral("option"), i18n("Setting of a new agent instance."),
                                          i18n("key=value"));
    const QCommandLineOption removeCollectionsOption(QStringLiteral("remove-collections"),
                                                     i18n("Also delete the instance's collections and messages."));
    const QCommandLineOption repairOption(QStringLiteral("repair"),
                                          i18n("With check: count folder counters that are off again."));
    // One set of options serves all commands. The parser does not tie an option to a command; each
    // branch below reads just those it uses.
    parser.addOptions({storeOption, parentOption, resourceOption, collectionOption, nameOption, optionOption,
                       removeCollectionsOption, repairOption});
    parser.addPositionalArgument(QStringLiteral("command"), i18n("What to do; see the list above."));
    parser.addPositionalArgument(QStringLiteral("arguments"), i18n("The command's arguments."),
                                 QStringLiteral("[arguments...]"));
    // parse() only reports what it found, whereas process() would print errors and help and end
    // the program itself. Here the errors go through usage() with this program's own exit status.
    if (!parser.parse(QCoreApplication::arguments())) {
        return usage(parser.errorText());
    }
    // Answered before a command is looked at, so "orvel-store show --help" explains show and does
    // not run it. Without a command value(0) is empty, and the full help is printed.
    if (parser.isSet(QStringLiteral("help"))) {
        const QString overview = description();
        parser.setApplicationDescription(overview);
        const QString verbHelp = storeVerbHelp(overview, parser.positionalArguments().value(0));
        out() << (verbHelp.isEmpty() ? parser.helpText() : verbHelp + QLatin1Char('\n'));
        return Done;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out() << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return Done;
    }
    // Has to come before the commands, which use the store path. A relative path is resolved
    // against the current directory.
    if (parser.isSet(storeOption)) {
        Store::setStorePath(QFileInfo(parser.value(storeOption)).absoluteFilePath());
    }

    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        return usage(i18n("No command given."));
    }
    const QString command = args.takeFirst();
    // Each command with the number of arguments it takes (-1: one or more after the first).
    const auto needs = [&](int count) {
        // The command name has been taken out of args by now, so only its own arguments count.
        // "set-flags 12 \SEEN" leaves two, the least that -1 accepts: the items and one flag.
        return count < 0 ? args.size() >= 2 : args.size() == count;
    };
    int code = BadUsage;
    if (command == QLatin1String("collections") && needs(0)) {
        code = listCollections();
    } else if (command == QLatin1String("create-collection") && needs(1)) {
        code = createCollection(args.at(0), parser.value(parentOption), parser.value(resourceOption));
    } else if (command == QLatin1String("import-mbox") && needs(1)) {
        code = importMbox(args.at(0), parser.value(collectionOption));
    } else if (command == QLatin1String("import-maildir") && needs(1)) {
        code = importMaildir(args.at(0), parser.value(collectionOption));
    } else if (command == QLatin1String("items") && needs(1)) {
        code = listItems(args.at(0));
    } else if (command == QLatin1String("show") && needs(1)) {
        code = showItem(args.at(0));
    } else if ((command == QLatin1String("set-flags") || command == QLatin1String("clear-flags")) && needs(-1)) {
        code = changeFlags(args.at(0), args.mid(1), command == QLatin1String("set-flags"));
    } else if (command == QLatin1String("stats") && needs(1)) {
        code = showStatistics(args.at(0));
    } else if (command == QLatin1String("agent-types") && needs(0)) {
        code = listAgentTypes();
    } else if (command == QLatin1String("agents") && needs(0)) {
        code = listAgents();
    } else if (command == QLatin1String("create-agent") && needs(1)) {
        code = createAgent(args.at(0), parser.value(nameOption), parser.values(optionOption));
    } else if (command == QLatin1String("remove-agent") && needs(1)) {
        code = removeAgent(args.at(0), parser.isSet(removeCollectionsOption));
    } else if (command == QLatin1String("check") && needs(0)) {
        code = checkStore(parser.isSet(repairOption));
    } else if (command == QLatin1String("recover") && needs(1)) {
        code = recoverStore(args.at(0));
    } else {
        // Used only to choose between the two error messages. A command added to the chain above
        // must be added here too, or a wrong number of arguments would be reported as an unknown
        // command.
        const QStringList known = {QStringLiteral("collections"),  QStringLiteral("create-collection"),
                                   QStringLiteral("import-mbox"),  QStringLiteral("import-maildir"),
                                   QStringLiteral("items"),        QStringLiteral("show"),
                                   QStringLiteral("set-flags"),    QStringLiteral("clear-flags"),
                                   QStringLiteral("stats"),        QStringLiteral("agent-types"),
                                   QStringLiteral("agents"),       QStringLiteral("create-agent"),
                                   QStringLiteral("remove-agent"), QStringLiteral("check"),
                                   QStringLiteral("recover")};
        code = known.contains(command) ? usage(i18n("Wrong number of arguments for \"%1\".", command))
                                       : usage(i18n("Unknown command \"%1\".", command));
    }
    out().flush();
    // Commands that failed come through here as well, so the store is closed whatever the status.
    // The output is flushed before that.
    Store::close();
    return code;
}
