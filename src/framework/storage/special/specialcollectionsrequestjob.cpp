// SpecialCollectionsRequestJob: queue -> lock -> (finish crashed setups ->
// adopt or create the resource) -> fetch the resource's folders -> create or
// mark the missing ones in one transaction -> register -> unlock. Only ever
// creates; on failure removes what this request created and nothing else.
#include "specialcollectionsrequestjob.h"
#include "specialcollections.h"
#include "specialcollections_debug.h"
#include "specialcollections_p.h"

#include "agentinstancecreatejob.h"
#include "agentinstanceremovejob.h"
#include "agentmanager.h"
#include "agentmanager_p.h"
#include "agentsetuprecoveryjob_p.h"
#include "collectioncreatejob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "collectionmodifyjob.h"
#include "entitydisplayattribute.h"
#include "filelock_p.h"
#include "job_p.h"
#include "specialcollectionattribute.h"
#include "store.h"
#include "testcrashpoint_p.h"
#include "transactionsequence.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVector>

namespace Orvel {

namespace {
constexpr int lockRetryInterval = 25; // ms between attempts to take the lock

// Beside the store file and the agent registry it guards, so that every
// process working on that store meets the same lock.
QString lockDirectory()
{
    return QFileInfo(Store::storePath()).absolutePath();
}

QString lockFilePath()
{
    return lockDirectory() + QLatin1String("/specialcollections.lock");
}

QString typeText(const QByteArray &type)
{
    return QString::fromLatin1(type);
}
} // namespace

class SpecialCollectionsRequestJobPrivate : public JobPrivate
{
public:
    enum class Step {
        Idle,
        Queued,
        Locking,
        RecoveringSetups,
        FindingResource,
        CreatingResource,
        Fetching,
        Creating,
        RollingBack,
        Finished
    };

    explicit SpecialCollectionsRequestJobPrivate(SpecialCollectionsRequestJob *job)
        : q(job)
    {
    }

    void begin();
    void tryLock();
    void locked();
    void recoverSetups();
    void findResource(VJob *job);
    bool isOwnLeftover(const Collection &topLevel) const;
    void createResource();
    void resourceCreated(VJob *job);
    void useDefaultResource(const QString &identifier);
    void fetchFolders();
    void foldersFetched(VJob *job);
    void createMissing();
    void created(VJob *job);
    void rollBack(int code, const QString &text);
    void rolledBack(VJob *job);
    void succeed(const Collection &collection);
    bool asksTheSameAs(const SpecialCollectionsRequestJobPrivate &other) const;
    void shareResult();
    void takeResult(const Collection &collection);
    void fail(int code, const QString &text);
    void finish();
    void releaseTurn();

    // The name a new folder of this type gets: the map's entry, else the
    // type name itself.
    QString folderName(const QByteArray &type) const
    {
        const auto it = names.constFind(type);
        return it != names.constEnd() ? it.value() : typeText(type);
    }

    SpecialCollectionsRequestJob *const q;
    // Guarded: a registry deleted under a waiting job must not be touched.
    QPointer<SpecialCollections> registry;

    QByteArray requestedType;
    AgentInstance requestedResource;
    bool defaultRequest = true;
    QString resourceType;
    QVariantMap options;
    QList<QByteArray> types;
    QMap<QByteArray, QString> names;
    QMap<QByteArray, QString> icons;
    int lockTimeout = 30000;

    Step step = Step::Idle;
    std::unique_ptr<FileLock> lock;
    QElapsedTimer lockWait;
    QTimer *lockRetry = nullptr;

