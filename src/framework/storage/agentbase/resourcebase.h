// ResourceBase: the frame of a resource program, an agent that owns
// collections. Besides what AgentBase gives, it registers as a resource on
// the bus and makes sure its root collection exists: at start it looks for
// its top-level collections and creates the root (named as the instance)
// when there is none, then calls rootCollectionReady().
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

private:
    friend class ResourceBasePrivate;
    std::unique_ptr<ResourceBasePrivate> d;
};

} // namespace Orvel
