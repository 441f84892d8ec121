// Questions about a message's structure that mail items keep as flags. Each
// answers from the MIME structure and the headers alone (no cryptography is
// run) and never fails; a null pointer answers false. They never change the
// message. The work is bounded: at most a fixed number of parts is looked at,
// and encapsulated messages are entered only a few levels deep.
#pragma once

#include "orvelmime_export.h"

namespace Vellum {

class Content;
class Message;

// Signed and encrypted look at the message's body part: the message itself,
// or, while that is a multipart/mixed, its first part (a mailing list wraps
// the original message in multipart/mixed and appends a footer part).

// Signed: the body part is multipart/signed; or application/pkcs7-mime (or
// x-pkcs7-mime) with smime-type=signed-data (S/MIME opaque signing); or a
// text/plain body part holds an inline OpenPGP clear-signed block (a line
// starting "-----BEGIN PGP SIGNED MESSAGE-----").
// An encrypted message is not seen as signed: that is only known after
// decryption.
ORVELMIME_EXPORT bool isSigned(Message *message);

// Encrypted: the body part is multipart/encrypted; or application/pkcs7-mime
// (or x-pkcs7-mime) whose smime-type is anything but signed-data
// (enveloped-data, authEnveloped-data or absent); or a text/plain body part
// holds an inline OpenPGP message (a line starting "-----BEGIN PGP
// MESSAGE-----").
ORVELMIME_EXPORT bool isEncrypted(Message *message);

// Attachment: somewhere in the tree (the entity itself included) a part that a
// mail client can only offer as a file or an item to open:
// - a part whose Content-Disposition is "attachment";
// - a non-text part with a file name (disposition filename or content-type
//   name), unless it is inline with a Content-ID;
// - a non-text part with neither a file name nor a disposition
//   (application/octet-stream, audio, image, video...);
// - an encapsulated message (message/rfc822 or message/global, a digest
//   entry included), unless it is "inline" without a file name. A message
//   shown inline is part of the reading: its own parts are judged by these
//   rules, forwarded messages within it too.
// Not counted: text parts without disposition "attachment" (other message/*
// types such as delivery reports count as text); signatures
// (application/pgp-signature, application/pkcs7-signature and
// x-pkcs7-signature); S/MIME containers (application/pkcs7-mime); the parts
// of a multipart/encrypted (opaque until decrypted); and the parts of a
// multipart/related other than its root whose Content-ID the root's HTML
// refers to ("cid:"), whatever their disposition: they are pictures of the
// body. A related part the HTML does not refer to is judged by the rules
// above.
ORVELMIME_EXPORT bool hasAttachment(Content *content);

// Invitation: somewhere in the tree (the entity itself included, encapsulated
// messages and encrypted parts not entered) a part of type text/calendar.
ORVELMIME_EXPORT bool hasInvitation(Content *content);

} // namespace Vellum
