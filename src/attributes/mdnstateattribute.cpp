// The MDN state attribute; its persisted form is the stored bytes unchanged.
#include "mdnstateattribute.h"

namespace Orvel {

namespace {
// The letter of each state, indexed by its number.
const char stateLetters[] = "UNIRDFPXE";
constexpr int stateCount = sizeof(stateLetters) - 1;

QByteArray letterForState(MDNStateAttribute::MDNSentState state)
{
    const int index = int(state) >= 0 && int(state) < stateCount ? int(state) : 0;
    return QByteArray(1, stateLetters[index]);
}

MDNStateAttribute::MDNSentState stateForData(const QByteArray &data)
{
    // Only the first byte counts, case-sensitively; "U", unknown letters and
    // no byte at all are state 0.
    if (data.isEmpty()) {
        return MDNStateAttribute::MDNStateUnknown;
    }
    for (int index = 1; index < stateCount; ++index) {
        if (data.at(0) == stateLetters[index]) {
            return static_cast<MDNStateAttribute::MDNSentState>(index);
        }
    }
    return MDNStateAttribute::MDNStateUnknown;
}
} // namespace

class MDNStateAttributePrivate
{
public:
    QByteArray data;
};

MDNStateAttribute::MDNStateAttribute(MDNSentState state)
    : d(new MDNStateAttributePrivate)
{
    d->data = letterForState(state);
}

MDNStateAttribute::MDNStateAttribute(const QByteArray &stateData)
    : d(new MDNStateAttributePrivate)
{
    d->data = stateData;
}

MDNStateAttribute::~MDNStateAttribute() = default;

QByteArray MDNStateAttribute::type() const
{
    static const QByteArray name("MDNStateAttribute");
    return name;
}

MDNStateAttribute *MDNStateAttribute::clone() const
{
    return new MDNStateAttribute(d->data);
}

QByteArray MDNStateAttribute::serialized() const
{
    return d->data;
}

void MDNStateAttribute::deserialize(const QByteArray &data)
{
    d->data = data;
}

MDNStateAttribute::MDNSentState MDNStateAttribute::mdnState() const
{
    return stateForData(d->data);
}

void MDNStateAttribute::setMDNState(MDNSentState state)
{
    d->data = letterForState(state);
}

bool MDNStateAttribute::operator==(const MDNStateAttribute &other) const
{
    return mdnState() == other.mdnState();
}

} // namespace Orvel
