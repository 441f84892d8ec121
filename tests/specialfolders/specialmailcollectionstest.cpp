// Tests SpecialMailCollections: the one registry, its settings migrated from
// the previous location, classification of folders by marker, lookups by
// kind, the protected default trash, and translated default folder names
// (run under LANGUAGE=de).
#include <OrvelVellum/specialmailcollections.h>

#include <OrvelVellumDesktop/vsharedconfig.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Orvel;

namespace {
// Runs the creation job to its end before returning. On failure the warning carries the job's
// error text, the returned instance is a default-constructed one and *root keeps its old value, so
// callers test isValid() first. root is written without a check and must not be null.
AgentInstance createResource(const QString &type, const QString &name, Collection *root)
{
    auto *job = new AgentInstanceCreateJob(type);
    job->setName(name);
    if (!job->exec()) {
        qWarning() << job->errorString();
        return AgentInstance();
    }
    *root = job->rootCollection();
    return job->instance();
}

// A folder under the parent, marked with the type name; with a display
// attribute of the given name unless that is null.
Collection createFolder(const Collection &parent, const QByteArray &type, const QString &displayName)
{
    // The type name serves as both the folder's own name and its marker: "trash" gives a folder
    // named trash and marked trash.
    Collection folder;
    folder.setName(QString::fromLatin1(type));
    folder.setParentCollection(parent);
    folder.setContentMimeTypes({QStringLiteral("message/rfc822")});
    folder.addAttribute(new SpecialCollectionAttribute(type));
    // Null and empty differ here: QString() leaves the attribute out, while an empty but non-null
    // string would still attach one. The "no display attribute" row for Drafts depends on this.
    if (!displayName.isNull()) {
        auto *display = new EntityDisplayAttribute;
        display->setDisplayName(displayName);
        folder.addAttribute(display);
    }
    auto *job = new CollectionCreateJob(folder);
    if (!job->exec()) {
        qWarning() << job->errorString();
        return Collection();
    }
    return job->collection();
}

// Reads the folder from the store again, because the copies held by the test don't pick up what a
// modify job has written. A failed fetch and an empty result both come back as a
// default-constructed Collection.
Collection stored(const Collection &collection)
{
    auto *fetch = new CollectionFetchJob(collection, CollectionFetchJob::Base);
    if (!fetch->exec() || fetch->collections().isEmpty()) {
        return Collection();
    }
    return fetch->collections().constFirst();
}

// Built in memory with no job run, so the classification rows need no folder in the store. An
// empty type still attaches a marker, which is what sets the "empty marker" row apart from "no
// marker".
Collection withMarker(const QByteArray &type)
{
    Collection collection(7);
    collection.addAttribute(new SpecialCollectionAttribute(type));
    return collection;
}

// Carries the marker's type name but is another class, as a marker read
// while its class was not registered.
class ForeignMarker : public Attribute
{
public:
    QByteArray type() const override { return QByteArrayLiteral("SpecialCollectionAttribute"); }
    // A clone keeps this class, so a copy made through clone() stays foreign as well.
    ForeignMarker *clone() const override { return new ForeignMarker; }
    // The content is a valid kind name, so an Invalid result must come from the class of the
    // attribute and not from what it holds.
    QByteArray serialized() const override { return QByteArrayLiteral("inbox"); }
    void deserialize(const QByteArray &) override {}
};

Collection withForeignMarker()
{
    Collection collection(7);
    collection.addAttribute(new ForeignMarker);
    return collection;
}

// Records the messages of one category while it lives.
class CategoryMessages
{
public:
    // The name is set and the list emptied before the handler goes in, so the first message
    // handled is already matched against the new category. Name and list are static and shared by
    // all instances, so recorders must not overlap; the list can still be read after the object is
    // gone, until the next one clears it.
    explicit CategoryMessages(const char *category)
    {
        wanted() = category;
        messages().clear();
        previous = qInstallMessageHandler(&CategoryMessages::handle);
    }
    ~CategoryMessages() { qInstallMessageHandler(previous); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    // Static because qInstallMessageHandler() takes a plain function pointer, which leaves
    // handle() no object to read its state from.
    static QByteArray &wanted()
    {
        static QByteArray name;
        return name;
    }
    // Messages are not passed on to the previous handler. While a recorder lives, those of other
    // categories are dropped, and Qt Test's own handler, with its ignoreMessage() matching, sees
    // none of them.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && wanted() == context.category) {
            messages().append(message);
        }
    }
    QtMessageHandler previous = nullptr;
};
} // namespace

