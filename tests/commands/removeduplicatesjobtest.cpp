// Tests RemoveDuplicatesJob on a real store: which copy stays, what counts as
// a duplicate (same Message-ID, same bytes; equal hashes alone never),
// folders apart, items without a message, the folder order, a failed fetch
// and a kill.
#include <OrvelVellum/removeduplicatesjob.h>

#include "commandstestutil.h"
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectiondeletejob.h>

#include <QLoggingCategory>
#include <QRegularExpression>

using namespace Orvel;
using namespace CommandsTest;

namespace {

// The form in which the job's log line hashes a message: parsed and encoded again, not the bytes
// as they were added. Hashes of the raw source could differ from those the job logs, so the tests
// go through here.
QByteArray encoded(const QByteArray &source)
{
    Vellum::Message message;
    message.setContent(source);
    message.parse();
    return message.encodedContent(false);
}

// Two messages with the same Message-ID whose encoded bytes differ but hash
// alike: with seed 0 the byte-array hash is h = 31 * h + byte, for which
// "Aa" and "BB" give the same value (65 * 31 + 97 = 66 * 31 + 66).
QPair<QByteArray, QByteArray> collidingMessages()
{
    // Both pairs of letters add 2112 to the hash. The text before them is the same and so is the
    // newline after them, and the lengths match, so the hashes of the whole messages stay equal as
    // well.
    return {message("same@example.org", "Aa\n"), message("same@example.org", "BB\n")};
}

} // namespace

// Every test works in new folders of its own, so nothing needs cleaning up between tests and whole
// folder contents can be compared. Only the store, the parent folder and the name counter are
// shared.
class RemoveDuplicatesJobTest : public QObject
{
    Q_OBJECT

    StoreEnvironment env;
    Collection local;
    int folderCount = 0;

    Collection newFolder() { return folder(QStringLiteral("folder %1").arg(++folderCount), local); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(env.setUp());
        // The parent of the default trash, looked up through the stored trash. All folders of
        // these tests are created below it.
        local = stored(stored(env.trash).parentCollection());
        QVERIFY(local.isValid());
    }

    void duplicatesOfTheFirstCopyAreDeleted_data()
    {
        QTest::addColumn<QVector<QByteArray>>("messages");
        // Positions in the messages column, not item ids; the ids are known only once the messages
        // have been added.
        QTest::addColumn<QVector<int>>("kept");
        const QByteArray a = message("a@example.org");
        const QByteArray b = message("b@example.org");
        // Same Message-ID as a, different body: it must never be taken for a copy of a.
        const QByteArray aOther = message("a@example.org", "Another body.\n");
        QTest::newRow("three identical") << QVector<QByteArray>{a, a, a} << QVector<int>{0};
        // Items 1 and 2 are identical, yet both stay: a message is compared only with the first
        // one that has its Message-ID, here item 0, and both differ from that.
        QTest::newRow("first differs from the other two") << QVector<QByteArray>{aOther, a, a} << QVector<int>{0, 1, 2};
        // Items 0 and 1 are the first of their ids. Item 2 equals item 0 and item 3 equals item 1,
        // so both go. Item 4 shares its id with item 0 but has another body, and stays.
        QTest::newRow("interleaved ids") << QVector<QByteArray>{a, b, a, b, aOther} << QVector<int>{0, 1, 4};
        QTest::newRow("unique ids") << QVector<QByteArray>{a, b} << QVector<int>{0, 1};
        // Item 2 repeats item 0 and goes; item 1 has another body and stays, although none of the
        // three has an id to tell them apart.
        QTest::newRow("without Message-ID, by content")
            << QVector<QByteArray>{message(QByteArray()), message(QByteArray(), "Other.\n"), message(QByteArray())}
            << QVector<int>{0, 1};
    }
    void duplicatesOfTheFirstCopyAreDeleted()
    {
        QFETCH(QVector<QByteArray>, messages);
        QFETCH(QVector<int>, kept);
        const Collection f = newFolder();
        const Item::List items = addMessages(f, messages);
        // The items are expected in the order of the messages, as kept is used as an index into
        // them below. This check keeps those indexes in range.
        QCOMPARE(items.size(), messages.size());
        auto *job = new RemoveDuplicatesJob(f);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QSet<Item::Id> expected;
        for (int i : kept) {
            expected.insert(items.at(i).id());
        }
        QCOMPARE(idsOf(itemsOf(f)), expected);
    }

