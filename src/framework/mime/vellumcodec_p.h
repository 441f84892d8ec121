// Byte-level helpers of the MIME seam: GMime start-up, charset conversion,
// RFC 2047 words, transfer encodings and header folding. Pure functions; the
// only state they touch is GMime's own process-wide set-up.
#pragma once

#include "vellumheaders.h"

#include <QByteArray>
#include <QString>

namespace Vellum {
namespace Codec {

// Initialises GMime once per process; safe to call from any thread.
void ensureGMime();

// Text in a named charset. An unknown charset, or US-ASCII carrying 8-bit
// bytes, falls back to guessing; bytes the charset cannot read become U+FFFD.
// ISO-2022-JP includes the vendor rows that Windows and web browsers read.
QString toUnicode(const QByteArray &charset, const char *data, int length);
// Undeclared bytes: ASCII, else UTF-8 when valid, else KOI8-R or
// Windows-1251 where the bytes clearly read as Cyrillic text in one of them,
// else Windows-1252.
QString guess8Bit(const char *data, int length);
// Raw header bytes of an entity that declares a charset: ASCII, else UTF-8
// when valid, else the declared charset when the bytes are text in it, else
// as guess8Bit.
QString decode8Bit(const char *data, int length, const QByteArray &declared);

// Removes the line breaks of folding and trims white space at both ends.
QByteArray unfold(const QByteArray &value);
// Decodes an unfolded header value that may hold RFC 2047 encoded words;
// raw 8-bit text is read as decode8Bit does with the declared charset.
QString decodeHeaderText(const QByteArray &value, const QByteArray &declared = QByteArray());
// Encodes text for an unstructured header, with encoded words where needed.
QByteArray encodeHeaderText(const QString &text);
// A copy that a C string API can take: NUL bytes become spaces.
QByteArray cString(const QByteArray &value);

// "Name: value" folded to lines of about 78 characters, lines separated by
// LF, without a final line break.
QByteArray foldHeader(const QByteArray &name, const QByteArray &value, bool structured);

QByteArray decode(Headers::ContentEncoding encoding, const QByteArray &data);
QByteArray encode(Headers::ContentEncoding encoding, const QByteArray &data);
// The transfer encoding that fits the data: 7bit, quoted-printable (mostly
// ASCII text) or base64.
Headers::ContentEncoding bestEncoding(const QByteArray &data, bool isText);
const char *encodingName(Headers::ContentEncoding encoding);
Headers::ContentEncoding encodingFromName(const QByteArray &name);

// LF line breaks to CRLF, leaving existing CRLF pairs alone.
QByteArray lfToCrLf(const QByteArray &data);

} // namespace Codec
} // namespace Vellum

namespace Vellum {
namespace Codec {
// A fresh multipart boundary.
QByteArray newBoundary();
} // namespace Codec
} // namespace Vellum
