// The structure predicates. They read headers and walk the part tree; they
// never change the message (no header is created). Encapsulated messages are
// read from copies, so the message's own parts stay as they were.
#include "vellumutil.h"
#include "vellumcontent.h"
#include "vellummessage.h"

#include <QSet>

namespace Vellum {

namespace {

// Parts one question may look at, encapsulated messages included: a flood of
// tiny parts costs a bounded walk, and the answer is what was found by then.
constexpr int maxVisitedParts = 100000;
// Encapsulated messages shown inline are entered this many levels deep.
constexpr int maxMessageDepth = 8;

struct Walk {
    int partsLeft = maxVisitedParts;
    int messageDepth = 0;

    bool visit() { return --partsLeft >= 0; }
};

bool isPkcs7Mime(const QByteArray &type)
{
    return type == "application/pkcs7-mime" || type == "application/x-pkcs7-mime";
}

bool isSignature(const QByteArray &type)
{
    return type == "application/pgp-signature" || type == "application/pkcs7-signature"
        || type == "application/x-pkcs7-signature";
}

bool isEncapsulatedMessage(const QByteArray &type)
{
    return type == "message/rfc822" || type == "message/global";
}

QByteArray smimeType(Content *content)
{
    const Headers::ContentType *type = content->contentType(false);
    return type ? type->parameter("smime-type").trimmed().toLower().toUtf8() : QByteArray();
}

// The part a reader takes for the message: the message itself or, through
// multipart/mixed wrappers, their first part. The tree's nesting limit bounds
// the descent.
Content *bodyPart(Message *message)
{
    Content *part = message;
    while (part->effectiveMimeType() == "multipart/mixed") {
        const Content::List children = part->contents();
        if (children.isEmpty()) {
            break;
        }
        part = children.first();
    }
    return part;
}

// Whether a text/plain part carries a line starting with marker.
bool textBodyHasLine(Content *part, const char *marker)
{
    if (part->effectiveMimeType() != "text/plain") {
        return false;
    }
    const QByteArray body = part->decodedContent();
    const QByteArray needle(marker);
    int at = body.indexOf(needle);
    while (at >= 0) {
        if (at == 0 || body[at - 1] == '\n') {
            return true;
        }
        at = body.indexOf(needle, at + 1);
    }
    return false;
}

bool hasContentId(Content *content)
{
    const Headers::ContentID *id = content->contentID(false);
    return id && !id->isEmpty();
}

// The Content-ID as written, without angle brackets: references name it as
// it is, whether or not it parses as an identifier.
QByteArray contentId(Content *content)
{
    const Headers::ContentID *id = content->contentID(false);
    if (!id) {
        return QByteArray();
    }
    QByteArray value = id->as7BitString(false).trimmed();
    if (value.startsWith('<') && value.endsWith('>')) {
        value = value.mid(1, value.size() - 2).trimmed();
    }
    return value;
}

// The first text/html part at or below content, depth first.
Content *findHtml(Content *content, Walk &walk)
{
    if (!walk.visit()) {
        return nullptr;
    }
    const QByteArray type = content->effectiveMimeType();
    if (type == "text/html") {
        return content;
    }
    if (!type.startsWith("multipart/") || type == "multipart/encrypted") {
        return nullptr;
    }
    for (Content *child : content->contents()) {
        if (Content *html = findHtml(child, walk)) {
            return html;
        }
    }
    return nullptr;
}

// The Content-IDs an HTML text refers to as "cid:" URLs (RFC 2392), without
// angle brackets, percent escapes undone, lower case.
QSet<QByteArray> cidReferences(const QByteArray &html)
{
    QSet<QByteArray> ids;
    const QByteArray lower = html.toLower();
    int at = lower.indexOf("cid:");
    while (at >= 0) {
        int end = at + 4;
        while (end < lower.size() && !QByteArray(" \t\r\n\"'<>()").contains(lower.at(end))) {
            ++end;
        }
        QByteArray id = QByteArray::fromPercentEncoding(lower.mid(at + 4, end - at - 4));
        if (!id.isEmpty()) {
            ids.insert(id);
        }
        at = lower.indexOf("cid:", end);
    }
    return ids;
}

bool findAttachment(Content *content, Walk &walk);

// A multipart/related: its root (named by the start parameter, else the
// first part) is the body; the other parts are its pictures when the root's
// HTML refers to them.
bool findRelatedAttachment(Content *content, Walk &walk)
{
    const Content::List children = content->contents();
    if (children.isEmpty()) {
        return false;
    }
    Content *root = children.first();
    const Headers::ContentType *type = content->contentType(false);
    QByteArray start = type ? type->parameter("start").trimmed().toUtf8() : QByteArray();
    if (start.startsWith('<') && start.endsWith('>')) {
        start = start.mid(1, start.size() - 2);
    }
    if (!start.isEmpty()) {
        for (Content *child : children) {
            if (contentId(child) == start) {
                root = child;
                break;
            }
        }
    }
    if (findAttachment(root, walk)) {
        return true;
    }
    QSet<QByteArray> references;
    bool referencesRead = false;
    for (Content *child : children) {
        if (child == root) {
            continue;
        }
        if (hasContentId(child)) {
            if (!referencesRead) {
                referencesRead = true;
                if (Content *html = findHtml(root, walk)) {
                    references = cidReferences(html->decodedContent());
                }
            }
            if (references.contains(contentId(child).toLower())) {
                continue;
            }
        }
        if (findAttachment(child, walk)) {
            return true;
        }
    }
    return false;
}

bool findAttachment(Content *content, Walk &walk)
{
    if (!walk.visit()) {
        return false;
    }
    const QByteArray type = content->effectiveMimeType();
    if (type == "multipart/encrypted") {
        return false;
    }
    if (type == "multipart/related") {
        return findRelatedAttachment(content, walk);
    }
    if (type.startsWith("multipart/")) {
        for (Content *child : content->contents()) {
            if (findAttachment(child, walk)) {
                return true;
            }
        }
        return false;
    }
    if (isSignature(type) || isPkcs7Mime(type)) {
        return false;
    }
    const Headers::ContentDisposition *disposition = content->contentDisposition(false);
    const auto kind = disposition ? disposition->disposition() : Headers::ContentDisposition::Invalid;
    if (kind == Headers::ContentDisposition::Attachment) {
        return true;
    }
    if (type.startsWith("text/")) {
        return false;
    }
    const Headers::ContentType *contentType = content->contentType(false);
    const bool named =
        (disposition && !disposition->filename().isEmpty()) || (contentType && !contentType->name().isEmpty());
    if (isEncapsulatedMessage(type)) {
        if (named || kind != Headers::ContentDisposition::Inline) {
            return true;
        }
        if (walk.messageDepth >= maxMessageDepth) {
            return false;
        }
        const QSharedPointer<Message> inner = content->bodyAsMessage();
        ++walk.messageDepth;
        const bool found = findAttachment(inner.data(), walk);
        --walk.messageDepth;
        return found;
    }
    if (type.startsWith("message/")) {
        return false;
    }
    if (named) {
        return !(kind == Headers::ContentDisposition::Inline && hasContentId(content));
    }
    // Unnamed: shown in place when inline, else only offered as a file.
    return kind != Headers::ContentDisposition::Inline;
}

bool findInvitation(Content *content, Walk &walk)
{
    if (!walk.visit()) {
        return false;
    }
    const QByteArray type = content->effectiveMimeType();
    if (type == "text/calendar") {
        return true;
    }
    if (type == "multipart/encrypted" || !type.startsWith("multipart/")) {
        return false;
    }
    for (Content *child : content->contents()) {
        if (findInvitation(child, walk)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isSigned(Message *message)
{
    if (!message) {
        return false;
    }
    Content *part = bodyPart(message);
    const QByteArray type = part->effectiveMimeType();
    if (type == "multipart/signed") {
        return true;
    }
    if (isPkcs7Mime(type)) {
        return smimeType(part) == "signed-data";
    }
    return textBodyHasLine(part, "-----BEGIN PGP SIGNED MESSAGE-----");
}

bool isEncrypted(Message *message)
{
    if (!message) {
        return false;
    }
    Content *part = bodyPart(message);
    const QByteArray type = part->effectiveMimeType();
    if (type == "multipart/encrypted") {
        return true;
    }
    if (isPkcs7Mime(type)) {
        return smimeType(part) != "signed-data";
    }
    return textBodyHasLine(part, "-----BEGIN PGP MESSAGE-----");
}

bool hasAttachment(Content *content)
{
    Walk walk;
    return content && findAttachment(content, walk);
}

bool hasInvitation(Content *content)
{
    Walk walk;
    return content && findInvitation(content, walk);
}

} // namespace Vellum
