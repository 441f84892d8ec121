// FilterAction: the abstract per-item strategy; nothing but its special
// members lives here, so that its vtable has one home in the library.
#include "filteraction.h"

namespace Orvel {

FilterAction::FilterAction() = default;

FilterAction::FilterAction(const FilterAction &) = default;

FilterAction &FilterAction::operator=(const FilterAction &) = default;

FilterAction::~FilterAction() = default;

} // namespace Orvel
