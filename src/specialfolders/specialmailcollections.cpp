// SpecialMailCollections: the mail kinds of special folders over the
// framework registry. Reads folders' markers; writes only display names of
// default folders (verifyI18nDefaultCollection) through modify jobs.
#include "specialmailcollections.h"
#include "specialmailcollections_p.h"
#include "specialmailcollectionssettings.h"

#include "orvelmime_debug.h"
#include <OrvelVellumDesktop/legacyconfigmigrator.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/servermanager.h>
#include <OrvelVellumStorage/specialcollectionattribute.h>

#include <QStringList>

#include <iterator>

namespace Orvel {

namespace {
// Indexed by SpecialMailCollections::Type.
const char *const typeNames[] = {
    "local-mail", "inbox", "outbox", "sent-mail", "trash", "drafts", "templates",
};
// There are seven names, so valid indexes run from 0 to 6. A new kind needs its name at the
// position of its enum value, or later kinds get the wrong name.
constexpr int typeCount = int(std::size(typeNames));

// Runs as the argument of the registry's base class constructor, so the settings object exists
// before the registry does. The returned pointer belongs to the settings holder, not to the
// caller.
SpecialMailCollectionsSettings *openSettings(const QString &fileName)
{
    // The previous generation's file is copied over once, before it is read;
    // a failed migration leaves whatever file there is (none reads as empty).
    LegacyConfigMigrator migrator(QStringLiteral("specialmailcollection"));
    migrator.setConfigFiles(QStringList{fileName});
    migrator.migrate();

    // This call has to come before current(), which ends the process when there is no settings
    // object. If one already exists, the file name is ignored and current() returns the earlier
    // object.
    SpecialMailCollectionsSettings::instance(ServerManager::addNamespace(fileName));
    return SpecialMailCollectionsSettings::current();
}

// The translated display name of a default folder; empty for the root,
// whose name is chosen when its resource is created.
QString translatedFolderName(SpecialMailCollections::Type type)
{
    switch (type) {
    case SpecialMailCollections::Inbox:
        return i18nc("local mail folder", "inbox");
    case SpecialMailCollections::Outbox:
        return i18nc("local mail folder", "outbox");
    case SpecialMailCollections::SentMail:
        return i18nc("local mail folder", "sent-mail");
    case SpecialMailCollections::Trash:
        return i18nc("local mail folder", "trash");
    case SpecialMailCollections::Drafts:
        return i18nc("local mail folder", "drafts");
    case SpecialMailCollections::Templates:
        return i18nc("local mail folder", "templates");
    case SpecialMailCollections::LocalRoot:
    case SpecialMailCollections::Invalid:
        break;
    }
    return QString();
}
} // namespace

// Uses the enum value as the table index: Trash is 4 and gives "trash"; Invalid is -1, fails the
// range check and gives an empty name.
QByteArray specialMailTypeName(SpecialMailCollections::Type type)
{
    const int index = int(type);
    if (index < 0 || index >= typeCount) {
        return QByteArray();
    }
    return QByteArray(typeNames[index]);
}

SpecialMailCollectionsPrivate::SpecialMailCollectionsPrivate()
    : mInstance(new SpecialMailCollections(this))
{
}

SpecialMailCollectionsPrivate::~SpecialMailCollectionsPrivate()
{
    delete mInstance;
}

SpecialMailCollections::SpecialMailCollections(SpecialMailCollectionsPrivate *dd)
    : SpecialCollections(openSettings(QStringLiteral("specialmailcollectionsrc")))
    , d(dd)
{
}

SpecialMailCollections::~SpecialMailCollections() = default;

SpecialMailCollections *SpecialMailCollections::self()
{
    // The settings holder finishes its own construction while this one is still being constructed,
    // so at exit it is destroyed later: the registry is deleted while its settings object still
    // exists.
    static SpecialMailCollectionsPrivate holder;
    return holder.mInstance;
}

bool SpecialMailCollections::hasCollection(Type type, const AgentInstance &instance) const
{
    // The base class must be named: the overloads taking a Type hide the base ones, so an
    // unqualified call would not accept the byte array. The other forwarding methods follow the
    // same pattern.
    return SpecialCollections::hasCollection(specialMailTypeName(type), instance);
}

Collection SpecialMailCollections::collection(Type type, const AgentInstance &instance) const
{
    return SpecialCollections::collection(specialMailTypeName(type), instance);
}

bool SpecialMailCollections::registerCollection(Type type, const Collection &collection)
{
    return SpecialCollections::registerCollection(specialMailTypeName(type), collection);
}

bool SpecialMailCollections::unregisterCollection(const Collection &collection)
{
    // The default trash is where deleted mail goes; it must stay findable.
    if (collection == self()->defaultCollection(Trash)) {
        return false;
    }
    return SpecialCollections::unregisterCollection(collection);
}

bool SpecialMailCollections::hasDefaultCollection(Type type) const
{
    return SpecialCollections::hasDefaultCollection(specialMailTypeName(type));
}

Collection SpecialMailCollections::defaultCollection(Type type) const
{
    return SpecialCollections::defaultCollection(specialMailTypeName(type));
}

void SpecialMailCollections::verifyI18nDefaultCollection(Type type)
{
    Collection collection = defaultCollection(type);
    const QString name = translatedFolderName(type);
    // LocalRoot and Invalid stop here, so a blank name is never written to a folder.
    if (name.isEmpty()) {
        return;
    }
    // DontCreate: a folder without a display attribute is left alone.
    auto *display = collection.attribute<EntityDisplayAttribute>(Collection::DontCreate);
    // The only comparison is with the current translation, so any other display name is replaced,
    // wherever it came from. An equal name costs no modify job.
    if (!display || display->displayName() == name) {
        return;
    }
    // The attribute is changed on the local collection first, because the job built from it next
    // has to carry the new name.
    display->setDisplayName(name);
    auto *job = new CollectionModifyJob(collection, this);
    connect(job, &VJob::result, this, &SpecialMailCollections::slotCollectionModified);
}

void SpecialMailCollections::slotCollectionModified(VJob *job)
{
    if (job->error()) {
        qCDebug(ORVELMIME_LOG) << " Error when we modified collection";
    }
}

// The reverse of specialMailTypeName(): a marker holding "sent-mail" matches at index 3, which is
// SentMail.
SpecialMailCollections::Type SpecialMailCollections::specialCollectionType(const Collection &collection)
{
    if (!collection.hasAttribute<SpecialCollectionAttribute>()) {
        return Invalid;
    }
    const auto *marker = collection.attribute<SpecialCollectionAttribute>();
    if (!marker) {
        return Invalid;
    }
    const QByteArray name = marker->collectionType();
    for (int i = 0; i < typeCount; ++i) {
        // This compares characters, not pointers, since the left side is a QByteArray. The cast
        // below is valid because the table follows the enum order.
        if (name == typeNames[i]) {
            return Type(i);
        }
    }
    return Invalid;
}

} // namespace Orvel