    QString resourceId;
    // Set when this request created the resource: it is removed again, and
    // the previous default restored, if the request fails.
    QString createdResource;
    QString previousDefault;
    Collection topLevel;
    QHash<QByteArray, Collection> found;
    // The creations and markings of the running transaction.
    struct Pending {
        QByteArray type;
        Collection folder;
    };
    QVector<Pending> pending;
    QByteArray failedType;
    // Unmarked direct children of the top-level folder, by name: a folder of
    // the right name is marked instead of being duplicated.
    QHash<QString, Collection> unmarkedChildren;
    QPointer<VJob> stepJob;
    QString failureText;
    int failureCode = 0;
    Collection result;
};

void SpecialCollectionsRequestJobPrivate::begin()
{
    if (requestedType.isEmpty()) {
        fail(SpecialCollectionsRequestJob::InvalidRequest,
             i18n("Could not request a special folder: no folder type was given."));
        return;
    }
    if (!registry) {
        fail(SpecialCollectionsRequestJob::InvalidRequest,
             i18n("Could not request the special folder \"%1\": no registry was given.", typeText(requestedType)));
        return;
    }
    step = Step::Queued;
    registry->d->enqueue(q);
    if (registry->d->isRunning(q)) {
        tryLock();
    }
}

void SpecialCollectionsRequestJobPrivate::tryLock()
{
    // A wake-up may arrive after the job was killed or had already been
    // woken; only a waiting job at the head of the queue goes on.
    if (step == Step::Queued && !(registry && registry->d->isRunning(q))) {
        return;
    }
    if (step != Step::Queued && (step != Step::Locking || !lock)) {
        return;
    }
    if (step == Step::Queued) {
        step = Step::Locking;
        lockWait.start();
        const QString dir = lockDirectory();
        if (dir.isEmpty() || !QDir().mkpath(dir)) {
            fail(Job::StorageFailure,
                 i18n("Could not request the special folder \"%1\": the store directory %2 is not usable.",
                      typeText(requestedType), dir));
            return;
        }
        // The lock dies with its holder: a crashed request never blocks
        // the next, and a slow one never loses the lock by age.
        lock = std::make_unique<FileLock>(lockFilePath());
    }
    const FileLock::Result attempt = lock->tryLock();
    if (attempt == FileLock::Locked) {
        locked();
        return;
    }
    if (attempt == FileLock::Failed) {
        fail(Job::StorageFailure,
             i18n("Could not request the special folder \"%1\": %2", typeText(requestedType), lock->errorString()));
        return;
    }
    if (lockWait.elapsed() >= lockTimeout) {
        fail(SpecialCollectionsRequestJob::LockTimeout,
             i18n("Could not request the special folder \"%1\": another program holds the lock %2.",
                  typeText(requestedType), lockFilePath()));
        return;
    }
    if (!lockRetry) {
        lockRetry = new QTimer(q);
        lockRetry->setSingleShot(true);
        lockRetry->setInterval(lockRetryInterval);
        QObject::connect(lockRetry, &QTimer::timeout, q, [this] {
            tryLock();
        });
    }
    lockRetry->start();
}

void SpecialCollectionsRequestJobPrivate::locked()
{
    if (!registry) {
        fail(SpecialCollectionsRequestJob::InvalidRequest,
             i18n("Could not request the special folder \"%1\": no registry was given.", typeText(requestedType)));
        return;
    }
    // Under the lock: what another process created while we waited is on
    // disk now, so read the settings again before deciding anything.
    registry->d->reloadSettings();
    if (defaultRequest) {
        resourceId = registry->d->defaultResourceId();
        if (resourceId.isEmpty() || !AgentManager::self()->instance(resourceId).isValid()) {
            recoverSetups();
            return;
        }
    } else {
        resourceId = requestedResource.identifier();
        if (!AgentManager::self()->instance(resourceId).isValid()) {
            fail(SpecialCollectionsRequestJob::ResourceMissing,
                 i18n("Could not request the special folder \"%1\": there is no resource \"%2\".",
                      typeText(requestedType), resourceId));
            return;
        }
    }
    fetchFolders();
}

void SpecialCollectionsRequestJobPrivate::recoverSetups()
{
    if (resourceType.isEmpty()) {
        fail(SpecialCollectionsRequestJob::InvalidRequest,
             i18n("Could not request the special folder \"%1\": no default resource type is set.",
                  typeText(requestedType)));
        return;
    }
    // A creation that crashed after its root collection existed is completed
    // here, so that the search below finds it.
    step = Step::RecoveringSetups;
    stepJob = new AgentSetupRecoveryJob(q);
}

bool SpecialCollectionsRequestJobPrivate::isOwnLeftover(const Collection &collection) const
{
    const QString resourceName = options.value(QStringLiteral("Name")).toString();
    if (resourceName.isEmpty() || collection.parentCollection() != Collection::root()
        || collection.name() != resourceName) {
        return false;
    }
    const auto *marker = collection.attribute<SpecialCollectionAttribute>();
    if (marker && !marker->collectionType().isEmpty() && folderName(marker->collectionType()) != resourceName) {
        return false;
    }
    const AgentInstance instance = AgentManager::self()->instance(collection.resource());
    if (!instance.isValid() || instance.type().identifier() != resourceType) {
        return false;
    }
    // Set up with the texts this request gives a new resource (its name and
    // folder path): a resource the user set up otherwise is never taken.
    VSharedConfigPtr config =
        VSharedConfig::openConfig(agentSettingsPath(instance.identifier()), VSharedConfig::SimpleConfig);
    const VConfigGroup general = config->group(QStringLiteral("General"));
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        if (it.value().userType() == QMetaType::QString && general.readEntry(it.key()) != it.value().toString()) {
            return false;
        }
    }
    return true;
}

