// Shared by the command tests: one store per test program with the default
// local folders (and so the default trash) created by the request job,
// folders and messages in it, a model that holds collections under the
// collection role, and stand-in IMAP resources on the private bus.
#pragma once

#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumStorage/store.h>
#include <OrvelVellumStorage/transactionsequence.h>
#include <OrvelVellumDesktop/vmessagebox.h>

#include <QDir>
#include <QProcess>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace CommandsTest {

using Orvel::Collection;
using Orvel::Item;

const int collectionRole = Qt::UserRole + 11;

inline QByteArray message(const QByteArray &id, const QByteArray &body = QByteArrayLiteral("Hello.\n"))
{
    QByteArray bytes = QByteArrayLiteral("From: a@example.org\nTo: b@example.org\nSubject: test\n");
    if (!id.isNull()) {
        bytes += QByteArrayLiteral("Message-ID: <") + id + QByteArrayLiteral(">\n");
    }
    return bytes + QByteArrayLiteral("\n") + body;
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

inline Item::List itemsOf(const Collection &folder)
{
    auto *job = new Orvel::ItemFetchJob(folder);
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

// A tree model as the entity models are: collections under the collection
// role, one level below a top row.
class CollectionModel : public QStandardItemModel
{
public:
    explicit CollectionModel(const QVector<Collection> &collections)
    {
        auto *top = new QStandardItem(QStringLiteral("top"));
        appendRow(top);
        for (const Collection &c : collections) {
            auto *row = new QStandardItem(c.name());
            row->setData(QVariant::fromValue(c), collectionRole);
            top->appendRow(row);
        }
    }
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
    ~DialogAnswerer()
    {
        VMessageBox::setTestAnswerer(VMessageBox::TestAnswerer());
    }
    QVector<VMessageBox::Request> requests;
};

// A stand-in IMAP resource process on the private bus; stopped with the
// object.
class FakeImapResource
{
public:
    FakeImapResource(const QString &identifier, const QStringList &behaviour)
    {
        process.setProgram(QStringLiteral(FAKE_IMAP_RESOURCE));
        process.setArguments(QStringList{identifier} + behaviour);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        ready = process.waitForStarted() && process.waitForReadyRead(30000)
            && process.readAllStandardOutput().startsWith("ready");
    }
    ~FakeImapResource()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
    bool ready = false;
};

// A new IMAP resource instance with its root folder and a trash folder in it.
struct ImapAccount {
    Orvel::AgentInstance instance;
    Collection root;
    Collection trash;
    Collection inbox;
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
    return account;
}

} // namespace CommandsTest

#include <OrvelVellum/commandbase.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QPointer>
#include <QSignalSpy>

namespace CommandsTest {

// Executes the command and waits until it has deleted itself; the results
// it reported, in order.
inline QVector<Orvel::CommandBase::Result> run(Orvel::CommandBase *command)
{
    auto results = std::make_shared<QVector<Orvel::CommandBase::Result>>();
    QObject::connect(command, &Orvel::CommandBase::result, [results](Orvel::CommandBase::Result result) {
        results->append(result);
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
    explicit FetchOrderRecorder(QObject *watched)
    {
        watched->installEventFilter(this);
    }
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
