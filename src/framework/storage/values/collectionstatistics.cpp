// Item counts of a collection as a shared value.
#include "collectionstatistics.h"

namespace Orvel {

// Three numbers in a record that copies share until a setter detaches the one being changed: after
// b = a, b.setCount(6) leaves the count of a as it was. Setters store what they are given without
// checking it or adjusting the other two.
class CollectionStatisticsPrivate : public QSharedData
{
public:
    // -1 marks a number that was not set, which keeps it apart from a real 0.
    qint64 count = -1;
    qint64 unreadCount = -1;
    qint64 size = -1;
};

CollectionStatistics::CollectionStatistics()
    : d(new CollectionStatisticsPrivate)
{
}

CollectionStatistics::CollectionStatistics(const CollectionStatistics &other) = default;
CollectionStatistics &CollectionStatistics::operator=(const CollectionStatistics &other) = default;
CollectionStatistics::~CollectionStatistics() = default;

qint64 CollectionStatistics::count() const
{
    return d->count;
}

void CollectionStatistics::setCount(qint64 count)
{
    d->count = count;
}

qint64 CollectionStatistics::unreadCount() const
{
    return d->unreadCount;
}

void CollectionStatistics::setUnreadCount(qint64 count)
{
    d->unreadCount = count;
}

qint64 CollectionStatistics::size() const
{
    return d->size;
}

void CollectionStatistics::setSize(qint64 size)
{
    d->size = size;
}

bool CollectionStatistics::operator==(const CollectionStatistics &other) const
{
    return d->count == other.d->count && d->unreadCount == other.d->unreadCount && d->size == other.d->size;
}

bool CollectionStatistics::operator!=(const CollectionStatistics &other) const
{
    return !(*this == other);
}

} // namespace Orvel
