// Any bytes as the store's own encodings read back: a packed collection (as
// the change journal keeps it) and a stored flag string. Damaged bytes must
// give an empty or partial record, never a crash or an allocation beyond
// their size; what was unpacked must pack to a form that reads back to the
// same form, and through the collection value to the same record.
#include "storerecords_p.h"

#include <OrvelVellum/addressattribute.h>
#include <OrvelVellumStorage/attributefactory.h>

#include <QByteArray>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace Orvel::Internal;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void exerciseCollection(const QByteArray &input)
{
    const CollectionRecord record = unpackCollection(input);
    const QByteArray packed = packCollection(record);
    check(packCollection(unpackCollection(packed)) == packed);

    // What a monitor does with a journal snapshot: a collection value with
    // its attributes made by the factory, and back.
    const Orvel::Collection collection = collectionFromRecord(record);
    const CollectionRecord again = collectionToRecord(collection);
    check(again.id == record.id && again.name == record.name && again.remoteId == record.remoteId
          && again.resource == record.resource && again.contentMimeTypes == record.contentMimeTypes);
}

void exerciseFlags(const QByteArray &input)
{
    const QVector<QByteArray> flags = splitFlags(input);
    for (const QByteArray &flag : flags) {
        check(!flag.isEmpty() && !flag.contains(' '));
        if (isStorableFlag(flag)) {
            check(std::none_of(flag.begin(), flag.end(), [](char c) {
                return static_cast<unsigned char>(c) <= 0x20;
            }));
        }
    }
    // The stored form is sorted and free of repeats, and stable from there.
    const QByteArray joined = joinFlags(flags);
    const QVector<QByteArray> reread = splitFlags(joined);
    check(std::is_sorted(reread.begin(), reread.end()));
    check(std::adjacent_find(reread.begin(), reread.end()) == reread.end());
    check(joinFlags(reread) == joined);
    for (const QByteArray &flag : flags) {
        check(std::binary_search(reread.begin(), reread.end(), flag));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Attributes of unknown or damaged forms warn.
    static const bool ready = [] {
        qInstallMessageHandler(dropMessage);
        // The mail library registers its attributes when it is loaded.
        const std::unique_ptr<Orvel::Attribute> probe(
            Orvel::AttributeFactory::self()->createAttribute(Orvel::AddressAttribute().type()));
        check(dynamic_cast<Orvel::AddressAttribute *>(probe.get()) != nullptr);
        return true;
    }();
    Q_UNUSED(ready);

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    exerciseCollection(input);
    exerciseFlags(input);
    return 0;
}
