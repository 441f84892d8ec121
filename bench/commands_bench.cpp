// commands_bench: the mail commands over large folders against the plain
// work they amount to, side by side in one run on one store file.
//  1. MarkAsCommand marks N unread messages read (reading the folder, then
//     writing the flags in batches of 500, each its own transaction);
//     against reading the folder's flags and one prepared UPDATE stepped
//     over the unread rows in one SQLite transaction, and against
//     "notmuch tag +seen" over the same N messages in a maildir the bench
//     writes (skipped when notmuch is not installed).
//  2. MoveToTrashCommand moves the N messages to the default trash
//     (reading the folder, then moving batches of 5000); against one UPDATE
//     of their folder in one SQLite transaction.
//  3. RemoveDuplicatesJob over N messages of which 10 % are copies (reading
//     the headers, then the messages that share a Message-ID, then deleting
//     the copies in batches); against reading the same message bytes from
//     the store file, hashing them and deleting the copies in one
//     transaction, on an equal second folder; and against the job's own way
//     done by hand on a third one (headers only, the messages whose
//     Message-ID repeats read whole and compared, the copies deleted in
//     batches of 500 that each commit, with the store's sync setting), which
//     shows what the batches' commits cost. Also prints the job's peak
//     memory growth against the folder's size.
// The library's side also writes the change journal. For the move, the
// bench's folder model (the client that names the default trash) watches
// the folders and reads the moved items of each batch while the later ones
// are moved; the raw sides do neither.
// The raw sides run on the store file while the library has it closed, and
// on the same rows: the library's change is undone (untimed) before them.
// No session bus is reached (the address points nowhere, so no agent
// starts) and nothing of the user's is read or written.
// Usage: commands_bench [--runs N] [COUNT] [mark|move|duplicates...]: COUNT
// defaults to 100000; naming parts runs only those (all three by default).
// With several runs, marking and duplicate removal are measured on new
// folders each time and every time printed is the best of its runs (the
// peak memory the largest), which keeps a busy machine from deciding the
// ratios; notmuch and the move run once.
#include <OrvelVellum/markascommand.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/movetotrashcommand.h>
#include <OrvelVellum/removeduplicatesjob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include "benchenvironment.h"
#include "peakmeter.h"
#include "store_bench_common.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

using namespace Orvel;

