// The outbox actions. Each reads only the attributes its fetch scope names
// (no message body, nothing from the resource) and changes a copy of the
// item, which is stored without touching the message.
#include "outboxactions_p.h"

#include "dispatchmodeattribute.h"
#include "errorattribute.h"
#include "messageflags.h"
#include "orvelmime_debug.h"
#include "transportattribute.h"
#include <OrvelVellumStorage/item.h>

namespace Orvel {

namespace {

// No payload and nothing from the resource: the actions look at attributes.
ItemFetchScope attributeOnlyScope(std::initializer_list<QByteArray> attributes)
{
    ItemFetchScope scope;
    scope.fetchFullPayload(false);
    for (const QByteArray &type : attributes) {
        scope.fetchAttribute(type, true);
    }
    scope.setCacheOnly(true);
    return scope;
}

// The dispatch mode of an item that has a DispatchModeAttribute. One that is
// stored under the name but cannot be read as the class counts as not
// manual: without a readable mode nothing is released.
bool isQueuedForManualDispatch(const Item &item)
{
    const auto *mode = item.attribute<DispatchModeAttribute>();
    return mode && mode->dispatchMode() == DispatchModeAttribute::DispatchManually;
}

} // namespace

SendQueuedAction::SendQueuedAction() = default;

ItemFetchScope SendQueuedAction::requiredFetchScope()
{
    return attributeOnlyScope({DispatchModeAttribute().type(), ErrorAttribute().type()});
}

bool SendQueuedAction::acceptsItem(const Item &item)
{
    if (!item.hasAttribute<DispatchModeAttribute>()) {
        qCWarning(ORVELMIME_LOG) << "Item doesn't have DispatchModeAttribute.";
        return false;
    }
    // The send-after time does not matter: a manual message has none in force.
    return isQueuedForManualDispatch(item);
}

Item SendQueuedAction::changedItem(const Item &item)
{
    Item copy = item;
    // Replaces the manual mode; a fresh attribute carries no send-after time.
    copy.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchAutomatically));
    if (copy.hasAttribute<ErrorAttribute>()) {
        copy.removeAttribute<ErrorAttribute>();
        copy.clearFlag(QByteArray(MessageFlags::HasError));
    }
    return copy;
}

ClearErrorAction::ClearErrorAction() = default;

ItemFetchScope ClearErrorAction::requiredFetchScope()
{
    return attributeOnlyScope({ErrorAttribute().type()});
}

bool ClearErrorAction::acceptsItem(const Item &item)
{
    return item.hasAttribute<ErrorAttribute>();
}

Item ClearErrorAction::changedItem(const Item &item)
{
    Item copy = item;
    copy.removeAttribute<ErrorAttribute>();
    copy.clearFlag(QByteArray(MessageFlags::HasError));
    copy.setFlag(QByteArray(MessageFlags::Queued));
    return copy;
}

DispatchManualTransportAction::DispatchManualTransportAction(int transportId)
    : mTransportId(transportId)
{
}

ItemFetchScope DispatchManualTransportAction::requiredFetchScope()
{
    return attributeOnlyScope({TransportAttribute().type(), DispatchModeAttribute().type()});
}

bool DispatchManualTransportAction::acceptsItem(const Item &item)
{
    if (!item.hasAttribute<DispatchModeAttribute>()) {
        qCWarning(ORVELMIME_LOG) << "Item doesn't have DispatchModeAttribute.";
        return false;
    }
    if (!item.hasAttribute<TransportAttribute>()) {
        qCWarning(ORVELMIME_LOG) << "Item doesn't have TransportAttribute.";
        return false;
    }
    return isQueuedForManualDispatch(item);
}

Item DispatchManualTransportAction::changedItem(const Item &item)
{
    Item copy = item;
    if (auto *transport = copy.attribute<TransportAttribute>(Item::DontCreate)) {
        transport->setTransportId(mTransportId);
        copy.markAttributeModified(transport->type());
    } else {
        // Stored under the name but unreadable as the class: the message is
        // to go by the chosen transport all the same, so the attribute is
        // replaced rather than left unreadable.
        copy.addAttribute(new TransportAttribute(mTransportId));
    }
    copy.removeAttribute<DispatchModeAttribute>();
    copy.addAttribute(new DispatchModeAttribute(DispatchModeAttribute::DispatchAutomatically));
    copy.setFlag(QByteArray(MessageFlags::Queued));
    return copy;
}

} // namespace Orvel
