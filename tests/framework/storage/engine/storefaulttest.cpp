// Store faults: for every N, the Nth statement the store runs fails (an I/O
// error, or a full disk that takes the transaction with it) during a whole
// job sequence. Each failure must leave the store exactly as before (every
// row of every table, the change journal included), a file that passes the
// integrity check, and a store the next job can use; each success must
// leave what a run without faults leaves; either way the folder counters
// match the items.
#include "special/specialcollectionsfixture.h"
#include "storecounters.h"
#include "storefixture.h"
#include <OrvelVellumStorage/collectioncopyjob.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/specialcollectionsrequestjob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QAtomicInt>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <functional>

using namespace Orvel;

namespace {

// Set when the store says it injected the fault: a sequence that succeeds
// without it has run past its last statement.
QAtomicInt s_faultInjected;
// The handler that was in place before watchForFaults(). initTestCase() sets it, and everything
// except the fault notice is passed on to it, so other messages still reach the test log.
QtMessageHandler s_previousHandler = nullptr;

// Turns the store's log message into a flag the test can read. The notice itself is swallowed,
// since the loop provokes one for nearly every round. The flag is atomic because a message handler
// runs on whichever thread logs.
void watchForFaults(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Injecting a fault"))) {
        s_faultInjected.storeRelease(1);
        return;
    }
    s_previousHandler(type, context, message);
}

// Every row of every table, in key order. Stable: without the columns that
// differ between two equal runs (times, session names).
QStringList dumpStore(const QString &path, bool stable, QString *integrity)
{
    QStringList dump;
    {
        // The inner block makes the connection and its queries go out of scope before
        // removeDatabase(), which must not be called while any of them still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dump"));
        db.setDatabaseName(path);
        // Read-only, so that looking at the store cannot change it, and a missing file is an open
        // error instead of a new, empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // SQLite answers with the single row "ok" for a sound file and with descriptions of
            // the damage otherwise; the first row is enough to tell them apart.
            q.exec(QStringLiteral("PRAGMA integrity_check"));
            *integrity = q.next() ? q.value(0).toString() : q.lastError().text();
            // Gives one row for each broken reference, with the table name first, and none when
            // all is well. The result therefore stays exactly "ok" only if both checks pass.
            q.exec(QStringLiteral("PRAGMA foreign_key_check"));
            if (q.next()) {
                *integrity += QStringLiteral(" broken reference in ") + q.value(0).toString();
            }
            // sqlite_sequence holds the counters of AUTOINCREMENT keys, so an id used up by a job
            // that was rolled back shows as a difference too.
            for (const char *table : {"collections", "collection_attributes", "collection_statistics", "items",
                                      "item_parts", "item_attributes", "change_journal", "sqlite_sequence"}) {
                QSqlQuery rows(db);
                // Sorted by the first two columns, so the order of the lines does not depend on
                // how SQLite happens to walk the table.
                rows.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)));
                while (rows.next()) {
                    QStringList fields;
                    const QSqlRecord record = rows.record();
                    for (int i = 0; i < record.count(); ++i) {
                        const QString name = record.fieldName(i);
                        // Left out only when two separate runs are compared. A store that was
                        // rolled back has to match in these columns as well.
                        if (stable && (name == QLatin1String("mtime") || name == QLatin1String("session"))) {
                            continue;
                        }
                        // Hex keeps binary values intact in a string, and no value can contain the
                        // blank or the "=" that separates the fields.
                        fields << name + QLatin1Char('=') + QString::fromLatin1(rows.value(i).toByteArray().toHex());
                    }
                    dump << QLatin1String(table) + QLatin1Char(' ') + fields.join(QLatin1Char(' '));
                }
            }
        } else {
            *integrity = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dump"));
    return dump;
}

// Folds the write-ahead log into the file and removes the side files, so
// that the file alone is the store.
void foldLog(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fold"));
        db.setDatabaseName(path);
        if (db.open()) {
            // Copies the log into the database file and cuts it to zero length. When the last
            // connection closes, SQLite removes the side files, so no other connection may be open
            // at this point.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fold"));
}

// The side files have to go with the store: a write-ahead log from the previous round could
// otherwise be applied to the fresh copy. QFile::copy() does not overwrite, so the old store file
// must be gone before the copy.
void restore(const QString &baseline, const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", ".damaged"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
    QVERIFY(QFile::copy(baseline, path));
}

} // namespace

