// Tests SpecialMailCollectionsRequestJob: the configuration it hands to the
// framework request job, and on a real store that the first requests (also
// from two other processes at once) create the local folders root and its six
// folders once, with their icons and rights, that each kind is then found
// (also by concurrent requests, which add nothing) and can take its
// translated name, that another store instance keeps its own settings file,
// requests for a given resource, and that a folder which cannot be created
// leaves nothing behind. Runs under LANGUAGE=de.
#include <OrvelVellum/specialmailcollectionsrequestjob.h>

#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Orvel;

namespace {
// Lists the folders of one resource, or of the whole store when called without an argument. A
// failed fetch is logged and gives an empty list, so the comparisons with an expected count then
// fail.
Collection::List storedCollections(const QString &resource = QString())
{
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    fetch->fetchScope().setResource(resource);
    if (!fetch->exec()) {
        qWarning() << fetch->errorString();
        return {};
    }
    return fetch->collections();
}

// Gives the raw type name stored on the folder, also for kinds the mail registry doesn't know,
// such as "junk". A folder without the attribute gives an empty array.
QByteArray markerOf(const Collection &collection)
{
    const auto *marker = collection.attribute<SpecialCollectionAttribute>();
    return marker ? marker->collectionType() : QByteArray();
}
} // namespace