namespace {

QByteArray benchMessage(int i)
{
    char buf[4096];
    int headerLength = 0;
    const int n = store_bench_message(i, buf, sizeof buf, &headerLength);
    return QByteArray(buf, n);
}

[[noreturn]] void die(const QString &what)
{
    fprintf(stderr, "commands_bench: %s\n", qPrintable(what));
    exit(1);
}

Collection newFolder(const Collection &parent, const QString &name)
{
    Collection folder;
    folder.setName(name);
    folder.setParentCollection(parent);
    folder.setResource(parent.resource());
    folder.setContentMimeTypes({QStringLiteral("message/rfc822")});
    folder.setRights(Collection::AllRights);
    auto *job = new CollectionCreateJob(folder);
    if (!job->exec()) {
        die(job->errorString());
    }
    return job->collection();
}

// Stores the messages numbered by the list, in transactions of a few
// thousand; returns their total size in bytes.
qint64 fill(const Collection &folder, const QVector<int> &numbers)
{
    qint64 bytes = 0;
    const int chunk = 5000;
    for (int start = 0; start < numbers.size(); start += chunk) {
        auto *sequence = new TransactionSequence;
        for (int i = start; i < std::min<int>(start + chunk, numbers.size()); ++i) {
            Item item;
            item.setMimeType(QStringLiteral("message/rfc822"));
            const QByteArray payload = benchMessage(numbers.at(i));
            bytes += payload.size();
            item.setPayloadFromData(payload);
            new ItemCreateJob(item, folder, sequence);
        }
        if (!sequence->exec()) {
            die(QStringLiteral("storing messages failed: ") + sequence->errorString());
        }
    }
    return bytes;
}

// Runs the command to its end; seconds from execute() to its deletion.
double runCommand(CommandBase *command, CommandBase::Result *outcome)
{
    QObject::connect(command, &CommandBase::result, [outcome](CommandBase::Result result) {
        *outcome = result;
    });
    QSignalSpy destroyed(command, &QObject::destroyed);
    QElapsedTimer timer;
    timer.start();
    command->execute();
    while (destroyed.isEmpty()) {
        destroyed.wait(600000);
    }
    return timer.nsecsElapsed() / 1e9;
}

// The store file, opened directly while the library has it closed.
class RawStore
{
public:
    explicit RawStore(const QString &path)
    {
        Store::close();
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK) {
            die(QStringLiteral("cannot open the store file"));
        }
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~RawStore() { sqlite3_close(m_db); }
    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            die(QString::fromUtf8(error));
        }
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            die(QString::fromUtf8(sqlite3_errmsg(m_db)));
        }
        return statement;
    }
    QVector<qint64> idsOf(qint64 collection)
    {
        QVector<qint64> ids;
        sqlite3_stmt *q = prepare("SELECT id FROM items WHERE collection_id = ? ORDER BY id");
        sqlite3_bind_int64(q, 1, collection);
        while (sqlite3_step(q) == SQLITE_ROW) {
            ids.append(sqlite3_column_int64(q, 0));
        }
        sqlite3_finalize(q);
        return ids;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Seconds for marking the folder read by hand: reading the flags of its
// messages (what the command, too, has to read to know which to change) and
// one prepared UPDATE stepped over each unread one, in one transaction. The
// rows are made unread first.
// *updateOnly: the part of it spent on the UPDATEs and the commit alone.
double rawMarkRead(const QString &path, qint64 folder, int count, double *updateOnly)
{
    RawStore raw(path);
    sqlite3_stmt *seen = raw.prepare("SELECT count(*) FROM items WHERE collection_id = ? AND seen = 1");
    sqlite3_bind_int64(seen, 1, folder);
    if (sqlite3_step(seen) != SQLITE_ROW || sqlite3_column_int(seen, 0) != count) {
        die(QStringLiteral("MarkAsCommand did not mark every message read"));
    }
    sqlite3_finalize(seen);
    sqlite3_stmt *unread = raw.prepare("UPDATE items SET flags = '', seen = 0 WHERE collection_id = ?");
    sqlite3_bind_int64(unread, 1, folder);
    sqlite3_step(unread);
    sqlite3_finalize(unread);
    QElapsedTimer timer;
    timer.start();
    raw.exec("BEGIN IMMEDIATE");
    QVector<qint64> ids;
    sqlite3_stmt *read = raw.prepare("SELECT id, flags FROM items WHERE collection_id = ? ORDER BY id");
    sqlite3_bind_int64(read, 1, folder);
    while (sqlite3_step(read) == SQLITE_ROW) {
        const QByteArray flags(static_cast<const char *>(sqlite3_column_blob(read, 1)), sqlite3_column_bytes(read, 1));
        if (!flags.contains("\\SEEN")) {
            ids.append(sqlite3_column_int64(read, 0));
        }
    }
    sqlite3_finalize(read);
    const qint64 readDone = timer.nsecsElapsed();
    sqlite3_stmt *update = raw.prepare("UPDATE items SET flags = '\\SEEN', seen = 1, revision = revision + 1,"
                                       " mtime = ? WHERE id = ?");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 id : ids) {
        sqlite3_bind_int64(update, 1, now);
        sqlite3_bind_int64(update, 2, id);
        if (sqlite3_step(update) != SQLITE_DONE) {
            die(QStringLiteral("raw update failed"));
        }
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    raw.exec("COMMIT");
    const qint64 total = timer.nsecsElapsed();
    *updateOnly = (total - readDone) / 1e9;
    return total / 1e9;
}

// Seconds for one UPDATE that moves every message of the folder to the
// trash, in one transaction. The messages are put back first.
double rawMove(const QString &path, qint64 from, qint64 trash, const QVector<qint64> &moved)
{
    RawStore raw(path);
    raw.exec("BEGIN IMMEDIATE");
    sqlite3_stmt *back = raw.prepare("UPDATE items SET collection_id = ? WHERE id = ?");
    for (qint64 id : moved) {
        sqlite3_bind_int64(back, 1, from);
        sqlite3_bind_int64(back, 2, id);
        sqlite3_step(back);
        sqlite3_reset(back);
    }
    sqlite3_finalize(back);
    raw.exec("COMMIT");

    QElapsedTimer timer;
    timer.start();
    raw.exec("BEGIN IMMEDIATE");
    sqlite3_stmt *move = raw.prepare("UPDATE items SET collection_id = ? WHERE collection_id = ?");
    sqlite3_bind_int64(move, 1, trash);
    sqlite3_bind_int64(move, 2, from);
    if (sqlite3_step(move) != SQLITE_DONE) {
        die(QStringLiteral("raw move failed"));
    }
    sqlite3_finalize(move);
    raw.exec("COMMIT");
    return timer.nsecsElapsed() / 1e9;
}

// The stored message of a row: its header and body columns, from column
// first on, joined.
QByteArray messageBytes(sqlite3_stmt *row, int first)
{
    QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(row, first)), sqlite3_column_bytes(row, first));
    bytes.append(static_cast<const char *>(sqlite3_column_blob(row, first + 1)), sqlite3_column_bytes(row, first + 1));
    return bytes;
}