    void equalHashesWithDifferentBytesAreNoDuplicates()
    {
        const QPair<QByteArray, QByteArray> pair = collidingMessages();
        // Both conditions are checked first, since the test proves something only for different
        // bytes with equal hashes. The seed is given as 0 because the collision was worked out for
        // that seed.
        QVERIFY(encoded(pair.first) != encoded(pair.second));
        QVERIFY2(qHash(encoded(pair.first), 0) == qHash(encoded(pair.second), 0),
                 "the byte-array hash changed: find another colliding pair");
        const Collection f = newFolder();
        const Item::List items = addMessages(f, {pair.first, pair.second});
        QVERIFY((new RemoveDuplicatesJob(f))->exec());
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));
    }

    // The hashes are worked out for the debug line only: with debug output
    // on, each compared copy still gets its line with both hashes, whether
    // it turns out a duplicate or not.
    void comparisonsAreLoggedWithBothHashes()
    {
        const QByteArray a = message("logged@example.org");
        const QByteArray aOther = message("logged@example.org", "Another body.\n");
        const Collection f = newFolder();
        const Item::List items = addMessages(f, {a, a, aOther});
        // Items 1 and 2 are each compared with item 0, which makes two log lines: one with equal
        // hashes, one with different ones.
        QCOMPARE(items.size(), 3);
        QLoggingCategory::setFilterRules(QStringLiteral("log_orvel_mime.debug=true"));
        // Builds the exact line expected, with the hash of the kept message first and that of the
        // compared one second. The anchors at both ends rule out extra text.
        const auto line = [](const QByteArray &kept, const QByteArray &compared) {
            return QRegularExpression(QStringLiteral("^Message-ID \"<logged@example.org>\" hash %1 %2$")
                                          .arg(qHash(encoded(kept), 0))
                                          .arg(qHash(encoded(compared), 0)));
        };
        // These calls are the actual check: if either line is not logged, the test fails. They
        // have to come before the job runs.
        QTest::ignoreMessage(QtDebugMsg, line(a, a));
        QTest::ignoreMessage(QtDebugMsg, line(a, aOther));
        const bool done = (new RemoveDuplicatesJob(f))->exec();
        // Reset before the outcome is checked, since a failing QVERIFY would return and leave
        // debug output on for the following tests.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(done);
        QCOMPARE(idsOf(itemsOf(f)), (QSet<Item::Id>{items.at(0).id(), items.at(2).id()}));
    }

    void foldersAreApartAndTakenLastFirst()
    {
        const QByteArray a = message("shared@example.org");
        const Collection first = newFolder();
        const Collection second = newFolder();
        // The same message lies twice in the first folder and once in the second. Only the second
        // copy in the first folder may go.
        const Item::List inFirst = addMessages(first, {a, a});
        const Item::List inSecond = addMessages(second, QVector<QByteArray>{a});
        auto *job = new RemoveDuplicatesJob(QVector<Collection>{first, second});
        // Attached to the job before it runs, so that the first fetch is recorded too.
        FetchOrderRecorder fetches(job);
        QVERIFY(job->exec());
        QCOMPARE(idsOf(itemsOf(first)), QSet<Item::Id>{inFirst.first().id()});
        // This copy equals those in the first folder, but copies are looked for only within one
        // folder. As a single message it is no candidate either, so its folder is fetched just
        // once.
        QCOMPARE(idsOf(itemsOf(second)), idsOf(inSecond));
        // The second folder's headers; then the first's headers and its
        // two candidates read whole.
        QCOMPARE(fetches.folders, (QVector<Collection::Id>{second.id(), first.id(), first.id()}));
    }

    void itemsWithoutAMessageAreKept()
    {
        const Collection f = newFolder();
        // Two items with equally empty content would pass for duplicates if they were compared, so
        // both still being there shows that they are left out.
        const Item::List empty = addMessages(f, {QByteArray(), QByteArray()});
        QCOMPARE(empty.size(), 2);
        QVERIFY((new RemoveDuplicatesJob(f))->exec());
        QCOMPARE(idsOf(itemsOf(f)), idsOf(empty));
    }

    void noFoldersIsNoError()
    {
        // An empty list is worth a warning but the job still succeeds; both halves are checked.
        QTest::ignoreMessage(QtWarningMsg, "No collections to process");
        auto *job = new RemoveDuplicatesJob(QVector<Collection>());
        QVERIFY(job->exec());
    }

    void aFailedFetchDeletesNothing()
    {
        const QByteArray a = message("kept@example.org");
        const Collection gone = newFolder();
        const Collection f = newFolder();
        const Item::List items = addMessages(f, {a, a});
        // Deleted only after it was created, so the job gets a folder that looks valid but is no
        // longer in the store.
        QVERIFY((new CollectionDeleteJob(gone))->exec());
        // f is examined first and has a duplicate; the vanished folder then
        // fails the job before anything is deleted.
        auto *job = new RemoveDuplicatesJob(QVector<Collection>{gone, f});
        QVERIFY(!job->exec());
        QVERIFY(job->error() != 0);
        QVERIFY(!job->errorText().isEmpty());
        QCOMPARE(idsOf(itemsOf(f)), idsOf(items));
    }

    void killedWhileFetchingDeletesNothing()
    {
        const QByteArray a = message("killed@example.org");
        const Collection first = newFolder();
        const Collection second = newFolder();
        const Item::List inFirst = addMessages(first, {a, a});
        const Item::List inSecond = addMessages(second, {a, a});
        auto *job = new RemoveDuplicatesJob(QVector<Collection>{first, second});
        FetchOrderRecorder fetches(job);
        // Kills the job as soon as it announces the fetching stage. EmitResult makes the kill
        // report a result, so exec() returns and the spy has something to count.
        connect(job, &VJob::description, this, [](VJob *running, const QString &title) {
            if (title == QLatin1String("Retrieving items...")) {
                running->kill(VJob::EmitResult);
            }
        });
        QSignalSpy result(job, &VJob::result);
        QVERIFY(!job->exec());
        QCOMPARE(result.size(), 1);
        QCOMPARE(job->error(), int(VJob::KilledJobError));
        // One child job was started before the kill and none after it, so the other folder was
        // never fetched.
        QCOMPARE(fetches.childrenAdded, 1);
        QCOMPARE(idsOf(itemsOf(first)), idsOf(inFirst));
        QCOMPARE(idsOf(itemsOf(second)), idsOf(inSecond));
    }

    void progressTellsMessagesExaminedThenDuplicatesDeleted_data()
    {
        // The stage in which the job is killed after its first step; none.
        QTest::addColumn<QString>("killStage");
        // An empty stage name means that the job is not killed.
        QTest::newRow("to the end") << QString();
        QTest::newRow("killed between delete batches") << QStringLiteral("Removing duplicates...");
        // The second batch of headers and the first batch's copies are
        // being read then.
        QTest::newRow("killed while headers and copies are read") << QStringLiteral("Retrieving items...");
    }
    void progressTellsMessagesExaminedThenDuplicatesDeleted()
    {
        QFETCH(QString, killStage);
        const bool killed = !killStage.isEmpty();
        // One message and 1100 copies of it: two batches of headers, three
        // delete batches (500, 500, 100).
        const Collection f = newFolder();
        const int copies = 1100;
        const Item::List items = addMessages(f, QVector<QByteArray>(copies + 1, message("many@example.org")));
        QCOMPARE(items.size(), copies + 1);
        auto *job = new RemoveDuplicatesJob(f);
        // Title of the current stage. Progress carries no stage of its own, so each step is filed
        // under the title announced last.
        QString stage;
        QMap<QString, QVector<QPair<qulonglong, qulonglong>>> steps;
        connect(job, &VJob::description, this, [&](VJob *, const QString &title) {
            stage = title;
        });
        connect(job, &VJob::progress, this, [&](VJob *running, qulonglong processed, qulonglong total) {
            steps[stage].append({processed, total});
            // A report with 0 processed does not count as a step; the kill comes with the first
            // one that shows work done.
            if (killed && stage == killStage && processed > 0) {
                running->kill(VJob::EmitResult);
            }
        });
        QSignalSpy result(job, &VJob::result);
        QCOMPARE(job->exec(), !killed);
        QCOMPARE(result.size(), 1);
        // Within a stage progress may stand still but not go back, and from the second report on
        // it is checked not to exceed the total. Stages are checked apart, as each counts from its
        // own start.
        for (const auto &stageSteps : qAsConst(steps)) {
            for (int i = 1; i < stageSteps.size(); ++i) {
                QVERIFY(stageSteps.at(i).first >= stageSteps.at(i - 1).first);
                QVERIFY(stageSteps.at(i).first <= stageSteps.at(i).second);
            }
        }
        const auto examined = steps.value(QStringLiteral("Retrieving items..."));
        const auto deleted = steps.value(QStringLiteral("Removing duplicates..."));
        // Killed after the first batch of headers: no delete was reported and all 1101 messages
        // are still there.
        if (killStage == QLatin1String("Retrieving items...")) {
            QCOMPARE(job->error(), int(VJob::KilledJobError));
            QCOMPARE(examined.size(), 1);
            QVERIFY(deleted.isEmpty());
            QCOMPARE(itemsOf(f).size(), copies + 1);
            // Nothing of the job is left running to report later.
            QTest::qWait(200);
            QCOMPARE(result.size(), 1);
            return;
        }
        // At least one report for each of the two batches of headers, the last one at 1101 of
        // 1101.
        QVERIFY(examined.size() >= 2);
        QCOMPARE(examined.constLast(), qMakePair(qulonglong(copies + 1), qulonglong(copies + 1)));
        if (killed) {
            // The batch deleted stays deleted; no other was started.
            QCOMPARE(job->error(), int(VJob::KilledJobError));
            QCOMPARE(deleted.constLast(), qMakePair(qulonglong(500), qulonglong(copies)));
            // 1101 messages less the first batch of 500 leaves 601.
            QCOMPARE(itemsOf(f).size(), copies + 1 - 500);
        } else {
            // One report more than the three delete batches; the last stands at 1100 of 1100.
            QCOMPARE(deleted.size(), 4);
            QCOMPARE(deleted.constLast(), qMakePair(qulonglong(copies), qulonglong(copies)));
            QCOMPARE(idsOf(itemsOf(f)), QSet<Item::Id>{items.constFirst().id()});
        }
    }
};

// The plain main() will do, as nothing here asks a resource over the bus.
QTEST_MAIN(RemoveDuplicatesJobTest)
#include "removeduplicatesjobtest.moc"
