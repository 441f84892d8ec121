// What orvel-store resolves in its subject module (itemsubjects.cpp).
#pragma once

#include <QString>

namespace Orvel {
class Item;
}

// The decoded subject of the item's message; empty without a message or
// subject.
using ItemSubjectReader = void (*)(const Orvel::Item &item, QString *subject);
constexpr const char *kItemSubjectReaderName = "orvelStoreItemSubject";