void SpecialCollectionsRequestJobPrivate::findResource(VJob *job)
{
    if (job->error()) {
        fail(job->error(),
             i18n("Could not create the default resource of type \"%1\": %2", resourceType, job->errorString()));
        return;
    }
    // A first run that crashed after its resource was whole but before it
    // was remembered as the default left a resource with our name and
    // options, and its root holds that name: it is taken, not duplicated
    // beside it as "<name> (<identifier>)".
    const Collection::List collections = static_cast<CollectionFetchJob *>(job)->collections();
    for (const Collection &collection : collections) {
        if (isOwnLeftover(collection)) {
            qCDebug(ORVELSPECIALCOLLECTIONS_LOG)
                << "taking the existing resource" << collection.resource() << "as the default resource";
            useDefaultResource(collection.resource());
            return;
        }
    }
    createResource();
}

void SpecialCollectionsRequestJobPrivate::createResource()
{
    step = Step::CreatingResource;
    auto *job = new AgentInstanceCreateJob(resourceType, q);
    job->setOptions(options);
    stepJob = job;
}

void SpecialCollectionsRequestJobPrivate::resourceCreated(VJob *job)
{
    if (job->error()) {
        fail(job->error(),
             i18n("Could not create the default resource of type \"%1\": %2", resourceType, job->errorString()));
        return;
    }
    createdResource = static_cast<AgentInstanceCreateJob *>(job)->instance().identifier();
    testCrashPoint("default-resource-created");
    useDefaultResource(createdResource);
}

void SpecialCollectionsRequestJobPrivate::useDefaultResource(const QString &identifier)
{
    resourceId = identifier;
    previousDefault = registry->d->defaultResourceId();
    // Remembered before any folder exists, so that no other request can
    // miss the new resource and create a second one.
    if (!registry->d->setDefaultResourceId(resourceId)) {
        rollBack(Job::StorageFailure,
                 i18n("Could not remember the default resource \"%1\" in the settings.", resourceId));
        return;
    }
    fetchFolders();
}

void SpecialCollectionsRequestJobPrivate::fetchFolders()
{
    step = Step::Fetching;
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, q);
    job->fetchScope().setResource(resourceId);
    stepJob = job;
}

void SpecialCollectionsRequestJobPrivate::foldersFetched(VJob *job)
{
    if (job->error()) {
        rollBack(job->error(),
                 i18n("Could not read the folders of resource \"%1\": %2", resourceId, job->errorString()));
        return;
    }
    const Collection::List collections = static_cast<CollectionFetchJob *>(job)->collections();
    topLevel = Collection();
    found.clear();
    for (const Collection &collection : collections) {
        if (collection.resource() == resourceId && collection.parentCollection() == Collection::root()) {
            topLevel = collection;
        }
    }
    unmarkedChildren.clear();
    for (const Collection &collection : collections) {
        if (collection.resource() != resourceId) {
            continue;
        }
        const auto *marker = collection.attribute<SpecialCollectionAttribute>();
        if (marker && !marker->collectionType().isEmpty()) {
            // Should two folders carry one marker, the first one stays it.
            if (!found.contains(marker->collectionType())) {
                found.insert(marker->collectionType(), collection);
            }
        } else if (topLevel.isValid() && collection.parentCollection() == topLevel) {
            unmarkedChildren.insert(collection.name(), collection);
        }
    }
    // What the store holds replaces what was registered for the resource,
    // so a folder deleted meanwhile is no longer handed out (and is created
    // again below when it is the one asked for).
    const QHash<QByteArray, Collection> before = registry->d->folders.value(resourceId);
    registry->d->folders.remove(resourceId);
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        registry->d->record(it.key(), it.value());
    }
    if (registry->d->folders.value(resourceId) != before) {
        registry->d->emitChanged(resourceId);
    }
    if (found.contains(requestedType)) {
        succeed(found.value(requestedType));
        return;
    }
    createMissing();
}

