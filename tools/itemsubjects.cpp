// The subject reader of orvel-store's "items" command: a module of its own,
// loaded by that command alone, so that every other command starts without
// the MIME library and the GMime stack behind it. Loading it registers the
// message codec with the storage seam; items fetched before then parse on
// their first typed read.
#include "itemsubjects.h"

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

// C linkage, for the lookup by name: the answer goes through a pointer,
// as a C function cannot return a QString.
extern "C" Q_DECL_EXPORT void orvelStoreItemSubject(const Orvel::Item &item, QString *subject)
{
    subject->clear();
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        return;
    }
    const auto *header = item.payload<Vellum::Message::Ptr>()->subject(false);
    if (header) {
        *subject = header->asUnicodeString();
    }
}
