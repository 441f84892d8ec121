// ResourceBase: the frame of a resource program, an agent that owns
// collections. Besides what AgentBase gives, it registers as a resource on
// the bus and owns its root collection: at start it looks for its top-level
// collection and creates it when there is none (named after the "Name"
// setting, else the instance; every right; its resource this instance),
// then calls rootCollectionReady(). A setup run (AgentInstanceCreateJob)
// ends once the root exists. While the program runs, the root follows the
// "Name" setting (a changed name, read at start or on reconfigure(),
// renames it) and the remote id rootRemoteId() gives.
#pragma once

#include "orvelstorage_export.h"

#include "agentbase.h"
#include "collection.h"

#include <memory>

namespace Orvel {

class ResourceBasePrivate;

class ORVELSTORAGE_EXPORT ResourceBase : public AgentBase
{
    Q_OBJECT
public:
    ~ResourceBase() override;

    // Valid once rootCollectionReady() was called.
    Collection rootCollection() const;

protected:
    explicit ResourceBase(const QString &identifier);

    // The root collection exists (found or just created). The status is
    // Idle before this is called; the default does nothing more.
    virtual void rootCollectionReady(const Orvel::Collection &root);
    // The remote id of the root collection, read from the settings when the
    // root is made and whenever they were re-read; the root follows a
    // changed one. The default is none (the stored one is kept).
    virtual QString rootRemoteId() const;

private:
    friend class ResourceBasePrivate;
    std::unique_ptr<ResourceBasePrivate> d;
};

} // namespace Orvel
