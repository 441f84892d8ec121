// The backend-independent rules of the store layer and its failure texts.
#include "storerules_p.h"

#include "itemfetchscope.h"
#include "job.h"
#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>

// Turns store rules into code that works on plain records: the check functions return silently
// when a request is acceptable and otherwise throw a StoreException with a Job error code and a
// translated text. None of them reads the database, so the caller has to pass a record whose
// rights and content types are already filled in. The fetch scope conversion reduces a scope to
// the plain options that item reads take.
Q_LOGGING_CATEGORY(ORVELSTORAGE_LOG, "log_orvel_storage", QtInfoMsg)

namespace Orvel {
namespace Internal {

// Builds the failure without throwing it, so the throw stays with the caller.
StoreException itemNotFound(qint64 id)
{
    return StoreException{Job::ItemNotFound, i18n("There is no item with id %1 in the store", id)};
}

StoreException collectionNotFound(qint64 id)
{
    return StoreException{Job::CollectionNotFound, i18n("There is no collection with id %1 in the store", id)};
}

QString storageFailureText(const QString &path, const QString &detail)
{
    return i18n("Could not access the store at %1: %2", path, detail);
}

ItemLoadOptions ItemLoadOptions::fromScope(const ItemFetchScope &scope)
{
    ItemLoadOptions options;
    options.payload = scope.fetchesPayload();
    options.headerOnly = scope.fetchesHeaderOnly();
    options.parts = scope.payloadParts();
    // A request for the full message becomes the part name PartFull, next to any parts named
    // singly.
    if (scope.fullPayload()) {
        options.parts.insert(PartFull);
    }
    options.allAttributes = scope.allAttributes();
    options.attributes = scope.attributes();
    // The cast relies on the scope's enum using the numbers of ItemLoadOptions::ancestors: 0 none,
    // 1 parent, 2 all.
    options.ancestors = int(scope.ancestorRetrieval());
    // A missing message is an error only if the payload was asked for and the scope neither stays
    // with the cache nor ignores retrieval errors.
    options.failOnMissingPayload = options.payload && !scope.cacheOnly() && !scope.ignoreRetrievalErrors();
    return options;
}

void checkCollectionAccepts(const CollectionRecord &collection, const QString &mimeType)
{
    if (collection.id == 0) {
        throw StoreException{Job::InvalidInput, i18n("Items cannot be stored in the root collection")};
    }
    // An empty type list accepts every type; otherwise the match is by exact string, without
    // aliases or parent types.
    if (!collection.contentMimeTypes.isEmpty() && !collection.contentMimeTypes.contains(mimeType)) {
        throw StoreException{Job::InvalidInput,
                             i18n("The collection \"%1\" cannot hold items of type %2", collection.name, mimeType)};
    }
}

namespace {

// Moving something out takes it away from the collection, so it needs the same right as deleting
// it; refusalText() still words the two cases differently.
Collection::Right requiredRight(Access access)
{
    switch (access) {
    case Access::CreateItem:
        return Collection::CanCreateItem;
    case Access::ChangeItem:
        return Collection::CanChangeItem;
    case Access::DeleteItem:
    case Access::MoveItemOut:
        return Collection::CanDeleteItem;
    case Access::CreateCollection:
        return Collection::CanCreateCollection;
    case Access::ChangeCollection:
        return Collection::CanChangeCollection;
    case Access::DeleteCollection:
    case Access::MoveCollectionOut:
        return Collection::CanDeleteCollection;
    }
    return Collection::AllRights;
}

QString refusalText(const QString &name, Access access)
{
    switch (access) {
    case Access::CreateItem:
        return i18n("The collection \"%1\" does not allow adding items to it", name);
    case Access::ChangeItem:
        return i18n("The collection \"%1\" does not allow changing its items", name);
    case Access::DeleteItem:
        return i18n("The collection \"%1\" does not allow deleting its items", name);
    case Access::MoveItemOut:
        return i18n("The collection \"%1\" does not allow moving its items out of it", name);
    case Access::CreateCollection:
        return i18n("The collection \"%1\" does not allow adding subcollections to it", name);
    case Access::ChangeCollection:
        return i18n("The collection \"%1\" does not allow changing it", name);
    case Access::DeleteCollection:
        return i18n("The collection \"%1\" does not allow deleting it", name);
    case Access::MoveCollectionOut:
        return i18n("The collection \"%1\" does not allow moving it elsewhere", name);
    }
    return QString();
}

} // namespace

void checkAccess(const CollectionRecord &collection, Access access)
{
    // Adding a top-level collection passes whatever rights the root's record carries.
    if (collection.id == 0 && access == Access::CreateCollection) {
        return;
    }
    if ((collection.rights & requiredRight(access)) == 0) {
        throw StoreException{Job::AccessDenied, refusalText(collection.name, access)};
    }
}

void checkRights(const CollectionRecord &collection)
{
    const int rights = collection.rights;
    // Rights the caller left alone are not checked. The cast to uint prints a negative value as
    // its bit pattern: -1 appears as 0xffffffff.
    if (collection.rightsStated && (rights & ~int(Collection::AllRights)) != 0) {
        throw StoreException{
            Job::InvalidInput,
            i18n("The rights value 0x%1 names rights the store does not know", QString::number(uint(rights), 16))};
    }
}

void checkFlags(const QVector<QByteArray> &flags)
{
    for (const QByteArray &flag : flags) {
        if (!isStorableFlag(flag)) {
            // Percent encoding makes the offending bytes visible and leaves plain ASCII, while
            // backslash and dollar stay readable: "\Seen me" is shown as "\Seen%20me".
            throw StoreException{
                Job::InvalidInput,
                i18n("The flag \"%1\" cannot be stored: flags may not be empty or contain spaces or control characters",
                     QString::fromLatin1(flag.toPercentEncoding("\\$")))};
        }
    }
}

// Counts from the epoch in UTC, the unit of ItemRecord::mtime. It follows the system clock, so
// later calls can return smaller values.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace Internal
} // namespace Orvel
