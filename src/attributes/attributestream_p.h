// Bounded readers for the data-stream forms of the attributes. Stored bytes
// are outside input: a count or length prefix is never trusted to size an
// allocation, and nesting is capped, so damaged data can cost no more memory
// or stack than its own length. Results match what the stream's own readers
// give for well-formed data.
#pragma once

#include <QDataStream>
#include <QStringList>
#include <QVariant>

namespace Orvel {
namespace AttributeStream {

// Reads a string list like the stream's own list reader (the list is cleared
// first; a failed element leaves it empty and the stream failed), but grows it
// one read element at a time instead of reserving the stored count.
void readStringList(QDataStream &in, QStringList &list);

// Reads a variant list the same way. Elements may hold numbers, characters,
// strings, byte arrays, bit arrays, dates and times, URLs, UUIDs, plain
// geometry values, and lists, string lists, byte array lists, maps and hashes
// of those, nested up to a fixed depth. Any other element type (user types,
// GUI values such as pixmaps, which cannot be built safely from stored bytes
// everywhere) marks the stream as corrupt, so the list reads as empty.
void readVariantList(QDataStream &in, QVariantList &list);

} // namespace AttributeStream
} // namespace Orvel