void SpecialCollectionsRequestJobPrivate::createMissing()
{
    if (!topLevel.isValid()) {
        rollBack(SpecialCollectionsRequestJob::ResourceMissing,
                 i18n("Could not create the special folder \"%1\": resource \"%2\" has no top-level folder.",
                      typeText(requestedType), resourceId));
        return;
    }
    QList<QByteArray> wanted;
    if (defaultRequest) {
        if (!types.contains(requestedType)) {
            rollBack(
                SpecialCollectionsRequestJob::InvalidRequest,
                i18n(
                    "Could not create the special folder \"%1\": it is not one of the folder types of the default resource.",
                    typeText(requestedType)));
            return;
        }
        wanted = types;
    } else {
        wanted.append(requestedType);
    }

    // The resource's top-level folder is the folder of the type named like
    // the resource itself (the "Name" option), provided it carries no marker.
    const QString resourceName = options.value(QStringLiteral("Name")).toString();
    const bool topLevelMarked = topLevel.hasAttribute<SpecialCollectionAttribute>();

    QStringList mimeTypes = defaultRequest ? AgentManager::self()->type(resourceType).mimeTypes()
                                           : AgentManager::self()->instance(resourceId).type().mimeTypes();
    if (!mimeTypes.contains(Collection::mimeType())) {
        mimeTypes.append(Collection::mimeType());
    }

    step = Step::Creating;
    failedType.clear();
    pending.clear();
    auto *transaction = new TransactionSequence(q);
    stepJob = transaction;

    for (const QByteArray &type : qAsConst(wanted)) {
        if (found.contains(type)) {
            continue;
        }
        Collection folder;
        const bool isTopLevel = !topLevelMarked && !resourceName.isEmpty() && folderName(type) == resourceName;
        if (isTopLevel) {
            folder = topLevel;
        } else if (unmarkedChildren.contains(folderName(type))) {
            folder = unmarkedChildren.take(folderName(type));
        }
        folder.addAttribute(new SpecialCollectionAttribute(type));
        folder.markAttributeModified(SpecialCollectionAttribute().type());
        auto *display = folder.attribute<EntityDisplayAttribute>(Collection::AddIfMissing);
        if (display->iconName().isEmpty()) {
            display->setIconName(icons.value(type));
        }

        Job *job = nullptr;
        if (folder.isValid()) {
            job = new CollectionModifyJob(folder, transaction);
        } else {
            folder.setName(folderName(type));
            folder.setParentCollection(topLevel);
            folder.setResource(resourceId);
            folder.setContentMimeTypes(mimeTypes);
            // The user's own mail: every item and collection right, so that
            // mail can be filed, marked and deleted in the new inbox or trash
            // whatever the top level allows.
            folder.setRights(Collection::AllRights);
            job = new CollectionCreateJob(folder, transaction);
        }
        const int index = pending.size();
        pending.append(Pending{type, folder});
        // Read at the creation's own result: the sequence deletes its
        // subjobs before it reports the commit.
        QObject::connect(job, &VJob::result, q, [this, index](VJob *finished) {
            if (finished->error()) {
                if (failedType.isEmpty()) {
                    failedType = pending.at(index).type;
                }
            } else if (auto *create = qobject_cast<CollectionCreateJob *>(finished)) {
                pending[index].folder.setId(create->collection().id());
                testCrashPoint("special-folder-created");
            }
        });
    }
    if (pending.isEmpty()) {
        // Unreachable in practice: the requested type was missing.
        transaction->commit();
    }
}

void SpecialCollectionsRequestJobPrivate::created(VJob *job)
{
    if (step != Step::Creating) {
        return;
    }
    if (job->error()) {
        const QByteArray type = failedType.isEmpty() ? requestedType : failedType;
        rollBack(job->error(),
                 i18n("Could not create the special folder \"%1\" in resource \"%2\": %3", typeText(type), resourceId,
                      job->errorString()));
        return;
    }
    for (const Pending &entry : qAsConst(pending)) {
        Collection folder = entry.folder;
        if (folder.resource().isEmpty()) {
            folder.setResource(resourceId);
        }
        folder.clearChanges();
        found.insert(entry.type, folder);
        registry->d->record(entry.type, folder);
    }
    pending.clear();
    registry->d->emitChanged(resourceId);
    succeed(found.value(requestedType));
}

