// VStandardGuiItem: builds the standard buttons, translated at the call.
#include "vstandardguiitem.h"

#include "vi18n.h"

namespace VStandardGuiItem {
VGuiItem cont()
{
    return VGuiItem(i18n("&Continue"), QStringLiteral("arrow-right"), i18n("Continue operation"));
}

VGuiItem cancel()
{
    return VGuiItem(i18n("&Cancel"), QStringLiteral("dialog-cancel"), i18n("Cancel operation"));
}

VGuiItem ok()
{
    return VGuiItem(i18n("&OK"), QStringLiteral("dialog-ok"));
}
} // namespace VStandardGuiItem
