// VStandardGuiItem: the translated standard buttons shared by every dialog.
#ifndef ORVEL_VSTANDARDGUIITEM_H
#define ORVEL_VSTANDARDGUIITEM_H

#include "orveldesktop_export.h"
#include "vguiitem.h"

namespace VStandardGuiItem
{
ORVELDESKTOP_EXPORT VGuiItem cont();
ORVELDESKTOP_EXPORT VGuiItem cancel();
ORVELDESKTOP_EXPORT VGuiItem ok();
}

#endif
