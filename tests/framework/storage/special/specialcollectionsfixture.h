// A private store for special-collection tests: a fresh store file and agent
// registry in a temporary directory (a StoreFixture), a settings file
// holding "DefaultResourceId" beside them, and a registry over those
// settings.
#pragma once

#include "storefixture.h"
#include <OrvelVellumDesktop/vcoreconfigskeleton.h>
#include <OrvelVellumStorage/agentinstancecreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>
#include <OrvelVellumStorage/specialcollections.h>
#include <OrvelVellumStorage/specialcollectionsrequestjob.h>

#include <QTest>

#include <memory>

class SpecialCollectionsTestSettings : public VCoreConfigSkeleton
{
public:
    explicit SpecialCollectionsTestSettings(const QString &path)
        : VCoreConfigSkeleton(VSharedConfig::openConfig(path, VSharedConfig::SimpleConfig))
    {
        setCurrentGroup(QStringLiteral("SpecialCollections"));
        addItemString(QStringLiteral("DefaultResourceId"), defaultResourceId);
    }
    QString defaultResourceId;
};

class SpecialCollectionsFixture
{
public:
    SpecialCollectionsFixture()
    {
        settings = std::make_unique<SpecialCollectionsTestSettings>(settingsPath());
        registry = std::make_unique<Orvel::SpecialCollections>(settings.get());
    }
    ~SpecialCollectionsFixture()
    {
        // The registry goes before the store closes.
        registry.reset();
    }

    QString settingsPath() const { return store.dir->filePath(QStringLiteral("specialcollectionsrc")); }

    struct Resource {
        Orvel::AgentInstance instance;
        Orvel::Collection root;
    };
    // A new resource instance with its root collection; both invalid when
    // the creation failed.
    static Resource createResource(const QString &type = QStringLiteral("orvel_maildir_resource"),
                                   const QString &name = QStringLiteral("Local Folders"))
    {
        auto *job = new Orvel::AgentInstanceCreateJob(type);
        job->setName(name);
        if (!job->exec()) {
            qWarning() << "creating a resource of type" << type << "failed:" << job->errorString();
            return Resource();
        }
        return Resource{job->instance(), job->rootCollection()};
    }

    // A request with four folder types; the top level is "root" (named as
    // the resource), the others are created beneath it.
    Orvel::SpecialCollectionsRequestJob *request(const QByteArray &type) const
    {
        auto *job = new Orvel::SpecialCollectionsRequestJob(registry.get());
        job->setDefaultResourceType(QStringLiteral("orvel_maildir_resource"));
        job->setDefaultResourceOptions(
            {{QStringLiteral("Name"), QStringLiteral("Local Folders")}, {QStringLiteral("TopLevelIsContainer"), true}});
        job->setTypes({"inbox", "outbox", "root", "trash"});
        job->setNameForTypeMap({{"root", QStringLiteral("Local Folders")},
                                {"inbox", QStringLiteral("inbox")},
                                {"outbox", QStringLiteral("outbox")},
                                {"trash", QStringLiteral("trash")}});
        job->setIconForTypeMap({{"root", QStringLiteral("folder")},
                                {"inbox", QStringLiteral("mail-folder-inbox")},
                                {"outbox", QStringLiteral("mail-folder-outbox")},
                                {"trash", QStringLiteral("user-trash")}});
        job->requestDefaultCollection(type);
        return job;
    }

    // Every collection of the store (or of one resource), read fresh.
    static Orvel::Collection::List storedCollections(const QString &resource = QString())
    {
        auto *fetch = new Orvel::CollectionFetchJob(Orvel::Collection::root(), Orvel::CollectionFetchJob::Recursive);
        fetch->fetchScope().setResource(resource);
        if (!fetch->exec()) {
            qWarning() << fetch->errorString();
            return {};
        }
        return fetch->collections();
    }

    static QByteArray markerOf(const Orvel::Collection &collection)
    {
        const auto *marker = collection.attribute<Orvel::SpecialCollectionAttribute>();
        return marker ? marker->collectionType() : QByteArray();
    }

    StoreFixture store;
    std::unique_ptr<SpecialCollectionsTestSettings> settings;
    std::unique_ptr<Orvel::SpecialCollections> registry;
};
