// The structure predicates. They read headers and walk the part tree; they
// never change the message (no header is created).
#include "vellumutil.h"
#include "vellumcontent.h"
#include "vellummessage.h"

namespace Vellum {

namespace {

bool isPkcs7Mime(const QByteArray &type)
{
    return type == "application/pkcs7-mime" || type == "application/x-pkcs7-mime";
}

bool isSignature(const QByteArray &type)
{
    return type == "application/pgp-signature" || type == "application/pkcs7-signature"
        || type == "application/x-pkcs7-signature";
}

QByteArray smimeType(Content *content)
{
    const Headers::ContentType *type = content->contentType(false);
    return type ? type->parameter("smime-type").trimmed().toLower().toUtf8() : QByteArray();
}

// Whether a top-level text/plain body carries a line starting with marker.
bool textBodyHasLine(Message *message, const char *marker)
{
    if (message->effectiveMimeType() != "text/plain") {
        return false;
    }
    const QByteArray body = message->decodedContent();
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

bool findAttachment(Content *content)
{
    const QByteArray type = content->effectiveMimeType();
    if (type == "multipart/encrypted") {
        return false;
    }
    if (type.startsWith("multipart/")) {
        for (Content *child : content->contents()) {
            if (findAttachment(child)) {
                return true;
            }
        }
        return false;
    }
    if (isSignature(type) || isPkcs7Mime(type)) {
        return false;
    }
    const Headers::ContentDisposition *disposition = content->contentDisposition(false);
    if (disposition && disposition->disposition() == Headers::ContentDisposition::Attachment) {
        return true;
    }
    if (type.startsWith("text/")) {
        return false;
    }
    const Headers::ContentType *contentType = content->contentType(false);
    const bool named = (disposition && !disposition->filename().isEmpty())
        || (contentType && !contentType->name().isEmpty());
    if (!named) {
        return false;
    }
    const bool inlineDisposition = disposition && disposition->disposition() == Headers::ContentDisposition::Inline;
    const Headers::ContentID *id = content->contentID(false);
    return !(inlineDisposition && id && !id->isEmpty());
}

bool findInvitation(Content *content)
{
    const QByteArray type = content->effectiveMimeType();
    if (type == "text/calendar") {
        return true;
    }
    if (type == "multipart/encrypted" || !type.startsWith("multipart/")) {
        return false;
    }
    for (Content *child : content->contents()) {
        if (findInvitation(child)) {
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
    const QByteArray type = message->effectiveMimeType();
    if (type == "multipart/signed") {
        return true;
    }
    if (isPkcs7Mime(type)) {
        return smimeType(message) == "signed-data";
    }
    return textBodyHasLine(message, "-----BEGIN PGP SIGNED MESSAGE-----");
}

bool isEncrypted(Message *message)
{
    if (!message) {
        return false;
    }
    const QByteArray type = message->effectiveMimeType();
    if (type == "multipart/encrypted") {
        return true;
    }
    if (isPkcs7Mime(type)) {
        return smimeType(message) != "signed-data";
    }
    return textBodyHasLine(message, "-----BEGIN PGP MESSAGE-----");
}

bool hasAttachment(Content *content)
{
    return content && findAttachment(content);
}

bool hasInvitation(Content *content)
{
    return content && findInvitation(content);
}

} // namespace Vellum
