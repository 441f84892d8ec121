// Shared by the command tests: one store per test program with the default
// local folders (and so the default trash) created by the request job,
// folders and messages in it, the folder tree in an entity model, and IMAP accounts served by a
// stand-in resource on the private bus.
#pragma once

#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/servermanager.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace CommandsTest {

using Orvel::Collection;
using Orvel::Item;

inline QByteArray message(const QByteArray &id, const QByteArray &body = QByteArrayLiteral("Hello.\n"))
{
    QByteArray bytes = QByteArrayLiteral("From: a@example.org\nTo: b@example.org\nSubject: test\n");
    if (!id.isNull()) {
        bytes += QByteArrayLiteral("Message-ID: <") + id + QByteArrayLiteral(">\n");
    }
    return bytes + QByteArrayLiteral("\n") + body;
}

// Makes the stand-in IMAP resource (fakeimapresource) the program of the
// IMAP resource type for this test program: the agent manager reads type
// files of the data folder before its built-in ones.
inline bool useImapStandIn()
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orvel/agents");
    QFile file(dir + QStringLiteral("/orvel_imap_resource.agent"));
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write("[Orvel Agent]\n"
               "Identifier=orvel_imap_resource\n"
               "Name=IMAP Mail Server\n"
               "Exec=" FAKE_IMAP_RESOURCE "\n"
               "MimeTypes=message/rfc822;inode/directory;\n"
               "Capabilities=Resource;NeedsNetwork;\n");
    return file.flush();
}

// The store of the whole test program, in a temporary directory, with the
// default local folders; the registry then names its trash.
class StoreEnvironment
{
public:
    bool setUp()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir(config).removeRecursively();
        QDir().mkpath(config);
        qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("no-legacy"))));
        Orvel::Store::setStorePath(dir.filePath(QStringLiteral("store/store.sqlite")));
        if (!useImapStandIn()) {
            qWarning() << "could not make the IMAP stand-in the program of IMAP resources";
            return false;
        }
        auto *request = new Orvel::SpecialMailCollectionsRequestJob;
        request->requestDefaultCollection(Orvel::SpecialMailCollections::Trash);
        if (!request->exec()) {
            qWarning() << "requesting the trash failed:" << request->errorString();
            return false;
        }
        trash = Orvel::SpecialMailCollections::self()->defaultCollection(Orvel::SpecialMailCollections::Trash);
        return trash.isValid();
    }

    QTemporaryDir dir;
    Collection trash;
};

// A stored mail folder below the parent, of the parent's resource (or of
// the given one).
inline Collection folder(const QString &name, const Collection &parent, const QString &resource = QString(),
                         Collection::Rights rights = Collection::AllRights)
{
    Collection c;
    c.setName(name);
    c.setParentCollection(parent);
    c.setResource(resource.isEmpty() ? parent.resource() : resource);
    c.setContentMimeTypes({QStringLiteral("message/rfc822"), Collection::mimeType()});
    c.setRights(rights);
    auto *job = new Orvel::CollectionCreateJob(c);
    if (!job->exec()) {
        qWarning() << "creating folder" << name << "failed:" << job->errorString();
        return Collection();
    }
    return job->collection();
}

inline Collection stored(const Collection &collection)
{
    auto *job = new Orvel::CollectionFetchJob(collection, Orvel::CollectionFetchJob::Base);
    if (!job->exec() || job->collections().isEmpty()) {
        return Collection();
    }
    return job->collections().constFirst();
}

// Stores the messages in the folder in one transaction, in order; each gets
// the flags. Empty when storing failed.
inline Item::List addMessages(const Collection &folder, const QVector<QByteArray> &payloads,
                              const Item::Flags &flags = {})
{
    auto *sequence = new Orvel::TransactionSequence;
    Item::List items(payloads.size());
    for (int i = 0; i < payloads.size(); ++i) {
        Item item;
        item.setMimeType(QStringLiteral("message/rfc822"));
        item.setPayloadFromData(payloads.at(i));
        item.setFlags(flags);
        auto *job = new Orvel::ItemCreateJob(item, folder, sequence);
        // Read at the job's own result: the sequence deletes its subjobs
        // before it reports.
        QObject::connect(job, &VJob::result, sequence, [&items, i](VJob *done) {
            items[i] = static_cast<Orvel::ItemCreateJob *>(done)->item();
        });
    }
    if (!sequence->exec()) {
        qWarning() << "storing messages failed:" << sequence->errorString();
        return {};
    }
    return items;
}

