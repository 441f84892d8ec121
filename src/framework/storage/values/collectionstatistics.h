// Counts of a collection's items as the store last reported them. -1 means
// not known (the collection was never counted).
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>

#include "orvelstorage_export.h"

namespace Orvel {

class CollectionStatisticsPrivate;

class ORVELSTORAGE_EXPORT CollectionStatistics
{
public:
    CollectionStatistics();
    CollectionStatistics(const CollectionStatistics &other);
    CollectionStatistics &operator=(const CollectionStatistics &other);
    ~CollectionStatistics();

    qint64 count() const;
    void setCount(qint64 count);

    qint64 unreadCount() const;
    void setUnreadCount(qint64 count);

    // Sum of the items' sizes in bytes.
    qint64 size() const;
    void setSize(qint64 size);

    bool operator==(const CollectionStatistics &other) const;
    bool operator!=(const CollectionStatistics &other) const;

private:
    QSharedDataPointer<CollectionStatisticsPrivate> d;
};

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::CollectionStatistics)