// Deletes the items (their parts and attributes with them) in transactions
// of batchSize items each.
void rawDelete(RawStore &raw, const QVector<qint64> &ids, int batchSize)
{
    sqlite3_stmt *remove = raw.prepare("DELETE FROM items WHERE id = ?");
    for (int first = 0; first < ids.size(); first += batchSize) {
        raw.exec("BEGIN IMMEDIATE");
        for (int i = first; i < qMin(first + batchSize, int(ids.size())); ++i) {
            sqlite3_bind_int64(remove, 1, ids.at(i));
            if (sqlite3_step(remove) != SQLITE_DONE) {
                die(QStringLiteral("raw delete failed"));
            }
            sqlite3_reset(remove);
        }
        raw.exec("COMMIT");
    }
    sqlite3_finalize(remove);
}

// Seconds for the same work done by hand: reading every message of the
// folder from the store file, hashing its bytes, taking a message whose
// hash and bytes equal those of an earlier one for a copy, and deleting
// the copies (their parts with them) in one transaction. *sum keeps the
// hashes from being optimised away; *copies counts the copies deleted.
// *readAndHash: the part of it spent before the deletion.
double rawRemoveCopies(const QString &path, qint64 folder, uint *sum, int *copies, double *readAndHash)
{
    RawStore raw(path);
    raw.exec("PRAGMA foreign_keys = ON");
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *q = raw.prepare("SELECT i.id, p.header, p.body FROM items i JOIN item_parts p ON p.item_id = i.id"
                                  " WHERE i.collection_id = ? ORDER BY i.id");
    sqlite3_bind_int64(q, 1, folder);
    QHash<uint, QByteArray> firstByHash;
    QVector<qint64> copyIds;
    while (sqlite3_step(q) == SQLITE_ROW) {
        const QByteArray bytes = messageBytes(q, 1);
        const uint hash = qHash(bytes, 0);
        *sum += hash;
        const auto first = firstByHash.constFind(hash);
        if (first == firstByHash.constEnd()) {
            firstByHash.insert(hash, bytes);
        } else if (*first == bytes) {
            copyIds.append(sqlite3_column_int64(q, 0));
        }
    }
    sqlite3_finalize(q);
    *readAndHash = timer.nsecsElapsed() / 1e9;
    rawDelete(raw, copyIds, qMax(1, int(copyIds.size())));
    *copies = copyIds.size();
    return timer.nsecsElapsed() / 1e9;
}

// The Message-ID of a stored header as the bench writes it (one line,
// no folding); empty when there is none.
QByteArray plainMessageId(const char *header, int size)
{
    static const char name[] = "\nmessage-id:";
    const int nameLength = int(sizeof name) - 1;
    for (int i = 0; i + nameLength <= size; ++i) {
        if (qstrnicmp(header + i, name, uint(nameLength)) != 0) {
            continue;
        }
        int end = i + nameLength;
        while (end < size && header[end] != '\r' && header[end] != '\n') {
            ++end;
        }
        return QByteArray(header + i + nameLength, end - i - nameLength).trimmed();
    }
    return QByteArray();
}