inline Item::List addMessages(const Collection &folder, int count, const Item::Flags &flags = {})
{
    QVector<QByteArray> payloads;
    for (int i = 0; i < count; ++i) {
        payloads.append(message(QByteArray::number(folder.id()) + '.' + QByteArray::number(i) + "@example.org"));
    }
    return addMessages(folder, payloads, flags);
}

// The folder's items, with their message bytes when asked.
inline Item::List itemsOf(const Collection &folder, bool withPayload = false)
{
    auto *job = new Orvel::ItemFetchJob(folder);
    job->fetchScope().fetchFullPayload(withPayload);
    if (!job->exec()) {
        return {};
    }
    return job->items();
}

inline QSet<Item::Id> idsOf(const Item::List &items)
{
    QSet<Item::Id> ids;
    for (const Item &item : items) {
        ids.insert(item.id());
    }
    return ids;
}

// The store's folder tree in an entity model, as the action managers hand
// it to the commands, seen through a proxy that hides the given folders
// (for a default trash the model does not show).
class FolderModel
{
public:
    explicit FolderModel(const QVector<Collection::Id> &hidden = {})
        : tree(&monitor)
    {
        tree.setCollectionFetchStrategy(Orvel::EntityTreeModel::FetchCollectionsRecursive);
        tree.setItemPopulationStrategy(Orvel::EntityTreeModel::NoItemPopulation);
        proxy.setSourceModel(&tree);
        proxy.setRecursiveFilteringEnabled(false);
        proxy.setFilterRole(Orvel::EntityTreeModel::CollectionIdRole);
        QStringList pattern;
        for (Collection::Id id : hidden) {
            pattern.append(QString::number(id));
        }
        // Anything but the hidden ids; an empty list hides nothing.
        proxy.setFilterRegularExpression(
            pattern.isEmpty() ? QString() : QStringLiteral("^(?!(%1)$)").arg(pattern.join(QLatin1Char('|'))));
        QSignalSpy fetched(&tree, &Orvel::EntityTreeModel::collectionTreeFetched);
        ready = tree.isCollectionTreeFetched() || fetched.wait(30000);
    }
    const QAbstractItemModel *model() const { return &proxy; }

    Orvel::Monitor monitor;
    Orvel::EntityTreeModel tree;
    QSortFilterProxyModel proxy;
    bool ready = false;
};

// Answers every dialog with the given button and records what was asked.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(VMessageBox::ButtonCode answer, bool dontAskAgain = false)
    {
        VMessageBox::setTestAnswerer([this, answer, dontAskAgain](VMessageBox::Request &request) {
            requests.append(request);
            request.dontAskAgain = dontAskAgain;
            return answer;
        });
    }
    ~DialogAnswerer() { VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer()); }
    QVector<VMessageBox::Request> requests;
};

// The stand-in serving an IMAP resource instance, told over the bus how to
// answer. Every call returns once the stand-in has taken the order.
class ImapStandIn
{
public:
    explicit ImapStandIn(const Orvel::AgentInstance &instance)
        : m_instance(instance)
        , m_service(Orvel::ServerManager::agentServiceName(Orvel::ServerManager::Resource, instance.identifier()))
    {
    }

    // Waits until the agent manager's run of the stand-in is on the bus.
    bool waitUntilServing() const
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusServiceWatcher watcher(m_service, bus, QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        return bus.interface()->isServiceRegistered(m_service) || registered.wait(30000);
    }

    bool answer(const QStringList &behaviour) const { return call(QStringLiteral("answer"), {behaviour}); }
    bool answerId(Collection::Id id) const { return answer({QStringLiteral("id"), QString::number(id)}); }