void SpecialCollectionsRequestJobPrivate::rollBack(int code, const QString &text)
{
    failureCode = code;
    failureText = text;
    // Folders of a failed transaction were never stored; only a resource
    // this request created remains to be removed.
    if (createdResource.isEmpty()) {
        fail(failureCode, failureText);
        return;
    }
    step = Step::RollingBack;
    if (registry) {
        registry->d->folders.remove(createdResource);
        registry->d->setDefaultResourceId(previousDefault);
    }
    const AgentInstance instance = AgentManager::self()->instance(createdResource);
    createdResource.clear();
    if (!instance.isValid()) {
        fail(failureCode, failureText);
        return;
    }
    auto *job = new AgentInstanceRemoveJob(instance, q);
    // Its only folder is the empty top-level one the creation made.
    job->setRemoveCollections(true);
    stepJob = job;
}

void SpecialCollectionsRequestJobPrivate::rolledBack(VJob *job)
{
    if (job->error()) {
        qCWarning(ORVELSPECIALCOLLECTIONS_LOG)
            << "Could not remove the resource created by a failed special-folder request:" << job->errorString();
    }
    fail(failureCode, failureText);
}

void SpecialCollectionsRequestJobPrivate::succeed(const Collection &collection)
{
    result = collection;
    shareResult();
    finish();
}

bool SpecialCollectionsRequestJobPrivate::asksTheSameAs(const SpecialCollectionsRequestJobPrivate &other) const
{
    return requestedType == other.requestedType && defaultRequest == other.defaultRequest
        && (defaultRequest || requestedResource.identifier() == other.requestedResource.identifier())
        && resourceType == other.resourceType && options == other.options && types == other.types
        && names == other.names && icons == other.icons;
}

void SpecialCollectionsRequestJobPrivate::shareResult()
{
    if (!registry) {
        return;
    }
    // The folder was found or made under the lock a moment ago: a request
    // waiting behind this one for the same folder would repeat the whole
    // round (lock, settings, agent registry, folder fetch) to learn the same
    // answer, so it takes this one. The others keep their turn.
    const QList<SpecialCollectionsRequestJob *> same =
        registry->d->takeWaiting([this](const SpecialCollectionsRequestJob *waiting) {
            return waiting->d_func()->asksTheSameAs(*this);
        });
    const Collection collection = result;
    for (SpecialCollectionsRequestJob *waiting : same) {
        // Through the event loop, after this job's own result; the job as
        // context drops the call when it is deleted first.
        QTimer::singleShot(0, waiting, [waiting, collection] {
            waiting->d_func()->takeResult(collection);
        });
    }
}

void SpecialCollectionsRequestJobPrivate::takeResult(const Collection &collection)
{
    // Killed meanwhile: it has reported, or never will.
    if (step != Step::Queued) {
        return;
    }
    result = collection;
    finish();
}

void SpecialCollectionsRequestJobPrivate::fail(int code, const QString &text)
{
    step = Step::Finished;
    releaseTurn();
    report(code, text);
}

void SpecialCollectionsRequestJobPrivate::finish()
{
    step = Step::Finished;
    releaseTurn();
    report();
}

void SpecialCollectionsRequestJobPrivate::releaseTurn()
{
    if (lockRetry) {
        lockRetry->stop();
    }
    lock.reset(); // unlocks
    if (!registry) {
        return;
    }
    SpecialCollectionsRequestJob *next = registry->d->dequeue(q);
    if (next) {
        QTimer::singleShot(0, next, [next] {
            next->d_func()->tryLock();
        });
    }
}

SpecialCollectionsRequestJob::SpecialCollectionsRequestJob(SpecialCollections *collections, QObject *parent)
    : Job(*new SpecialCollectionsRequestJobPrivate(this), parent)
{
    Q_D(SpecialCollectionsRequestJob);
    d->registry = collections;
}

SpecialCollectionsRequestJob::~SpecialCollectionsRequestJob()
{
    Q_D(SpecialCollectionsRequestJob);
    if (d->step != SpecialCollectionsRequestJobPrivate::Step::Finished
        && d->step != SpecialCollectionsRequestJobPrivate::Step::Idle) {
        d->releaseTurn();
    }
}

void SpecialCollectionsRequestJob::requestDefaultCollection(const QByteArray &type)
{
    Q_D(SpecialCollectionsRequestJob);
    d->requestedType = type;
    d->requestedResource = AgentInstance();
    d->defaultRequest = true;
}

