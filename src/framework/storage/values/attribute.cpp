// Out-of-line members of the attribute base, so that its virtual table and
// run-time type information live in this library only.
#include "attribute.h"

#include <QDebug>

namespace Orvel {

Attribute::Attribute() = default;

Attribute::Attribute(const Attribute &) = default;

Attribute::~Attribute() = default;

void Internal::warnAttributeClassMismatch(const QByteArray &type)
{
    // Default category on purpose: a packaging fault, not a mail-layer event.
    qWarning() << "Found attribute of unknown type" << type
               << ". Did you forget to call AttributeFactory::registerAttribute()?";
}

} // namespace Orvel
