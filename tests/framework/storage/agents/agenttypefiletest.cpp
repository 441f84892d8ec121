// Tests the agent type descriptions: a package's file adds a type (also
// one with the Virtual capability), overrides a built-in one, and a file
// that is no valid description is skipped with a warning while the others
// stay. No bus is needed: nothing is started.
#include "agenttestfixture.h"
#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/servermanager.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Orvel;

// Each test writes description files into the user's orvel/agents directory, or leaves it empty,
// and then asks AgentManager::self() which types it sees. init() creates the fixture and empties
// the directory, so a test starts from the three built-in types; cleanup() empties it again before
// the fixture goes. No call asks for a rescan, so the tests rely on a look-up following the files
// as they are at that moment.
class AgentTypeFileTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentStoreFixture> fixture;

    // Worked out on each call instead of being kept, so it follows the data location in force at
    // that moment; this is why init() creates the fixture before it touches the directory.
    static QString typeDirectory()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/agents");
    }
    // Replaces the whole file if it exists. The QFile is closed, and so flushed, when it goes out
    // of scope, so the look-up after this call reads complete content. QVERIFY returns only from
    // this helper: the test is marked as failed but carries on.
    static void writeType(const QString &fileName, const QByteArray &bytes)
    {
        // init() has removed the directory and QFile creates no parent folders. mkpath() also
        // succeeds when the path exists, so a test can write several files.
        QDir().mkpath(typeDirectory());
        QFile file(typeDirectory() + QLatin1Char('/') + fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private Q_SLOTS:
    void init()
    {
        fixture.reset(new AgentStoreFixture);
        // Files left by a run that was cut short would add types and upset the exact counts the
        // tests compare with.
        QDir(typeDirectory()).removeRecursively();
    }

    void cleanup()
    {
        QDir(typeDirectory()).removeRecursively();
        fixture.reset();
    }

    void builtInTypesComeFromTheirDescriptions()
    {
        const AgentType::List types = AgentManager::self()->types();
        QCOMPARE(types.size(), 3);
        // The position is checked too, so the order of the built-in types is part of what is
        // expected here.
        QCOMPARE(types.at(0).identifier(), QStringLiteral("orvel_imap_resource"));
        const AgentType dispatcher = AgentManager::self()->type(QStringLiteral("orvel_maildispatcher_agent"));
        QCOMPARE(dispatcher.capabilities(), QStringList({QStringLiteral("Unique"), QStringLiteral("Autostart")}));
        QCOMPARE(dispatcher.mimeTypes(), QStringList{QStringLiteral("message/rfc822")});
        QCOMPARE(dispatcher.iconName(), QStringLiteral("mail-send"));
        QCOMPARE(dispatcher.name(), QStringLiteral("Mail Dispatcher"));
    }

    void namesAreTranslatedInTheNamedDomain()
    {
        qputenv("LANGUAGE", "de");
        VLocalizedString::refreshLanguage();
        const QString name = AgentManager::self()->type(QStringLiteral("orvel_maildir_resource")).name();
        // The name is already held in a local, and the language goes back before the comparison: a
        // failing QCOMPARE returns at once and would leave German set for the tests that follow.
        qunsetenv("LANGUAGE");
        VLocalizedString::refreshLanguage();
        QCOMPARE(name, QStringLiteral("Lokale E-Mail-Ordner"));
    }

    void packageAddsATypeWithItsCapabilities()
    {
        // The text covers what the parser has to accept: a comment line, blanks around a
        // semicolon, a closing semicolon that adds no empty entry, an unknown key, and a second
        // group whose Identifier must not replace the first. The MimeTypes line therefore gives
        // exactly two entries.
        writeType(QStringLiteral("search.agent"),
                  "# A virtual resource.\n[Orvel Agent]\nIdentifier=orvel_search_resource\nName=Search\n"
                  "Comment=Saved searches.\nExec=/usr/bin/true\nMimeTypes=message/rfc822 ; inode/directory;\n"
                  "Capabilities=Resource;Virtual;\nX-Unknown=kept quiet\n\n[Other Group]\nIdentifier=ignored\n");
        const AgentType type = AgentManager::self()->type(QStringLiteral("orvel_search_resource"));
        QVERIFY(type.isValid());
        QCOMPARE(type.name(), QStringLiteral("Search"));
        QCOMPARE(type.description(), QStringLiteral("Saved searches."));
        QCOMPARE(type.mimeTypes(), QStringList({QStringLiteral("message/rfc822"), QStringLiteral("inode/directory")}));
        QCOMPARE(type.capabilities(), QStringList({QStringLiteral("Resource"), QStringLiteral("Virtual")}));
        // Three built-in types and the one just written.
        QCOMPARE(AgentManager::self()->types().size(), 4);

        // Removed again: the type goes with its file.
        QVERIFY(QFile::remove(typeDirectory() + QLatin1String("/search.agent")));
        // Nothing tells the manager about the removal; the look-up alone has to notice it.
        QVERIFY(!AgentManager::self()->type(QStringLiteral("orvel_search_resource")).isValid());
    }

    void installedFileOverridesTheBuiltInType()
    {
        // The match is made by Identifier; the file name mine.agent has nothing in common with the
        // type it replaces.
        writeType(QStringLiteral("mine.agent"),
                  "[Orvel Agent]\nIdentifier=orvel_imap_resource\nName=My IMAP\nExec=my_imap\n"
                  "MimeTypes=message/rfc822;\nCapabilities=Resource;\n");
        const AgentType type = AgentManager::self()->type(QStringLiteral("orvel_imap_resource"));
        QCOMPARE(type.name(), QStringLiteral("My IMAP"));
        // Still three: the description takes the place of the built-in one and is not listed
        // beside it.
        QCOMPARE(AgentManager::self()->types().size(), 3);
    }

    // Each row gives the bytes of one bad file and a piece of text the warning must contain, so a
    // file refused for a different reason fails the row.
    void badDescriptionIsSkippedWithAWarning_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        const QByteArray good = "[Orvel Agent]\nIdentifier=orvel_bad\nName=Bad\nExec=orvel_bad\n";
        QTest::newRow("no program") << QByteArray("[Orvel Agent]\nIdentifier=orvel_bad\nName=Bad\n")
                                    << QStringLiteral("names no program");
        QTest::newRow("empty program") << QByteArray("[Orvel Agent]\nIdentifier=orvel_bad\nName=Bad\nExec=\n")
                                       << QStringLiteral("names no program");
        // A slash is allowed only in an absolute path: "bin/x" has one but does not begin with it.
        QTest::newRow("relative program path")
            << QByteArray("[Orvel Agent]\nIdentifier=orvel_bad\nName=Bad\nExec=bin/x\n")
            << QStringLiteral("plain name or an absolute path");
        QTest::newRow("no identifier") << QByteArray("[Orvel Agent]\nName=Bad\nExec=x\n")
                                       << QStringLiteral("names no identifier");
        QTest::newRow("identifier with a dot")
            << QByteArray("[Orvel Agent]\nIdentifier=orvel.bad\nName=Bad\nExec=x\n") << QStringLiteral("orvel.bad");
        QTest::newRow("identifier with a leading digit")
            << QByteArray("[Orvel Agent]\nIdentifier=9bad\nName=Bad\nExec=x\n") << QStringLiteral("9bad");
        QTest::newRow("no name") << QByteArray("[Orvel Agent]\nIdentifier=orvel_bad\nExec=x\n")
                                 << QStringLiteral("no display name");
        QTest::newRow("bad mime type") << good + "MimeTypes=message/rfc822;rfc822;\n"
                                       << QStringLiteral("\"rfc822\" is not a mime type");
        QTest::newRow("bad capability") << good + "Capabilities=Resource;Not Virtual;\n"
                                        << QStringLiteral("\"Not Virtual\" is not a capability");
        QTest::newRow("key twice") << good + "Exec=other\n" << QStringLiteral("Exec is given twice");
        QTest::newRow("line without =") << good + "Capabilities\n" << QStringLiteral("line 5");
        QTest::newRow("no group") << QByteArray("Identifier=orvel_bad\nName=Bad\nExec=x\n")
                                  << QStringLiteral("no group");
        // The length is given because the bytes contain NULs: without it the array would end after
        // the seventh byte. The literal is split after \x7f, since the E that follows would
        // otherwise be read as another hex digit.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)
                                << QStringLiteral("line 1");
    }

    void badDescriptionIsSkippedWithAWarning()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeType(QStringLiteral("bad.agent"), bytes);
        writeType(QStringLiteral("good.agent"), "[Orvel Agent]\nIdentifier=orvel_good\nName=Good\nExec=orvel_good\n");
        // Has to come before the first look-up, which is what logs the warning; a message
        // announced here that never arrives fails the test. The reason is escaped because it is
        // literal text: the dot in "orvel.bad" would otherwise match any character.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("agent description .*bad\\.agent is skipped: .*")
                                                + QRegularExpression::escape(reason)));
        const AgentType::List types = AgentManager::self()->types();
        // Three built-in types and orvel_good. For rows whose Identifier is missing or is not
        // orvel_bad, this count is what shows that the bad file added nothing.
        QCOMPARE(types.size(), 4);
        QVERIFY(AgentManager::self()->type(QStringLiteral("orvel_good")).isValid());
        QVERIFY(!AgentManager::self()->type(QStringLiteral("orvel_bad")).isValid());
        // Warned once, not on every look-up.
        QCOMPARE(AgentManager::self()->types().size(), 4);
    }

    void withoutABusNothingRuns()
    {
        QCOMPARE(ServerManager::state(), ServerManager::NotRunning);
        QVERIFY(!ServerManager::isRunning());
        // The type asked for has the Autostart capability, and still startInstance() must return
        // false for what this look-up gives while no server runs.
        const AgentInstance none = AgentManager::self()->instance(QStringLiteral("orvel_maildispatcher_agent"));
        QVERIFY(!AgentManager::self()->startInstance(none));
    }
};

QTEST_GUILESS_MAIN(AgentTypeFileTest)
#include "agenttypefiletest.moc"
