// ResourceBase: finds or creates the resource's root collection once the
// event loop runs, and keeps its name that of the "Name" setting. Only
// collections whose resource is this instance are looked at, created or
// renamed; nothing is ever deleted here.
#include "resourcebase.h"
#include "agentbase_p.h"

#include "agentmanager.h"
#include "collectioncreatejob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "collectionmodifyjob.h"
#include "session.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>

#include <QTimer>

namespace Orvel {

class ResourceBasePrivate
{
public:
    explicit ResourceBasePrivate(ResourceBase *q)
        : q(q)
    {
    }

    void findRoot();
    void createRoot(const QString &name, bool mayRename);
    void ready(const Collection &root);
    void failed(int code, const QString &message);
    // The names the root may carry: the wanted one, then the one told
    // apart by the identifier when another top-level collection has it.
    QString wantedName() const;
    QString fallbackName(const QString &name) const;
    // Brings the stored root in line with the settings: its name, and its
    // remote id when the resource names one.
    void followSettings();
    void modifyRoot(const QString &name, const QString &remoteId, bool mayRename);

    AgentBasePrivate *base() const { return q->AgentBase::d.get(); }

    ResourceBase *const q;
    Collection root;
    bool modifying = false;
};

QString ResourceBasePrivate::wantedName() const
{
    // The "Name" setting, as the instance was created with or renamed to;
    // a resource set up without one is named like its instance.
    QString name = q->settings()->group(QStringLiteral("General")).readEntry(QStringLiteral("Name"), QString());
    if (name.trimmed().isEmpty()) {
        name = AgentManager::self()->instance(q->identifier()).name();
    }
    if (name.trimmed().isEmpty()) {
        name = q->identifier();
    }
    return name;
}

QString ResourceBasePrivate::fallbackName(const QString &name) const
{
    return name + QLatin1String(" (") + q->identifier() + QLatin1Char(')');
}

void ResourceBasePrivate::ready(const Collection &found)
{
    root = found;
    if (base()->setupRun) {
        AgentBasePrivate::SetupReport report;
        report.ok = true;
        report.rootId = root.id();
        AgentBasePrivate::finishSetup(report);
        return;
    }
    q->setStatus(AgentInstance::Idle);
    followSettings();
    q->rootCollectionReady(root);
}

void ResourceBasePrivate::failed(int code, const QString &message)
{
    if (base()->setupRun) {
        AgentBasePrivate::SetupReport report;
        report.error = code;
        report.reason = message;
        AgentBasePrivate::finishSetup(report);
        return;
    }
    q->setStatus(AgentInstance::Broken, message);
}

void ResourceBasePrivate::findRoot()
{
    auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, q->session());
    fetch->fetchScope().setResource(q->identifier());
    QObject::connect(fetch, &VJob::result, q, [this, fetch] {
        if (fetch->error()) {
            failed(fetch->error(), i18nc("@info agent status", "Could not read the folders: %1", fetch->errorString()));
            return;
        }
        const Collection::List found = fetch->collections();
        for (const Collection &c : found) {
            if (c.resource() == q->identifier()) {
                ready(c);
                return;
            }
        }
        // A new instance, or a root that went missing (deleted by hand, or
        // a store restored without it): the resource makes itself one.
        createRoot(wantedName(), true);
    });
}

void ResourceBasePrivate::createRoot(const QString &name, bool mayRename)
{
    Collection c;
    c.setParentCollection(Collection::root());
    c.setName(name);
    c.setResource(q->identifier());
    c.setRemoteId(q->rootRemoteId());
    QStringList mimeTypes = AgentManager::self()->instance(q->identifier()).type().mimeTypes();
    if (!mimeTypes.contains(Collection::mimeType())) {
        mimeTypes.append(Collection::mimeType());
    }
    c.setContentMimeTypes(mimeTypes);
    // The user's own mail: every right on items and subfolders.
    c.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(c, q->session());
    QObject::connect(create, &VJob::result, q, [this, create, name, mayRename] {
        if (create->error() == Job::CollectionExists && mayRename) {
            // Top-level names are unique and two accounts may well share
            // one ("IMAP Mail Server"): the identifier tells them apart.
            createRoot(fallbackName(name), false);
            return;
        }
        if (create->error()) {
            failed(create->error(),
                   i18nc("@info agent status", "Could not create the root folder: %1", create->errorString()));
            return;
        }
        ready(create->collection());
    });
}

void ResourceBasePrivate::followSettings()
{
    if (!root.isValid() || modifying) {
        return;
    }
    const QString name = wantedName();
    const QString remoteId = q->rootRemoteId();
    const bool nameWanted = root.name() != name && root.name() != fallbackName(name);
    const bool remoteIdWanted = !remoteId.isEmpty() && root.remoteId() != remoteId;
    if (nameWanted || remoteIdWanted) {
        modifyRoot(nameWanted ? name : QString(), remoteIdWanted ? remoteId : QString(), true);
    }
}

void ResourceBasePrivate::modifyRoot(const QString &name, const QString &remoteId, bool mayRename)
{
    modifying = true;
    // Empty fields keep what is stored.
    Collection changed(root.id());
    changed.setName(name);
    changed.setRemoteId(remoteId);
    auto *modify = new CollectionModifyJob(changed, q->session());
    QObject::connect(modify, &VJob::result, q, [this, modify, name, remoteId, mayRename] {
        if (modify->error() == Job::CollectionExists && mayRename) {
            modifyRoot(fallbackName(name), remoteId, false);
            return;
        }
        modifying = false;
        if (modify->error()) {
            // The folders are still usable as they are.
            q->setStatus(q->status(),
                         i18nc("@info agent status", "Could not rename the root folder to \"%1\": %2",
                               name.isEmpty() ? root.name() : name, modify->errorString()));
            return;
        }
        root = modify->collection();
        // The settings may have changed again meanwhile.
        followSettings();
    });
}

ResourceBase::ResourceBase(const QString &identifier)
    : AgentBase(identifier, ServerManager::Resource)
    , d(new ResourceBasePrivate(this))
{
    d->base()->hasSetup = true;
    d->base()->settingsReread = [this] {
        d->followSettings();
    };
    setStatus(AgentInstance::Running, i18nc("@info agent status", "Looking for the folders of this account."));
    QTimer::singleShot(0, this, [this] {
        d->findRoot();
    });
}

ResourceBase::~ResourceBase() = default;

Collection ResourceBase::rootCollection() const
{
    return d->root;
}

void ResourceBase::rootCollectionReady(const Collection &)
{
}

QString ResourceBase::rootRemoteId() const
{
    return QString();
}

} // namespace Orvel
