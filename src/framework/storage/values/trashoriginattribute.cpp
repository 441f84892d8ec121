// TrashOriginAttribute: the origin of a trashed entity, persisted as its id.
// Registered with the attribute factory at load.
#include "trashoriginattribute.h"

#include "attributefactory.h"

namespace Orvel {

// Holds one collection id and folds every negative value into -1, so that "no origin" has a single
// form. The id travels as decimal text, and deserialize() applies the same rule as the constructor
// and the setter. At load, a default instance is handed to the attribute factory.
TrashOriginAttribute::TrashOriginAttribute(Collection::Id origin)
    : m_origin(origin < 0 ? -1 : origin)
{
}

TrashOriginAttribute::~TrashOriginAttribute() = default;

QByteArray TrashOriginAttribute::type() const
{
    return QByteArrayLiteral("TrashOrigin");
}

TrashOriginAttribute *TrashOriginAttribute::clone() const
{
    return new TrashOriginAttribute(m_origin);
}

QByteArray TrashOriginAttribute::serialized() const
{
    return QByteArray::number(m_origin);
}

void TrashOriginAttribute::deserialize(const QByteArray &data)
{
    bool ok = false;
    const Collection::Id id = data.trimmed().toLongLong(&ok);
    // "42" with a trailing newline gives 42; "abc" and empty data fail the conversion, and "-7"
    // converts but is negative, so these give -1.
    m_origin = ok && id >= 0 ? id : -1;
}

Collection::Id TrashOriginAttribute::origin() const
{
    return m_origin;
}

void TrashOriginAttribute::setOrigin(Collection::Id origin)
{
    m_origin = origin < 0 ? -1 : origin;
}

namespace {
const bool registered = [] {
    AttributeFactory::self()->registerAttribute(std::make_unique<TrashOriginAttribute>());
    return true;
}();
} // namespace

} // namespace Orvel
