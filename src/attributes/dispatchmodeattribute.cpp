// The dispatch-mode attribute; its persisted forms are "immediately",
// "after" followed by an ISO 8601 date-time, and "never".
#include "dispatchmodeattribute.h"

#include "orvelmime_debug.h"

namespace Orvel {

namespace {
// Turns a dispatch mode and an optional send time into one short byte form and back. The two are
// held separately, and the setters change one without touching the other; serialized() joins them
// and deserialize() splits them again. A time set beside DispatchManually is therefore lost when
// stored, though clone() keeps it.
const char immediatelyForm[] = "immediately";
const char neverForm[] = "never";
const char afterPrefix[] = "after";
// sizeof counts the closing NUL, so 6 - 1 = 5 is where the date begins.
constexpr int afterPrefixLength = sizeof(afterPrefix) - 1;
} // namespace

class DispatchModeAttributePrivate
{
public:
    DispatchModeAttribute::DispatchMode mode = DispatchModeAttribute::DispatchAutomatically;
    QDateTime sendAfter;
};

DispatchModeAttribute::DispatchModeAttribute(DispatchMode mode)
    : d(new DispatchModeAttributePrivate)
{
    d->mode = mode;
}

DispatchModeAttribute::~DispatchModeAttribute() = default;

QByteArray DispatchModeAttribute::type() const
{
    static const QByteArray name("DispatchModeAttribute");
    return name;
}

DispatchModeAttribute *DispatchModeAttribute::clone() const
{
    auto *copy = new DispatchModeAttribute(d->mode);
    // The constructor takes no time; without this call the copy of a delayed message would go at
    // once.
    copy->setSendAfter(d->sendAfter);
    return copy;
}

QByteArray DispatchModeAttribute::serialized() const
{
    switch (d->mode) {
    case DispatchAutomatically:
        if (!d->sendAfter.isValid()) {
            return QByteArray(immediatelyForm);
        }
        // ISODate writes whole seconds, so 12:30:15.250 is read back as 12:30:15.
        return QByteArray(afterPrefix) + d->sendAfter.toString(Qt::ISODate).toLatin1();
    case DispatchManually:
        return QByteArray(neverForm);
    }
    // Reached with a number outside the enum, which the fixed underlying type permits.
    return QByteArray();
}

void DispatchModeAttribute::deserialize(const QByteArray &data)
{
    // Cleared first, so no earlier time outlives a new form; unrecognised data also clears it but
    // leaves the mode alone.
    d->sendAfter = QDateTime();
    if (data == immediatelyForm) {
        d->mode = DispatchAutomatically;
    } else if (data == neverForm) {
        d->mode = DispatchManually;
    } else if (data.startsWith(afterPrefix)) {
        d->mode = DispatchAutomatically;
        // A date that does not parse stays null: the message goes at once.
        d->sendAfter = QDateTime::fromString(QString::fromLatin1(data.mid(afterPrefixLength)), Qt::ISODate);
    } else {
        qCWarning(ORVELMIME_LOG) << "Failed to deserialize data [" << data << "]";
    }
}

DispatchModeAttribute::DispatchMode DispatchModeAttribute::dispatchMode() const
{
    return d->mode;
}

void DispatchModeAttribute::setDispatchMode(DispatchMode mode)
{
    d->mode = mode;
}

QDateTime DispatchModeAttribute::sendAfter() const
{
    return d->sendAfter;
}

void DispatchModeAttribute::setSendAfter(const QDateTime &date)
{
    d->sendAfter = date;
}

} // namespace Orvel