// Seconds for the job's own way done by hand, with the store's settings
// (synchronous = NORMAL, foreign keys): reading the headers of the folder
// only and grouping them by Message-ID, reading whole the messages whose id
// repeats and comparing their bytes with the first of their group, then
// deleting the copies in batches of batchSize, each its own transaction.
// *deleteOnly: the part of it spent on the batches.
double rawRemoveCopiesAsTheJob(const QString &path, qint64 folder, int batchSize, int *copies, double *deleteOnly)
{
    RawStore raw(path);
    raw.exec("PRAGMA foreign_keys = ON");
    raw.exec("PRAGMA synchronous = NORMAL");
    QElapsedTimer timer;
    timer.start();
    raw.exec("BEGIN");
    sqlite3_stmt *headers = raw.prepare("SELECT i.id, p.header FROM items i JOIN item_parts p ON p.item_id = i.id"
                                        " WHERE i.collection_id = ? ORDER BY i.id");
    sqlite3_bind_int64(headers, 1, folder);
    QHash<QByteArray, int> groupOf;
    QVector<qint64> firstOf;
    QHash<int, QVector<qint64>> laterOf;
    while (sqlite3_step(headers) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(headers, 0);
        const QByteArray key = plainMessageId(static_cast<const char *>(sqlite3_column_blob(headers, 1)),
                                              sqlite3_column_bytes(headers, 1));
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            groupOf.insert(key, firstOf.size());
            firstOf.append(id);
        } else {
            laterOf[*found].append(id);
        }
    }
    sqlite3_finalize(headers);
    sqlite3_stmt *whole = raw.prepare("SELECT header, body FROM item_parts WHERE item_id = ?");
    const auto bytesOf = [whole](qint64 id) {
        sqlite3_bind_int64(whole, 1, id);
        const QByteArray bytes = sqlite3_step(whole) == SQLITE_ROW ? messageBytes(whole, 0) : QByteArray();
        sqlite3_reset(whole);
        return bytes;
    };
    QVector<int> shared = laterOf.keys().toVector();
    std::sort(shared.begin(), shared.end());
    QVector<qint64> copyIds;
    for (int group : qAsConst(shared)) {
        const QByteArray kept = bytesOf(firstOf.at(group));
        for (qint64 id : laterOf.value(group)) {
            if (bytesOf(id) == kept) {
                copyIds.append(id);
            }
        }
    }
    sqlite3_finalize(whole);
    raw.exec("COMMIT");
    const qint64 examined = timer.nsecsElapsed();
    rawDelete(raw, copyIds, batchSize);
    *copies = copyIds.size();
    const qint64 total = timer.nsecsElapsed();
    *deleteOnly = (total - examined) / 1e9;
    return total / 1e9;
}

// Seconds for "notmuch tag +seen" over every message of a maildir of the
// same messages, after "notmuch new" (untimed); negative without notmuch.
double notmuchTagSeen(const QString &dir, int count)
{
    const QString notmuch = QStandardPaths::findExecutable(QStringLiteral("notmuch"));
    if (notmuch.isEmpty()) {
        return -1;
    }
    const QString maildir = dir + QStringLiteral("/maildir");
    for (const char *sub : {"cur", "new", "tmp"}) {
        QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
    }
    for (int i = 0; i < count; ++i) {
        QFile file(maildir + QStringLiteral("/cur/%1.bench:2,").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(benchMessage(i)) < 0) {
            die(QStringLiteral("cannot write the maildir"));
        }
    }
    const QString config = dir + QStringLiteral("/notmuch-config");
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly)) {
        die(QStringLiteral("cannot write the notmuch configuration"));
    }
    configFile.write("[database]\npath=" + QFile::encodeName(maildir)
                     + "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                       "[new]\ntags=unread;inbox;\n[maildir]\nsynchronize_flags=false\n");
    configFile.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTMUCH_CONFIG"), config);
    auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(notmuch, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            die(QStringLiteral("notmuch %1 failed").arg(arguments.join(QLatin1Char(' '))));
        }
    };
    run({QStringLiteral("new"), QStringLiteral("--quiet")});
    QElapsedTimer timer;
    timer.start();
    run({QStringLiteral("tag"), QStringLiteral("+seen"), QStringLiteral("--"), QStringLiteral("*")});
    return timer.nsecsElapsed() / 1e9;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