    // Reports Broken (or Idle) and waits until this process sees it.
    bool setBroken(bool broken) const
    {
        if (!call(QStringLiteral("setBroken"), {broken})) {
            return false;
        }
        const Orvel::AgentInstance::Status wanted = broken ? Orvel::AgentInstance::Broken : Orvel::AgentInstance::Idle;
        QSignalSpy changed(Orvel::AgentManager::self(), &Orvel::AgentManager::instanceStatusChanged);
        while (Orvel::AgentManager::self()->instance(m_instance.identifier()).status() != wanted) {
            if (!changed.wait(30000)) {
                return false;
            }
        }
        return true;
    }

private:
    bool call(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_service, QStringLiteral("/StandIn"), QStringLiteral("org.velt.Orvel.Test.ImapStandIn"), method);
        message.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "the IMAP stand-in did not take" << method << ":" << reply.errorMessage();
            return false;
        }
        return true;
    }

    Orvel::AgentInstance m_instance;
    QString m_service;
};

// A new IMAP resource instance with its root folder and a trash folder in it.
struct ImapAccount {
    Orvel::AgentInstance instance;
    Collection root;
    Collection trash;
    Collection inbox;
    // Served by the agent manager's run of the stand-in (useImapStandIn()).
    std::shared_ptr<ImapStandIn> standIn;
};

inline ImapAccount createImapAccount(const QString &name)
{
    ImapAccount account;
    auto *job = new Orvel::AgentInstanceCreateJob(QStringLiteral("orvel_imap_resource"));
    job->setName(name);
    if (!job->exec()) {
        qWarning() << "creating the IMAP resource failed:" << job->errorString();
        return account;
    }
    account.instance = job->instance();
    account.root = job->rootCollection();
    account.trash = folder(QStringLiteral("Trash"), account.root);
    account.inbox = folder(QStringLiteral("INBOX"), account.root);
    account.standIn.reset(new ImapStandIn(account.instance));
    if (!account.standIn->waitUntilServing()) {
        qWarning() << "the IMAP stand-in of" << account.instance.identifier() << "did not come up";
        account.trash = Collection();
    }
    return account;
}

} // namespace CommandsTest

#include <OrvelVellum/commandbase.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QPointer>
#include <QSignalSpy>

namespace CommandsTest {

// Executes the command and waits until it has deleted itself; the results
// it reported, in order, and (when asked) its error text at each report.
inline QVector<Orvel::CommandBase::Result> run(Orvel::CommandBase *command, QStringList *errorTexts = nullptr)
{
    auto results = std::make_shared<QVector<Orvel::CommandBase::Result>>();
    QObject::connect(command, &Orvel::CommandBase::result,
                     [results, command, errorTexts](Orvel::CommandBase::Result result) {
                         results->append(result);
                         if (errorTexts) {
                             errorTexts->append(command->errorText());
                         }
                     });
    QSignalSpy destroyed(command, &QObject::destroyed);
    command->execute();
    if (destroyed.isEmpty() && !destroyed.wait(60000)) {
        qWarning() << "the command did not finish";
    }
    return *results;
}

// Records, for every item fetch job created as a child of the watched
// object, the folder of the first item it reads: the order folders are
// fetched in.
class FetchOrderRecorder : public QObject
{
public:
    explicit FetchOrderRecorder(QObject *watched) { watched->installEventFilter(this); }
    QVector<Collection::Id> folders;
    int fetchJobs = 0;
    // Children of any kind, counted when they are added.
    int childrenAdded = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            ++childrenAdded;
            // The child is still being constructed; look at it once it is.
            QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
            QMetaObject::invokeMethod(
                this,
                [this, child] {
                    auto *job = qobject_cast<Orvel::ItemFetchJob *>(child.data());
                    if (!job) {
                        return;
                    }
                    ++fetchJobs;
                    connect(job, &Orvel::ItemFetchJob::itemsReceived, this, [this](const Item::List &items) {
                        if (!items.isEmpty()) {
                            folders.append(items.constFirst().parentCollection().id());
                        }
                    });
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace CommandsTest
