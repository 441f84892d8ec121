// CollectionDeleteJob: deletes a subtree of collections with all its items
// in one statement (the schema cascades), and notes every removed collection.
#include "collectiondeletejob.h"

#include "job_p.h"
#include "storewrite_p.h"
#include <OrvelVellumDesktop/vi18n.h>

namespace Orvel {

class CollectionDeleteJobPrivate
{
public:
    Collection collection;
};

CollectionDeleteJob::CollectionDeleteJob(const Collection &collection, QObject *parent)
    : Job(parent)
    , d(new CollectionDeleteJobPrivate)
{
    d->collection = collection;
}

CollectionDeleteJob::~CollectionDeleteJob() = default;

void CollectionDeleteJob::doStart()
{
    using namespace Internal;
    if (!d->collection.isValid()) {
        JobAccess::reportLater(this, CollectionNotFound, i18n("Cannot delete a collection that has no id"));
        return;
    }
    if (d->collection.id() == 0) {
        JobAccess::reportLater(this, InvalidInput, i18n("The root collection cannot be deleted"));
        return;
    }
    const qint64 id = d->collection.id();
    JobAccess::runStoreWork(this, true, [id](StoreDb &db) {
        QVector<CollectionRecord> subtree{db.loadCollection(id)};
        for (int i = 0; i < subtree.size(); ++i) {
            subtree += db.loadChildCollections(subtree.at(i).id);
        }
        db.run(QStringLiteral("DELETE FROM collections WHERE id = ?"), {id});
        // Children are reported before their parents.
        for (int i = subtree.size() - 1; i >= 0; --i) {
            const CollectionRecord &r = subtree.at(i);
            ChangeEntry entry;
            entry.kind = ChangeEntry::CollectionRemoved;
            entry.collectionId = r.parentId;
            entry.resource = r.resource;
            entry.ids = {r.id};
            entry.remoteIds = QStringList(r.remoteId);
            entry.mimeTypesOrNames = QStringList(r.name);
            db.journal(entry);
        }
    }, nullptr);
}

} // namespace Orvel
