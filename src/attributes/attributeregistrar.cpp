// Registers eight of the mail attributes with the attribute factory when the
// library is loaded, so that stored attributes of their type names come back
// as these classes. NewMailNotifierAttribute and Pop3ResourceAttribute stay
// unregistered: programs that want them register them themselves.
#include <memory>

#include "addressattribute.h"
#include "dispatchmodeattribute.h"
#include "errorattribute.h"
#include "mdnstateattribute.h"
#include "messagefolderattribute.h"
#include "sentactionattribute.h"
#include "sentbehaviourattribute.h"
#include "transportattribute.h"
#include <OrvelVellumStorage/attributefactory.h>

namespace Orvel {
namespace {

// Each prototype is in its default state: the factory clones it before
// deserializing stored bytes, so fields a form leaves out keep these values.
void registerMailAttributes()
{
    AttributeFactory *factory = AttributeFactory::self();
    factory->registerAttribute(std::make_unique<MDNStateAttribute>(MDNStateAttribute::MDNStateUnknown));
    factory->registerAttribute(
        std::make_unique<AddressAttribute>(QString(), QStringList(), QStringList(), QStringList(), false));
    factory->registerAttribute(std::make_unique<MessageFolderAttribute>());
    factory->registerAttribute(std::make_unique<DispatchModeAttribute>(DispatchModeAttribute::DispatchAutomatically));
    factory->registerAttribute(std::make_unique<ErrorAttribute>(QString()));
    factory->registerAttribute(std::make_unique<SentActionAttribute>());
    factory->registerAttribute(
        std::make_unique<SentBehaviourAttribute>(SentBehaviourAttribute::MoveToDefault, Collection(-1), false));
    factory->registerAttribute(std::make_unique<TransportAttribute>(-1));
}

// Runs once, during the library's static initialisation, before any exported
// function can be called.
const struct MailAttributeRegistrar {
    MailAttributeRegistrar() { registerMailAttributes(); }
} mailAttributeRegistrar;

} // namespace
} // namespace Orvel
