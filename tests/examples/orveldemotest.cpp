// Tests the demo client end to end: it is run as a program, repeatedly, with
// its data and configuration directories in a temporary directory of each
// test. The test itself only opens the store between runs, to add messages
// that are not the demo's and to look at what is left.
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

// Drives the demo program as a child process and judges it by its exit code, its printed text and
// the contents of its store. init() gives each test function and each data row a new temporary
// home; run() starts the program with its directories inside it, and storePath() names the file
// the program is expected to use there. Between runs the helpers point the process-wide Store at
// that same file, run one job and close it again before the next child starts. The numbers tests
// expect follow from three messages added to the inbox by each ordinary run.
class OrvelDemoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;

    // The result of one run. The exit code starts at -1, which matches none of the codes the tests
    // compare with (0, 1 and 2), so a run that crashed or never ended cannot pass for an expected
    // failure.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Runs the demo as a person would from a shell without locale settings:
    // HOME and the XDG directories in this test's temporary directory, no
    // instance named unless given.
    Run run(const QStringList &arguments = QStringList(), const QStringList &environment = QStringList())
    {
        // Starts from the real environment so that the program still finds its libraries, then
        // takes out what would change its output: an instance name or a language set on the
        // machine that runs the tests would break the comparisons with English text and default
        // paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"ORVEL_INSTANCE", "LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        // The caller's entries go in last, so they can replace the directories set above, as the
        // test of the unopenable store does with XDG_DATA_HOME. Each entry is split at its first
        // equals sign only: "A=b=c" sets A to "b=c", which keeps a path that contains the sign
        // whole.
        for (const QString &entry : environment) {
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_DEMO_PROGRAM), arguments);
        Run r;
        // Covers a program that did not start, one that crashed and one still running after two
        // minutes. What it wrote to standard error goes into the test log, because the returned
        // Run then carries no text.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            qWarning() << "orvel-demo did not finish:" << arguments << process.readAllStandardError();
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // Mirrors the layout the program uses below XDG_DATA_HOME: data/orvel/default/store.sqlite for
    // the default instance, data/orvel/work/store.sqlite for one called "work". It only builds the
    // path and does not create anything.
    QString storePath(const QString &instance = QStringLiteral("default")) const
    {
        return home->filePath(QStringLiteral("data/orvel/%1/store.sqlite").arg(instance));
    }

    // The number in the heading of the inbox table ("6 messages in inbox:").
    static int inboxCount(const QString &out, const QString &pattern = QStringLiteral("(\\d+) messages? in inbox:"))
    {
        // The pattern needs the number as its first capture group. Without a match the result is
        // -1, so a missing heading is told apart from an inbox with 0 messages.
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // The store's folders, opened from this process between two runs.
    Collection::List folders()
    {
        // The store path is set anew on each call because every test has another home. The list is
        // taken from the job before the store is closed. A failed fetch gives an empty list, the
        // same as a store without folders.
        Store::setStorePath(storePath());
        auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        const bool ok = job->exec();
        const Collection::List result = ok ? job->collections() : Collection::List();
        Store::close();
        return result;
    }

    // Takes the first folder with exactly this name, wherever it is in the tree. If there is none,
    // the result is an invalid Collection, which callers check with isValid() before they use it.
    static Collection folderNamed(const Collection::List &list, const QString &name)
    {
        for (const Collection &collection : list) {
            if (collection.name() == name) {
                return collection;
            }
        }
        return Collection();
    }

    // Adds a message that did not come from the demo, so that a reset has something it must keep.
    // The folder has to come from the default instance's store, since that is the one written to.
    // The returned item is the job's stored one, or an invalid item if the job failed.
    Item storeForeignMessage(const Collection &folder, const QByteArray &subject)
    {
        Store::setStorePath(storePath());
        Item item;
        item.setMimeType(Vellum::Message::mimeType());
        item.setPayloadFromData("From: someone@example.invalid\nSubject: " + subject + "\n\nnot the demo's\n");
        auto *job = new ItemCreateJob(item, folder);
        const Item stored = job->exec() ? job->item() : Item();
        Store::close();
        return stored;
    }

    // Fetches the items of this one folder. As in folders(), a failed job looks like an empty
    // folder, so tests compare the result with the exact items they expect.
    Item::List itemsOf(const Collection &folder)
    {
        Store::setStorePath(storePath());
        auto *job = new ItemFetchJob(folder);
        const Item::List items = job->exec() ? job->items() : Item::List();
        Store::close();
        return items;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. Replacing the pointer
    // destroys the previous QTemporaryDir, which removes its directory with the stores in it, so
    // no test sees the messages of another.
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
    }

    // Three runs on one store, so the inbox grows 3, 6, 9 while the number of folders stays at 7.
    // The order matters: the folders are made by an English run, and the German one must find
    // those instead of making a second set.
    void firstRunCreatesTheFoldersLaterRunsAddMessages()
    {
        const Run first = run();
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.err.isEmpty(), qPrintable(first.err));
        QVERIFY2(first.out.contains(QLatin1String("Created 7 folders: ")), qPrintable(first.out));
        QVERIFY(first.out.contains(storePath()));
        QCOMPARE(inboxCount(first.out), 3);
        QVERIFY(first.out.contains(QLatin1String("The monitor reported: 3 added, 1 changed.")));
        // The marked message: read and important; the attachment became a flag.
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Welcome to orvel-vellum .* RG\\n"))));
        // A dot does not match a line break here, so the subject and the letters have to be on the
        // same line of the table, with the letters at its end.
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Quarterly figures .* UT\\n"))));
        QVERIFY(first.out.contains(QLatin1String("letters RG, flags \\FLAGGED \\SEEN")));
        QVERIFY(QFile::exists(storePath()));

        const Run second = run();
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains(QLatin1String("Found the folders; created none.")), qPrintable(second.out));
        QCOMPARE(inboxCount(second.out), 6);
        // The row of the folder table: 6, then 4. The spaces are matched as runs, so the column
        // width may change but not the order of the two numbers.
        QVERIFY(second.out.contains(QRegularExpression(QStringLiteral("\\n  inbox +6 +4 "))));
        QCOMPARE(folders().size(), 7);

        const Run german = run({}, {QStringLiteral("LANGUAGE=de")});
        QCOMPARE(german.exitCode, 0);
        QVERIFY2(german.out.contains(QLatin1String("Ordner gefunden; keiner angelegt.")), qPrintable(german.out));
        QCOMPARE(inboxCount(german.out, QStringLiteral("(\\d+) Nachrichten in Posteingang:")), 9);
        // Six of the seven folders; the top one, "Lokale Ordner", is covered by the next test. The
        // names go into the pattern unescaped, which works because none has a character special to
        // regular expressions. They are read as UTF-8 for the umlaut in "Entwürfe".
        for (const char *name : {"Posteingang", "Postausgang", "Gesendet", "Papierkorb", "Entwürfe", "Vorlagen"}) {
            QVERIFY2(
                german.out.contains(QRegularExpression(QStringLiteral("\\n  %1 +\\d").arg(QString::fromUtf8(name)))),
                name);
        }
        QVERIFY(german.out.contains(QLatin1String("Betreff")));
        QCOMPARE(folders().size(), 7);
    }

    // Unlike the German run in the test above, this one starts without a store, so the folders are
    // created under LANGUAGE=de and the message about creating them is the German one.
    void firstRunInGermanNamesTheFoldersInGerman()
    {
        const Run r = run({}, {QStringLiteral("LANGUAGE=de")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("7 Ordner angelegt: Lokale Ordner")), qPrintable(r.out));
        QVERIFY(r.out.contains(QLatin1String("Posteingang")));
        QCOMPARE(inboxCount(r.out, QStringLiteral("(\\d+) Nachrichten in Posteingang:")), 3);
    }

    // The default instance runs before and after the one called "work". The other instance starts
    // at 3 although the default already has messages, and the default then reaches 6, not 9, so
    // neither counts the other's.
    void eachInstanceHasAStoreOfItsOwn()
    {
        QCOMPARE(run().exitCode, 0);
        const Run other = run({}, {QStringLiteral("ORVEL_INSTANCE=work")});
        QCOMPARE(other.exitCode, 0);
        QVERIFY2(other.out.contains(storePath(QStringLiteral("work"))), qPrintable(other.out));
        QVERIFY(other.out.contains(QLatin1String("Created 7 folders: ")));
        QCOMPARE(inboxCount(other.out), 3);
        QCOMPARE(inboxCount(run().out), 6);
    }

    // Two runs leave 6 demo messages in the inbox. One foreign message goes into the inbox and one
    // into the trash, and one demo message is moved to the trash, so both folders hold a mixture
    // when the reset comes.
    void resetDeletesOnlyTheDemosMessages()
    {
        QCOMPARE(run().exitCode, 0);
        QCOMPARE(run().exitCode, 0);
        const Collection::List before = folders();
        const Collection inbox = folderNamed(before, QStringLiteral("inbox"));
        const Collection trash = folderNamed(before, QStringLiteral("trash"));
        QVERIFY(inbox.isValid() && trash.isValid());
        const Item keptInInbox = storeForeignMessage(inbox, "mine");
        const Item keptInTrash = storeForeignMessage(trash, "also mine");
        QVERIFY(keptInInbox.isValid() && keptInTrash.isValid());
        // A demo message the user moved away is still the demo's.
        const Item::List demoMessages = itemsOf(inbox);
        // The list has 7 items, the 6 of the demo and keptInInbox. The move below relies on the
        // first one being a demo message: if it were the foreign one, the inbox would no longer
        // match what is expected after the reset.
        QVERIFY(demoMessages.size() > 1);
        Store::setStorePath(storePath());
        QVERIFY((new ItemMoveJob(demoMessages.first(), trash))->exec());
        Store::close();

        const Run reset = run({QStringLiteral("--reset")});
        QCOMPARE(reset.exitCode, 0);
        // 5 from the inbox and the moved one from the trash make 6. Kept are the two foreign
        // messages, one in each folder.
        QVERIFY2(reset.out.contains(QLatin1String("Removed 6 messages of the demo. Kept 2 other messages.")),
                 qPrintable(reset.out + reset.err));
        QCOMPARE(itemsOf(inbox), Item::List{keptInInbox});
        QCOMPARE(itemsOf(trash), Item::List{keptInTrash});
        QCOMPARE(folders().size(), before.size());

        // A second reset finds nothing more to remove and still succeeds. The kept messages are
        // counted again, so the number stays at 2.
        const Run again = run({QStringLiteral("--reset")});
        QCOMPARE(again.exitCode, 0);
        QVERIFY(again.out.contains(QLatin1String("Removed 0 messages of the demo. Kept 2 other messages.")));

        // The demo goes on from there.
        QCOMPARE(inboxCount(run().out), 4);
    }

    // Starts without any store. An empty folder list could also come from a failed fetch, so the
    // ordinary run at the end confirms it: it would not report 7 created folders if the reset had
    // made them.
    void resetOfAnEmptyStoreCreatesNothing()
    {
        const Run reset = run({QStringLiteral("--reset")});
        QCOMPARE(reset.exitCode, 0);
        QVERIFY2(reset.out.contains(QLatin1String("Removed 0 messages of the demo.")),
                 qPrintable(reset.out + reset.err));
        QVERIFY(folders().isEmpty());
        QVERIFY(run().out.contains(QLatin1String("Created 7 folders: ")));
    }

    // Two obstacles, each met by an ordinary run and by a reset, since both have to open the store
    // and must fail in the same way.
    void storeThatCannotBeOpenedFailsAndIsLeftAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dataHomeIsAFile");
        QTest::addColumn<QString>("errorMentions");

        QTest::newRow("directory cannot be created") << QStringList() << true << QStringLiteral("cannot be created");
        QTest::newRow("directory cannot be created, reset")
            << QStringList{QStringLiteral("--reset")} << true << QStringLiteral("cannot be created");
        QTest::newRow("not a database") << QStringList() << false << QStringLiteral("not a database");
        QTest::newRow("not a database, reset")
            << QStringList{QStringLiteral("--reset")} << false << QStringLiteral("not a database");
    }

    void storeThatCannotBeOpenedFailsAndIsLeftAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, dataHomeIsAFile);
        QFETCH(QString, errorMentions);

        // These two start with the usual locations. Only the case with a file in the way changes
        // them; the other puts its garbage exactly where the program looks by default.
        QString dataHome = home->filePath(QStringLiteral("data"));
        const QByteArray garbage(4096, 'x');
        QString expectedPath = storePath();
        if (dataHomeIsAFile) {
            QFile file(home->filePath(QStringLiteral("plain-file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The data directory is placed below a regular file, so no directory can be created
            // there. Opening the file for writing above is what creates it.
            dataHome = file.fileName() + QLatin1String("/data");
            expectedPath = dataHome + QLatin1String("/orvel/default/store.sqlite");
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file object goes out of scope right after this, which closes it and flushes the
            // bytes before the program is started.
            file.write(garbage);
        }

        const Run r = run(arguments, {QStringLiteral("XDG_DATA_HOME=") + dataHome});
        // 1 stands for a store that could not be opened, and differs from the 2 of a refused
        // command line.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("orvel-demo: Could not open the store at ") + expectedPath),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        // The 4096 bytes must still be there unchanged: the program may neither repair nor replace
        // a file that it does not recognise.
        if (!dataHomeIsAFile) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), garbage);
        }
    }

    void badCommandLineIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("errorMentions");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QStringLiteral("bogus");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("inbox")} << QStringLiteral("inbox");
    }

    // No store file may exist afterwards, so the arguments have to be checked before the store is
    // created. The error text must name the offending argument.
    void badCommandLineIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, errorMentions);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errorMentions), qPrintable(r.err));
        QVERIFY(!QFile::exists(storePath()));
    }
};

// Needs only a core application, so the tests run without a display. The moc output is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(OrvelDemoTest)
#include "orveldemotest.moc"