// The slots run in declaration order and build on each other through the process-wide registry and
// the store. Setup creates the folders and the settings to migrate before the registry is first
// used; registeredFoldersAreFoundByKind() then fills the registry that the later slots query.
// Slots that start modify jobs wait for them to end, so that the next slot can check that none is
// running. Moving a slot, or running a later one alone, breaks these assumptions.
class SpecialMailCollectionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    AgentInstance local;
    AgentInstance account;
    Collection localRoot;
    Collection accountRoot;
    // One folder of the local resource for each kind, as it was at creation. The entries are not
    // refreshed after renames, so they serve as the expected values.
    QMap<SpecialMailCollections::Type, Collection> folders;
    // Kept apart from the map, which has room for one folder per kind and already holds the local
    // trash.
    Collection accountTrash;

    // Finds the jobs as child objects of the registry, so a job counts as running until it has
    // been deleted. Deletion needs the event loop, which is why callers wait with QTRY_VERIFY
    // instead of checking once.
    bool modifyJobsRunning() const
    {
        return !SpecialMailCollections::self()->findChildren<CollectionModifyJob *>().isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first writableLocation() call: the directory found below is deleted
        // with all its contents, and without test mode that would be the user's real
        // configuration.
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir(config).removeRecursively();
        QVERIFY(QDir().mkpath(config));
        // Set before the first job, so the resources and folders go into a store inside the
        // temporary directory.
        Store::setStorePath(dir.filePath(QStringLiteral("store.sqlite")));

        local = createResource(QStringLiteral("orvel_maildir_resource"), QStringLiteral("Local Folders"), &localRoot);
        account = createResource(QStringLiteral("orvel_imap_resource"), QStringLiteral("Work"), &accountRoot);
        QVERIFY(local.isValid() && account.isValid());
        folders.insert(SpecialMailCollections::LocalRoot, localRoot);
        // The display name is already the German one, so the later translation check has nothing
        // to change here. Outbox, sent-mail, trash and templates get their plain type names and do
        // need translating.
        folders.insert(SpecialMailCollections::Inbox, createFolder(localRoot, "inbox", QStringLiteral("Posteingang")));
        folders.insert(SpecialMailCollections::Outbox, createFolder(localRoot, "outbox", QStringLiteral("outbox")));
        folders.insert(SpecialMailCollections::SentMail,
                       createFolder(localRoot, "sent-mail", QStringLiteral("sent-mail")));
        folders.insert(SpecialMailCollections::Trash, createFolder(localRoot, "trash", QStringLiteral("trash")));
        folders.insert(SpecialMailCollections::Drafts, createFolder(localRoot, "drafts", QString()));
        folders.insert(SpecialMailCollections::Templates,
                       createFolder(localRoot, "templates", QStringLiteral("templates")));
        accountTrash = createFolder(accountRoot, "trash", QString());
        for (const Collection &folder : qAsConst(folders)) {
            QVERIFY(folder.isValid());
        }

        // The previous generation's settings name the local resource; the
        // registry must pick them up on its first use.
        const QString legacy = dir.filePath(QStringLiteral("legacy"));
        QVERIFY(QDir().mkpath(legacy));
        QFile file(legacy + QLatin1String("/specialmailcollectionsrc"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[SpecialCollections]\nDefaultResourceId=" + local.identifier().toUtf8() + "\n");
        // Closing flushes the buffered text, so the registry finds the complete file when it reads
        // it.
        file.close();
        // Has to be set before the first SpecialMailCollections::self(), which happens in the next
        // slot. encodeName() gives the path in the byte encoding used for file names.
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(legacy));
    }

    void registryIsOneObjectWithMigratedSettings()
    {
        SpecialMailCollections *registry = SpecialMailCollections::self();
        QVERIFY(registry);
        QCOMPARE(SpecialMailCollections::self(), registry);
        // The configuration directory was emptied during setup, so this identifier can have come
        // from the legacy file only.
        QCOMPARE(registry->defaultResourceId(), local.identifier());
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(QFile::exists(config + QLatin1String("/specialmailcollectionsrc")));
        // The migration is remembered under its own name, so it runs once.
        VSharedConfig::Ptr migrations =
            VSharedConfig::openConfig(config + QLatin1String("/orvellegacymigrationrc"), VSharedConfig::SimpleConfig);
        QVERIFY(migrations->hasRawEntry(QStringLiteral("Migrated"), QStringLiteral("specialmailcollection")));
        // Comparing the whole key list also shows that no other migration was recorded.
        QCOMPARE(migrations->keyList(QStringLiteral("Migrated")), QStringList{QStringLiteral("specialmailcollection")});
    }

    void specialCollectionType_data()
    {
        QTest::addColumn<Collection>("collection");
        QTest::addColumn<SpecialMailCollections::Type>("type");
        QTest::newRow("local-mail") << withMarker("local-mail") << SpecialMailCollections::LocalRoot;
        QTest::newRow("inbox") << withMarker("inbox") << SpecialMailCollections::Inbox;
        QTest::newRow("outbox") << withMarker("outbox") << SpecialMailCollections::Outbox;
        QTest::newRow("sent-mail") << withMarker("sent-mail") << SpecialMailCollections::SentMail;
        QTest::newRow("trash") << withMarker("trash") << SpecialMailCollections::Trash;
        QTest::newRow("drafts") << withMarker("drafts") << SpecialMailCollections::Drafts;
        QTest::newRow("templates") << withMarker("templates") << SpecialMailCollections::Templates;
        // This row and the next three pin down exact matching: case counts, an underscore is not a
        // hyphen, an empty name is no kind, and "local" does not pass for "local-mail".
        QTest::newRow("capital Inbox") << withMarker("Inbox") << SpecialMailCollections::Invalid;
        QTest::newRow("sent_mail") << withMarker("sent_mail") << SpecialMailCollections::Invalid;
        QTest::newRow("empty marker") << withMarker(QByteArray()) << SpecialMailCollections::Invalid;
        QTest::newRow("prefix of a name") << withMarker("local") << SpecialMailCollections::Invalid;
        QTest::newRow("no marker") << Collection(7) << SpecialMailCollections::Invalid;
    }

    void specialCollectionType()
    {
        QFETCH(Collection, collection);
        QFETCH(SpecialMailCollections::Type, type);
        QCOMPARE(SpecialMailCollections::specialCollectionType(collection), type);
    }

    void markerOfAnotherClassIsInvalidWithAWarning()
    {
        // Has to be announced before the call. Qt Test fails the slot if the message does not
        // arrive, so this line checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg,
                             "Found attribute of unknown type \"SpecialCollectionAttribute\" . Did you forget "
                             "to call AttributeFactory::registerAttribute()?");
        QCOMPARE(SpecialMailCollections::specialCollectionType(withForeignMarker()), SpecialMailCollections::Invalid);
    }

    void registeredFoldersAreFoundByKind()
    {
        SpecialMailCollections *registry = SpecialMailCollections::self();
        for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) {
            QVERIFY(registry->registerCollection(it.key(), it.value()));
        }
        // A second trash, in the other resource. The loop below still expects the local one as the
        // default, so the default follows the default resource and not the latest registration.
        QVERIFY(registry->registerCollection(SpecialMailCollections::Trash, accountTrash));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot register collection")));
        // The folder itself is a valid one, so the refusal is due to the kind alone.
        QVERIFY(!registry->registerCollection(SpecialMailCollections::Invalid,
                                              folders.value(SpecialMailCollections::Inbox)));

        for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) {
            QVERIFY(registry->hasCollection(it.key(), local));
            QCOMPARE(registry->collection(it.key(), local), it.value());
            QVERIFY(registry->hasDefaultCollection(it.key()));
            QCOMPARE(registry->defaultCollection(it.key()), it.value());
            QCOMPARE(SpecialMailCollections::specialCollectionType(registry->defaultCollection(it.key())), it.key());
        }
        QCOMPARE(registry->collection(SpecialMailCollections::Trash, account), accountTrash);
        QVERIFY(!registry->hasCollection(SpecialMailCollections::Inbox, account));
        // Type(7) is a cast value that matches none of the kinds in the map; like Invalid, it must
        // give "not found" from each lookup.
        for (const auto type : {SpecialMailCollections::Invalid, SpecialMailCollections::Type(7)}) {
            QVERIFY(!registry->hasDefaultCollection(type));
            QVERIFY(!registry->defaultCollection(type).isValid());
            QVERIFY(!registry->hasCollection(type, local));
        }
        // Registering may leave modify jobs behind. They must be gone before the next slot, which
        // takes a running job as a sign that the refused call changed something.
        QTRY_VERIFY(!modifyJobsRunning());
    }

    void defaultTrashCannotBeUnregistered()
    {
        SpecialMailCollections *registry = SpecialMailCollections::self();
        const Collection trash = folders.value(SpecialMailCollections::Trash);
        QVERIFY(!registry->unregisterCollection(trash));
        QCOMPARE(registry->defaultCollection(SpecialMailCollections::Trash), trash);
        // Checked at once, without waiting: a refused call must not even start a job that would
        // strip the marker.
        QVERIFY(!modifyJobsRunning());

        QVERIFY(registry->unregisterCollection(accountTrash));
        QVERIFY(!registry->hasCollection(SpecialMailCollections::Trash, account));
        QTRY_VERIFY(!modifyJobsRunning());
        // Read from the store, and after the wait, because the marker is removed there by a modify
        // job.
        QVERIFY(!stored(accountTrash).hasAttribute<SpecialCollectionAttribute>());
    }

    void verifyI18nLeavesFoldersWithoutNeedAlone_data()
    {
        QTest::addColumn<SpecialMailCollections::Type>("type");
        QTest::newRow("root has no translated name") << SpecialMailCollections::LocalRoot;
        QTest::newRow("already translated") << SpecialMailCollections::Inbox;
        QTest::newRow("no display attribute") << SpecialMailCollections::Drafts;
        QTest::newRow("invalid kind") << SpecialMailCollections::Invalid;
    }

    void verifyI18nLeavesFoldersWithoutNeedAlone()
    {
        QFETCH(SpecialMailCollections::Type, type);
        SpecialMailCollections::self()->verifyI18nDefaultCollection(type);
        // Meaningful because the earlier slots waited for their jobs: one found here could only
        // come from the call above.
        QVERIFY(!modifyJobsRunning());
        const Collection folder = stored(SpecialMailCollections::self()->defaultCollection(type));
        // Asking for a translation must not add a display attribute to a folder that had none.
        if (type == SpecialMailCollections::Drafts) {
            QVERIFY(!folder.hasAttribute<EntityDisplayAttribute>());
        }
    }

    void verifyI18nStoresTheTranslatedName_data()
    {
        QTest::addColumn<SpecialMailCollections::Type>("type");
        QTest::addColumn<QString>("translated");
        QTest::newRow("outbox") << SpecialMailCollections::Outbox << QStringLiteral("Postausgang");
        QTest::newRow("sent-mail") << SpecialMailCollections::SentMail << QStringLiteral("Gesendet");
        QTest::newRow("trash") << SpecialMailCollections::Trash << QStringLiteral("Papierkorb");
        QTest::newRow("templates") << SpecialMailCollections::Templates << QStringLiteral("Vorlagen");
    }

    void verifyI18nStoresTheTranslatedName()
    {
        QFETCH(SpecialMailCollections::Type, type);
        QFETCH(QString, translated);
        SpecialMailCollections::self()->verifyI18nDefaultCollection(type);
        // The event loop has not run since the call, so the job must still be there. This proves
        // that a rename was started, and the next line waits for it to finish.
        QVERIFY(modifyJobsRunning());
        QTRY_VERIFY(!modifyJobsRunning());
        const Collection folder = stored(folders.value(type));
        // Guards the next line, which dereferences the pointer.
        QVERIFY(folder.attribute<EntityDisplayAttribute>());
        QCOMPARE(folder.attribute<EntityDisplayAttribute>()->displayName(), translated);
        // The marker and the folder's own name stay.
        QCOMPARE(SpecialMailCollections::specialCollectionType(folder), type);
        QCOMPARE(folder.name(), folders.value(type).name());
    }

    void failedRenameIsOnlyLogged()
    {
        // The registry still names a folder that is gone from the store.
        SpecialMailCollections *registry = SpecialMailCollections::self();
        // Built by hand because createFolder() would name it after its type. The display name
        // "drafts" is untranslated, so the registry has a reason to attempt a rename.
        Collection folder;
        folder.setName(QStringLiteral("old drafts"));
        folder.setParentCollection(localRoot);
        folder.addAttribute(new SpecialCollectionAttribute("drafts"));
        auto *display = new EntityDisplayAttribute;
        display->setDisplayName(QStringLiteral("drafts"));
        folder.addAttribute(display);
        auto *create = new CollectionCreateJob(folder);
        QVERIFY2(create->exec(), qPrintable(create->errorString()));
        const Collection gone = create->collection();
        // Takes the place of the Drafts folder registered earlier for the local resource. It is
        // deleted from the store only afterwards, so the registry is left holding an entry whose
        // modify job must fail.
        QVERIFY(registry->registerCollection(SpecialMailCollections::Drafts, gone));
        auto *remove = new CollectionDeleteJob(gone);
        QVERIFY2(remove->exec(), qPrintable(remove->errorString()));

        // The expected message is a debug one; with the category's debug output off it would not
        // reach the recorder.
        QLoggingCategory::setFilterRules(QStringLiteral("log_orvel_mime.debug=true"));
        {
            // The enclosing block ends the recorder's life early, so Qt Test's handler is back in
            // place for the checks that follow.
            CategoryMessages logged("log_orvel_mime");
            registry->verifyI18nDefaultCollection(SpecialMailCollections::Drafts);
            QVERIFY(modifyJobsRunning());
            QTRY_VERIFY(!modifyJobsRunning());
            // The whole list is compared, so a second failure message would fail the test too. The
            // leading space is part of the text.
            QCOMPARE(CategoryMessages::messages(), QStringList{QStringLiteral(" Error when we modified collection")});
        }
        QLoggingCategory::setFilterRules(QStringLiteral("log_orvel_mime.debug=false"));
        // No retry, and the registry is left as it was.
        QCOMPARE(registry->defaultCollection(SpecialMailCollections::Drafts), gone);
        // Puts the original folder back in the shared registry, then waits so that no job outlasts
        // the slot.
        QVERIFY(registry->registerCollection(SpecialMailCollections::Drafts,
                                             folders.value(SpecialMailCollections::Drafts)));
        QTRY_VERIFY(!modifyJobsRunning());
    }
};

QTEST_GUILESS_MAIN(SpecialMailCollectionsTest)
#include "specialmailcollectionstest.moc"
