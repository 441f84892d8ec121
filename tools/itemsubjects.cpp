// The subject reader of orvel-store's "items" command: a module of its own,
// loaded by that command alone, so that every other command starts without
// the MIME library and the GMime stack behind it. Loading it registers the
// message codec with the storage seam; items fetched before then parse on
// their first typed read.
#include "itemsubjects.h"

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

extern "C" Q_DECL_EXPORT QString orvelStoreItemSubject(const Orvel::Item &item)
{
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        return QString();
    }
    const auto *header = item.payload<Vellum::Message::Ptr>()->subject(false);
    return header ? header->asUnicodeString() : QString();
}
