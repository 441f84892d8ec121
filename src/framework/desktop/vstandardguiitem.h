// VStandardGuiItem: the translated standard buttons shared by every dialog.
#pragma once

#include "orveldesktopwidgets_export.h"
#include "vguiitem.h"

namespace VStandardGuiItem {
ORVELDESKTOPWIDGETS_EXPORT VGuiItem cont();
ORVELDESKTOPWIDGETS_EXPORT VGuiItem cancel();
ORVELDESKTOPWIDGETS_EXPORT VGuiItem ok();
} // namespace VStandardGuiItem
