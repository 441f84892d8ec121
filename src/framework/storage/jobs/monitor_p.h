// The state of a Monitor: its filters and scope, and the signals it emits
// for the notices the process's change reader hands it. The reader decides
// with interest() whether a notice is any of the monitor's business before
// it does any work for it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "collection.h"
#include "collectionstatistics.h"
#include "item.h"
#include "itemfetchscope.h"
#include "orvelstorage_export.h"

namespace Orvel {

class Monitor;

namespace Internal {
struct ChangeEntry;
}

class MonitorPrivate
{
public:
    explicit MonitorPrivate(Monitor *monitor);

    // Which items of a notice the monitor may want.
    enum class Interest {
        None,
        // Only those of its own items list (see wantsItem()).
        SomeItems,
        // Any of them: which ones it keeps shows once they are read (a
        // mime type filter needs the items' types).
        AllItems,
    };
    Interest interest(const Internal::ChangeEntry &e) const;
    bool wantsItem(qint64 id) const;
    // Whether someone listens for collectionStatisticsChanged().
    bool listensForStatistics() const;

    // Emits the signals for a notice, with the items read for it (item
    // notices that need a read). items may hold more than the monitor
    // wants; it picks its own.
    void deliver(const Internal::ChangeEntry &e, const Item::List &items);
    void deliverStatistics(qint64 collectionId, const CollectionStatistics &statistics);
    void deliverResync();

    // The journal ids of the notice whose signals the monitor is emitting
    // right now; {-1, -1} outside of them and for a resync. A notice that
    // merges a burst of like changes spans the ids of all of them. For a
    // slot connected directly to one of the monitor's signals: a model
    // joins its first read with the notices by these ids (a notice at or
    // before the read's ItemFetchJob::journalPosition() is in the read).
    struct NoticeSpan {
        qint64 first = -1;
        qint64 last = -1;
    };
    ORVELSTORAGE_EXPORT static NoticeSpan currentNotice(const Monitor *monitor);

    Monitor *q;
    QSet<qint64> collections;
    QSet<qint64> items;
    QSet<QString> resources;
    QSet<QString> mimeTypes;
    QSet<QByteArray> ignoredSessions;
    bool all = false;
    ItemFetchScope scope;
    // Set by the change reader around deliver() (see currentNotice()).
    NoticeSpan notice;

private:
    bool monitorsEverything() const;
    bool monitorsResourceOf(const Internal::ChangeEntry &e) const;
    bool concernsItem(const Internal::ChangeEntry &e, qint64 id, const QString &mimeType) const;
    bool acceptsContent(const Collection &collection) const;
    Item::List acceptedItems(const Internal::ChangeEntry &e, const Item::List &fetched) const;
    void deliverItems(const Internal::ChangeEntry &e, const Item::List &accepted);
    void deliverRemoved(const Internal::ChangeEntry &e);
    void deliverCollection(const Internal::ChangeEntry &e);
};

} // namespace Orvel
