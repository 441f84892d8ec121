// GMime for the seam's sources. GLib names a struct member "signals", which
// Qt defines as a keyword macro; the macro is lifted around the include.
#pragma once

#include <QtGlobal>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
