// SpecialCollections: the registry of special folders, keyed by type name and
// by resource. Holds registrations in memory, persists the markers on the
// collections and keeps the default resource in the settings item
// "DefaultResourceId". Filled by the request and discovery jobs.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "agentinstance.h"
#include "collection.h"
#include "orvelstorage_export.h"

#include <memory>

class VCoreConfigSkeleton;

namespace Orvel {

class SpecialCollectionsPrivate;

class ORVELSTORAGE_EXPORT SpecialCollections : public QObject
{
    Q_OBJECT
public:
    // The settings must hold a string item "DefaultResourceId"; they are not
    // owned and must outlive the registry.
    explicit SpecialCollections(VCoreConfigSkeleton *settings, QObject *parent = nullptr);
    ~SpecialCollections() override;

    bool hasCollection(const QByteArray &type, const AgentInstance &instance) const;
    // The folder registered for this type in that resource, or an invalid one.
    Collection collection(const QByteArray &type, const AgentInstance &instance) const;

    // Records the folder as the one of this type in its resource and, when it
    // is not marked so yet, stores the marker on it. Fails for an empty type,
    // an invalid collection or one without a resource.
    bool registerCollection(const QByteArray &type, const Collection &collection);
    // Forgets the folder and removes its marker. False when it was not
    // registered.
    bool unregisterCollection(const Collection &collection);

    bool hasDefaultCollection(const QByteArray &type) const;
    // The folder of this type in the default resource, or an invalid one.
    Collection defaultCollection(const QByteArray &type) const;

    // The identifier of the resource holding the default folders; empty
    // until a request has created or chosen one.
    QString defaultResourceId() const;

Q_SIGNALS:
    // A registration of this resource changed.
    void collectionsChanged(const Orvel::AgentInstance &instance);
    // A registration of the default resource changed.
    void defaultCollectionsChanged();

private:
    friend class SpecialCollectionsPrivate;
    friend class SpecialCollectionsRequestJob;
    friend class SpecialCollectionsRequestJobPrivate;
    friend class SpecialCollectionsDiscoveryJob;
    friend class SpecialCollectionsDiscoveryJobPrivate;
    std::unique_ptr<SpecialCollectionsPrivate> d;
};

} // namespace Orvel
