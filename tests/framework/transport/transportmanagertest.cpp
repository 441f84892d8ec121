// Tests TransportManager on a settings file of its own: transports are
// stored and read back field by field, another writer's transports are
// seen, ids are never handed out twice, the default falls back to the
// first, removal forgets the password, and no password reaches the file.
// The password store is the test stand-in throughout.
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Orvel;

// The slots share the one manager of the process, so init() deletes its settings file before each
// of them and makes the manager read the empty state. The tests compare ids with what
// addTransport() returned, not with fixed numbers. The raw pointer to the password store lets them
// look at stored passwords without going through the manager.
class TransportManagerTest : public QObject
{
    Q_OBJECT

    TestPasswordStore *passwords = nullptr; // owned by the manager

    // Leaves the id unset, since addTransport() assigns it. A test that compares whole transports
    // copies the assigned id into its sample first.
    static Transport sample()
    {
        Transport t;
        t.setName(QStringLiteral("Work"));
        t.setHost(QStringLiteral("smtp.example.org"));
        t.setPort(2525);
        t.setEncryption(Transport::StartTls);
        t.setAuthentication(Transport::Login);
        t.setUserName(QStringLiteral("ann"));
        t.setStorePassword(false);
        t.setTimeoutSeconds(15);
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the first use of the manager, so that paths taken from QStandardPaths lead
        // to Qt's test locations and not to the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        passwords = new TestPasswordStore;
        TransportManager::self()->setPasswordStore(passwords);
    }

    void init()
    {
        QFile::remove(TransportManager::self()->settingsPath());
        TransportManager::self()->transports(); // read the empty file
    }

    void addedTransportReadsBackWithEveryField()
    {
        TransportManager *m = TransportManager::self();
        QVERIFY(m->isEmpty());
        QSignalSpy changed(m, &TransportManager::transportsChanged);
        const Transport added = m->addTransport(sample());
        QVERIFY(added.isValid());
        QCOMPARE(changed.size(), 1);
        Transport expected = sample();
        // The id is the one field in which the sample and the stored transport differ; once it is
        // copied, the comparison covers all the others.
        expected.setId(added.id());
        QCOMPARE(m->transport(added.id()), expected);
        QCOMPARE(m->transports(), Transport::List{expected});
        QCOMPARE(expected.effectivePort(), 2525);

        Transport changedOne = expected;
        changedOne.setEncryption(Transport::Tls);
        // Port 0 stands for the usual port of the encryption, so with Tls the effective port
        // becomes 465, while the explicit 2525 above was used as it is.
        changedOne.setPort(0);
        QVERIFY(m->updateTransport(changedOne));
        QCOMPARE(m->transport(added.id()).encryption(), Transport::Tls);
        QCOMPARE(m->transport(added.id()).effectivePort(), 465);
    }

    void unknownIdsGiveInvalidTransportsAndErrors()
    {
        TransportManager *m = TransportManager::self();
        QVERIFY(!m->transport(42).isValid());
        QVERIFY(!m->transport(-1).isValid());
        Transport ghost = sample();
        // The other fields hold ordinary values, so the refusal can only come from the unknown id.
        ghost.setId(42);
        QVERIFY(!m->updateTransport(ghost));
        QCOMPARE(m->lastError(), QStringLiteral("There is no mail transport with the id 42."));
        QVERIFY(!m->removeTransport(42));
        QVERIFY(!m->setDefaultTransportId(42));
        // An update with an unknown id must not add the transport either.
        QVERIFY(m->isEmpty());
    }

    void transportsWrittenElsewhereAreSeen()
    {
        TransportManager *m = TransportManager::self();
        const Transport mine = m->addTransport(sample());
        // Another process writes the same file.
        {
            VSharedConfigPtr other = VSharedConfig::openConfig(m->settingsPath(), VSharedConfig::SimpleConfig);
            // Takes in what the manager has just written, so that the new group is added to that
            // state.
            other->reparseConfiguration();
            // The number in the group name is the id: this group is read back as transport(7).
            VConfigGroup g = other->group(QStringLiteral("Transport 7"));
            g.writeEntry(QStringLiteral("name"), QStringLiteral("Home"));
            g.writeEntry(QStringLiteral("host"), QStringLiteral("mail.example.net"));
            // An unknown encryption name does not make the transport invalid; it reads as
            // NoEncryption.
            g.writeEntry(QStringLiteral("encryption"), QStringLiteral("no such thing"));
            QVERIFY(other->sync());
        }
        // Nothing tells the manager to reload; the lookup itself has to notice the changed file.
        const Transport home = m->transport(7);
        QVERIFY(home.isValid());
        QCOMPARE(home.host(), QStringLiteral("mail.example.net"));
        QCOMPARE(home.encryption(), Transport::NoEncryption);
        QCOMPARE(m->transports().size(), 2);
        QVERIFY(m->transport(mine.id()).isValid());
    }

