// Questions about a message's structure that mail items keep as flags. Each
// answers from the MIME structure and the headers alone (no cryptography is
// run) and never fails; a null pointer answers false.
#pragma once

#include "orvelmime_export.h"

namespace Vellum {

class Content;
class Message;

// Signed: the message's top-level type is multipart/signed; or
// application/pkcs7-mime (or x-pkcs7-mime) with smime-type=signed-data (S/MIME
// opaque signing); or its top-level text/plain body holds an inline OpenPGP
// clear-signed block (a line "-----BEGIN PGP SIGNED MESSAGE-----").
// An encrypted message is not seen as signed: that is only known after
// decryption.
ORVELMIME_EXPORT bool isSigned(Message *message);

// Encrypted: the message's top-level type is multipart/encrypted; or
// application/pkcs7-mime (or x-pkcs7-mime) whose smime-type is anything but
// signed-data (enveloped-data, authEnveloped-data or absent); or its
// top-level text/plain body holds an inline OpenPGP message (a line
// "-----BEGIN PGP MESSAGE-----").
ORVELMIME_EXPORT bool isEncrypted(Message *message);

// Attachment: somewhere in the tree (the entity itself included) a leaf part
// whose Content-Disposition is "attachment", or a non-text part that has a
// file name (disposition filename or content-type name). Not counted:
// signatures (application/pgp-signature, application/pkcs7-signature and
// x-pkcs7-signature), S/MIME containers (application/pkcs7-mime), the parts of
// a multipart/encrypted (opaque until decrypted), named parts that are inline
// with a Content-ID (pictures referenced by an HTML body), and anything inside
// an encapsulated message/rfc822 (the attached message itself counts when it
// is an attachment by the rules above).
ORVELMIME_EXPORT bool hasAttachment(Content *content);

// Invitation: somewhere in the tree (the entity itself included, encapsulated
// messages and encrypted parts not entered) a part of type text/calendar.
ORVELMIME_EXPORT bool hasInvitation(Content *content);

} // namespace Vellum