// 1. MarkAsCommand against the raw UPDATEs and notmuch.
void benchMark(const QString &path, const QString &dir, const Collection &local, int count, int runs)
{
    QVector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    double mark = HUGE_VAL;
    double rawMark = HUGE_VAL;
    double rawUpdateOnly = HUGE_VAL;
    for (int run = 0; run < runs; ++run) {
        const Collection inbox = newFolder(local, QStringLiteral("marked %1").arg(run));
        fill(inbox, numbers);
        CommandBase::Result outcome = CommandBase::NoResult;
        mark = std::min(
            mark,
            runCommand(new MarkAsCommand(MessageStatus::statusRead(), QVector<Collection>{inbox}, false, false),
                       &outcome));
        if (outcome != CommandBase::Success) {
            die(QStringLiteral("MarkAsCommand failed"));
        }
        double updateOnly = 0;
        rawMark = std::min(rawMark, rawMarkRead(path, inbox.id(), count, &updateOnly));
        rawUpdateOnly = std::min(rawUpdateOnly, updateOnly);
    }
    const double notmuch = notmuchTagSeen(dir + QStringLiteral("/notmuch"), count);
    printf("%-52s %10.3f\n", "MarkAsCommand (mark read)", mark);
    printf("%-52s %10.3f\n", "raw flags read + UPDATE per row, one transaction", rawMark);
    printf("%-52s %10.3f\n", "  of which the UPDATEs and the commit", rawUpdateOnly);
    if (notmuch >= 0) {
        printf("%-52s %10.3f\n", "notmuch tag +seen", notmuch);
    } else {
        printf("%-52s %10s\n", "notmuch tag +seen", "absent");
    }
    printf("mark read: ratio to raw read + UPDATE (target <= 2): %.2f\n", ratio(mark, rawMark));
    printf("mark read: ratio to the raw UPDATEs alone: %.2f\n", ratio(mark, rawUpdateOnly));
    if (notmuch >= 0) {
        printf("mark read: ratio to notmuch (target < 1): %.2f\n", ratio(mark, notmuch));
    }
}

// 2. MoveToTrashCommand, with the default trash found in an entity model as
// the action managers give it, against the raw UPDATE of the folder.
void benchMove(const QString &path, const Collection &local, const Collection &trash, int count)
{
    QVector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    const Collection inbox = newFolder(local, QStringLiteral("moved"));
    fill(inbox, numbers);
    double moveSeconds = 0;
    const QVector<qint64> moved = [&] {
        Monitor monitor;
        EntityTreeModel model(&monitor);
        model.setCollectionFetchStrategy(EntityTreeModel::FetchCollectionsRecursive);
        model.setItemPopulationStrategy(EntityTreeModel::NoItemPopulation);
        QSignalSpy fetched(&model, &EntityTreeModel::collectionTreeFetched);
        if (!model.isCollectionTreeFetched() && !fetched.wait(60000)) {
            die(QStringLiteral("the folder tree was not read"));
        }
        CommandBase::Result outcome = CommandBase::NoResult;
        moveSeconds = runCommand(new MoveToTrashCommand(&model, QVector<Collection>{inbox}), &outcome);
        if (outcome != CommandBase::Success) {
            die(QStringLiteral("MoveToTrashCommand failed"));
        }
        RawStore raw(path);
        const QVector<qint64> ids = raw.idsOf(trash.id());
        if (ids.size() != count) {
            die(QStringLiteral("MoveToTrashCommand moved %1 messages").arg(ids.size()));
        }
        return ids;
    }();
    const double rawMoveSeconds = rawMove(path, inbox.id(), trash.id(), moved);
    printf("%-52s %10.3f\n", "MoveToTrashCommand", moveSeconds);
    printf("%-52s %10.3f\n", "raw UPDATE of the folder, one transaction", rawMoveSeconds);
    printf("move to trash: ratio to raw UPDATE: %.2f\n", ratio(moveSeconds, rawMoveSeconds));
}