    void idsAreNotReused()
    {
        TransportManager *m = TransportManager::self();
        // Each transport is removed before the next is added, so the list is empty at each add.
        // Taking the highest existing id plus one would hand out the same number in the second
        // round.
        QSet<int> seen;
        for (int i = 0; i < 20; ++i) {
            const Transport t = m->addTransport(sample());
            QVERIFY(!seen.contains(t.id()));
            seen.insert(t.id());
            QVERIFY(m->removeTransport(t.id()));
        }
    }

    void defaultTransportFallsBackToTheFirst()
    {
        TransportManager *m = TransportManager::self();
        QVERIFY(!m->defaultTransport().isValid());
        const Transport a = m->addTransport(sample());
        const Transport b = m->addTransport(sample());
        // The stored default stays 0 while none is chosen, even though defaultTransport() already
        // gives the one with the lowest id.
        QCOMPARE(m->defaultTransportId(), 0);
        QCOMPARE(m->defaultTransport().id(), std::min(a.id(), b.id()));
        QVERIFY(m->setDefaultTransportId(std::max(a.id(), b.id())));
        QCOMPARE(m->defaultTransport().id(), std::max(a.id(), b.id()));
        // Removing the chosen default sets the stored id back to 0, and the fallback applies
        // again.
        QVERIFY(m->removeTransport(std::max(a.id(), b.id())));
        QCOMPARE(m->defaultTransportId(), 0);
        QCOMPARE(m->defaultTransport().id(), std::min(a.id(), b.id()));
    }

    void removalForgetsThePasswordWhichNeverReachesTheFile()
    {
        TransportManager *m = TransportManager::self();
        const Transport t = m->addTransport(sample());
        bool written = false;
        m->passwordStore()->writePassword(t.passwordKey(), QStringLiteral("pa55-w0rd"), this,
                                          [&written](const QString &error) {
                                              written = error.isEmpty();
                                          });
        QTRY_VERIFY(written);
        QFile file(m->settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("pa55-w0rd"));
        // Checked before the removal, so that its absence afterwards is known to come from
        // removeTransport().
        QVERIFY(passwords->hasPassword(t.passwordKey()));
        QVERIFY(m->removeTransport(t.id()));
        QTRY_VERIFY(!passwords->hasPassword(t.passwordKey()));
    }

    void testPasswordFileIsSharedThroughTheFile()
    {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QLatin1String("/test-passwords.json");
        // A file left by an earlier run could answer in place of the writer below.
        QFile::remove(path);
        TestPasswordStore writer(path);
        // The accented letter shows that text outside ASCII survives the way through the file.
        writer.setPassword(QStringLiteral("transport-1"), QStringLiteral("s\u00e9cret"));
        TestPasswordStore reader(path);
        PasswordStore::ReadResult got;
        bool answered = false;
        reader.readPassword(QStringLiteral("transport-1"), this, [&](const PasswordStore::ReadResult &r) {
            got = r;
            answered = true;
        });
        QVERIFY(!answered); // never inside the call
        QTRY_VERIFY(answered);
        QVERIFY(got.found);
        QCOMPARE(got.password, QStringLiteral("s\u00e9cret"));
        // Reset so that the next wait is for the second answer and does not pass on the first.
        answered = false;
        reader.readPassword(QStringLiteral("transport-2"), this, [&](const PasswordStore::ReadResult &r) {
            got = r;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(!got.found);
        // A password that is not stored is no error: found is false and the error text stays
        // empty.
        QVERIFY(got.error.isEmpty());
    }
};

// Runs without a display; the core application still provides the event loop that the delayed
// answers need.
QTEST_GUILESS_MAIN(TransportManagerTest)
#include "transportmanagertest.moc"