// init() builds a small store and keeps a copy of it as the baseline. The test runs a named
// sequence once without faults to learn the expected result, then again and again from the
// baseline, with the fault one statement later each time, until a run ends before its fault is
// reached. Since every round starts from the same file, the ids in the members below stay valid
// throughout.
class StoreFaultTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpecialCollectionsFixture> fixture;
    QString baseline;
    // Filled by init() and used in every round. The sequences change copies of them, so a round
    // never starts from what an earlier one altered in memory.
    Collection inbox;
    Collection archive;
    Item flagged;
    Item plain;
    AgentInstance account;

    // One sequence of jobs; true when every job succeeded.
    using Sequence = std::function<bool()>;

    // Returns the jobs as a function, because the same sequence is run many times and needs new
    // job objects each time. The names are those of the data table; one that matches no branch
    // gets the special folder request at the end.
    Sequence sequence(const QString &name)
    {
        if (name == QLatin1String("create")) {
            return [this] {
                Item item = StoreFixture::mailItem(StoreFixture::message("new"));
                item.setFlags({"\\SEEN", "$WORK"});
                item.addAttribute(new EntityDisplayAttribute);
                return (new ItemCreateJob(item, inbox))->exec();
            };
        }
        if (name == QLatin1String("modify")) {
            return [this] {
                Item item = flagged;
                item.setFlag("\\ANSWERED");
                item.clearFlag("\\SEEN");
                item.setPayloadFromData(StoreFixture::message("changed", "Another body.\n"));
                return (new ItemModifyJob(item))->exec();
            };
        }
        if (name == QLatin1String("move")) {
            return [this] {
                return (new ItemMoveJob(Item::List{flagged, plain}, archive))->exec();
            };
        }
        if (name == QLatin1String("delete")) {
            return [this] {
                return (new ItemDeleteJob(flagged))->exec();
            };
        }
        if (name == QLatin1String("collections")) {
            return [this] {
                // Jobs given the transaction as parent become its steps, and only the exec() of
                // the transaction is called. A fault in the second step therefore has to undo the
                // first one as well.
                auto *transaction = new TransactionSequence;
                new CollectionCopyJob(inbox, archive, transaction);
                // Deletes the folder the copy has just gone into, so the deletion has a subfolder
                // with items to take along.
                new CollectionDeleteJob(archive, transaction);
                return transaction->exec();
            };
        }
        if (name == QLatin1String("transaction")) {
            return [this] {
                auto *transaction = new TransactionSequence;
                new ItemCreateJob(StoreFixture::mailItem(StoreFixture::message("in a transaction")), inbox,
                                  transaction);
                Item item = plain;
                item.setFlag("\\FLAGGED");
                new ItemModifyJob(item, transaction);
                new ItemMoveJob(flagged, archive, transaction);
                Collection renamed = archive;
                renamed.setName(QStringLiteral("old mail"));
                new CollectionModifyJob(renamed, transaction);
                new CollectionCreateJob(
                    StoreFixture::newCollection(QStringLiteral("sub"), QStringLiteral("resource_a"), inbox),
                    transaction);
                // The item was changed earlier in the same transaction, so the deletion meets a
                // row that is not yet committed.
                new ItemDeleteJob(plain, transaction);
                return transaction->exec();
            };
        }
        return [this] {
            // The registry of one request: it holds nothing the store lost.
            SpecialCollections registry(fixture->settings.get());
            // The registry lives on the stack, which is enough because exec() returns only when
            // the job is done.
            auto *job = new SpecialCollectionsRequestJob(&registry);
            job->setTypes({"inbox", "trash"});
            job->setNameForTypeMap({{"inbox", QStringLiteral("inbox")}, {"trash", QStringLiteral("trash")}});
            // Two types are declared, but only the trash folder is requested.
            job->requestCollection("trash", account);
            return job->exec();
        };
    }

