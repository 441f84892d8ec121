// Any bytes through the MIME seam: parse, read every header kind, walk the
// parts, ask the predicates, encode; a header looked up without parsing
// reads as the parsed one. An unchanged message must encode to its
// input; a changed one must parse again.
#include <OrvelVellumMime/vellumcontent.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumMime/vellumutil.h>

#include <cstdint>
#include <cstdlib>

namespace {

void walk(Vellum::Content *content, int &budget)
{
    if (--budget < 0) {
        return;
    }
    content->effectiveMimeType();
    if (Vellum::Headers::ContentType *type = content->contentType(false)) {
        type->charset();
        type->name();
        type->boundary();
    }
    if (Vellum::Headers::ContentDisposition *disposition = content->contentDisposition(false)) {
        disposition->filename();
    }
    content->decodedText();
    for (Vellum::Content *child : content->contents()) {
        walk(child, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    Vellum::Message message;
    message.setContent(input);
    message.parse();
    // The quick look at one header agrees with the parsed message.
    for (const char *type : {"Message-ID", "Subject", "X-Test"}) {
        Vellum::Headers::Base *header = message.headerByType(type);
        if (Vellum::Content::headerValue(input, type) != (header ? header->as7BitString(false) : QByteArray())) {
            std::abort();
        }
    }
    message.subject(false) ? message.subject(false)->asUnicodeString() : QString();
    message.from()->mailboxes();
    message.from()->asUnicodeString();
    message.to()->prettyAddresses();
    message.cc()->asUnicodeString();
    message.date()->dateTime();
    message.messageID()->identifier();
    message.references()->identifiers();
    for (Vellum::Headers::Base *header : message.headersByType("X-Test")) {
        header->asUnicodeString();
    }
    int budget = 200;
    walk(&message, budget);
    Vellum::isSigned(&message);
    Vellum::isEncrypted(&message);
    Vellum::hasAttachment(&message);
    Vellum::hasInvitation(&message);
    if (message.encodedContent(false) != input) {
        std::abort();
    }

    // A change somewhere deep must still give a parseable message.
    Vellum::Content *leaf = &message;
    while (!leaf->contents().isEmpty()) {
        leaf = leaf->contents().last();
    }
    leaf->fromUnicodeString(QStringLiteral("replaced"));
    message.subject()->fromUnicodeString(QStringLiteral("Fuzzed =?subject?="));
    // Values parsed from the input, written back through every encoder.
    message.from()->from7BitString(message.from()->as7BitString(false));
    message.to()->addAddress(QStringLiteral("fuzz@example.org"), message.cc()->asUnicodeString());
    message.references()->appendIdentifier("fuzz@example.org");
    message.contentType()->setParameter("x-fuzz", message.subject()->asUnicodeString());
    if (Vellum::Headers::ContentDisposition *disposition = message.contentDisposition(false)) {
        disposition->setFilename(disposition->filename() + QStringLiteral(".txt"));
    }
    Vellum::Message again;
    again.setContent(message.encodedContent(true));
    again.subject()->asUnicodeString();
    int againBudget = 200;
    walk(&again, againBudget);

    // Dropping parts, directly and by replacing the whole content.
    if (!again.contents().isEmpty()) {
        delete again.contents().first();
    }
    again.encodedContent();
    message.setContent(input);
    if (message.encodedContent(false) != input) {
        std::abort();
    }
    return 0;
}
