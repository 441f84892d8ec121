// The trash lookups of the commands: the trash folder an IMAP resource names
// in its settings object on the session bus, the mail resource instances,
// whether a folder is a trash folder, and the default trash folder as the
// caller's model holds it. Reads only; changes nothing.
//
// Bus calls are bounded: every call to a resource's settings object waits at
// most imapSettingsTimeoutMs, and calls to several resources are sent before
// the first reply is awaited, so one lookup blocks the calling thread for at
// most about that long however many resources there are. A resource that
// does not answer in time names no trash folder.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <QVector>

#include <OrvelVellumStorage/agentinstance.h>
#include <OrvelVellumStorage/collection.h>

class OrgVeltOrvelImapSettingsInterface;

namespace Orvel {

constexpr int imapSettingsTimeoutMs = 1000;

// A new proxy for the settings object "/Settings" of the resource, on the
// session bus, without a parent; the caller deletes it.
OrgVeltOrvelImapSettingsInterface *openImapSettings(const QString &resourceIdentifier);

// True for identifiers of IMAP resources ("orvel_imap_resource" anywhere).
bool isImapResource(const QString &identifier);

// The trash folder ids the resources' settings name, in the order given;
// an entry is -1 when that resource is not on the bus, does not answer in
// time, answers with an error or with anything but one positive 64-bit id.
QVector<Collection::Id> imapTrashFolderIds(const QStringList &resourceIdentifiers);

// The trash folder the folder's IMAP resource names; invalid for a folder of
// any other resource or when the resource names none.
Collection resourceTrashFolder(const Collection &folder);

// Whether an agent type with these mime types and capabilities serves mail:
// it handles mail, is a resource and is not a virtual one.
bool isMailResourceType(const QStringList &mimeTypes, const QStringList &capabilities);
QVector<AgentInstance> mailResourceInstances();

// The registry's default trash folder, or one that an IMAP resource whose
// status is not Broken names.
bool isTrashFolder(const Collection &folder);

// The registry's default trash folder as the model (an entity model or a
// chain of proxies over one) shows it; invalid when there is none or the
// model does not show it. *cachedId keeps the id once
// the registry has given a valid one (start with -1).
Collection defaultTrashFolder(const QAbstractItemModel *model, Collection::Id *cachedId);

} // namespace Orvel