// The functions build on each other and depend on the order of declaration: first nothing exists,
// then the concurrent requests create one resource with seven folders, later ones count on exactly
// these, and the account test adds a second resource. A function moved or run alone may miss its
// starting state.
class SpecialMailCollectionsRequestJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Also passed to the helper processes, which have to open this same store to compete with this
    // one.
    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode has to be on before the config path is computed, because the directory found
        // there is deleted next.
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir(config).removeRecursively();
        QVERIFY(QDir().mkpath(config));
        // No previous generation's settings either.
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("no-legacy"))));
        // Set before any job runs, so that no request reaches another store.
        Store::setStorePath(storePath());
    }

    // Looks only at what the constructor sets up. The job is never executed, so the store stays
    // empty for the tests that follow.
    void configurationHandedToTheFramework()
    {
        SpecialMailCollectionsRequestJob job;
        // Compared as a list, so the alphabetical order counts too.
        QCOMPARE(job.types(),
                 (QList<QByteArray>{"drafts", "inbox", "local-mail", "outbox", "sent-mail", "templates", "trash"}));
        // Only the root is created under a translated name. The six folders are named after their
        // type, and createdFoldersTakeTheirTranslatedNames() covers the names shown to the user.
        const QMap<QByteArray, QString> names{{"local-mail", QStringLiteral("Lokale Ordner")},
                                              {"inbox", QStringLiteral("inbox")},
                                              {"outbox", QStringLiteral("outbox")},
                                              {"sent-mail", QStringLiteral("sent-mail")},
                                              {"trash", QStringLiteral("trash")},
                                              {"drafts", QStringLiteral("drafts")},
                                              {"templates", QStringLiteral("templates")}};
        QCOMPARE(job.nameForTypeMap(), names);
        const QMap<QByteArray, QString> icons{
            {"local-mail", QStringLiteral("folder")},         {"inbox", QStringLiteral("mail-folder-inbox")},
            {"outbox", QStringLiteral("mail-folder-outbox")}, {"sent-mail", QStringLiteral("mail-folder-sent")},
            {"trash", QStringLiteral("user-trash")},          {"drafts", QStringLiteral("document-properties")},
            {"templates", QStringLiteral("document-new")}};
        QCOMPARE(job.iconForTypeMap(), icons);
        QCOMPARE(job.defaultResourceType(), QStringLiteral("orvel_maildir_resource"));

        const QVariantMap options = job.defaultResourceOptions();
        // With the count fixed at 3, an additional option fails the test as well as a missing one.
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.value(QStringLiteral("Name")), QVariant(QStringLiteral("Lokale Ordner")));
        QCOMPARE(options.value(QStringLiteral("Path")).toString(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/local-mail"));
        const QVariant container = options.value(QStringLiteral("TopLevelIsContainer"));
        // The type is checked separately because toBool() would also turn the string "true" into
        // true.
        QCOMPARE(container.userType(), int(QMetaType::Bool));
        QCOMPARE(container.toBool(), true);
    }

    // The valid kinds run from 0 to 6, so 7 is the first value past the end. Like Invalid it must
    // give an empty name rather than read past a table.
    void requestedKindBecomesItsTypeName_data()
    {
        QTest::addColumn<SpecialMailCollections::Type>("type");
        QTest::addColumn<QByteArray>("typeName");
        QTest::newRow("root") << SpecialMailCollections::LocalRoot << QByteArray("local-mail");
        QTest::newRow("inbox") << SpecialMailCollections::Inbox << QByteArray("inbox");
        QTest::newRow("outbox") << SpecialMailCollections::Outbox << QByteArray("outbox");
        QTest::newRow("sent") << SpecialMailCollections::SentMail << QByteArray("sent-mail");
        QTest::newRow("trash") << SpecialMailCollections::Trash << QByteArray("trash");
        QTest::newRow("drafts") << SpecialMailCollections::Drafts << QByteArray("drafts");
        QTest::newRow("templates") << SpecialMailCollections::Templates << QByteArray("templates");
        QTest::newRow("invalid") << SpecialMailCollections::Invalid << QByteArray();
        QTest::newRow("out of range") << SpecialMailCollections::Type(7) << QByteArray();
    }

    // Asks the same job twice, so the second call also shows that a request for a given resource
    // replaces the earlier default request. Nothing is executed, which is why an empty
    // AgentInstance will do.
    void requestedKindBecomesItsTypeName()
    {
        QFETCH(SpecialMailCollections::Type, type);
        QFETCH(QByteArray, typeName);
        SpecialMailCollectionsRequestJob job;
        job.requestDefaultCollection(type);
        QCOMPARE(job.requestedType(), typeName);
        QVERIFY(job.isDefaultRequest());
        job.requestCollection(type, AgentInstance());
        QCOMPARE(job.requestedType(), typeName);
        QVERIFY(!job.isDefaultRequest());
    }

    // Has to run before the first successful request, since it expects a store without resources
    // and folders. The refusal must come before the default resource is created, or the two checks
    // at the end would fail.
    void invalidKindFailsWithoutCreating()
    {
        // Also: without any settings file there is no default resource yet.
        QVERIFY(SpecialMailCollections::self()->defaultResourceId().isEmpty());
        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(SpecialMailCollections::Invalid);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(SpecialCollectionsRequestJob::InvalidRequest));
        QVERIFY(AgentManager::self()->instances().isEmpty());
        QVERIFY(storedCollections().isEmpty());
    }

    // Three processes ask for different kinds while nothing exists. Whichever gets there first,
    // one resource with one set of folders must result, and the others must find it. The tests
    // below continue with what is created here.
    void concurrentFirstRequestsCreateTheLocalFoldersOnce()
    {
        // Two other processes and this one ask at the same time.
        QList<QProcess *> helpers;
        // Kind 2 is the outbox, which this process requests too, so the first helper's answer can
        // be compared with our own; 4 is the trash.
        for (const char *kind : {"2", "4"}) {
            auto *helper = new QProcess(this);
            helper->setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
            helper->setArguments({storePath(), QString::fromLatin1(kind)});
            helper->start();
            // Waits only until the process runs, not until it is done, so that its request can
            // overlap with the one made below.
            QVERIFY(helper->waitForStarted());
            helpers.append(helper);
        }
        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(SpecialMailCollections::Outbox);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection outbox = job->collection();

        QStringList answers;
        for (QProcess *helper : qAsConst(helpers)) {
            // It may have finished while exec() above ran the event loop.
            QVERIFY(helper->state() == QProcess::NotRunning || helper->waitForFinished(60000));
            QVERIFY2(helper->exitCode() == 0, helper->readAllStandardError().constData());
            answers.append(QString::fromUtf8(helper->readAllStandardOutput()).trimmed());
        }
        // The other process must have received the same folder in the same resource, not a second
        // outbox of its own.
        QCOMPARE(answers.at(0), QStringLiteral("%1 %2").arg(outbox.id()).arg(outbox.resource()));

        const AgentInstance::List instances = AgentManager::self()->instances();
        // A process that lost the race must take over the existing resource; creating its own
        // would make this 2 or 3.
        QCOMPARE(instances.size(), 1);
        const QString resource = instances.constFirst().identifier();
        QCOMPARE(outbox.resource(), resource);
        // This process may not have been the one that created the resource, but it must have
        // learnt the choice all the same.
        QCOMPARE(SpecialMailCollections::self()->defaultResourceId(), resource);
        QCOMPARE(instances.constFirst().type().identifier(), QStringLiteral("orvel_maildir_resource"));
        // The resource was given the options.
        // The settings live beside the store file.
        VSharedConfig::Ptr settings = VSharedConfig::openConfig(QFileInfo(Store::storePath()).absolutePath()
                                                                    + QLatin1Char('/') + resource + QLatin1String("rc"),
                                                                VSharedConfig::SimpleConfig);
        const QString general = QStringLiteral("General");
        QCOMPARE(QString::fromUtf8(settings->rawEntry(general, QStringLiteral("Name"))),
                 QStringLiteral("Lokale Ordner"));
        QCOMPARE(QString::fromUtf8(settings->rawEntry(general, QStringLiteral("Path"))),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/local-mail"));
        // The bool option arrives in the settings file as the text "true", so raw bytes are
        // compared.
        QCOMPARE(settings->rawEntry(general, QStringLiteral("TopLevelIsContainer")), QByteArray("true"));

        const Collection::List stored = storedCollections();
        // The root and its six folders. Together with the seven different markers checked below,
        // this rules out duplicates: a doubled folder would raise the count, and a missing one
        // would shrink the set.
        QCOMPARE(stored.size(), 7);
        QSet<QByteArray> markers;
        Collection root;
        for (const Collection &collection : stored) {
            markers.insert(markerOf(collection));
            // The root is picked by its marker, because the order of the fetched list is not
            // relied on.
            if (markerOf(collection) == "local-mail") {
                root = collection;
            }
        }
        QCOMPARE(markers,
                 (QSet<QByteArray>{"local-mail", "inbox", "outbox", "sent-mail", "trash", "drafts", "templates"}));
        QCOMPARE(root.parentCollection(), Collection::root());
        QCOMPARE(root.name(), QStringLiteral("Lokale Ordner"));
        const QMap<QByteArray, QString> icons{
            {"local-mail", QStringLiteral("folder")},         {"inbox", QStringLiteral("mail-folder-inbox")},
            {"outbox", QStringLiteral("mail-folder-outbox")}, {"sent-mail", QStringLiteral("mail-folder-sent")},
            {"trash", QStringLiteral("user-trash")},          {"drafts", QStringLiteral("document-properties")},
            {"templates", QStringLiteral("document-new")}};
        for (const Collection &collection : stored) {
            // The root is left out: its parent is the top of the store and its name is translated,
            // both checked above.
            if (collection != root) {
                QCOMPARE(collection.parentCollection(), root);
                QCOMPARE(collection.name(), QString::fromLatin1(markerOf(collection)));
            }
            // Mail can be deleted from each of them (trash must be emptied).
            QVERIFY(collection.rights().testFlag(Collection::CanDeleteItem));
            const auto *display = collection.attribute<EntityDisplayAttribute>();
            // Ends the test before the null pointer is used, and names the folder concerned.
            QVERIFY2(display, markerOf(collection).constData());
            QCOMPARE(display->iconName(), icons.value(markerOf(collection)));
        }
    }

    // One row for each kind from the root to the templates, named by its number, 0 to 6.
    void eachKindIsFoundAndNothingIsAdded_data()
    {
        QTest::addColumn<SpecialMailCollections::Type>("type");
        for (int kind = SpecialMailCollections::LocalRoot; kind <= SpecialMailCollections::Templates; ++kind) {
            QTest::newRow(qPrintable(QString::number(kind))) << SpecialMailCollections::Type(kind);
        }
    }

    // Relies on the folders made by the concurrent requests. Each request must return the existing
    // folder, agree with the registry and leave seven folders and one resource.
    void eachKindIsFoundAndNothingIsAdded()
    {
        QFETCH(SpecialMailCollections::Type, type);
        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(type);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(SpecialMailCollections::specialCollectionType(job->collection()), type);
        QCOMPARE(SpecialMailCollections::self()->defaultCollection(type), job->collection());
        QCOMPARE(storedCollections().size(), 7);
        QCOMPARE(AgentManager::self()->instances().size(), 1);
    }

    // Repeats the race with the folders already there: a helper asks for the drafts while two jobs
    // of this process run side by side in one event loop.
    void concurrentLaterRequestsCreateNothing()
    {
        const QString resource = SpecialMailCollections::self()->defaultResourceId();
        const int before = storedCollections().size();
        QProcess helper;
        helper.setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
        helper.setArguments({storePath(), QStringLiteral("5")});
        helper.start();
        QVERIFY(helper.waitForStarted());

        QList<SpecialMailCollectionsRequestJob *> jobs;
        std::vector<std::unique_ptr<QSignalSpy>> results;
        for (const auto type : {SpecialMailCollections::Inbox, SpecialMailCollections::Trash}) {
            auto *job = new SpecialMailCollectionsRequestJob(this);
            // The error and the folder are read after both results are in, so the jobs must
            // outlive their signal. They are deleted at the end, or by their parent if a check
            // returns early.
            job->setAutoDelete(false);
            job->requestDefaultCollection(type);
            // Connected before the event loop gets to run, so a result can't be missed. Nothing
            // here starts the jobs by hand; they get going once a wait below runs the loop.
            results.push_back(std::make_unique<QSignalSpy>(job, &VJob::result));
            jobs.append(job);
        }
        for (const auto &result : results) {
            // The count is asked first because the second job may finish while the first is
            // awaited. Waiting then for a signal that has already come would run into the 30
            // seconds and fail.
            QVERIFY(result->count() == 1 || result->wait(30000));
        }
        QVERIFY(helper.state() == QProcess::NotRunning || helper.waitForFinished(60000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
        // Kind 5 is the drafts folder. The expected answer is its id as this process knows it, a
        // space and the resource.
        QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(),
                 QStringLiteral("%1 %2")
                     .arg(SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Drafts).id())
                     .arg(resource));

        QCOMPARE(jobs.at(0)->error(), 0);
        QCOMPARE(jobs.at(1)->error(), 0);
        QCOMPARE(jobs.at(0)->collection(),
                 SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Inbox));
        QCOMPARE(jobs.at(1)->collection(),
                 SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Trash));
        QCOMPARE(storedCollections().size(), before);
        QCOMPARE(AgentManager::self()->instances().size(), 1);
        qDeleteAll(jobs);
    }

    // Has the registry set the display name of each folder to its translation and checks that the
    // real name, by which the folder is stored, doesn't change.
    void createdFoldersTakeTheirTranslatedNames()
    {
        // The root is missing on purpose of the check below: value() then gives an empty string,
        // so the root is expected to have no display name.
        const QMap<SpecialMailCollections::Type, QString> translated{
            {SpecialMailCollections::Inbox, QStringLiteral("Posteingang")},
            {SpecialMailCollections::Outbox, QStringLiteral("Postausgang")},
            {SpecialMailCollections::SentMail, QStringLiteral("Gesendet")},
            {SpecialMailCollections::Trash, QStringLiteral("Papierkorb")},
            {SpecialMailCollections::Drafts, QStringLiteral("Entwürfe")},
            {SpecialMailCollections::Templates, QStringLiteral("Vorlagen")}};
        SpecialMailCollections *registry = SpecialMailCollections::self();
        for (int kind = SpecialMailCollections::LocalRoot; kind <= SpecialMailCollections::Templates; ++kind) {
            registry->verifyI18nDefaultCollection(SpecialMailCollections::Type(kind));
        }
        // The call gives no result to wait for. Its modify jobs are children of the registry, so
        // the folders are settled once none is left; the macro runs the event loop while it polls.
        QTRY_VERIFY(registry->findChildren<CollectionModifyJob *>().isEmpty());

        const Collection::List stored = storedCollections();
        QCOMPARE(stored.size(), 7);
        for (const Collection &collection : stored) {
            const SpecialMailCollections::Type type = SpecialMailCollections::specialCollectionType(collection);
            const auto *display = collection.attribute<EntityDisplayAttribute>();
            QVERIFY(display);
            // The root keeps its name; the folders keep their own names and
            // show the translated ones.
            QCOMPARE(display->displayName(), translated.value(type));
            if (type == SpecialMailCollections::LocalRoot) {
                QCOMPARE(collection.name(), QStringLiteral("Lokale Ordner"));
            } else {
                QCOMPARE(collection.name(), QString::fromLatin1(markerOf(collection)));
            }
        }
    }

    void storeInstanceKeepsItsOwnSettingsFile()
    {
        // Another store instance, with a store of its own, asks for its
        // default folders: its default resource goes to its own file.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QProcess helper;
        // Copied from the current environment, so the helper also inherits ORVEL_LEGACY_CONFIG_DIR
        // as set in initTestCase(). Only the instance name is added, and this process keeps its
        // own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVEL_INSTANCE"), QStringLiteral("second"));
        helper.setProcessEnvironment(environment);
        helper.setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
        // The directory has to exist first, as SQLite creates a database file but not the
        // directories above it.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("second"))));
        helper.setArguments({dir.filePath(QStringLiteral("second/store.sqlite")), QStringLiteral("1")});
        helper.start();
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
        // Takes what follows the first space, which is the resource; the folder id in front is not
        // needed.
        const QString resource =
            QString::fromUtf8(helper.readAllStandardOutput()).trimmed().section(QLatin1Char(' '), 1);
        QVERIFY(!resource.isEmpty());

        const QString group = QStringLiteral("SpecialCollections");
        const QString key = QStringLiteral("DefaultResourceId");
        VSharedConfig::Ptr second = VSharedConfig::openConfig(
            config + QLatin1String("/specialmailcollectionsrc_second"), VSharedConfig::SimpleConfig);
        // The instance name is appended to the file name, giving
        // "specialmailcollectionsrc_second".
        QCOMPARE(second->rawEntry(group, key), resource.toUtf8());
        VSharedConfig::Ptr ours =
            VSharedConfig::openConfig(config + QLatin1String("/specialmailcollectionsrc"), VSharedConfig::SimpleConfig);
        // The plain file must still name the resource of this process, so the second instance has
        // not written to it.
        QCOMPARE(ours->rawEntry(group, key), SpecialMailCollections::self()->defaultResourceId().toUtf8());
    }

    // A request for a given resource creates just the folder asked for, under that account's root,
    // and leaves the default folders alone. It also leaves a second resource in the store, which
    // the final count of a later test includes.
    void requestForAnAccountCreatesItsFolderThere()
    {
        auto *create = new AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
        create->setName(QStringLiteral("Work"));
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const AgentInstance account = create->instance();
        const Collection accountRoot = create->rootCollection();
        // Noted before the request, to show afterwards that the account has not become the default
        // resource.
        const QString defaultResource = SpecialMailCollections::self()->defaultResourceId();

        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestCollection(SpecialMailCollections::Trash, account);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        const Collection trash = job->collection();
        QCOMPARE(trash.resource(), account.identifier());
        QCOMPARE(trash.parentCollection(), accountRoot);
        QCOMPARE(SpecialMailCollections::specialCollectionType(trash), SpecialMailCollections::Trash);
        QCOMPARE(SpecialMailCollections::self()->collection(SpecialMailCollections::Trash, account), trash);
        // Both resources now have a trash folder, and the registry must keep the two apart.
        QVERIFY(SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Trash) != trash);
        QCOMPARE(SpecialMailCollections::self()->defaultResourceId(), defaultResource);
        // The account's root and the new trash folder. A request that completed the whole set, as
        // the default one does, would give more.
        QCOMPARE(storedCollections(account.identifier()).size(), 2);
    }

    // The helper's "hold" mode takes the lock and stays. Killing it gives it no chance to release
    // the lock, and the request made afterwards must still succeed.
    void lockOfACrashedProgramIsTakenOver()
    {
        QProcess holder;
        holder.setProgram(QCoreApplication::applicationDirPath() + QLatin1String("/specialmailrequesthelper"));
        holder.setArguments({storePath(), QStringLiteral("hold")});
        holder.start();
        // Waits for the helper's "locked" line, so that it is killed while it holds the lock and
        // not before it has taken it.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        holder.kill();
        // The holder must really be gone before the request starts, or the lock would still belong
        // to a living process.
        QVERIFY(holder.waitForFinished());

        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(SpecialMailCollections::Drafts);
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(SpecialMailCollections::specialCollectionType(job->collection()), SpecialMailCollections::Drafts);
    }

    // Checks that a default request creates all missing folders or none: the drafts could be made,
    // but the templates can't, so neither may remain. A second request after the obstacle is
    // removed must then complete the set.
    void folderThatCannotBeCreatedLeavesNothingBehind()
    {
        // Drafts and templates are gone, and a folder of another kind has
        // taken the name the templates folder needs.
        SpecialMailCollections *registry = SpecialMailCollections::self();
        const QString resource = registry->defaultResourceId();
        const Collection root = registry->defaultCollection(SpecialMailCollections::LocalRoot);
        // Two folders are removed so that one creation can succeed before the other fails; with
        // the templates alone missing there would be nothing to undo.
        for (const auto type : {SpecialMailCollections::Drafts, SpecialMailCollections::Templates}) {
            auto *remove = new CollectionDeleteJob(registry->defaultCollection(type));
            QVERIFY2(remove->exec(), qPrintable(remove->errorString()));
        }
        Collection blocker;
        blocker.setName(QStringLiteral("templates"));
        blocker.setParentCollection(root);
        // The marker "junk" is no known kind, so the request can't adopt this folder as its
        // templates folder and meets the name as a conflict.
        blocker.addAttribute(new SpecialCollectionAttribute("junk"));
        auto *create = new CollectionCreateJob(blocker);
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        // Replaced by the stored folder, which has an id; the search and the renaming below need
        // it.
        blocker = create->collection();
        // Seven local folders less the two deleted, plus the blocker, make 6.
        const int before = storedCollections(resource).size();

        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(SpecialMailCollections::Drafts);
        // The drafts were asked for, yet the request fails over the templates, because it has to
        // complete the whole set.
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::CollectionExists));
        // The text must name the folder in the way, since the error code alone doesn't tell which
        // one it was.
        QVERIFY2(job->errorText().contains(QLatin1String("templates")), qPrintable(job->errorText()));
        // The drafts folder made in the same transaction is not kept.
        QCOMPARE(storedCollections(resource).size(), before);
        // The registry must not keep a drafts folder that was undone in the store, or later
        // requests would return a folder that doesn't exist.
        QVERIFY(!registry->hasDefaultCollection(SpecialMailCollections::Drafts));
        QVERIFY(!registry->hasDefaultCollection(SpecialMailCollections::Templates));
        QCOMPARE(registry->defaultResourceId(), resource);
        // What was there stays as it was.
        const Collection::List after = storedCollections(resource);
        // The blocker is looked up again in a new listing, so its name and marker are those in the
        // store and not those of the local copy.
        const auto kept = std::find(after.cbegin(), after.cend(), blocker);
        QVERIFY(kept != after.cend());
        QCOMPARE(kept->name(), QStringLiteral("templates"));
        QCOMPARE(markerOf(*kept), QByteArray("junk"));

        // Once the name is free the request completes the folders.
        blocker.setName(QStringLiteral("junk"));
        // Renaming is enough to clear the way: the folder stays under the same root with its
        // "junk" marker.
        auto *rename = new CollectionModifyJob(blocker);
        QVERIFY2(rename->exec(), qPrintable(rename->errorString()));
        auto *retry = new SpecialMailCollectionsRequestJob;
        retry->requestDefaultCollection(SpecialMailCollections::Drafts);
        QVERIFY2(retry->exec(), qPrintable(retry->errorString()));
        QCOMPARE(SpecialMailCollections::specialCollectionType(retry->collection()), SpecialMailCollections::Drafts);
        QCOMPARE(retry->collection().parentCollection(), root);
        QVERIFY(registry->hasDefaultCollection(SpecialMailCollections::Templates));
        // The 6 from before plus drafts and templates make 8; the renamed blocker is still
        // counted.
        QCOMPARE(storedCollections(resource).size(), before + 2);
        // The local folders and the account added by an earlier test. The failed request and its
        // retry have not created another resource.
        QCOMPARE(AgentManager::self()->instances().size(), 2);
    }

    // The root name is translated when a job is constructed, so a job made after a change of
    // language must not reuse the text of an earlier one. The test ends with German again, the
    // language the other functions expect.
    void rootNameFollowsTheLatestConstruction()
    {
        qputenv("LANGUAGE", "en");
        // Changing the variable is not enough by itself; the translations have to be told to read
        // it again before the next job is constructed.
        VLocalizedString::refreshLanguage();
        {
            SpecialMailCollectionsRequestJob job;
            QCOMPARE(job.nameForTypeMap().value("local-mail"), QStringLiteral("Local Folders"));
        }
        qputenv("LANGUAGE", "de");
        VLocalizedString::refreshLanguage();
        SpecialMailCollectionsRequestJob job;
        QCOMPARE(job.nameForTypeMap().value("local-mail"), QStringLiteral("Lokale Ordner"));
        // The name is used twice, for the root folder and for the resource, and both must follow
        // the language.
        QCOMPARE(job.defaultResourceOptions().value(QStringLiteral("Name")).toString(),
                 QStringLiteral("Lokale Ordner"));
    }
};

// Runs the functions under a core application, without a display. The moc include must stay after
// the class, whose definition the generated code needs.
QTEST_GUILESS_MAIN(SpecialMailCollectionsRequestJobTest)
#include "specialmailcollectionsrequestjobtest.moc"
