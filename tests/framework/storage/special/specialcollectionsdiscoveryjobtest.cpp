// Tests SpecialCollectionsDiscoveryJob on a store that already holds marked
// folders: which folders it takes for a mime type and that it registers them.
#include "specialcollectionsfixture.h"

#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/specialcollectionsdiscoveryjob.h>

#include <QFile>
#include <QTest>

using namespace Orvel;

// Each test function and data row starts from the store that init() builds: a root marked
// "local-mail" and beneath it "inbox", "trash" and "calendar" with markers and "archive" without
// one. The tests run a discovery job on it and compare both the job's collections and the
// registry's answers.
class SpecialCollectionsDiscoveryJobTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SpecialCollectionsFixture> fixture;
    AgentInstance resource;
    Collection topLevel;

    // Stores a folder beneath topLevel, which must be set before the first call. An empty marker
    // leaves the attribute off altogether instead of storing an empty one. A failed creation gives
    // an invalid collection, which init() checks for.
    Collection createFolder(const QString &name, const QByteArray &marker, const QStringList &mimeTypes)
    {
        Collection folder;
        folder.setName(name);
        folder.setParentCollection(topLevel);
        folder.setContentMimeTypes(mimeTypes);
        if (!marker.isEmpty()) {
            folder.addAttribute(new SpecialCollectionAttribute(marker));
        }
        auto *create = new CollectionCreateJob(folder);
        if (!create->exec()) {
            qWarning() << create->errorString();
            return Collection();
        }
        return create->collection();
    }

    // Sorts the markers so that the order in which the job lists folders doesn't matter; expected
    // lists must therefore be written in byte order. An unmarked folder taken by mistake would
    // show up as an empty entry at the front.
    static QList<QByteArray> markersOf(const Collection::List &collections)
    {
        QList<QByteArray> markers;
        for (const Collection &collection : collections) {
            markers.append(SpecialCollectionsFixture::markerOf(collection));
        }
        std::sort(markers.begin(), markers.end());
        return markers;
    }

private Q_SLOTS:
    void init()
    {
        fixture = std::make_unique<SpecialCollectionsFixture>();
        const auto created = SpecialCollectionsFixture::createResource();
        resource = created.instance;
        QVERIFY(resource.isValid());
        Collection root = created.root;
        root.setContentMimeTypes({Collection::mimeType()});
        root.addAttribute(new SpecialCollectionAttribute("local-mail"));
        auto *mark = new CollectionModifyJob(root);
        QVERIFY2(mark->exec(), qPrintable(mark->errorString()));
        // Set only once the root's marker is stored, because createFolder() uses it as the parent
        // of the folders below.
        topLevel = root;

        const QStringList mail{QStringLiteral("message/rfc822"), Collection::mimeType()};
        QVERIFY(createFolder(QStringLiteral("inbox"), "inbox", mail).isValid());
        QVERIFY(createFolder(QStringLiteral("trash"), "trash", mail).isValid());
        // Holds mail but has no marker, so it must be missing from each expected list, even the
        // one without a mime type filter.
        QVERIFY(createFolder(QStringLiteral("archive"), QByteArray(), mail).isValid());
        QVERIFY(createFolder(QStringLiteral("calendar"), "calendar", {QStringLiteral("text/calendar")}).isValid());
    }

    void cleanup() { fixture.reset(); }

    void takesMarkedFoldersHoldingTheMimeType_data()
    {
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QList<QByteArray>>("expected");
        // The root holds only folders, but is the container of mail folders.
        QTest::newRow("mail") << QStringList{QStringLiteral("message/rfc822")}
                              << QList<QByteArray>{"inbox", "local-mail", "trash"};
        QTest::newRow("calendar") << QStringList{QStringLiteral("text/calendar")}
                                  << QList<QByteArray>{"calendar", "local-mail"};
        // An empty mime type list filters nothing, so all four marked folders are expected.
        QTest::newRow("any") << QStringList() << QList<QByteArray>{"calendar", "inbox", "local-mail", "trash"};
        // No folder holds this type, so the marked root must stay out as well: its marker alone is
        // not enough.
        QTest::newRow("nothing held") << QStringList{QStringLiteral("text/vcard")} << QList<QByteArray>();
    }

    void takesMarkedFoldersHoldingTheMimeType()
    {
        QFETCH(QStringList, mimeTypes);
        QFETCH(QList<QByteArray>, expected);
        auto *job = new SpecialCollectionsDiscoveryJob(fixture->registry.get(), mimeTypes);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(markersOf(job->collections()), expected);
        // In the "nothing held" row this loop has nothing to check, and the list comparison above
        // carries the test.
        for (const QByteArray &type : qAsConst(expected)) {
            QVERIFY(fixture->registry->hasCollection(type, resource));
        }
        // The unmarked archive must not end up registered under an empty type.
        QVERIFY(!fixture->registry->hasCollection(QByteArray(), resource));
    }

    void discoveredDefaultFoldersAreDefaults()
    {
        // Written by another program: the registry has not read it yet.
        QFile file(fixture->settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Group and key are the ones SpecialCollectionsTestSettings reads. The file is closed
        // before the job runs so that the text has left the write buffer.
        file.write("[SpecialCollections]\nDefaultResourceId=" + resource.identifier().toUtf8() + "\n");
        file.close();
        QVERIFY(fixture->registry->defaultResourceId().isEmpty());
        auto *job = new SpecialCollectionsDiscoveryJob(fixture->registry.get(), {QStringLiteral("message/rfc822")});
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        // These lookups name no resource, so they succeed only if the run also picked up the
        // default resource id from the file.
        QCOMPARE(fixture->registry->defaultCollection("trash").name(), QStringLiteral("trash"));
        QCOMPARE(fixture->registry->defaultCollection("local-mail"), topLevel);
    }
};

QTEST_GUILESS_MAIN(SpecialCollectionsDiscoveryJobTest)
#include "specialcollectionsdiscoveryjobtest.moc"
