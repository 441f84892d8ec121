// The process-wide holder of the special mail folder registry, and the one
// table from folder kind to the type name stored in a folder's marker.
#pragma once

#include <QByteArray>

#include "specialmailcollections.h"

namespace Orvel {

class SpecialMailCollectionsPrivate
{
public:
    // Creates the registry; the holder owns it and deletes it at process exit.
    SpecialMailCollectionsPrivate();
    ~SpecialMailCollectionsPrivate();

    SpecialMailCollections *const mInstance;
};

// "local-mail", "inbox", "outbox", "sent-mail", "trash", "drafts",
// "templates" for LocalRoot to Templates; empty for any other value. These
// bytes are stored in the folders' markers: never change them.
QByteArray specialMailTypeName(SpecialMailCollections::Type type);

} // namespace Orvel
