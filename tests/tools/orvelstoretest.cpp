// Tests the orvel-store tool end to end: it is run as a program on a store in
// a temporary directory, on mailboxes the test writes.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Each test writes mailboxes or damages files, starts the tool through run(), and judges it by
// exit code, printed text and the store it leaves behind. init() gives each case a fresh directory
// and an unused store path, which run() passes on the command line, so the commands of one case
// share a store and the cases share none. Setup goes through the tool as well: createCollection()
// returns the id that later commands take, and count() reads back the stored total. Exit codes
// carry meaning throughout: 0 is success, 1 a request that could not be carried out, 2 a wrong
// command line and 3 a store with damage, wrong counters or losses. Tests that need file modes to
// bind must call handOverToUnprivileged() once their files exist.
class OrvelStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set anew by init() and used by path(). It stays empty while a _data function runs, because
    // Qt Test calls that before init().
    QString caseDirectory;
    QString storePath;

    // The exit code stays -1 when the tool could not be started, crashed or ran out of time, so a
    // comparison with an expected code fails without a separate check.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // A null input leaves the tool's stdin alone, while an empty but non-null one is sent as an
    // immediate end of file. With errorFile set, Run::err comes back empty because stderr no
    // longer passes through the test.
    struct Options {
        QStringList environment;
        QByteArray input;  // written to the tool's stdin, a pipe
        QString errorFile; // where stderr goes instead of being read
        bool unprivileged = false;
    };

    // Chosen for calls with just arguments, or with a list of NAME=value entries. It wraps the
    // list in Options and leaves the work to the other overload.
    Run run(const QStringList &arguments, const QStringList &environment = QStringList())
    {
        Options options;
        options.environment = environment;
        return run(arguments, options);
    }

    // Blocks until the tool has ended. It makes no assertions itself, so a caller that ignores the
    // exit code sees only empty output when the tool did not finish.
    Run run(const QStringList &arguments, const Options &options)
    {
        QProcess process;
        // With no entries given, the tool inherits the test's environment unchanged. Otherwise the
        // entries are laid over a copy of it, so variables such as PATH remain.
        if (!options.environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &entry : options.environment) {
                // Splits at the first equals sign only: "LANG=C.UTF-8" gives LANG and C.UTF-8, and
                // a value may itself contain further equals signs.
                env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
            }
            process.setProcessEnvironment(env);
        }
        if (!options.errorFile.isEmpty()) {
            process.setStandardErrorFile(options.errorFile);
        }
        // The case's store comes before the caller's arguments. The recovery test passes a second
        // --store in those arguments and relies on the later one taking effect.
        QStringList command{QStringLiteral(ORVEL_STORE_TOOL), QStringLiteral("--store"), storePath};
        command += arguments;
        // Only root needs the detour, since file modes already bind any other user. setpriv
        // replaces itself with the tool, so the exit code read below is still the tool's. Groups
        // are cleared too, or root's supplementary groups could grant access that the test means
        // to deny.
        if (options.unprivileged && geteuid() == 0) {
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(unprivilegedId),
                                  QStringLiteral("--regid=%1").arg(unprivilegedId), QStringLiteral("--clear-groups")}
                + command;
        }
        // The list is passed by reference, so start() sees it after takeFirst() has removed the
        // program name, whichever of the two arguments is evaluated first.
        process.start(command.takeFirst(), command);
        // The write is only queued here and goes out during waitForFinished(). Closing the channel
        // takes effect after the queued bytes and gives the tool its end of file; without it, a
        // reader of stdin would wait until the timeout.
        if (!options.input.isNull()) {
            process.write(options.input);
            process.closeWriteChannel();
        }
        Run r;
        // The limit of 60000 ms keeps a hanging tool from blocking the whole test run. On this
        // path the QProcess destructor kills a process that is still running.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            qWarning() << "orvel-store did not finish:" << arguments << process.readAllStandardError();
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // Inside the current test function's own directory: no test function
    // sees files of another.
    QString path(const QString &name) const { return caseDirectory + QLatin1Char('/') + name; }

    // Lets a test prove that a file was left byte for byte as it was. A file that cannot be opened
    // gives an empty array, which differs from any real digest of 32 bytes.
    static QByteArray fileHash(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }

    // Creates missing parent directories, so one call can set up a folder such as
    // Maildir/.Lists/cur. Existing content is replaced, not appended to. A failed open marks the
    // running test as failed, but QVERIFY returns only from this helper and the caller carries on.
    static void write(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The id printed by a command that creates something.
    QString createCollection(const QString &name)
    {
        // The collection is made at top level, and there the tool insists on --resource, as the
        // row "top-level collection without resource" checks.
        const Run r = run({QStringLiteral("create-collection"), name, QStringLiteral("--resource"),
                           QStringLiteral("orvel_test_resource")});
        // QVERIFY cannot be used in a function that returns a value, so failure is reported as an
        // empty id and callers test for that.
        if (r.exitCode != 0) {
            qWarning() << r.err;
            return QString();
        }
        return r.out.trimmed();
    }

    // Dropping empty parts keeps the final newline from counting as a row, and makes empty output
    // a list of size 0.
    QStringList lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // Cuts out the text between "count: " and the end of that line, so "count: 3" gives "3". If
    // stats failed or printed no such line, the result is an empty string, which matches no
    // expected number.
    QString count(const QString &collection)
    {
        const QString stats = run({QStringLiteral("stats"), collection}).out;
        return stats.section(QLatin1String("count: "), 1).section(QLatin1Char('\n'), 0, 0);
    }

    // File modes do not bind the superuser: as root, the tool runs as an
    // unprivileged user who owns the case's files, as their owner would.
    // False when that is not possible here.
    bool handOverToUnprivileged()
    {
        if (geteuid() != 0) {
            return true;
        }
        // Probes for setpriv before anything is changed. A missing program gives a negative result
        // from execute(), so it also ends here, and the callers then skip their test.
        if (QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--version")}) != 0) {
            return false;
        }
        // A QTemporaryDir is accessible to its owner alone. The tool's other user must be able to
        // pass through it to reach the case directory, so group and others get the execute bit,
        // but no right to list it.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        // The change of owner covers what exists at this moment, including the store and its
        // directory, which the tool must be able to write. Files the test creates afterwards as
        // root would still belong to root.
        return QProcess::execute(QStringLiteral("chown"),
                                 {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(unprivilegedId), caseDirectory})
            == 0;
    }

    // Serves as both user and group id. The chown above and the setpriv call in run() must use the
    // same value, or the tool would not own the files it is given.
    static constexpr uid_t unprivilegedId = 65534;

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // rows do not share a store either.
    void init()
    {
        // Static, so the number keeps rising over the whole run: case1, case2 and so on below the
        // one temporary directory, which is removed at the end.
        static int n = 0;
        caseDirectory = dir.filePath(QStringLiteral("case%1").arg(++n));
        storePath = path(QStringLiteral("store/store.sqlite"));
        // Only the directory is made. The store file does not exist until a command of the test
        // has created it.
        QDir().mkpath(QFileInfo(storePath).absolutePath());
    }

    void helpListsTheCommands()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        // Passing the name as the message makes a failure say which command is absent from the
        // help text.
        for (const char *command :
             {"collections", "create-collection", "import-mbox", "import-maildir", "items", "show", "set-flags",
              "clear-flags", "stats", "agents", "create-agent", "check", "recover"}) {
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
        }
    }

    // Follows three messages from the mbox through listing, display, statistics and flag changes.
    // The first is marked read by its Status header, the third flagged by X-Status, and the second
    // carries no mark at all.
    void importsAnMboxAndShowsFlagsAndStatistics()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        write(
            path(QStringLiteral("in.mbox")),
            "From alice Sat Jan  1 00:00:00 2000\nSubject: first\nStatus: RO\n\nhello\n>From the start\n\n"
            "From bob Sat Jan  1 00:00:00 2000\nSubject: second\n\nsecond body\n\n"
            "From carol Sat Jan  1 00:00:00 2000\nSubject: =?UTF-8?Q?dritte_Gr=C3=BC=C3=9Fe?=\nX-Status: F\n\nthird\n");
        const Run imported = run(
            {QStringLiteral("import-mbox"), path(QStringLiteral("in.mbox")), QStringLiteral("--collection"), inbox});
        QCOMPARE(imported.exitCode, 0);
        QVERIFY2(imported.out.contains(QLatin1String("Imported 3 messages")), qPrintable(imported.out));

        const Run items = run({QStringLiteral("items"), inbox});
        QCOMPARE(items.exitCode, 0);
        const QStringList rows = lines(items.out);
        QCOMPARE(rows.size(), 3);
        // Rows of items are separated by tabs: column 0 is the id, 1 the flags joined by commas or
        // "-" for none, and 3 the subject.
        QStringList first = rows.at(0).split(QLatin1Char('\t'));
        QCOMPARE(first.value(1), QStringLiteral("\\SEEN"));
        QCOMPARE(first.value(3), QStringLiteral("first"));
        QCOMPARE(rows.at(1).split(QLatin1Char('\t')).value(1), QStringLiteral("-"));
        QCOMPARE(rows.at(2).split(QLatin1Char('\t')).value(1), QStringLiteral("\\FLAGGED"));
        // The header holds an encoded word and the listing must show it decoded: =C3=BC is the
        // UTF-8 form of ü and =C3=9F that of ß, with the underscore standing for a space.
        QCOMPARE(rows.at(2).split(QLatin1Char('\t')).value(3), QStringLiteral("dritte Grüße"));

        // The stored message is the mbox's, with the From_ quoting undone.
        const Run shown = run({QStringLiteral("show"), first.value(0)});
        QCOMPARE(shown.exitCode, 0);
        // The blank line that separates messages in the mbox is not part of the message, so the
        // text ends after one newline. The Status header is kept even though it was also turned
        // into a flag.
        QCOMPARE(shown.out, QStringLiteral("Subject: first\nStatus: RO\n\nhello\nFrom the start\n"));

        const Run stats = run({QStringLiteral("stats"), inbox});
        QCOMPARE(stats.exitCode, 0);
        QVERIFY2(stats.out.contains(QLatin1String("count: 3")), qPrintable(stats.out));
        // Only the first message has \SEEN. The third is flagged but still unread, which leaves
        // two.
        QVERIFY(stats.out.contains(QLatin1String("unread: 2")));

        const QString secondId = rows.at(1).split(QLatin1Char('\t')).value(0);
        const Run set = run({QStringLiteral("set-flags"), secondId, QStringLiteral("\\SEEN"), QStringLiteral("$TODO")});
        QCOMPARE(set.exitCode, 0);
        QCOMPARE(set.out.trimmed(), secondId + QLatin1String("\t$TODO,\\SEEN"));
        const Run clear = run({QStringLiteral("clear-flags"), secondId, QStringLiteral("$TODO")});
        QCOMPARE(clear.exitCode, 0);
        QCOMPARE(clear.out.trimmed(), secondId + QLatin1String("\t\\SEEN"));
        QVERIFY(run({QStringLiteral("stats"), inbox}).out.contains(QLatin1String("unread: 1")));
    }

    // Covers the three sources of a maildir import: cur, where flags are in the file name, new,
    // and a dot-prefixed subfolder, which becomes a collection below the target.
    void importsAMaildirWithSubfolders()
    {
        const QString target = createCollection(QStringLiteral("Archive"));
        QVERIFY(!target.isEmpty());
        const QString maildir = path(QStringLiteral("Maildir"));
        write(maildir + QLatin1String("/cur/1.host:2,RS"), "Subject: replied\n\nx\n");
        write(maildir + QLatin1String("/new/2.host"), "Subject: fresh\n\ny\n");
        write(maildir + QLatin1String("/.Lists/cur/3.host:2,F"), "Subject: list\n\nz\n");
        // Completes the usual cur, new and tmp layout. The other maildir tests leave tmp out, so
        // the import must not depend on it.
        QDir().mkpath(maildir + QLatin1String("/tmp"));

        const Run imported = run({QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"), target});
        QCOMPARE(imported.exitCode, 0);
        QVERIFY2(imported.out.contains(QLatin1String("Imported 3 messages")), qPrintable(imported.out + imported.err));

        const QStringList rows = lines(run({QStringLiteral("items"), target}).out);
        // The import reported 3 messages, but the target itself holds 2, because the third went
        // into the collection made for .Lists.
        QCOMPARE(rows.size(), 2);
        // The letters R and S after ":2," stand for replied and seen. The file from new has no
        // such suffix and is therefore listed with "-".
        QCOMPARE(rows.at(0).split(QLatin1Char('\t')).value(1), QStringLiteral("\\ANSWERED,\\SEEN"));
        QCOMPARE(rows.at(1).split(QLatin1Char('\t')).value(1), QStringLiteral("-"));

        const Run collections = run({QStringLiteral("collections")});
        QCOMPARE(collections.exitCode, 0);
        QString listsId;
        for (const QString &row : lines(collections.out)) {
            const QStringList columns = row.split(QLatin1Char('\t'));
            // The name column is indented by depth, so it is trimmed for the comparison and the
            // indentation is checked separately. Column 3 holds the number of items.
            if (columns.value(1).trimmed() == QLatin1String("Lists")) {
                listsId = columns.value(0);
                QVERIFY(columns.value(1).startsWith(QLatin1String("  "))); // below Archive
                QCOMPARE(columns.value(3), QStringLiteral("1"));
            }
        }
        QVERIFY2(!listsId.isEmpty(), qPrintable(collections.out));

        // A second import finds the subfolder instead of making another.
        QCOMPARE(run({QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"), target}).exitCode, 0);
        QCOMPARE(lines(run({QStringLiteral("collections")}).out).size(), lines(collections.out).size());
    }

    // A pipe cannot be rewound or measured, so the import has to work in a single forward pass. A
    // regular file would not show a hidden need to seek.
    void importsAnMboxFromAPipe()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        Options piped;
        piped.input = "From a Sat Jan  1 00:00:00 2000\nSubject: 1\n\none\n\n"
                      "From b Sat Jan  1 00:00:00 2000\nSubject: 2\n\ntwo\n";
        const Run r =
            run({QStringLiteral("import-mbox"), QStringLiteral("/dev/stdin"), QStringLiteral("--collection"), inbox},
                piped);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("Imported 2 messages")), qPrintable(r.out + r.err));
        QCOMPARE(count(inbox), QStringLiteral("2"));
    }

    void importingAgainStoresNothingTwice()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        // The same message twice in one mailbox is two messages.
        const QByteArray copy = "From a Sat Jan  1 00:00:00 2000\nSubject: copy\n\nsame\n\n";
        const QString mbox = path(QStringLiteral("in.mbox"));
        write(mbox, copy + copy + "From b Sat Jan  1 00:00:00 2000\nSubject: other\n\nx\n\n");
        const QStringList importMbox{QStringLiteral("import-mbox"), mbox, QStringLiteral("--collection"), inbox};
        // Three messages, of which the first two are identical. Both copies must be stored, so a
        // repeat within one mailbox is not taken for a repeated import.
        QVERIFY(run(importMbox).out.contains(QLatin1String("Imported 3 messages")));
        const Run again = run(importMbox);
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains(QLatin1String("Imported 0 messages")), qPrintable(again.out));
        QVERIFY2(again.out.contains(QLatin1String("3 messages were stored by an earlier import")),
                 qPrintable(again.out));
        QCOMPARE(count(inbox), QStringLiteral("3"));

        // What the mailbox gained since is all that a rerun stores.
        write(mbox, copy + copy + "From b Sat Jan  1 00:00:00 2000\nSubject: other\n\nx\n\n" + copy);
        // The mailbox now has three copies and one other message, against two copies and one other
        // in the store, so exactly one is new. Merely asking whether the content is known would
        // give 0. The space after "message" keeps the plural from matching.
        QVERIFY(run(importMbox).out.contains(QLatin1String("Imported 1 message ")));
        QCOMPARE(count(inbox), QStringLiteral("4"));

        // A maildir message is known by its content, also after a client
        // renamed its file for a changed flag.
        const QString archive = createCollection(QStringLiteral("Archive"));
        const QString maildir = path(QStringLiteral("Maildir"));
        write(maildir + QLatin1String("/cur/1.host:2,S"), "Subject: a\n\nx\n");
        write(maildir + QLatin1String("/.Lists/cur/2.host:2,"), "Subject: b\n\ny\n");
        const QStringList importMaildir{QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"),
                                        archive};
        QVERIFY(run(importMaildir).out.contains(QLatin1String("Imported 2 messages")));
        // The suffix changes from S to RS and the content stays the same, as when a mail client
        // marks the message as answered.
        QVERIFY(QFile::rename(maildir + QLatin1String("/cur/1.host:2,S"), maildir + QLatin1String("/cur/1.host:2,RS")));
        const Run rerun = run(importMaildir);
        QCOMPARE(rerun.exitCode, 0);
        QVERIFY2(rerun.out.contains(QLatin1String("Imported 0 messages")), qPrintable(rerun.out));
        // Only the message from cur is counted here; the other one is in the Lists collection.
        QCOMPARE(count(archive), QStringLiteral("1"));
    }

    // A folder counter set wrong behind the store's back: the check names
    // it and says how to repair; only --repair writes, and then the
    // counters agree with the items again.
    void wrongFolderCounterIsReportedAndRepaired()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        const QString mboxPath = path(QStringLiteral("in.mbox"));
        write(mboxPath,
              "From a Sat Jan  1 00:00:00 2000\nSubject: one\n\nx\n\nFrom a Sat Jan  1 00:00:00 2000\n"
              "Subject: two\n\ny\n");
        QCOMPARE(run({QStringLiteral("import-mbox"), mboxPath, QStringLiteral("--collection"), inbox}).exitCode, 0);
        {
            // The inner block makes sure that the QSqlDatabase and query objects are gone before
            // removeDatabase(), which otherwise complains that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("counters"));
            db.setDatabaseName(storePath);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("UPDATE collection_statistics SET count = 5 WHERE collection_id = %1").arg(inbox)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("counters"));
        // Shows that stats reports the stored counter and does not count the items, so the
        // tampering is visible from outside.
        QCOMPARE(count(inbox), QStringLiteral("5"));

        const Run check = run({QStringLiteral("check")});
        // The check itself ran properly, yet it returns 3 and not 0, so a script can tell a
        // finding from a clean result without reading the text.
        QCOMPARE(check.exitCode, 3);
        QVERIFY2(check.out.contains(QStringLiteral("collection %1: item count is 5 stored, 2 counted").arg(inbox))
                     && check.out.contains(QLatin1String("check --repair")),
                 qPrintable(check.out + check.err));
        // Still the wrong value: check without --repair has only reported it.
        QCOMPARE(count(inbox), QStringLiteral("5"));

        const Run repair = run({QStringLiteral("check"), QStringLiteral("--repair")});
        QCOMPARE(repair.exitCode, 0);
        QVERIFY2(repair.out.contains(QLatin1String("1 counter was put right")), qPrintable(repair.out + repair.err));
        QCOMPARE(count(inbox), QStringLiteral("2"));
        // A second repair finds nothing left to do, which shows that the first one brought the
        // counters into agreement lastingly.
        const Run again = run({QStringLiteral("check"), QStringLiteral("--repair")});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains(QLatin1String("is sound.")), qPrintable(again.out + again.err));
    }

    void damagedStoreIsCheckedRefusedAndRecovered()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        QByteArray mbox;
        // About 900 KB of message text in all, so that the bytes overwritten later hit stored
        // messages. Each subject is repeated in the Message-ID, which lets the test rebuild a
        // whole message from its subject alone.
        for (int i = 0; i < 300; ++i) {
            mbox += "From a Sat Jan  1 00:00:00 2000\nSubject: m" + QByteArray::number(i) + "\nMessage-ID: <m"
                + QByteArray::number(i) + "@example.org>\n\n" + QByteArray(3000, 'x') + "\n\n";
        }
        const QString mboxPath = path(QStringLiteral("in.mbox"));
        write(mboxPath, mbox);
        const QStringList importMbox{QStringLiteral("import-mbox"), mboxPath, QStringLiteral("--collection"), inbox};
        QCOMPARE(run(importMbox).exitCode, 0);
        const Run sound = run({QStringLiteral("check")});
        QCOMPARE(sound.exitCode, 0);
        QVERIFY2(sound.out.contains(QLatin1String("is sound")), qPrintable(sound.out + sound.err));

        // Fold the write-ahead log into the file, then garble pages in its
        // middle; the first pages, with the schema, stay intact.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checkpoint"));
            db.setDatabaseName(storePath);
            QVERIFY(db.open());
            // Pages still in the write-ahead log would take the place of the garbled ones when
            // read, and the file would be smaller than the data it stands for.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("checkpoint"));
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        // Overwrites a tenth of the file from its midpoint: with 1,000,000 bytes, those from
        // 500,000 to 599,999. The range ends inside the file, so its size does not change.
        file.write(QByteArray(int(file.size() / 10), '\xff'));
        file.close();
        // The reference for the comparisons below. It is taken after close(), when the overwritten
        // bytes have reached the file.
        const QByteArray damaged = fileHash(storePath);

        const Run check = run({QStringLiteral("check")});
        QCOMPARE(check.exitCode, 3);
        QVERIFY2(check.out.contains(QLatin1String("is damaged")) && check.out.contains(QLatin1String("Page ")),
                 qPrintable(check.out));
        // From now on no process writes it, however little it reads first;
        // what can be read still is.
        const Run refused = run({QStringLiteral("create-collection"), QStringLiteral("Later"),
                                 QStringLiteral("--resource"), QStringLiteral("orvel_test_resource")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("damaged"))
                     && refused.err.contains(QLatin1String("orvel-store recover")),
                 qPrintable(refused.err));
        const Run listed = run({QStringLiteral("collections")});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY(listed.out.contains(QLatin1String("Inbox")));
        // Neither the check, the refused creation nor the listing has changed a byte of the
        // damaged file.
        QCOMPARE(fileHash(storePath), damaged);

        const QString recovered = path(QStringLiteral("recovered.sqlite"));
        const Run recover = run({QStringLiteral("recover"), recovered});
        // Something was lost, so the result is 3 although a new store was written.
        QCOMPARE(recover.exitCode, 3);
        QVERIFY2(recover.out.contains(QLatin1String("Saved into ") + recovered)
                     && recover.out.contains(QLatin1String("Could not be saved"))
                     && recover.out.contains(QLatin1String("left out")),
                 qPrintable(recover.out + recover.err));
        QCOMPARE(fileHash(storePath), damaged);
        // Takes the number after "collection, ", so "1 collection, 250 messages" would give 250.
        // If the wording does not match, toInt() gives 0 and the next check fails.
        const int saved = recover.out.section(QLatin1String("collection, "), 1).section(QLatin1Char(' '), 0, 0).toInt();
        // Both bounds matter: 0 would mean that nothing was rescued, and 300 that the damage had
        // missed the messages, leaving the recovery untested.
        QVERIFY2(saved > 0 && saved < 300, qPrintable(recover.out));

        // The new file is a sound store with every saved message whole, and
        // it takes writes: importing the mailbox again brings the rest back.
        const QStringList onRecovered{QStringLiteral("--store"), recovered};
        QCOMPARE(run(onRecovered + QStringList{QStringLiteral("check")}).exitCode, 0);
        // count() has no way to name another store, so its parsing is repeated here. The
        // collection's old id is used, which the recovery must therefore have preserved.
        QCOMPARE(run(onRecovered + QStringList{QStringLiteral("stats"), inbox})
                     .out.section(QLatin1String("count: "), 1)
                     .section(QLatin1Char('\n'), 0, 0),
                 QString::number(saved));
        const QStringList items = lines(run(onRecovered + QStringList{QStringLiteral("items"), inbox}).out);
        QCOMPARE(items.size(), saved);
        // first() is allowed because the list has just been found to hold saved entries, which is
        // more than 0.
        const QString firstId = items.first().section(QLatin1Char('\t'), 0, 0);
        const QString subject = items.first().section(QLatin1Char('\t'), 3, 3);
        const Run shown = run(onRecovered + QStringList{QStringLiteral("show"), firstId});
        QCOMPARE(shown.out.toUtf8(),
                 "Subject: " + subject.toUtf8() + "\nMessage-ID: <" + subject.toUtf8() + "@example.org>\n\n"
                     + QByteArray(3000, 'x') + "\n");
        QCOMPARE(run(onRecovered + importMbox).exitCode, 0);
        const Run total = run(onRecovered + QStringList{QStringLiteral("stats"), inbox});
        // Only a lower bound is set, so a total above 300 passes as well.
        QVERIFY2(total.out.section(QLatin1String("count: "), 1).section(QLatin1Char('\n'), 0, 0).toInt() >= 300,
                 qPrintable(total.out));

        // A recovery never writes over a file.
        const QByteArray recoveredHash = fileHash(recovered);
        const Run over = run({QStringLiteral("recover"), recovered});
        QCOMPARE(over.exitCode, 1);
        QVERIFY2(over.err.contains(QLatin1String("exists already")), qPrintable(over.err));
        QCOMPARE(fileHash(recovered), recoveredHash);
    }

    // Each separator line is followed by no header and no body. Such a file still counts as an
    // mbox, so the import succeeds and reports what it left out, unlike the "not an mbox" row
    // below, which expects exit code 1.
    void mboxOfBareFromLinesStoresNothing()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        write(
            path(QStringLiteral("bare.mbox")),
            "From a Sat Jan  1 00:00:00 2000\n\nFrom b Sat Jan  1 00:00:00 2000\n\nFrom c Sat Jan  1 00:00:00 2000\n");
        const Run r = run(
            {QStringLiteral("import-mbox"), path(QStringLiteral("bare.mbox")), QStringLiteral("--collection"), inbox});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("Left out 3 empty messages")), qPrintable(r.out));
        QCOMPARE(count(inbox), QStringLiteral("0"));
    }

    void maildirLinkBackIntoItselfIsReadOnce()
    {
        const QString target = createCollection(QStringLiteral("Archive"));
        QVERIFY(!target.isEmpty());
        const QString maildir = path(QStringLiteral("Maildir"));
        write(maildir + QLatin1String("/cur/1.host:2,S"), "Subject: a\n\nx\n");
        write(maildir + QLatin1String("/.Lists/cur/2.host"), "Subject: b\n\ny\n");
        // The link target is relative to the directory holding the link, so .Loop leads back to
        // the Maildir itself. An import that followed it would meet the same folders again without
        // end.
        QVERIFY(QFile::link(QStringLiteral("."), maildir + QLatin1String("/.Loop")));
        const Run r = run({QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"), target});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("Imported 2 messages")), qPrintable(r.out));
        // The skipped link is named on stderr but is no failure: the exit code above is 0.
        QVERIFY2(r.err.contains(maildir + QLatin1String("/.Loop")), qPrintable(r.err));
        QVERIFY(!run({QStringLiteral("collections")}).out.contains(QLatin1String("Loop")));
    }

    void unreadableMaildirFileIsNamedAndTheRestImported()
    {
        const QString target = createCollection(QStringLiteral("Archive"));
        QVERIFY(!target.isEmpty());
        const QString maildir = path(QStringLiteral("Maildir"));
        const QString locked = maildir + QLatin1String("/cur/2.host:2,");
        write(maildir + QLatin1String("/cur/1.host:2,"), "Subject: a\n\nx\n");
        write(locked, "Subject: b\n\ny\n");
        write(maildir + QLatin1String("/cur/3.host:2,"), "Subject: c\n\nz\n");
        // Has to come after the files are written and the collection is created, since only
        // existing files change owner, and before the mode is taken away below.
        if (!handOverToUnprivileged()) {
            QSKIP("cannot run the tool as an unprivileged user here");
        }
        // With no permission bits set, even the owner cannot read the file. The test can still
        // change the mode, either as root or as the owner.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        Options asOwner;
        asOwner.unprivileged = true;
        const QStringList importMaildir{QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"),
                                        target};
        const Run first = run(importMaildir, asOwner);
        // One unreadable file turns the exit code into 1 but does not undo the rest: two of the
        // three messages are stored. An unreadable directory, tested below, stores none.
        QCOMPARE(first.exitCode, 1);
        QVERIFY2(first.err.contains(locked), qPrintable(first.err));
        QVERIFY2(first.out.contains(QLatin1String("Imported 2 messages")), qPrintable(first.out + first.err));
        QCOMPARE(count(target), QStringLiteral("2"));

        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run second = run(importMaildir, asOwner);
        QCOMPARE(second.exitCode, 0);
        // The two messages stored before are recognised, so the rerun adds only the one that was
        // locked.
        QVERIFY2(second.out.contains(QLatin1String("Imported 1 message ")), qPrintable(second.out + second.err));
        QCOMPARE(count(target), QStringLiteral("3"));
    }

    void unreadableMaildirDirectoryFailsAndStoresNothing_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::newRow("cur") << QStringLiteral("cur");
        QTest::newRow("new") << QStringLiteral("new");
        // The folders above are readable in this row, so it shows that trouble deep in the tree is
        // noticed before anything goes into the target.
        QTest::newRow("a subfolder's cur") << QStringLiteral(".Lists/cur");
    }

    void unreadableMaildirDirectoryFailsAndStoresNothing()
    {
        QFETCH(QString, directory);
        const QString target = createCollection(QStringLiteral("Archive"));
        QVERIFY(!target.isEmpty());
        const QString maildir = path(QStringLiteral("Maildir"));
        write(maildir + QLatin1String("/cur/1.host:2,S"), "Subject: a\n\nx\n");
        write(maildir + QLatin1String("/new/2.host"), "Subject: b\n\ny\n");
        write(maildir + QLatin1String("/.Lists/cur/3.host"), "Subject: c\n\nz\n");
        if (!handOverToUnprivileged()) {
            QSKIP("cannot run the tool as an unprivileged user here");
        }
        const QString unreadable = maildir + QLatin1Char('/') + directory;
        QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
        Options asOwner;
        asOwner.unprivileged = true;
        const Run r = run({QStringLiteral("import-maildir"), maildir, QStringLiteral("--collection"), target}, asOwner);
        // Restored before the assertions, because a failing one returns at once and would leave a
        // directory that the cleanup of the temporary directory cannot enter.
        QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(unreadable), qPrintable(r.err));
        QCOMPARE(count(target), QStringLiteral("0"));
    }

    void progressIsShownOnATerminalOnly()
    {
        const QString inbox = createCollection(QStringLiteral("Inbox"));
        QVERIFY(!inbox.isEmpty());
        const QString mbox = path(QStringLiteral("in.mbox"));
        write(mbox,
              "From a Sat Jan  1 00:00:00 2000\nSubject: 1\n\none\n\n"
              "From b Sat Jan  1 00:00:00 2000\nSubject: 2\n\ntwo\n");
        const QStringList importMbox{QStringLiteral("import-mbox"), mbox, QStringLiteral("--collection"), inbox};

        const Run piped = run(importMbox);
        QCOMPARE(piped.exitCode, 0);
        // Here stderr is a pipe to the test, so any progress output would appear in err.
        QCOMPARE(piped.err, QString());

        // Opens the controlling side of a pseudo-terminal. O_NOCTTY keeps it from becoming the
        // test's own controlling terminal.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0);
        // A guard and not a plain close at the end, since each failing assertion below returns
        // from the function early.
        const auto closeTerminal = qScopeGuard([terminal] {
            ::close(terminal);
        });
        // Both calls are required before the other side, named by ptsname(), can be opened.
        QVERIFY(grantpt(terminal) == 0 && unlockpt(terminal) == 0);
        Options onTerminal;
        onTerminal.errorFile = QString::fromLocal8Bit(ptsname(terminal));
        // Held open so that the tool's exit does not hang up the terminal
        // before its output is read.
        const int side = ::open(ptsname(terminal), O_RDWR | O_NOCTTY);
        QVERIFY(side >= 0);
        const auto closeSide = qScopeGuard([side] {
            ::close(side);
        });
        // A new collection is needed: the inbox already holds both messages, so importing there
        // again would store none and the expected "2 messages stored" could not appear.
        const QString other = createCollection(QStringLiteral("Other"));
        QVERIFY(!other.isEmpty());
        QCOMPARE(run({QStringLiteral("import-mbox"), mbox, QStringLiteral("--collection"), other}, onTerminal).exitCode,
                 0);
        // Whatever is there is there by now: never wait for more.
        QVERIFY(::fcntl(terminal, F_SETFL, O_NONBLOCK) == 0);
        QByteArray shown(4096, '\0');
        // If the tool wrote nothing, the non-blocking read returns -1 and the check on n fails,
        // where a blocking read would hang.
        const ssize_t n = ::read(terminal, shown.data(), size_t(shown.size()));
        QVERIFY(n > 0);
        shown.truncate(int(n));
        QVERIFY2(shown.contains("Importing: 2 messages stored"), shown.constData());
    }

    // Code 2 is expected when the command line itself is wrong, and 1 when it is well formed but
    // names something missing or unusable. The words between @ signs are filled in by the test
    // function, because neither the case directory nor the target collection exists yet when these
    // rows are built.
    void badInputFailsClearlyAndStoresNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorMentions");

        QTest::newRow("no command") << QStringList() << 2 << QStringLiteral("No command");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2
                                         << QStringLiteral("frobnicate");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("collections"), QStringLiteral("--bogus")} << 2
                                        << QStringLiteral("bogus");
        QTest::newRow("missing argument") << QStringList{QStringLiteral("items")} << 2 << QStringLiteral("items");
        QTest::newRow("id not a number") << QStringList{QStringLiteral("items"), QStringLiteral("inbox")} << 2
                                         << QStringLiteral("inbox");
        QTest::newRow("missing collection")
            << QStringList{QStringLiteral("items"), QStringLiteral("4242")} << 1 << QStringLiteral("4242");
        QTest::newRow("missing item") << QStringList{QStringLiteral("set-flags"), QStringLiteral("4242"),
                                                     QStringLiteral("\\SEEN")}
                                      << 1 << QStringLiteral("4242");
        QTest::newRow("top-level collection without resource")
            << QStringList{QStringLiteral("create-collection"), QStringLiteral("x")} << 2
            << QStringLiteral("--resource");
        QTest::newRow("import without target") << QStringList{QStringLiteral("import-mbox"), QStringLiteral("@MBOX@")}
                                               << 2 << QStringLiteral("--collection");
        // The plain file has a line starting with "From " after a blank one, but its first line is
        // a header. That must not be enough to pass as an mbox.
        QTest::newRow("not an mbox") << QStringList{QStringLiteral("import-mbox"), QStringLiteral("@PLAIN@"),
                                                    QStringLiteral("--collection"), QStringLiteral("@TARGET@")}
                                     << 1 << QStringLiteral("mbox");
        QTest::newRow("missing mbox") << QStringList{QStringLiteral("import-mbox"), QStringLiteral("/nonexistent.mbox"),
                                                     QStringLiteral("--collection"), QStringLiteral("@TARGET@")}
                                      << 1 << QStringLiteral("/nonexistent.mbox");
        QTest::newRow("not a maildir") << QStringList{QStringLiteral("import-maildir"), QStringLiteral("@DIR@"),
                                                      QStringLiteral("--collection"), QStringLiteral("@TARGET@")}
                                       << 1 << QStringLiteral("maildir");
        QTest::newRow("unknown agent type")
            << QStringList{QStringLiteral("create-agent"), QStringLiteral("orvel_x")} << 1 << QStringLiteral("orvel_x");
        QTest::newRow("bad agent option")
            << QStringList{QStringLiteral("create-agent"), QStringLiteral("orvel_imap_resource"),
                           QStringLiteral("--option"), QStringLiteral("novalue")}
            << 2 << QStringLiteral("novalue");
    }

    void badInputFailsClearlyAndStoresNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, errorMentions);
        // Made in every row, also where the arguments do not use it, so that there is a collection
        // to prove empty afterwards. The store is otherwise new, which is why the id 4242 can
        // serve as one that does not exist.
        const QString target = createCollection(QStringLiteral("Target"));
        QVERIFY(!target.isEmpty());
        write(path(QStringLiteral("plain.txt")), "Subject: not framed\n\nFrom inside\n");
        write(path(QStringLiteral("ok.mbox")), "From a Sat Jan  1 00:00:00 2000\nSubject: x\n\nx\n");
        // The loop variable is a reference, so the placeholders are replaced in this row's own
        // copy of the list. @DIR@ becomes the case directory, which exists but has no maildir
        // layout.
        for (QString &a : arguments) {
            a.replace(QLatin1String("@MBOX@"), path(QStringLiteral("ok.mbox")));
            a.replace(QLatin1String("@PLAIN@"), path(QStringLiteral("plain.txt")));
            a.replace(QLatin1String("@DIR@"), caseDirectory);
            a.replace(QLatin1String("@TARGET@"), target);
        }
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        QVERIFY(r.err.startsWith(QLatin1String("orvel-store: ")));
        QVERIFY(run({QStringLiteral("stats"), target}).out.contains(QLatin1String("count: 0")));
        // The two create-agent rows must leave no half-made agent behind.
        QVERIFY(run({QStringLiteral("agents")}).out.isEmpty());
    }

    void speaksTheUsersLanguage()
    {
        // gettext honours LANGUAGE under C.UTF-8, so no German locale is needed.
        const QStringList german{QStringLiteral("LANGUAGE=de"), QStringLiteral("LANG=C.UTF-8"),
                                 QStringLiteral("LC_ALL=C.UTF-8")};
        // LC_ALL overrides whatever locale the test was started with. UTF-8 is needed as well,
        // since run() decodes the output as UTF-8 and the expected text has German quotation
        // marks.
        const Run unknown = run({QStringLiteral("frobnicate")}, german);
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.err.contains(QStringLiteral("Unbekannter Befehl „frobnicate“.")), qPrintable(unknown.err));
        const Run types = run({QStringLiteral("agent-types")}, german);
        QVERIFY2(types.out.contains(QStringLiteral("orvel_maildir_resource\tLokale E-Mail-Ordner")),
                 qPrintable(types.out));
    }

    void agentsCreatedByTwoProcessesAtOnceGetTheirOwnIdentifiers()
    {
        QProcess a;
        QProcess b;
        const QStringList args{QStringLiteral("--store"),      storePath,
                               QStringLiteral("create-agent"), QStringLiteral("orvel_maildir_resource"),
                               QStringLiteral("--option"),     QStringLiteral("Path=/x")};
        // QProcess is used directly because run() waits for the end, and the two must overlap. No
        // command has run in this case before, so both may also meet a store that does not exist
        // yet.
        a.start(QStringLiteral(ORVEL_STORE_TOOL), args);
        b.start(QStringLiteral(ORVEL_STORE_TOOL), args);
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        const QString idA = QString::fromUtf8(a.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0);
        const QString idB = QString::fromUtf8(b.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0);
        // Also fails if both printed nothing, since two empty ids are equal.
        QVERIFY(idA != idB);

        const QStringList agents = lines(run({QStringLiteral("agents")}).out);
        QCOMPARE(agents.size(), 2);
        for (const QString &row : agents) {
            QCOMPARE(row.section(QLatin1Char('\t'), 2, 2), QStringLiteral("idle"));
        }
        // Each got its own root collection.
        int roots = 0;
        for (const QString &row : lines(run({QStringLiteral("collections")}).out)) {
            const QString resource = row.section(QLatin1Char('\t'), 2, 2);
            // Column 2 is the owning resource. Adding up the rows that belong to either agent
            // gives 2 when each has one root and the store holds no other collections of theirs.
            roots += (resource == idA || resource == idB) ? 1 : 0;
        }
        QCOMPARE(roots, 2);

        QCOMPARE(run({QStringLiteral("remove-agent"), idA, QStringLiteral("--remove-collections")}).exitCode, 0);
        // Removing one agent together with its collections must leave the other one registered.
        QCOMPARE(lines(run({QStringLiteral("agents")}).out).size(), 1);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(OrvelStoreTest)
#include "orvelstoretest.moc"