private Q_SLOTS:
    void initTestCase() { s_previousHandler = qInstallMessageHandler(watchForFaults); }

    void init()
    {
        fixture = std::make_unique<SpecialCollectionsFixture>();
        account =
            SpecialCollectionsFixture::createResource(QStringLiteral("orvel_imap_resource"), QStringLiteral("Work"))
                .instance;
        QVERIFY(account.isValid());
        // Built by hand because this folder needs an attribute, so that copying it and deleting
        // the copy have an attribute to deal with.
        Collection folder = StoreFixture::newCollection(QStringLiteral("inbox"));
        auto *display = new EntityDisplayAttribute;
        display->setIconName(QStringLiteral("mail-folder-inbox"));
        folder.addAttribute(display);
        auto *create = new CollectionCreateJob(folder);
        QVERIFY(create->exec());
        inbox = create->collection();
        archive = StoreFixture::collection(QStringLiteral("archive"));
        flagged = StoreFixture::item(inbox, {"\\SEEN", "\\FLAGGED"}, StoreFixture::message("flagged"));
        plain = StoreFixture::item(inbox, {}, StoreFixture::message("plain"));
        QVERIFY(archive.isValid() && flagged.isValid() && plain.isValid());
        // The store must have let go of the file before foldLog(); only then does the main file
        // alone hold everything, and copying that one file gives a complete baseline.
        Store::close();
        foldLog(fixture->store.path);
        baseline = fixture->store.dir->filePath(QStringLiteral("baseline.sqlite"));
        QVERIFY(QFile::copy(fixture->store.path, baseline));
    }

    void cleanup()
    {
        qunsetenv("ORVEL_STORE_FAULT");
        fixture.reset();
    }

    // Seven sequences with two kinds of fault give fourteen rows. "special folder request" matches
    // no name in sequence() and so selects its last branch.
    void everyFailureRollsBackCompletely_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull");
        for (const char *name :
             {"create", "modify", "move", "delete", "collections", "transaction", "special folder request"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, failure").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, disk full").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << true;
        }
    }
    void everyFailureRollsBackCompletely()
    {
        QFETCH(QString, name);
        QFETCH(bool, diskFull);
        const QString path = fixture->store.path;
        const Sequence run = sequence(name);
        QString integrity;
        // Taken with all columns, since a failed round has to restore even times and session
        // names.
        const QStringList before = dumpStore(path, false, &integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));

        // What the sequence leaves without faults.
        QVERIFY(run());
        Store::close();
        const QStringList after = dumpStore(path, true, &integrity);
        // Makes sure the sequence changes something. If both dumps were equal, the comparisons
        // below could not tell a success from a complete rollback.
        QVERIFY(after != dumpStore(baseline, true, &integrity));

        int failures = 0;
        // There is no end condition because the number of statements is not known. A sequence of
        // five statements would be hit in rounds 1 to 5; round 6 runs without a fault, is checked
        // like the others and ends the loop.
        for (int n = 1;; ++n) {
            // The file is about to be replaced, and a connection still open would go on working
            // with the removed one.
            Store::close();
            restore(baseline, path);
            s_faultInjected.storeRelease(0);
            // Round 3 sets "3" for a plain failure and "3:full" for a full disk.
            qputenv("ORVEL_STORE_FAULT", QByteArray::number(n) + (diskFull ? ":full" : ""));
            const bool succeeded = run();
            // Taken away before the checks, because they run a job of their own, which must not be
            // hit by the fault.
            qunsetenv("ORVEL_STORE_FAULT");
            Store::close();
            const bool injected = s_faultInjected.loadAcquire() == 1;
            const QString where = QStringLiteral("fault at statement %1").arg(n);
            if (succeeded) {
                // Past its last statement, or a fault where only a notice
                // or housekeeping was lost.
                QVERIFY2(dumpStore(path, true, &integrity) == after, qPrintable(where));
            } else {
                // A failure without an injected fault is an error of the sequence itself and must
                // not pass as a tested rollback.
                QVERIFY2(injected, qPrintable(where));
                ++failures;
                QVERIFY2(dumpStore(path, false, &integrity) == before, qPrintable(where));
            }
            // Both branches above have called dumpStore(), so this is the state of the file after
            // the current round.
            QVERIFY2(integrity == QLatin1String("ok"), qPrintable(where + QLatin1String(": ") + integrity));
            const QStringList mismatches = counterMismatches(path);
            QVERIFY2(mismatches.isEmpty(),
                     qPrintable(where + QLatin1String(": ") + mismatches.join(QLatin1String("; "))));
            QVERIFY2(!Store::isMarkedDamaged(), qPrintable(where));
            // And the store serves the next job.
            QVERIFY2(StoreFixture::item(inbox).isValid(), qPrintable(where));
            // Success without a fault means that n lies beyond the last statement, so higher
            // numbers would only repeat this round.
            if (!injected) {
                break;
            }
            // Guards against an endless loop if the sequence keeps finding another statement to
            // fail.
            QVERIFY2(n < 2000, "the sequence never ran to its end");
        }
        // If every round had succeeded, no rollback would have been tested at all.
        QVERIFY(failures > 0);
    }
};

QTEST_GUILESS_MAIN(StoreFaultTest)
#include "storefaulttest.moc"
