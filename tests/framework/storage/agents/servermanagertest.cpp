// Tests ServerManager: instance naming, bus service names and namespacing.
#include <OrvelVellumStorage/servermanager.h>

#include <QTest>

using namespace Orvel;

// Sets ORVEL_INSTANCE and compares the names ServerManager derives from it: bus service names, the
// instance identifier and namespaced file names. The environment variable is the only state the
// tests share, and cleanup() removes it after each row, so a row that needs the default instance
// simply does not set it.
class ServerManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every data row, also after a failed one, so an instance name cannot leak into the
    // next row.
    void cleanup() { qunsetenv("ORVEL_INSTANCE"); }

    void serviceNamesCarryKindIdentifierAndInstance_data()
    {
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expected");

        QTest::newRow("resource, default instance")
            << QByteArray() << int(ServerManager::Resource) << QStringLiteral("orvel_imap_resource_0")
            << QStringLiteral("org.velt.Orvel.Resource.orvel_imap_resource_0");
        // The literal name "default" has to give the same service name as an unset variable,
        // without a suffix.
        QTest::newRow("named default instance adds nothing")
            << QByteArray("default") << int(ServerManager::Resource) << QStringLiteral("orvel_imap_resource_0")
            << QStringLiteral("org.velt.Orvel.Resource.orvel_imap_resource_0");
        QTest::newRow("agent") << QByteArray() << int(ServerManager::Agent)
                               << QStringLiteral("orvel_maildispatcher_agent")
                               << QStringLiteral("org.velt.Orvel.Agent.orvel_maildispatcher_agent");
        QTest::newRow("preprocessor") << QByteArray() << int(ServerManager::Preprocessor) << QStringLiteral("spam")
                                      << QStringLiteral("org.velt.Orvel.Preprocessor.spam");
        // The instance comes last, as one more name element: the identifier, a dot, then "work".
        QTest::newRow("other instance") << QByteArray("work") << int(ServerManager::Resource)
                                        << QStringLiteral("orvel_maildir_resource_1")
                                        << QStringLiteral("org.velt.Orvel.Resource.orvel_maildir_resource_1.work");
        // An identifier may not add name elements or break the bus name.
        QTest::newRow("dots and spaces in identifier")
            << QByteArray() << int(ServerManager::Resource) << QStringLiteral("a.b c")
            << QStringLiteral("org.velt.Orvel.Resource.a_b_c");
        // An element of a well-known bus name may not begin with a digit, so an underscore goes in
        // front and "0x" becomes "_0x".
        QTest::newRow("identifier starting with a digit")
            << QByteArray() << int(ServerManager::Agent) << QStringLiteral("0x")
            << QStringLiteral("org.velt.Orvel.Agent._0x");
        // The dot turns into an underscore, so the instance stays a single element: "my.store"
        // ends the name as "my_store".
        QTest::newRow("instance with a dot")
            << QByteArray("my.store") << int(ServerManager::Agent) << QStringLiteral("a")
            << QStringLiteral("org.velt.Orvel.Agent.a.my_store");
    }

    void serviceNamesCarryKindIdentifierAndInstance()
    {
        QFETCH(QByteArray, instance);
        QFETCH(int, type);
        QFETCH(QString, identifier);
        QFETCH(QString, expected);
        // An empty instance column stands for an unset variable, not for one that is set to
        // nothing.
        if (!instance.isEmpty()) {
            qputenv("ORVEL_INSTANCE", instance);
        }
        // The enum value travels through the table as an int and is cast back here.
        QCOMPARE(ServerManager::agentServiceName(static_cast<ServerManager::ServiceAgentType>(type), identifier),
                 expected);
    }

    void addNamespaceQualifiesOnlyOtherInstances()
    {
        QCOMPARE(ServerManager::instanceIdentifier(), QStringLiteral("default"));
        QVERIFY(!ServerManager::hasInstanceIdentifier());
        QCOMPARE(ServerManager::addNamespace(QStringLiteral("specialmailcollectionsrc")),
                 QStringLiteral("specialmailcollectionsrc"));

        // The variable changes between two calls in the same process, so the identifier has to be
        // read afresh and not kept from the first call. In a file name the instance is joined with
        // an underscore, "specialmailcollectionsrc_work", where a bus name uses a dot.
        qputenv("ORVEL_INSTANCE", "work");
        QCOMPARE(ServerManager::instanceIdentifier(), QStringLiteral("work"));
        QVERIFY(ServerManager::hasInstanceIdentifier());
        QCOMPARE(ServerManager::addNamespace(QStringLiteral("specialmailcollectionsrc")),
                 QStringLiteral("specialmailcollectionsrc_work"));
    }

    void oddInstanceNamesNeverReachANameOrPathAsTheyAre_data()
    {
        QTest::addColumn<QByteArray>("instance");
        // Holds slashes as well as dots, so it tests both the path check and the limit on name
        // elements.
        QTest::newRow("path separators") << QByteArray("../../etc");
        QTest::newRow("space") << QByteArray("my store");
        QTest::newRow("dot dot") << QByteArray("..");
    }

    void oddInstanceNamesNeverReachANameOrPathAsTheyAre()
    {
        QFETCH(QByteArray, instance);
        qputenv("ORVEL_INSTANCE", instance);
        QCOMPARE(ServerManager::state(), ServerManager::Running);
        const QString name = ServerManager::instanceIdentifier();
        // The identifier itself is checked for what would lead out of a directory, a slash or a
        // bare "..". Spaces are checked below, on the names built from it.
        QVERIFY(!name.contains(QLatin1Char('/')));
        QVERIFY(name != QLatin1String(".."));
        const QString qualified = ServerManager::addNamespace(QStringLiteral("agentrc"));
        QVERIFY(!qualified.contains(QLatin1Char('/')));
        QVERIFY(!qualified.contains(QLatin1Char(' ')));
        const QString service = ServerManager::agentServiceName(ServerManager::Resource, QStringLiteral("r"));
        QVERIFY(service.startsWith(QLatin1String("org.velt.Orvel.Resource.r")));
        QVERIFY(!service.contains(QLatin1Char(' ')) && !service.contains(QLatin1Char('/')));
        // "org.velt.Orvel.Resource.r" has four dots and the instance suffix adds a fifth. A sixth
        // would mean that a dot of the instance name had got through as a separator.
        QVERIFY(service.count(QLatin1Char('.')) <= 5);
    }
};

QTEST_GUILESS_MAIN(ServerManagerTest)
#include "servermanagertest.moc"
