// The mail commands of orvel-store, run as a program on a store of each test
// function's own: selections, the one transaction, the trash, duplicates,
// the outbox and sending to a local SMTP server on the private bus; the
// progress line only on a terminal.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "smtptestserver.h"

#include <algorithm>

// Runs the orvel-store program as a child process and judges it by its exit code, its output and
// what a later run finds in the store. init() gives each test function and data row a new case
// directory, and run() points the program at the store, settings and password file in it. Most
// tests fill the inbox with importSample(), run a command and compare folders through flagsOf().
// Tests that need a terminal use startOnTerminal() instead of run(). Failures inside the store are
// provoked through the ORVEL_STORE_FAULT environment variable.
class OrvelStoreMailTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set anew by init(), as is storePath. The helpers below read both, so they work only from
    // within a test.
    QString caseDirectory;
    QString storePath;

    struct Run {
        // Stays -1 when the program crashed or did not finish, a value that no test expects.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Runs the tool to its end on the store of this case. The environment entries have the form
    // NAME=value and come last, so they override both the system's variables and the ones set
    // here; input becomes the program's stdin.
    Run run(const QStringList &arguments, const QStringList &environment = {}, const QByteArray &input = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVEL_TEST_PASSWORD_FILE"), caseDirectory + QStringLiteral("/passwords"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), caseDirectory + QStringLiteral("/config"));
        for (const QString &entry : environment) {
            // Splits at the first '=' only. "A=unix:path=/x" gives the name "A" and the value
            // "unix:path=/x", with the second '=' kept.
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_STORE_TOOL), QStringList{QStringLiteral("--store"), storePath} + arguments);
        process.write(input);
        // Ends stdin, so a program that reads it gets an end of file instead of waiting until the
        // timeout.
        process.closeWriteChannel();
        Run r;
        // After two minutes without an end the Run goes back with its defaults, and the QProcess
        // destructor kills the program.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            qWarning() << "orvel-store did not finish:" << arguments << process.readAllStandardError();
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // The id of a default folder ("inbox", "trash", ...).
    QString folder(const QString &kind)
    {
        const Run r = run({QStringLiteral("mail-folders")});
        for (const QString &line : r.out.split(QLatin1Char('\n'))) {
            // Each line of the listing is split at tabs: the id is field 0, the kind field 1.
            if (line.section(QLatin1Char('\t'), 1, 1) == kind) {
                return line.section(QLatin1Char('\t'), 0, 0);
            }
        }
        qWarning() << "no folder" << kind << r.err;
        return QString();
    }

    // id -> flags of the messages of a folder, in the order of the ids.
    QMap<qint64, QString> flagsOf(const QString &folderId)
    {
        QMap<qint64, QString> flags;
        // SkipEmptyParts drops the piece after the last line end, which would otherwise be entered
        // as a message with the id 0.
        for (const QString &line :
             run({QStringLiteral("items"), folderId}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // QMap sorts by the numeric id, so 10 comes after 9 and values() lines up with the
            // order of the messages. A message without flags is shown as "-".
            flags.insert(line.section(QLatin1Char('\t'), 0, 0).toLongLong(), line.section(QLatin1Char('\t'), 1, 1));
        }
        return flags;
    }

    // The sample mailbox of the tour in the inbox; its ids.
    QStringList importSample(QString *inbox)
    {
        *inbox = folder(QStringLiteral("inbox"));
        const Run r = run(
            {QStringLiteral("import-mbox"), QStringLiteral(ORVEL_SAMPLE_MBOX), QStringLiteral("--collection"), *inbox});
        if (r.exitCode != 0) {
            qWarning() << r.err;
        }
        QStringList ids;
        // In a fresh store the ten sample messages get the ids 1 to 10, which the tests with
        // literal ids such as "1-3" rely on.
        for (qint64 id : flagsOf(*inbox).keys()) {
            ids.append(QString::number(id));
        }
        return ids;
    }

    // Starts the tool on this case's store under script (util-linux), which
    // gives it a terminal as its stdout and stderr and copies what it shows
    // to its own stdout.
    void startOnTerminal(QProcess &process, const QString &script, const QStringList &arguments)
    {
        QStringList command =
            QStringList{QStringLiteral(ORVEL_STORE_TOOL), QStringLiteral("--store"), storePath} + arguments;
        for (QString &word : command) {
            // script hands the command to a shell as one string. The quotes keep spaces and
            // backslashes in a word literal; a word with a single quote in it would break them.
            word = QLatin1Char('\'') + word + QLatin1Char('\'');
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), caseDirectory + QStringLiteral("/config"));
        process.setProcessEnvironment(env);
        // -q leaves out script's own messages, -e passes on the exit code of the program, -c names
        // the command. The recording goes to /dev/null, since the output is read from stdout.
        process.start(script, {QStringLiteral("-qec"), command.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    }

    // Puts a file into the case directory and returns its full path. The QFile is closed on
    // return, so the bytes are on disk before a caller passes the path to the tool. A file of the
    // same name is overwritten.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = caseDirectory + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and, for those with a _data function, before
    // each row. So a row never sees the messages or transports of the one before.
    void init()
    {
        // Static, so the count goes on over the whole run: case1, case2 and so on.
        static int n = 0;
        caseDirectory = dir.filePath(QStringLiteral("case%1").arg(++n));
        storePath = caseDirectory + QStringLiteral("/store/store.sqlite");
        // Only the directories are made here. The store file does not exist until the tool is
        // first run on it.
        QDir().mkpath(caseDirectory + QStringLiteral("/store"));
    }

    void everyMailCommandHasHelpWithExitCodes()
    {
        const Run overview = run({QStringLiteral("--help")});
        QCOMPARE(overview.exitCode, 0);
        // A verb must be named in the general help and also have a help text of its own. A new
        // mail command has to be added to this list to be covered.
        for (const char *verb : {"mail-folders", "mark-read", "mark-unread", "mark-important", "mark-unimportant",
                                 "trash", "empty-trash", "remove-duplicates", "queue", "dispatch", "transports",
                                 "add-transport", "remove-transport", "set-flags", "import-mbox"}) {
            QVERIFY2(overview.out.contains(QLatin1String(verb)), verb);
            const Run r = run({QLatin1String(verb), QStringLiteral("--help")});
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.startsWith(QLatin1String("orvel-store ") + QLatin1String(verb))
                         || r.out.contains(QLatin1String("orvel-store ") + QLatin1String(verb)),
                     qPrintable(r.out));
        }
        QVERIFY(run({QStringLiteral("dispatch"), QStringLiteral("--help")}).out.contains(QLatin1String("Exit status")));
    }

    void markCommandsChangeTheWholeSelection_data()
    {
        QTest::addColumn<QStringList>("commands"); // each: verb and selection, "," between arguments
        QTest::addColumn<QString>("expected");     // the flags of the ten messages, "|" between
        // Both ends of a range belong to it: 1-3 and 5 mark the messages 1, 2, 3 and 5.
        QTest::newRow("ids and ranges") << QStringList{QStringLiteral("mark-read,1-3,5")}
                                        << QStringLiteral("\\SEEN|\\SEEN|\\SEEN|-|\\SEEN|-|-|-|-|-");
        QTest::newRow("whole folder") << QStringList{QStringLiteral("mark-important,--folder,INBOX")}
                                      << QStringLiteral("\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED|"
                                                        "\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED");
        // Three commands in a row. The first marks 2 and 4 as read, the second flags the eight
        // that are not read, the third takes \SEEN from 2 and 4 again. That leaves those two
        // without flags and the other eight with \FLAGGED.
        QTest::newRow("query on flags")
            << QStringList{QStringLiteral("mark-read,2,4"), QStringLiteral("mark-important,--not-flag,\\SEEN"),
                           QStringLiteral("mark-unread,--flag,\\SEEN,--folder,INBOX")}
            << QStringLiteral("\\FLAGGED|-|\\FLAGGED|-|\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED|\\FLAGGED");
        // All ten are flagged and 1 to 9 are cleared again, so only the last one keeps its flag.
        QTest::newRow("unimportant inverts")
            << QStringList{QStringLiteral("mark-important,1-10"), QStringLiteral("mark-unimportant,1-9")}
            << QStringLiteral("-|-|-|-|-|-|-|-|-|\\FLAGGED");
    }

    void markCommandsChangeTheWholeSelection()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, expected);
        QString inbox;
        QCOMPARE(importSample(&inbox).size(), 10);
        for (const QString &command : commands) {
            // The folder id is known only at run time, so INBOX stands for it in the rows and is
            // replaced before the split. The copy is needed because replace() changes the string
            // in place.
            const Run r = run(QString(command).replace(QLatin1String("INBOX"), inbox).split(QLatin1Char(',')));
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QVERIFY(r.out.contains(QLatin1String("Marked")));
        }
        QCOMPARE(flagsOf(inbox).values().join(QLatin1Char('|')), expected);
    }

    void badSelectionsAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit code 2 stands for a command line that cannot be understood, 1 for a well-formed one
        // that the store cannot satisfy.
        QTest::newRow("no selection") << QStringList{QStringLiteral("mark-read")} << 2
                                      << QStringLiteral("Say which messages");
        QTest::newRow("not an id") << QStringList{QStringLiteral("mark-read"), QStringLiteral("x7")} << 2
                                   << QStringLiteral("\"x7\" is not a message id");
        QTest::newRow("backwards range") << QStringList{QStringLiteral("trash"), QStringLiteral("9-3")} << 2
                                         << QStringLiteral("\"9-3\" is not a message id");
        // Message 1 exists and 999 does not. The valid half must not be marked either, which the
        // comparison of the flags afterwards shows.
        QTest::newRow("unknown message") << QStringList{QStringLiteral("mark-read"), QStringLiteral("1"),
                                                        QStringLiteral("999")}
                                         << 1 << QStringLiteral("Could not find the messages");
        QTest::newRow("unknown folder") << QStringList{QStringLiteral("mark-read"), QStringLiteral("--folder"),
                                                       QStringLiteral("999")}
                                        << 1 << QStringLiteral("There is no folder with the id 999");
        QTest::newRow("unknown verb option")
            << QStringList{QStringLiteral("empty-trash"), QStringLiteral("--flag"), QStringLiteral("x")} << 2
            << QStringLiteral("Unknown option");
    }

    void badSelectionsAreRefusedAndChangeNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QString inbox;
        importSample(&inbox);
        // Taken after the import, so the comparison at the end covers the flags of the whole inbox
        // as well as the number of messages.
        const QMap<qint64, QString> before = flagsOf(inbox);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(flagsOf(inbox), before);
    }

    // A store that fails part-way through the writes: every run either
    // marks the whole selection or, with a non-zero exit, nothing.
    void aFailingStoreRollsTheWholeSelectionBack()
    {
        QString inbox;
        importSample(&inbox);
        int failures = 0;
        // Each round makes the store fail at a later point, until n lies beyond the last one and
        // the run succeeds. The rounds share one store: as a failed run must leave nothing behind,
        // the next one starts from the same state.
        for (int n = 1; n < 80; ++n) {
            const Run r = run({QStringLiteral("mark-read"), QStringLiteral("--folder"), inbox},
                              {QStringLiteral("ORVEL_STORE_FAULT=%1").arg(n)});
            // This run has no fault set, so it reads what the failed one really left in the store.
            const QStringList flags = flagsOf(inbox).values();
            const int seen = flags.filter(QStringLiteral("\\SEEN")).size();
            if (r.exitCode == 0) {
                QCOMPARE(seen, 10);
                break;
            }
            ++failures;
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QLatin1String("orvel-store: ")), qPrintable(r.err));
            QVERIFY2(seen == 0, qPrintable(QStringLiteral("fault %1 left %2 marked: %3").arg(n).arg(seen).arg(r.err)));
        }
        // If the very first run had succeeded, no fault would have been injected and the loop
        // would have proved nothing.
        QVERIFY(failures > 0);
    }

    // The other verbs against the same failing store: a run does all its
    // work or nothing, and a failure says the store's own reason once, in
    // the program's words (the library's log line for the failed job is
    // not repeated on stderr).
    void failuresSayTheStoresReasonAndChangeNothing_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::newRow("trash") << QStringLiteral("trash");
        QTest::newRow("empty-trash") << QStringLiteral("empty-trash");
        QTest::newRow("remove-duplicates") << QStringLiteral("remove-duplicates");
    }

    void failuresSayTheStoresReasonAndChangeNothing()
    {
        QFETCH(QString, verb);
        QString inbox;
        const QStringList ids = importSample(&inbox);
        const QString trash = folder(QStringLiteral("trash"));
        QStringList arguments{verb};
        // Gives each verb something to do. For trash that is two messages of the inbox, for
        // empty-trash two that are moved to the trash beforehand, and for remove-duplicates the
        // one duplicate in the sample.
        if (verb == QLatin1String("trash")) {
            arguments << ids.at(0) << ids.at(1);
        } else if (verb == QLatin1String("empty-trash")) {
            QCOMPARE(run({QStringLiteral("trash"), ids.at(0), ids.at(1)}).exitCode, 0);
        } else {
            arguments << QStringLiteral("--folder") << inbox;
        }
        // Counted after the preparation, so for empty-trash the two messages already moved are
        // part of the starting state.
        const int inboxBefore = flagsOf(inbox).size();
        const int trashBefore = flagsOf(trash).size();
        int failures = 0;
        for (int n = 1; n < 120; ++n) {
            const Run r = run(arguments, {QStringLiteral("ORVEL_STORE_FAULT=%1").arg(n)});
            if (r.exitCode == 0) {
                // A success must also show in the folders. trash takes the inbox from 10 to 8,
                // remove-duplicates from 10 to 9, and empty-trash brings the trash from 2 to 0.
                QVERIFY(flagsOf(inbox).size() < inboxBefore || flagsOf(trash).size() != trashBefore);
                break;
            }
            ++failures;
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QLatin1String("orvel-store: ")), qPrintable(r.err));
            // The reason given by the store has to reach the user, not just a general statement
            // that the command failed.
            QVERIFY2(r.err.contains(QLatin1String("(injected by a test)")), qPrintable(r.err));
            // This would come from the library's log line for the failed job, which must not
            // appear next to the program's own message.
            QVERIFY2(!r.err.contains(QLatin1String("vjob")), qPrintable(r.err));
            QCOMPARE(flagsOf(inbox).size(), inboxBefore);
            QCOMPARE(flagsOf(trash).size(), trashBefore);
        }
        QVERIFY(failures > 0);
    }

    // Several files go into the outbox together or not at all, whichever
    // statement of the store fails; the error names the file and the
    // store's reason.
    void queueOfSeveralFilesIsAllOrNothing()
    {
        // Without a transport, queue refuses before it writes a message, and the faults would not
        // reach the part under test.
        QCOMPARE(run({QStringLiteral("add-transport"), QStringLiteral("t"), QStringLiteral("--host"),
                      QStringLiteral("127.0.0.1")})
                     .exitCode,
                 0);
        const QStringList files{
            writeFile(QStringLiteral("one.eml"), "From: a@example.org\nTo: b@example.org\nSubject: one\n\nx\n"),
            writeFile(QStringLiteral("two.eml"), "From: a@example.org\nTo: c@example.org\nSubject: two\n\nx\n"),
            writeFile(QStringLiteral("three.eml"), "From: a@example.org\nCc: d@example.org\nSubject: three\n\nx\n")};
        const QString outbox = folder(QStringLiteral("outbox"));
        int failures = 0;
        // As in the loops above, n moves the fault forward until a run gets through. The outbox
        // then goes from 0 to 3 in one step; 1 or 2 queued messages would mean that the files were
        // not written together.
        for (int n = 1; n < 200; ++n) {
            const Run r =
                run(QStringList{QStringLiteral("queue")} + files, {QStringLiteral("ORVEL_STORE_FAULT=%1").arg(n)});
            const int queued = flagsOf(outbox).size();
            if (r.exitCode == 0) {
                QCOMPARE(queued, 3);
                break;
            }
            ++failures;
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(queued, 0);
            QVERIFY2(r.err.contains(QLatin1String("(injected by a test)")), qPrintable(r.err));
            if (!r.err.contains(QLatin1String("Could not queue "))) {
                continue; // failed before anything was queued
            }
            QVERIFY2(r.err.contains(QLatin1String("Nothing was queued.")), qPrintable(r.err));
            // A failed commit is no one file's.
            QVERIFY2(r.err.contains(QLatin1String("Could not queue the messages: "))
                         || std::any_of(files.cbegin(), files.cend(),
                                        [&r](const QString &file) {
                                            return r.err.contains(QLatin1String("Could not queue ") + file
                                                                  + QLatin1String(": "));
                                        }),
                     qPrintable(r.err));
        }
        QVERIFY(failures > 0);
    }

    // The progress line goes to a terminal only: scripts that read stderr
    // see nothing but results and errors.
    void progressIsShownOnATerminalOnly()
    {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        QString inbox;
        importSample(&inbox);
        const QStringList arguments{QStringLiteral("mark-read"), QStringLiteral("--folder"), inbox};
        // The check without a terminal comes first, so it is made even where script is missing and
        // the rest is skipped. It also marks the ten messages as read, which gives the next
        // command something to undo.
        const Run piped = run(arguments);
        QVERIFY2(piped.exitCode == 0, qPrintable(piped.err));
        QVERIFY2(!piped.err.contains(QLatin1String("Marking")), qPrintable(piped.err));
        if (script.isEmpty()) {
            QSKIP("script (util-linux) is not installed: no terminal to run in");
        }
        QProcess process;
        startOnTerminal(process, script, {QStringLiteral("mark-unread"), QStringLiteral("--folder"), inbox});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        const QString shown = QString::fromUtf8(process.readAllStandardOutput());
        // The carriage return puts the progress line at the start of the current line, so that it
        // can be written over.
        QVERIFY2(shown.contains(QLatin1String("\rMarking 10 messages")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("Marked 10 messages.")), qPrintable(shown));
        // All ten were read before, so finding none now shows that the run on the terminal did its
        // work and not just its display.
        QCOMPARE(flagsOf(inbox).values().filter(QStringLiteral("\\SEEN")).size(), 0);
    }

    // Ctrl-C on the terminal while the trash is emptied: the program does
    // not die half way. Stopped, it says what it deleted and exits with
    // 130, and the rest is still in the trash; when it cannot stop, or was
    // done first, the trash is empty. Other folders are never touched.
    void ctrlCStopsEmptyingTheTrashAndKeepsWhatIsLeft()
    {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty()) {
            QSKIP("script (util-linux) is not installed: no terminal to press Ctrl-C in");
        }
        QString inbox;
        importSample(&inbox);
        const QString trash = folder(QStringLiteral("trash"));
        QByteArray mbox;
        // A large trash gives Ctrl-C a chance to arrive while messages are still being deleted.
        // The empty line at the end of each message is needed, since without it the next From line
        // would be read as body text.
        for (int i = 0; i < 2000; ++i) {
            mbox += "From a@example.org Mon Mar  2 09:00:00 2026\nFrom: a@example.org\nSubject: bulk "
                + QByteArray::number(i) + "\nMessage-ID: <bulk" + QByteArray::number(i) + "@example.org>\n\nx\n\n";
        }
        // The bulk goes straight into the trash, while the sample stays in the inbox to show that
        // another folder is left alone.
        const Run imported = run({QStringLiteral("import-mbox"), writeFile(QStringLiteral("bulk.mbox"), mbox),
                                  QStringLiteral("--collection"), trash});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        const int before = flagsOf(trash).size();
        QCOMPARE(before, 2000);
        const int inboxBefore = flagsOf(inbox).size();

        QProcess process;
        // The write channel stays open here, unlike in the progress test, because the Ctrl-C is
        // sent through it.
        startOnTerminal(process, script, {QStringLiteral("empty-trash")});
        QVERIFY(process.waitForStarted());
        // The progress line shows once Ctrl-C is caught; the terminal turns
        // the typed Ctrl-C into SIGINT for the program.
        QByteArray shown;
        // The text may arrive in pieces, so it is collected until the line is complete. The check
        // of the state ends the loop if the program exits before showing it.
        while (!shown.contains("Emptying the trash") && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            shown += process.readAllStandardOutput();
        }
        process.write("\x03");
        QVERIFY(process.waitForFinished(120000));
        // Adds what came after the loop; the closing message that tells the outcomes apart is
        // usually in this part.
        shown += process.readAllStandardOutput();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const int left = flagsOf(trash).size();
        if (shown.contains("before it was stopped")) {
            // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
            QCOMPARE(process.exitCode(), 130);
            QVERIFY2(shown.contains("stay in the trash"), shown.constData());
            // How many messages were deleted before the stop depends on timing, so the exact
            // number is left open.
            QVERIFY(left <= before);
        } else {
            // Done before Ctrl-C could stop it; one that comes after the
            // work ends the program on its way out, with everything kept.
            QVERIFY2(process.exitCode() == 0 || process.exitCode() == 130, shown.constData());
            QVERIFY2(shown.contains("Deleted 2000 messages from the trash"), shown.constData());
            QCOMPARE(left, 0);
        }
        QCOMPARE(flagsOf(inbox).size(), inboxBefore);
    }

    void trashDuplicatesAndEmptyingKeepWhatWasNotAskedFor()
    {
        QString inbox;
        const QStringList ids = importSample(&inbox);
        const QString trash = folder(QStringLiteral("trash"));
        // The counts follow from here: 10 messages less one duplicate are 9, and moving two to the
        // trash leaves 7 and 2. The ids were read before the duplicate went, so the two used must
        // not be the deleted copy.
        Run r = run({QStringLiteral("remove-duplicates"), QStringLiteral("--folder"), inbox});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QLatin1String("Deleted 1 duplicate message.")));
        QCOMPARE(flagsOf(inbox).size(), 9);
        r = run({QStringLiteral("trash"), ids.at(0), ids.at(1)});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(flagsOf(inbox).size(), 7);
        QCOMPARE(flagsOf(trash).size(), 2);
        // Emptying another folder is refused: it is no trash.
        r = run({QStringLiteral("empty-trash"), QStringLiteral("--folder"), inbox});
        // The folder exists, so the command line is well formed and the refusal has exit code 1,
        // not 2.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("is no trash folder; nothing was deleted")), qPrintable(r.err));
        QCOMPARE(flagsOf(inbox).size(), 7);
        r = run({QStringLiteral("empty-trash")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QLatin1String("Deleted 2 messages from the trash")));
        QCOMPARE(flagsOf(trash).size(), 0);
        QCOMPARE(flagsOf(inbox).size(), 7);
    }

    void transportPasswordGoesToThePasswordStoreOnly()
    {
        // The password is given on stdin, so it does not appear among the arguments of the
        // process.
        Run r = run({QStringLiteral("add-transport"), QStringLiteral("Work"), QStringLiteral("--host"),
                     QStringLiteral("smtp.example.org"), QStringLiteral("--user"), QStringLiteral("ann"),
                     QStringLiteral("--encryption"), QStringLiteral("tls")},
                    {}, "s3cret-word\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // On success the command prints the id of the new transport, which the lines below use to
        // find and remove it.
        const QString id = r.out.trimmed();
        r = run({QStringLiteral("transports")});
        // No port was given: 465 follows from the tls encryption. The last field shows that the
        // first transport becomes the default.
        QVERIFY(r.out.contains(id + QStringLiteral("\tWork\tsmtp.example.org:465\ttls\tann\tdefault")));
        // run() names this file in ORVEL_TEST_PASSWORD_FILE, which lets the test look into the
        // password store.
        QFile passwords(caseDirectory + QStringLiteral("/passwords"));
        QVERIFY(passwords.open(QIODevice::ReadOnly));
        QVERIFY(passwords.readAll().contains("s3cret-word"));
        const QStringList settings = QDir(caseDirectory + QStringLiteral("/config")).entryList(QDir::Files);
        // Looks through the settings files next to each other, so the failure message can name the
        // one that holds the password.
        for (const QString &file : settings) {
            QFile f(caseDirectory + QStringLiteral("/config/") + file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("s3cret-word"), qPrintable(file));
        }
        r = run({QStringLiteral("add-transport"), QStringLiteral("Bad"), QStringLiteral("--host"), QStringLiteral("h"),
                 QStringLiteral("--encryption"), QStringLiteral("rot13")});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(run({QStringLiteral("remove-transport"), id}).exitCode, 0);
        // Removing the same id again must fail, which shows that the first call really took the
        // transport away.
        r = run({QStringLiteral("remove-transport"), id});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QLatin1String("There is no mail transport")));
    }

    void queueRefusesWhatCannotBeSent()
    {
        const QString good =
            writeFile(QStringLiteral("good.eml"), "From: a@example.org\nTo: b@example.org\nSubject: s\n\nx\n");
        const QString noRecipient = writeFile(QStringLiteral("none.eml"), "From: a@example.org\nSubject: s\n\nx\n");
        // The message itself is fine. What is missing is a transport, and that is checked before
        // anything is queued.
        Run r = run({QStringLiteral("queue"), good});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("There is no mail transport yet")), qPrintable(r.err));
        QCOMPARE(run({QStringLiteral("add-transport"), QStringLiteral("t"), QStringLiteral("--host"),
                      QStringLiteral("127.0.0.1")})
                     .exitCode,
                 0);
        // One file without a recipient holds back the good one as well, so the outbox is still
        // empty afterwards.
        r = run({QStringLiteral("queue"), good, noRecipient});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("names no recipient")), qPrintable(r.err));
        const QString outbox = folder(QStringLiteral("outbox"));
        QCOMPARE(flagsOf(outbox).size(), 0);
        // "soon" is not a time the option accepts, which makes it an error of the command line
        // with exit code 2.
        r = run({QStringLiteral("queue"), good, QStringLiteral("--at"), QStringLiteral("soon")});
        QCOMPARE(r.exitCode, 2);
        r = run({QStringLiteral("queue"), good, QStringLiteral("--later")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Compares the whole list, so it also shows that none of the refused calls above left a
        // message behind.
        QCOMPARE(flagsOf(outbox).values(), QStringList{QStringLiteral("$QUEUED")});
    }

    void refusedMessageStaysInTheOutboxUntilRetried()
    {
        SmtpTestServer server;
        QVERIFY(server.isRunning());
        // The server turns down this one recipient until the allow command further down, so the
        // same message first fails and then goes out.
        server.command("refuse ada@example.org");
        Run r = run({QStringLiteral("add-transport"), QStringLiteral("local"), QStringLiteral("--host"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(server.port())});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString message = writeFile(QStringLiteral("m.eml"),
                                          "From: you@example.org\nTo: ada@example.org\nSubject: refused one\n\nx\n");
        // With --later the message is only queued, and the dispatch below is what tries to send
        // it.
        QCOMPARE(run({QStringLiteral("queue"), message, QStringLiteral("--later")}).exitCode, 0);
        r = run({QStringLiteral("dispatch"), QStringLiteral("--timeout"), QStringLiteral("60")});
        // Exit code 3 sets a message that could not be sent apart from the codes 1 and 2 used for
        // other failures. The 550 in the error is the SMTP reply of the server.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QLatin1String("Could not send \"refused one\""))
                     && r.err.contains(QLatin1String("550")),
                 qPrintable(r.err));
        const QString outbox = folder(QStringLiteral("outbox"));
        // value(0) gives an empty string for an empty outbox, so a lost message fails the check
        // instead of reading past the end of the list.
        QVERIFY(flagsOf(outbox).values().value(0).contains(QLatin1String("$ERROR")));

        server.command("allow ada@example.org");
        // --retry takes up the message that carries $ERROR from the first attempt.
        r = run(
            {QStringLiteral("dispatch"), QStringLiteral("--retry"), QStringLiteral("--timeout"), QStringLiteral("60")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QLatin1String("Sent 1 message.")));
        QCOMPARE(flagsOf(outbox).size(), 0);
        // The message has moved rather than been copied: the outbox is empty, and the one in
        // sent-mail carries $SENT and no leftover error flag.
        QCOMPARE(flagsOf(folder(QStringLiteral("sent-mail"))).values(), QStringList{QStringLiteral("$SENT")});
    }

    void dispatchWithoutABusSaysSoAndKeepsTheMessage()
    {
        QCOMPARE(run({QStringLiteral("add-transport"), QStringLiteral("t"), QStringLiteral("--host"),
                      QStringLiteral("127.0.0.1")})
                     .exitCode,
                 0);
        const QString message =
            writeFile(QStringLiteral("m.eml"), "From: a@example.org\nTo: b@example.org\nSubject: s\n\nx\n");
        QCOMPARE(run({QStringLiteral("queue"), message}).exitCode, 0);
        // The address names a socket path in the case directory where nothing listens. It
        // overrides the bus that the other tests inherit from the environment.
        const Run r =
            run({QStringLiteral("dispatch")},
                {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + caseDirectory + QStringLiteral("/no-bus")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("session bus")), qPrintable(r.err));
        // The failed dispatch must not cost the user the message, which is still there for a later
        // attempt.
        QCOMPARE(flagsOf(folder(QStringLiteral("outbox"))).size(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(OrvelStoreMailTest)
#include "orvelstoremailtest.moc"