void SpecialCollectionsRequestJob::requestCollection(const QByteArray &type, const AgentInstance &instance)
{
    Q_D(SpecialCollectionsRequestJob);
    d->requestedType = type;
    d->requestedResource = instance;
    d->defaultRequest = false;
}

void SpecialCollectionsRequestJob::setDefaultResourceType(const QString &type)
{
    Q_D(SpecialCollectionsRequestJob);
    d->resourceType = type;
}

void SpecialCollectionsRequestJob::setDefaultResourceOptions(const QVariantMap &options)
{
    Q_D(SpecialCollectionsRequestJob);
    d->options = options;
}

void SpecialCollectionsRequestJob::setTypes(const QList<QByteArray> &types)
{
    Q_D(SpecialCollectionsRequestJob);
    d->types = types;
}

void SpecialCollectionsRequestJob::setNameForTypeMap(const QMap<QByteArray, QString> &map)
{
    Q_D(SpecialCollectionsRequestJob);
    d->names = map;
}

void SpecialCollectionsRequestJob::setIconForTypeMap(const QMap<QByteArray, QString> &map)
{
    Q_D(SpecialCollectionsRequestJob);
    d->icons = map;
}

QByteArray SpecialCollectionsRequestJob::requestedType() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->requestedType;
}

AgentInstance SpecialCollectionsRequestJob::requestedResource() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->requestedResource;
}

bool SpecialCollectionsRequestJob::isDefaultRequest() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->defaultRequest;
}

QString SpecialCollectionsRequestJob::defaultResourceType() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->resourceType;
}

QVariantMap SpecialCollectionsRequestJob::defaultResourceOptions() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->options;
}

QList<QByteArray> SpecialCollectionsRequestJob::types() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->types;
}

QMap<QByteArray, QString> SpecialCollectionsRequestJob::nameForTypeMap() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->names;
}

QMap<QByteArray, QString> SpecialCollectionsRequestJob::iconForTypeMap() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->icons;
}

Collection SpecialCollectionsRequestJob::collection() const
{
    Q_D(const SpecialCollectionsRequestJob);
    return d->result;
}

void SpecialCollectionsRequestJob::setLockTimeout(int milliseconds)
{
    Q_D(SpecialCollectionsRequestJob);
    d->lockTimeout = milliseconds;
}

void SpecialCollectionsRequestJob::doStart()
{
    Q_D(SpecialCollectionsRequestJob);
    d->begin();
}

bool SpecialCollectionsRequestJob::doKill()
{
    Q_D(SpecialCollectionsRequestJob);
    if (d->stepJob) {
        d->stepJob->kill(Quietly);
    }
    d->step = SpecialCollectionsRequestJobPrivate::Step::Finished;
    d->releaseTurn();
    return Job::doKill();
}

void SpecialCollectionsRequestJob::slotResult(VJob *job)
{
    Q_D(SpecialCollectionsRequestJob);
    // Not the base's handling: a failed step must not end this job before
    // what the request created is rolled back.
    removeSubjob(job);
    if (job != d->stepJob) {
        return;
    }
    d->stepJob.clear();
    if (!d->registry && d->step != SpecialCollectionsRequestJobPrivate::Step::RollingBack) {
        d->fail(
            InvalidRequest,
            i18n("Could not request the special folder \"%1\": no registry was given.", typeText(d->requestedType)));
        return;
    }
    switch (d->step) {
    case SpecialCollectionsRequestJobPrivate::Step::RecoveringSetups:
        if (job->error()) {
            d->fail(job->error(), job->errorString());
        } else {
            d->step = SpecialCollectionsRequestJobPrivate::Step::FindingResource;
            d->stepJob = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, this);
        }
        break;
    case SpecialCollectionsRequestJobPrivate::Step::FindingResource:
        d->findResource(job);
        break;
    case SpecialCollectionsRequestJobPrivate::Step::CreatingResource:
        d->resourceCreated(job);
        break;
    case SpecialCollectionsRequestJobPrivate::Step::Fetching:
        d->foldersFetched(job);
        break;
    case SpecialCollectionsRequestJobPrivate::Step::Creating:
        d->created(job);
        break;
    case SpecialCollectionsRequestJobPrivate::Step::RollingBack:
        d->rolledBack(job);
        break;
    default:
        break;
    }
}

} // namespace Orvel
