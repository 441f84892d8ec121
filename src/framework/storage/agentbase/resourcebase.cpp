// ResourceBase: finds or creates the resource's root collection once the
// event loop runs. Only collections whose resource is this instance are
// looked at or created.
#include "resourcebase.h"

#include "agentmanager.h"
#include "collectioncreatejob.h"
#include "collectionfetchjob.h"
#include "collectionfetchscope.h"
#include "session.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QTimer>

namespace Orvel {

class ResourceBasePrivate
{
public:
    void createRoot(ResourceBase *q, const QString &name, bool mayRename);
    void ready(ResourceBase *q, const Collection &root);

    Collection root;
};

void ResourceBasePrivate::ready(ResourceBase *q, const Collection &found)
{
    root = found;
    q->setStatus(AgentInstance::Idle);
    q->rootCollectionReady(root);
}

void ResourceBasePrivate::createRoot(ResourceBase *q, const QString &name, bool mayRename)
{
    Collection c;
    c.setParentCollection(Collection::root());
    c.setName(name);
    c.setResource(q->identifier());
    c.setContentMimeTypes(AgentManager::self()->instance(q->identifier()).type().mimeTypes());
    c.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(c, q->session());
    QObject::connect(create, &VJob::result, q, [this, q, create, name, mayRename] {
        if (create->error() == Job::CollectionExists && mayRename) {
            // Top-level names are unique; the identifier tells two apart.
            createRoot(q, name + QLatin1String(" (") + q->identifier() + QLatin1Char(')'), false);
            return;
        }
        if (create->error()) {
            q->setStatus(AgentInstance::Broken,
                         i18nc("@info agent status", "Could not create the root folder: %1", create->errorString()));
            return;
        }
        ready(q, create->collection());
    });
}

ResourceBase::ResourceBase(const QString &identifier)
    : AgentBase(identifier, ServerManager::Resource)
    , d(new ResourceBasePrivate)
{
    setStatus(AgentInstance::Running, i18nc("@info agent status", "Looking for the folders of this account."));
    QTimer::singleShot(0, this, [this] {
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::FirstLevel, session());
        fetch->fetchScope().setResource(this->identifier());
        connect(fetch, &VJob::result, this, [this, fetch] {
            if (fetch->error()) {
                setStatus(AgentInstance::Broken,
                          i18nc("@info agent status", "Could not read the folders: %1", fetch->errorString()));
                return;
            }
            const Collection::List found = fetch->collections();
            for (const Collection &c : found) {
                if (c.resource() == this->identifier()) {
                    d->ready(this, c);
                    return;
                }
            }
            // The root went missing (deleted by hand, or a store restored
            // without it): the resource makes itself a new one.
            QString name = AgentManager::self()->instance(this->identifier()).name();
            if (name.isEmpty()) {
                name = this->identifier();
            }
            d->createRoot(this, name, true);
        });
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

} // namespace Orvel
