// Store: where the database lives and how it is opened. A private directory
// and file; newer, foreign and corrupt files refused untouched; a location
// that cannot be written, a full store, and a writer killed mid-transaction
// all leave a consistent store and a clear error; attribute bytes garbled
// by another program fail no job.
#include "../storecounters.h"
#include "foreigndatabase.h"
#include "storefixture.h"
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/job.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <signal.h>
#include <unistd.h>

using namespace Orvel;

namespace {

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The first value of a query on a database opened apart from the store
// (name and connect options as QSqlDatabase takes them), and the result of
// an integrity check when asked; -1 when it cannot be read.
qint64 queryApart(const QString &name, const QString &options, const QString &sql, QString *integrity)
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(name);
        db.setConnectOptions(options);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) {
                count = q.value(0).toLongLong();
            }
            if (integrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()) {
                *integrity = q.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

qint64 countRows(const QString &path, const QString &sql, QString *integrity = nullptr)
{
    return queryApart(path, QString(), sql, integrity);
}

// The same, read from the store file alone: what its write-ahead log holds
// that has not been checked back in is not seen. -1 when it cannot be read
// (a check-in under way).
qint64 countRowsInFileAlone(const QString &path, const QString &sql)
{
    return queryApart(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"),
                      QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"), sql, nullptr);
}

// Any unprivileged account will do; this one exists on every system.
constexpr uid_t kUnprivilegedId = 65534;

struct CommandResult {
    int exitCode = -1;
    QByteArray output;
    // Both channels, for the message of a failed check.
    QByteArray everything;
};

CommandResult runCommand(const QStringList &command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    CommandResult result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.output = process.readAllStandardOutput();
    result.everything = result.output + process.readAllStandardError();
    return result;
}

Item mailItem(int bodySize = 10)
{
    return StoreFixture::mailItem(QByteArrayLiteral("Subject: x\n\n") + QByteArray(bodySize, 'b'));
}

} // namespace

class StoreTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void defaultLocationFollowsTheInstance_data()
    {
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QByteArray() << QStringLiteral("/orvel/default");
        QTest::newRow("named") << QByteArray("work") << QStringLiteral("/orvel/work");
        QTest::newRow("path tricks stay inside") << QByteArray("../../etc") << QStringLiteral("/orvel/.._.._etc");
        QTest::newRow("dot dot") << QByteArray("..") << QStringLiteral("/orvel/default");
    }
    void defaultLocationFollowsTheInstance()
    {
        QFETCH(QByteArray, instance);
        QFETCH(QString, expected);
        if (instance.isNull()) {
            qunsetenv("ORVEL_INSTANCE");
        } else {
            qputenv("ORVEL_INSTANCE", instance);
        }
        const QString directory = Store::dataDirectory();
        qunsetenv("ORVEL_INSTANCE");
        QVERIFY2(directory.endsWith(expected), qPrintable(directory));
    }

    void storeIsPrivate()
    {
        QVERIFY(StoreFixture::collection(QStringLiteral("inbox")).isValid());
        QCOMPARE(Store::storePath(), store->path);
        const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileInfo file(store->path);
        QCOMPARE(file.permissions() & everyone, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QFileInfo dir(file.absolutePath());
        QCOMPARE(dir.permissions() & everyone,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void committedDataSurvivesReopening()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        StoreFixture::item(inbox, {"\\SEEN"});
        Store::close();
        const Item::List items = StoreFixture::items(inbox);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().flags(), Item::Flags({"\\SEEN"}));
    }

    // Closing leaves a small write-ahead log as it is (no syncs on a short
    // program's exit) and checks a large one back into the file.
    void closingChecksInOnlyALargeLog_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("logKept");
        QTest::newRow("a few small writes") << 3 << true;
        QTest::newRow("one transaction of 12 MiB") << 12 << false;
    }
    void closingChecksInOnlyALargeLog()
    {
        QFETCH(int, messages);
        QFETCH(bool, logKept);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        auto *transaction = new TransactionSequence;
        for (int i = 0; i < messages; ++i) {
            // A mebibyte each in the large case, a few bytes otherwise.
            new ItemCreateJob(mailItem(logKept ? 10 : 1024 * 1024), inbox, transaction);
        }
        QVERIFY2(transaction->exec(), qPrintable(transaction->errorString()));
        Store::close();
        const qint64 logSize = QFileInfo(store->path + QStringLiteral("-wal")).size();
        if (logKept) {
            QVERIFY(logSize > 0);
        } else {
            QCOMPARE(logSize, qint64(0));
        }
        QCOMPARE(countRows(store->path, QStringLiteral("SELECT count(*) FROM item_parts")), qint64(messages));
        QCOMPARE(StoreFixture::items(inbox).size(), messages);
    }

    // Commits leave the write-ahead log to grow past the point where SQLite
    // itself would check it back in; once the store has been idle for a
    // moment it is checked in, with the store still open.
    void aLargeLogIsCheckedInOnceTheStoreIsIdle()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        // A mebibyte each, in a transaction each: together past a thousand
        // pages of log.
        const int messages = 6;
        for (int i = 0; i < messages; ++i) {
            auto *job = new ItemCreateJob(mailItem(1024 * 1024), inbox);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(countRowsInFileAlone(store->path, QStringLiteral("SELECT count(*) FROM items")),
                                  qint64(messages), 10000);
    }

    // Written without a pause, the store is never idle, so the check-in of
    // an idle moment never comes: the log must stay bounded all the same.
    void theLogStaysBoundedUnderWritesWithoutPause()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const QString log = store->path + QLatin1String("-wal");
        qint64 largest = 0;
        for (int i = 0; i < 160; ++i) {
            auto *job = new ItemCreateJob(mailItem(1024 * 1024), inbox);
            QVERIFY2(job->exec(), qPrintable(job->errorString()));
            largest = qMax(largest, QFileInfo(log).size());
        }
        // 160 MiB written: the log never held much more than its bound
        // (64 MiB) and one commit.
        QVERIFY2(largest < qint64(80) * 1024 * 1024, qPrintable(QString::number(largest)));
    }

    // Both create the file, its schema and a collection; the loser of each
    // race waits for the winner. Several rounds, each on a new file: the
    // moment both switch the new file to its log at once is short.
    void twoProcessesCreatingTheStoreAtOnceBothSucceed()
    {
        Store::close();
        const QString folder = QFileInfo(store->path).absolutePath();
        for (int round = 0; round < 8; ++round) {
            const QString path = QStringLiteral("%1/race-%2/store.sqlite").arg(folder).arg(round);
            QProcess a;
            QProcess b;
            a.start(QStringLiteral(STORE_TEST_HELPER),
                    {QStringLiteral("collection"), path, QStringLiteral("a"), QStringLiteral("r")});
            b.start(QStringLiteral(STORE_TEST_HELPER),
                    {QStringLiteral("collection"), path, QStringLiteral("b"), QStringLiteral("r")});
            QVERIFY(a.waitForFinished(30000) && b.waitForFinished(30000));
            QVERIFY2(a.exitCode() == 0, a.readAllStandardOutput().constData());
            QVERIFY2(b.exitCode() == 0, b.readAllStandardOutput().constData());
            QCOMPARE(countRows(path, QStringLiteral("SELECT count(*) FROM collections WHERE id > 0")), qint64(2));
        }
    }

    void refusedFilesAreLeftUntouched_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<int>("error");
        QTest::newRow("newer format") << QStringList{QStringLiteral("PRAGMA application_id = 1330796108"),
                                                     QStringLiteral("CREATE TABLE future (x)"),
                                                     QStringLiteral("PRAGMA user_version = 99")}
                                      << QByteArray() << int(Job::ProtocolVersionMismatch);
        QTest::newRow("another program's database") << QStringList{QStringLiteral("CREATE TABLE contacts (name)")}
                                                    << QByteArray() << int(Job::ConnectionFailed);
        QTest::newRow("not a database") << QStringList() << QByteArray(8192, '\x5a') << int(Job::ConnectionFailed);
    }
    void refusedFilesAreLeftUntouched()
    {
        QFETCH(QStringList, statements);
        QFETCH(QByteArray, garbage);
        QFETCH(int, error);
        Store::close();
        QVERIFY(QDir().mkpath(QFileInfo(store->path).absolutePath()));
        if (!garbage.isEmpty()) {
            QFile file(store->path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        } else {
            QVERIFY(writeForeignDatabase(store->path, statements));
        }
        const QByteArray before = fileHash(store->path);

        for (int attempt = 0; attempt < 2; ++attempt) {
            auto *job = new CollectionCreateJob([] {
                Collection c;
                c.setName(QStringLiteral("inbox"));
                return c;
            }());
            QVERIFY(!job->exec());
            QCOMPARE(job->error(), error);
            QVERIFY2(job->errorText().contains(store->path), qPrintable(job->errorText()));
        }
        Store::close();
        QCOMPARE(fileHash(store->path), before);
        QVERIFY(!QFileInfo::exists(store->path + QStringLiteral("-wal")));
    }

    void unwritableLocationGivesAClearError()
    {
        // A plain file where the store's directory should be.
        const QString blocker = store->dir->filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Store::setStorePath(blocker + QStringLiteral("/store/store.sqlite"));
        auto *job = new ItemFetchJob(Collection::root());
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::ConnectionFailed));
        QVERIFY2(job->errorText().contains(blocker), qPrintable(job->errorText()));
    }

    void readOnlyLocationRefusesWritesAndKeepsData_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("read-only file") << false << QByteArray("the file cannot be written");
        QTest::newRow("read-only directory") << true << QByteArray("its folder cannot be written");
    }
    void readOnlyLocationRefusesWritesAndKeepsData()
    {
        QFETCH(bool, directory);
        QFETCH(QByteArray, reason);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Item kept = StoreFixture::item(inbox, {"\\SEEN"}, StoreFixture::message("kept"));
        Store::close();
        // The store leaves its write-ahead log beside the file when it
        // closes; a program that does not (this check) folds it in and
        // removes it, so that the location is tested without side files.
        countRows(store->path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString storeDirectory = QFileInfo(store->path).absolutePath();

        // The writer is another process. File modes do not bind the
        // superuser, so as root it runs as an unprivileged user that owns
        // the store, as the store's owner would.
        QStringList command{QStringLiteral(STORE_TEST_HELPER)};
        if (geteuid() == 0) {
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kUnprivilegedId),
                                  QStringLiteral("--regid=%1").arg(kUnprivilegedId), QStringLiteral("--clear-groups")}
                + command;
            for (const QString &path : {store->dir->path(), storeDirectory, store->path}) {
                QVERIFY2(::chown(QFile::encodeName(path).constData(), kUnprivilegedId, kUnprivilegedId) == 0,
                         qPrintable(path));
            }
            if (!runCommand(command).output.startsWith("usage")) {
                QSKIP("cannot run the writer as an unprivileged user here");
            }
        }
        const auto makeWritable = [&] {
            QFile::setPermissions(storeDirectory,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::setPermissions(store->path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        const auto restore = qScopeGuard(makeWritable);
        if (directory) {
            QVERIFY(QFile::setPermissions(storeDirectory, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            QVERIFY(QFile::setPermissions(store->path, QFileDevice::ReadOwner));
        }
        const QByteArray before = fileHash(store->path);

        const QString collectionId = QString::number(inbox.id());
        const QStringList create =
            command + QStringList{QStringLiteral("create"), store->path, collectionId, QStringLiteral("1")};
        const CommandResult writer = runCommand(create);
        QVERIFY2(writer.exitCode == 1, writer.everything.constData());
        QVERIFY2(writer.output.startsWith("failed " + QByteArray::number(Job::StorageFailure) + ": "),
                 writer.everything.constData());
        QVERIFY2(writer.output.contains(QFile::encodeName(store->path)), writer.everything.constData());
        QVERIFY2(writer.output.contains("read-only (" + reason + ")"), writer.everything.constData());
        // Reading works all the same: the folder takes no side files, so
        // the store is read without them.
        const CommandResult reader =
            runCommand(command + QStringList{QStringLiteral("count"), store->path, collectionId});
        QVERIFY2(reader.output == "1\n", reader.everything.constData());
        QCOMPARE(fileHash(store->path), before);

        makeWritable();
        const Item::List items = StoreFixture::items(inbox);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().id(), kept.id());
        QCOMPARE(items.first().flags(), Item::Flags({"\\SEEN"}));
        // And it takes writes again: the refused attempt left nothing behind
        // that still blocks its owner.
        const CommandResult again = runCommand(create);
        QVERIFY2(again.exitCode == 0, again.everything.constData());
        QCOMPARE(StoreFixture::items(inbox).size(), 2);
    }

    void fullStoreFailsWithoutHalfWrittenData()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        StoreFixture::item(inbox, {"\\SEEN"});
        Store::setSizeLimit(256 * 1024);

        auto *tooBig = new ItemCreateJob(mailItem(1024 * 1024), inbox);
        QVERIFY(!tooBig->exec());
        QCOMPARE(tooBig->error(), int(Job::StorageFailure));
        QVERIFY2(tooBig->errorText().contains(store->path), qPrintable(tooBig->errorText()));

        // A transaction that fills the store on its way is undone as a whole.
        auto *sequence = new TransactionSequence;
        for (int i = 0; i < 40; ++i) {
            new ItemCreateJob(mailItem(16 * 1024), inbox, sequence);
        }
        QVERIFY(!sequence->exec());
        QCOMPARE(sequence->error(), int(Job::StorageFailure));

        QCOMPARE(StoreFixture::items(inbox).size(), 1);
        // Still usable for what fits.
        QVERIFY(StoreFixture::item(inbox).isValid());
        QCOMPARE(StoreFixture::items(inbox).size(), 2);
    }

    void damagedStoreIsNoLongerWritten()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        auto *fill = new TransactionSequence;
        for (int i = 0; i < 200; ++i) {
            new ItemCreateJob(mailItem(4096), inbox, fill);
        }
        QVERIFY(fill->exec());
        Store::close();
        // The store leaves its write-ahead log in place when it closes; fold
        // it into the file, so that the damage below hits the pages read.
        countRows(store->path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Garbage over pages in the middle of the file; the first pages, with
        // the schema, stay intact.
        QFile file(store->path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        file.write(QByteArray(int(file.size() / 10), '\xff'));
        file.close();
        const QByteArray damaged = fileHash(store->path);

        auto *read = new ItemFetchJob(inbox);
        read->fetchScope().fetchFullPayload();
        QVERIFY(!read->exec());
        QVERIFY2(read->error() == Job::StorageFailure, qPrintable(read->errorText()));
        QVERIFY2(read->errorText().contains(store->path), qPrintable(read->errorText()));

        auto *write = new ItemCreateJob(mailItem(), inbox);
        QVERIFY(!write->exec());
        QCOMPARE(write->error(), int(Job::ConnectionFailed));
        QVERIFY2(write->errorText().contains(store->path) && write->errorText().contains(QStringLiteral("damaged")),
                 qPrintable(write->errorText()));
        // What can be read still is.
        QCOMPARE(StoreFixture::stored(inbox).name(), QStringLiteral("inbox"));
        Store::close();
        QVERIFY(Store::isMarkedDamaged());

        // Every later process refuses writes too, without meeting the
        // damage itself.
        const CommandResult later = runCommand({QStringLiteral(STORE_TEST_HELPER), QStringLiteral("create"),
                                                store->path, QString::number(inbox.id()), QStringLiteral("50")});
        QVERIFY2(later.exitCode == 1, later.everything.constData());
        QVERIFY2(later.output.startsWith("failed " + QByteArray::number(Job::ConnectionFailed) + ": ")
                     && later.output.contains("damaged"),
                 later.everything.constData());
        QCOMPARE(fileHash(store->path), damaged);
        // So does this process once it has forgotten what it saw.
        Store::setStorePath(store->path);
        auto *again = new CollectionCreateJob(StoreFixture::newCollection(QStringLiteral("more")));
        QVERIFY(!again->exec());
        QVERIFY2(again->errorText().contains(QStringLiteral("damaged")), qPrintable(again->errorText()));
        Store::close();
        QCOMPARE(fileHash(store->path), damaged);
    }

    // Another program's write (or a fault the triggers did not see) leaves
    // a folder counter off: the check names it with both values and leaves
    // the store writable; the recount sets exactly that right.
    void wrongFolderCountersAreFoundAndCountedAgain_data()
    {
        QTest::addColumn<QString>("corruption");
        QTest::addColumn<QString>("finding");
        // The inbox holds three items, one of them unread, of 3 * kItemSize bytes.
        QTest::newRow("count") << QStringLiteral("UPDATE collection_statistics SET count = 7 WHERE collection_id = %1")
                               << QStringLiteral("collection %1: item count is 7 stored, 3 counted");
        QTest::newRow("unread") << QStringLiteral(
            "UPDATE collection_statistics SET unseen = unseen - 2 WHERE collection_id = %1")
                                << QStringLiteral("collection %1: unread count is -1 stored, 1 counted");
        QTest::newRow("size") << QStringLiteral("UPDATE collection_statistics SET size = 0 WHERE collection_id = %1")
                              << QStringLiteral("collection %1: size is 0 stored, %2 counted");
        QTest::newRow("row lost") << QStringLiteral("DELETE FROM collection_statistics WHERE collection_id = %1")
                                  << QStringLiteral(
                                         "collection %1: no counters stored; its items count 3 (1 unread, %2 bytes)");
    }

    void wrongFolderCountersAreFoundAndCountedAgain()
    {
        QFETCH(QString, corruption);
        QFETCH(QString, finding);
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const Collection other = StoreFixture::collection(QStringLiteral("other"));
        qint64 size = 0;
        for (const Item::Flags &flags : {Item::Flags{"\\SEEN"}, Item::Flags{}, Item::Flags{"\\SEEN", "$label"}}) {
            size += StoreFixture::item(inbox, flags, StoreFixture::message("m")).size();
        }
        QVERIFY(StoreFixture::item(other).isValid());
        QStringList findings;
        QCOMPARE(Store::check(&findings), Store::Sound);
        Store::close();
        countRows(store->path, corruption.arg(inbox.id()) + QStringLiteral(" RETURNING 1"));
        QCOMPARE(counterMismatches(store->path).size(), 1);

        // Every finding names the folder; only some name the size.
        QString text = finding.arg(inbox.id());
        if (text.contains(QLatin1String("%2"))) {
            text = text.arg(size);
        }
        const QStringList expected{text};
        QCOMPARE(Store::check(&findings), Store::StatisticsWrong);
        QCOMPARE(findings, expected);
        QVERIFY(!Store::isMarkedDamaged());
        QVERIFY(StoreFixture::item(other).isValid());

        QVERIFY(Store::recountStatistics(&findings));
        QCOMPARE(findings, expected);
        QCOMPARE(counterMismatches(store->path), QStringList());
        QCOMPARE(Store::check(&findings), Store::Sound);
        QVERIFY(findings.isEmpty());
        // Counted again from the items, the counters go on with every write.
        QVERIFY(StoreFixture::item(inbox).isValid());
        QCOMPARE(counterMismatches(store->path), QStringList());
        QVERIFY(Store::recountStatistics(&findings));
        QVERIFY(findings.isEmpty());
    }

    // A recovery copies messages and flags byte for byte, the empty ones
    // too: a message without a body, one with an empty body, no flags.
    void recoveryKeepsEmptyBodiesAndFlags()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        const QByteArrayList messages{StoreFixture::message("whole"), "Subject: no body\n", "Subject: empty\r\n\r\n"};
        QVector<Item::Id> ids;
        for (const QByteArray &message : messages) {
            ids.append(StoreFixture::item(inbox, {}, message).id());
        }
        Store::close();
        const QString target = store->dir->filePath(QStringLiteral("recovered.sqlite"));
        QStringList saved;
        QStringList lost;
        QCOMPARE(Store::recover(target, &saved, &lost), Store::RecoveredAll);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
        for (int i = 0; i < messages.size(); ++i) {
            const QString whole = QStringLiteral("SELECT count(*) FROM items i JOIN item_parts p ON p.item_id = i.id"
                                                 " WHERE i.id = %1 AND i.size = %2 AND i.flags = X''"
                                                 " AND hex(p.header) || hex(p.body) = '%3'")
                                      .arg(ids.at(i))
                                      .arg(messages.at(i).size())
                                      .arg(QString::fromLatin1(messages.at(i).toHex().toUpper()));
            QCOMPARE(countRows(target, whole), qint64(1));
        }
    }

    // A recount writes: a store found damaged is left as it is.
    void damagedStoreIsNotCountedAgain()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        QVERIFY(StoreFixture::item(inbox).isValid());
        Store::close();
        countRows(store->path, QStringLiteral("UPDATE collection_statistics SET count = 9 RETURNING 1"));
        QFile mark(store->path + QStringLiteral(".damaged"));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.close();
        QVERIFY(Store::isMarkedDamaged());
        const QByteArray before = fileHash(store->path);
        QStringList findings;
        QVERIFY(!Store::recountStatistics(&findings));
        QCOMPARE(findings.size(), 1);
        QVERIFY2(findings.first().contains(QStringLiteral("damaged")), qPrintable(findings.join(QLatin1Char('\n'))));
        QCOMPARE(fileHash(store->path), before);
    }

    void storeCreatedOnAFullDiskSaysTheDiskIsFull()
    {
        // A file system of its own that is full before the store exists: a
        // tmpfs in a private mount namespace, filled up by the shell.
        const QString mountPoint = store->dir->filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(mountPoint));
        const QString script =
            QStringLiteral(
                "mount -t tmpfs -o size=256k tmpfs '%1' || exit 99; "
                "dd if=/dev/zero of='%1/filler' bs=4096 2>/dev/null; exec \"$0\" collection '%1/store/store.sqlite' a r")
                .arg(mountPoint);
        const CommandResult result =
            runCommand({QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("sh"),
                        QStringLiteral("-c"), script, QStringLiteral(STORE_TEST_HELPER)});
        if (result.exitCode == 99 || result.output.isEmpty()) {
            QSKIP("cannot mount a file system of its own here");
        }
        QVERIFY2(result.output.contains("the disk is full"), result.everything.constData());
        QVERIFY2(result.output.contains(QFile::encodeName(mountPoint)), result.everything.constData());
    }

    void garbledAttributeOfARegisteredTypeFailsNoJob_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("\x01\x00", 2);
        QTest::newRow("length past the end") << QByteArray("\x01\x7f\xff\xff\xf0"
                                                           "abc",
                                                           8);
        QTest::newRow("newer format") << QByteArray("\x63 from the future");
        QTest::newRow("plain text") << QByteArray("not a data stream");
    }
    void garbledAttributeOfARegisteredTypeFailsNoJob()
    {
        QFETCH(QByteArray, garbage);
        Collection folder = StoreFixture::newCollection(QStringLiteral("folder"));
        auto *display = new EntityDisplayAttribute;
        display->setIconName(QStringLiteral("folder-red"));
        folder.addAttribute(display);
        auto *create = new CollectionCreateJob(folder);
        QVERIFY(create->exec());
        const Collection created = create->collection();
        StoreFixture::item(created, {"\\SEEN"});
        Store::close();
        // Written by some other program: bytes the attribute cannot read.
        const QString hex = QString::fromLatin1(garbage.toHex());
        QVERIFY(writeForeignDatabase(store->path,
                                     {QStringLiteral("UPDATE collection_attributes SET value = X'%1' "
                                                     "WHERE type = CAST('EntityDisplayAttribute' AS BLOB)")
                                          .arg(hex)}));
        QCOMPARE(countRows(store->path,
                           QStringLiteral("SELECT count(*) FROM collection_attributes WHERE value = X'%1'").arg(hex)),
                 qint64(1));

        Collection read = StoreFixture::stored(created);
        QCOMPARE(read.id(), created.id());
        QCOMPARE(read.name(), QStringLiteral("folder"));
        QVERIFY(read.hasAttribute<EntityDisplayAttribute>());
        QCOMPARE(StoreFixture::items(created).size(), 1);

        read.setName(QStringLiteral("renamed"));
        auto *rename = new CollectionModifyJob(read);
        QVERIFY2(rename->exec(), qPrintable(rename->errorString()));
        QCOMPARE(StoreFixture::stored(created).name(), QStringLiteral("renamed"));
        QCOMPARE(StoreFixture::items(created).size(), 1);
    }

    void killedWriterLeavesEveryCommittedChangeAndNothingElse()
    {
        const Collection inbox = StoreFixture::collection(QStringLiteral("inbox"));
        Store::close();
        QProcess helper;
        helper.start(QStringLiteral(STORE_TEST_HELPER),
                     {QStringLiteral("hold"), store->path, QString::number(inbox.id()), QStringLiteral("300"),
                      QStringLiteral("6000")});
        QVERIFY(helper.waitForStarted());
        QByteArray output;
        while (!output.contains("pending") && !output.contains("failed")) {
            QVERIFY2(helper.waitForReadyRead(60000), output.constData());
            output += helper.readAllStandardOutput();
        }
        QVERIFY2(output.contains("committed\npending"), output.constData());
        ::kill(helper.processId(), SIGKILL);
        QVERIFY(helper.waitForFinished());

        QString integrity;
        QCOMPARE(countRows(store->path, QStringLiteral("SELECT count(*) FROM items"), &integrity), qint64(300));
        QCOMPARE(integrity, QStringLiteral("ok"));
        QCOMPARE(countRows(store->path, QStringLiteral("SELECT count(*) FROM item_parts")), qint64(300));
        // And the store serves jobs again.
        QCOMPARE(StoreFixture::items(inbox).size(), 300);
        QVERIFY(StoreFixture::item(inbox).isValid());
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "storetest.moc"