// 3. RemoveDuplicatesJob, every tenth message a copy of the one before it,
// against the raw sides on equal folders (they delete their copies for
// good).
void benchDuplicates(const QString &path, const Collection &local, int count, int runs)
{
    QVector<int> withCopies;
    withCopies.reserve(count);
    for (int i = 0; i < count; ++i) {
        withCopies.append(i % 10 == 9 ? i - 1 : i);
    }
    qint64 folderBytes = 0;
    uint sum = 0;
    double rawHash = HUGE_VAL;
    double rawReadHash = HUGE_VAL;
    double rawJob = HUGE_VAL;
    double rawJobDelete = HUGE_VAL;
    double dedupSeconds = HUGE_VAL;
    long peak = 0;
    const char *peakMethod = "";
    for (int run = 0; run < runs; ++run) {
        const Collection doubled = newFolder(local, QStringLiteral("duplicates %1").arg(run));
        const Collection rawDoubled = newFolder(local, QStringLiteral("duplicates by hand %1").arg(run));
        const Collection rawAsJob = newFolder(local, QStringLiteral("duplicates by hand as the job %1").arg(run));
        folderBytes = fill(doubled, withCopies);
        fill(rawDoubled, withCopies);
        fill(rawAsJob, withCopies);
        int rawCopies = 0;
        double readHash = 0;
        // Each side starts with nothing left for the system to write back
        // from the fills (or the side before it), which would slow its
        // deletes by chance.
        store_bench_settle();
        rawHash = std::min(rawHash, rawRemoveCopies(path, rawDoubled.id(), &sum, &rawCopies, &readHash));
        rawReadHash = std::min(rawReadHash, readHash);
        if (rawCopies != count / 10) {
            die(QStringLiteral("the raw side found %1 copies").arg(rawCopies));
        }
        int rawJobCopies = 0;
        double jobDelete = 0;
        store_bench_settle();
        rawJob = std::min(rawJob, rawRemoveCopiesAsTheJob(path, rawAsJob.id(), 500, &rawJobCopies, &jobDelete));
        rawJobDelete = std::min(rawJobDelete, jobDelete);
        if (rawJobCopies != count / 10) {
            die(QStringLiteral("the raw side as the job found %1 copies").arg(rawJobCopies));
        }
        store_bench_settle();
        const PeakMeter meter;
        auto *dedup = new RemoveDuplicatesJob(doubled);
        QElapsedTimer timer;
        timer.start();
        if (!dedup->exec()) {
            die(QStringLiteral("RemoveDuplicatesJob failed"));
        }
        dedupSeconds = std::min(dedupSeconds, timer.nsecsElapsed() / 1e9);
        // The largest growth of all runs.
        peak = std::max(peak, meter.peakKib());
        peakMethod = meter.method();
        auto *left = new ItemFetchJob(doubled);
        if (!left->exec() || left->items().size() != count - count / 10) {
            die(QStringLiteral("RemoveDuplicatesJob left %1 messages").arg(left->items().size()));
        }
    }
    printf("%-52s %10.3f\n", "RemoveDuplicatesJob (10 % copies)", dedupSeconds);
    printf("%-52s %10.3f\n", "raw read + hash + delete of the copies", rawHash);
    printf("%-52s %10.3f\n", "  of which read + hash", rawReadHash);
    printf("%-52s %10.3f\n", "raw as the job: headers, repeats whole, 500 per txn", rawJob);
    printf("%-52s %10.3f\n", "  of which the deletes, 500 per transaction", rawJobDelete);
    printf("remove duplicates: ratio to read + hash + delete: %.2f\n", ratio(dedupSeconds, rawHash));
    printf("remove duplicates: ratio to read + hash alone (target <= 1.5): %.2f\n", ratio(dedupSeconds, rawReadHash));
    printf("remove duplicates: ratio to the raw side done as the job: %.2f\n", ratio(dedupSeconds, rawJob));
    printf("remove duplicates: peak memory growth %.1f MiB (%s) against a folder of %.1f MiB: %.2f (target <= 0.5)\n",
           peak / 1024.0, peakMethod, folderBytes / 1048576.0, ratio(peak * 1024.0, folderBytes));
    printf("(checksum %u)\n", sum);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    isolateBench(dir, "commands-bench");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int runCount = 1;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--runs")) {
        runCount = arguments.at(1).toInt();
        arguments = arguments.mid(2);
    }
    const int count = arguments.isEmpty() ? 100000 : arguments.takeFirst().toInt();
    QSet<QByteArray> parts;
    for (const QString &part : qAsConst(arguments)) {
        parts.insert(part.toLatin1());
    }
    const QSet<QByteArray> known{"mark", "move", "duplicates"};
    if (count <= 0 || runCount <= 0 || !(parts - known).isEmpty()) {
        fprintf(stderr, "usage: commands_bench [--runs N] [count] [mark|move|duplicates...]\n");
        return 2;
    }
    const auto runs = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(part);
    };
    const QString path = dir.filePath(QStringLiteral("store/store.sqlite"));
    Store::setStorePath(path);
    auto *request = new SpecialMailCollectionsRequestJob;
    request->requestDefaultCollection(SpecialMailCollections::Trash);
    if (!request->exec()) {
        die(QStringLiteral("no trash: ") + request->errorString());
    }
    const Collection trash = request->collection();
    const Collection local = trash.parentCollection();
    printf("commands_bench: %d messages, best of %d run(s)\n", count, runCount);

    if (runs("mark")) {
        benchMark(path, dir.path(), local, count, runCount);
    }
    if (runs("move")) {
        benchMove(path, local, trash, count);
    }
    if (runs("duplicates")) {
        benchDuplicates(path, local, count, runCount);
    }
    return 0;
}
