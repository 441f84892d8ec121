// Trash lookups. The bus calls go out together and are then awaited one by
// one, each bounded by the proxy's timeout; nothing here logs or shows
// anything.
#include "trashlookup_p.h"

#include "imapsettingsinterface.h"
#include "specialmailcollections.h"
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/servermanager.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>

#include <memory>
#include <utility>
#include <vector>

namespace Orvel {

namespace {

// Only a reply of the interface's type names a folder; an error, another
// type or the root's id 0 names none.
Collection::Id trashIdFromReply(const QDBusPendingCall &call)
{
    // This is read only after waitForFinished() has returned; a reply that has not arrived is no
    // ReplyMessage and would give -1 too.
    const QDBusMessage reply = call.reply();
    // The D-Bus signature "x" stands for exactly one signed 64-bit integer, so a reply that passes
    // has the single argument constFirst() relies on below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("x")) {
        return -1;
    }
    const Collection::Id id = reply.arguments().constFirst().toLongLong();
    return id > 0 ? id : -1;
}

} // namespace

OrgVeltOrvelImapSettingsInterface *openImapSettings(const QString &resourceIdentifier)
{
    auto *settings = new OrgVeltOrvelImapSettingsInterface(
        ServerManager::agentServiceName(ServerManager::Resource, resourceIdentifier), QStringLiteral("/Settings"),
        QDBusConnection::sessionBus(), nullptr);
    settings->setTimeout(imapSettingsTimeoutMs);
    return settings;
}

bool isImapResource(const QString &identifier)
{
    return identifier.contains(QLatin1String("orvel_imap_resource"));
}

QVector<Collection::Id> imapTrashFolderIds(const QStringList &resourceIdentifiers)
{
    // Resources skipped below keep this -1, so the result stays aligned with the input: if the
    // second of three is not on the bus, the ids may be 12, -1, 7.
    QVector<Collection::Id> ids(resourceIdentifiers.size(), -1);
    // Every call is sent before the first reply is awaited.
    std::vector<std::pair<int, QDBusPendingCall>> calls;
    for (int i = 0; i < resourceIdentifiers.size(); ++i) {
        // The proxy may go at the end of each pass, because a pending call holds its own state and
        // outlives it.
        const std::unique_ptr<OrgVeltOrvelImapSettingsInterface> settings(openImapSettings(resourceIdentifiers.at(i)));
        // Invalid when the service has no owner on the bus: nobody to ask.
        if (settings->isValid()) {
            // The index travels with the call, since skipped resources shift the positions in
            // calls against those in ids.
            calls.emplace_back(i, settings->trashCollection());
        }
    }
    for (auto &call : calls) {
        // The timeouts run side by side from the moment of sending, so three silent resources cost
        // about 1000 ms here, not 3000.
        call.second.waitForFinished();
        ids[call.first] = trashIdFromReply(call.second);
    }
    return ids;
}

Collection resourceTrashFolder(const Collection &folder)
{
    if (!folder.isValid() || !isImapResource(folder.resource())) {
        return Collection();
    }
    // One identifier in gives one entry out, even on failure, so constFirst() has an element to
    // return.
    const Collection::Id id = imapTrashFolderIds({folder.resource()}).constFirst();
    // The collection is built from the id alone; the store is not asked whether such a folder
    // exists.
    return id > 0 ? Collection(id) : Collection();
}

bool isMailResourceType(const QStringList &mimeTypes, const QStringList &capabilities)
{
    return mimeTypes.contains(Vellum::Message::mimeType()) && capabilities.contains(QLatin1String("Resource"))
        && !capabilities.contains(QLatin1String("Virtual"));
}

QVector<AgentInstance> mailResourceInstances()
{
    QVector<AgentInstance> result;
    const AgentInstance::List instances = AgentManager::self()->instances();
    for (const AgentInstance &instance : instances) {
        const AgentType type = instance.type();
        if (isMailResourceType(type.mimeTypes(), type.capabilities())) {
            result.append(instance);
        }
    }
    return result;
}

bool isTrashFolder(const Collection &folder)
{
    if (folder == SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Trash)) {
        return true;
    }
    // A folder with id -1 must not reach the contains() at the end, where it would equal the -1 of
    // a resource that names no trash folder.
    if (!folder.isValid()) {
        return false;
    }
    // Only folders that are not the default trash get here, so the blocking bus calls are spared
    // for the default one.
    QStringList asked;
    const QVector<AgentInstance> instances = mailResourceInstances();
    for (const AgentInstance &instance : instances) {
        if (instance.status() != AgentInstance::Broken && isImapResource(instance.identifier())) {
            asked.append(instance.identifier());
        }
    }
    return imapTrashFolderIds(asked).contains(folder.id());
}

Collection defaultTrashFolder(const QAbstractItemModel *model, Collection::Id *cachedId)
{
    // A negative id is not kept as an answer: while the registry has no default folder, each call
    // asks it again.
    if (*cachedId < 0) {
        *cachedId = SpecialMailCollections::self()->defaultCollection(SpecialMailCollections::Trash).id();
    }
    // When the model does not show the folder, the index is invalid, its data is an empty QVariant
    // and the conversion test below fails, which yields the invalid collection.
    const QModelIndex index = EntityTreeModel::modelIndexForCollection(model, Collection(*cachedId));
    const QVariant value = index.data(EntityTreeModel::CollectionRole);
    return value.canConvert<Collection>() ? value.value<Collection>() : Collection();
}

} // namespace Orvel
