// Byte-level helpers of the MIME seam, on GMime and iconv. Every function
// takes any bytes and returns a value; nothing here can fail.
#include "vellumcodec_p.h"

#include <QRandomGenerator>
#include <QTextCodec>

#include "vellumgmime_p.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace Vellum {
namespace Codec {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

const char replacementUtf8[] = "\xEF\xBF\xBD";

bool isAscii(const char *data, int length)
{
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(const char *data, int length)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(data, length, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool isUtf8Name(const QByteArray &charset)
{
    return qstricmp(charset.constData(), "utf-8") == 0 || qstricmp(charset.constData(), "utf8") == 0;
}

bool isAsciiName(const QByteArray &charset)
{
    return charset.isEmpty() || qstricmp(charset.constData(), "us-ascii") == 0
        || qstricmp(charset.constData(), "ascii") == 0;
}

// Converts with iconv, putting U+FFFD for each byte that the charset cannot
// read, so that nothing is dropped silently. Returns false when iconv does
// not know the charset.
bool iconvToUtf8(const QByteArray &charset, const char *data, int length, QByteArray &out)
{
    ensureGMime();
    // GMime knows the aliases mail uses for charsets; iconv itself tells
    // whether it can convert (GMime's cached opener accepts unknown names).
    iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(cString(charset).constData()));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    out.clear();
    out.reserve(length * 2 + 16);
    char buffer[4096];
    char *in = const_cast<char *>(data);
    size_t inLeft = static_cast<size_t>(length);
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<int>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (a truncated sequence at the end): one byte is
        // replaced and skipped.
        out.append(replacementUtf8);
        ++in;
        --inLeft;
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<int>(outPtr - buffer));
    iconv_close(cd);
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

QByteArray decodeQWord(const char *data, int length)
{
    QByteArray out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < length && hexValue(data[i + 1]) >= 0 && hexValue(data[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(data[i + 1]) * 16 + hexValue(data[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One "=?charset?E?text?=" at position start, or false.
struct EncodedWord {
    int end = 0;
    QByteArray charset;
    QByteArray bytes;
};

bool readEncodedWord(const QByteArray &value, int start, EncodedWord &word)
{
    const int length = value.size();
    const char *s = value.constData();
    int i = start + 2;
    const int charsetBegin = i;
    while (i < length && s[i] != '?' && !isWhiteSpace(s[i])) {
        ++i;
    }
    if (i >= length || s[i] != '?' || i == charsetBegin || i + 2 >= length || s[i + 2] != '?') {
        return false;
    }
    QByteArray charset(s + charsetBegin, i - charsetBegin);
    const int star = charset.indexOf('*'); // RFC 2231 language suffix
    if (star >= 0) {
        charset.truncate(star);
    }
    const char method = s[i + 1];
    if (method != 'B' && method != 'b' && method != 'Q' && method != 'q') {
        return false;
    }
    const int textBegin = i + 3;
    int textEnd = textBegin;
    while (textEnd + 1 < length && !(s[textEnd] == '?' && s[textEnd + 1] == '=')) {
        if (isWhiteSpace(s[textEnd])) {
            return false;
        }
        ++textEnd;
    }
    if (textEnd + 1 >= length) {
        return false;
    }
    word.charset = charset;
    if (method == 'B' || method == 'b') {
        word.bytes = QByteArray::fromBase64(QByteArray::fromRawData(s + textBegin, textEnd - textBegin));
    } else {
        word.bytes = decodeQWord(s + textBegin, textEnd - textBegin);
    }
    word.end = textEnd + 2;
    return true;
}

// Text that holds "=?" would read back as encoded words when written as
// is; it is written as UTF-8 base64 words, each under 76 characters and
// never splitting a character.
QByteArray encodeAsWords(const QString &text)
{
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty()) {
            return;
        }
        if (!out.isEmpty()) {
            out.append(' ');
        }
        out.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length - 1;
        if (chunk.size() + bytes.size() > 45) {
            flush();
        }
        chunk.append(bytes);
    }
    flush();
    return out;
}

} // namespace

QString guess8Bit(const char *data, int length)
{
    if (isAscii(data, length)) {
        return QString::fromLatin1(data, length);
    }
    if (isValidUtf8(data, length)) {
        return QString::fromUtf8(data, length);
    }
    QByteArray out;
    if (iconvToUtf8(QByteArrayLiteral("WINDOWS-1252"), data, length, out)) {
        return QString::fromUtf8(out);
    }
    return QString::fromLatin1(data, length);
}

QString toUnicode(const QByteArray &charset, const char *data, int length)
{
    if (isAsciiName(charset)) {
        return guess8Bit(data, length);
    }
    if (isUtf8Name(charset)) {
        return QString::fromUtf8(data, length); // invalid sequences become U+FFFD
    }
    QByteArray out;
    if (iconvToUtf8(charset, data, length, out)) {
        return QString::fromUtf8(out);
    }
    return guess8Bit(data, length);
}

QByteArray cString(const QByteArray &value)
{
    if (!value.contains('\0')) {
        return value;
    }
    QByteArray copy = value;
    copy.replace('\0', ' ');
    return copy;
}

QByteArray unfold(const QByteArray &value)
{
    if (value.indexOf('\n') < 0 && value.indexOf('\r') < 0) {
        return value.trimmed();
    }
    // A fold (line break before white space) goes away; a bare line break,
    // which no header may hold, becomes a space so that words stay apart.
    QByteArray out;
    out.reserve(value.size());
    const int n = value.size();
    for (int i = 0; i < n; ++i) {
        const char c = value[i];
        if (c != '\r' && c != '\n') {
            out.append(c);
            continue;
        }
        if (c == '\r' && i + 1 < n && value[i + 1] == '\n') {
            ++i;
        }
        if (i + 1 < n && value[i + 1] != ' ' && value[i + 1] != '\t') {
            out.append(' ');
        }
    }
    return out.trimmed();
}

QString decodeHeaderText(const QByteArray &value)
{
    const int eq = value.indexOf("=?");
    if (eq < 0) {
        return guess8Bit(value.constData(), value.size());
    }
    QString result;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    bool lastWasWord = false;
    auto flush = [&] {
        if (!pendingBytes.isEmpty()) {
            result += toUnicode(pendingCharset, pendingBytes.constData(), pendingBytes.size());
        }
        pendingBytes.clear();
        pendingCharset.clear();
    };
    int pos = 0;
    int search = eq;
    while (search >= 0) {
        EncodedWord word;
        if (!readEncodedWord(value, search, word)) {
            search = value.indexOf("=?", search + 2);
            continue;
        }
        const char *literal = value.constData() + pos;
        const int literalLength = search - pos;
        bool onlySpace = true;
        for (int i = 0; i < literalLength; ++i) {
            if (!isWhiteSpace(literal[i])) {
                onlySpace = false;
                break;
            }
        }
        // White space between two encoded words is not part of the text.
        if (!(lastWasWord && onlySpace)) {
            flush();
            result += guess8Bit(literal, literalLength);
        }
        // Words of one charset are joined before conversion: a multi-byte
        // character may be split across two of them.
        if (qstricmp(pendingCharset.constData(), word.charset.constData()) != 0) {
            flush();
            pendingCharset = word.charset;
        }
        pendingBytes += word.bytes;
        lastWasWord = true;
        pos = word.end;
        search = value.indexOf("=?", pos);
    }
    flush();
    result += guess8Bit(value.constData() + pos, value.size() - pos);
    return result;
}

QByteArray encodeHeaderText(const QString &input)
{
    // A header holds one line of text: line breaks become spaces.
    QString text = input;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    bool plain = true;
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u < 0x20) {
            plain = false;
            break;
        }
    }
    if (plain && !utf8.contains("=?")) {
        return utf8;
    }
    if (utf8.contains("=?")) {
        return encodeAsWords(text);
    }
    ensureGMime();
    char *encoded = g_mime_utils_header_encode_text(nullptr, cString(utf8).constData(), nullptr);
    QByteArray out(encoded);
    g_free(encoded);
    return unfold(out);
}

QByteArray foldHeader(const QByteArray &name, const QByteArray &value, bool structured)
{
    const QByteArray line = name + ": " + unfold(value);
    if (line.size() <= 78) {
        return line;
    }
    ensureGMime();
    const QByteArray input = cString(line);
    char *folded = structured ? g_mime_utils_structured_header_fold(nullptr, nullptr, input.constData())
                              : g_mime_utils_unstructured_header_fold(nullptr, nullptr, input.constData());
    QByteArray out(folded);
    g_free(folded);
    while (out.endsWith('\n') || out.endsWith('\r')) {
        out.chop(1);
    }
    return out;
}

namespace {

GMimeContentEncoding toGMime(Headers::ContentEncoding encoding)
{
    switch (encoding) {
    case Headers::ContentEncoding::SevenBit:
        return GMIME_CONTENT_ENCODING_7BIT;
    case Headers::ContentEncoding::EightBit:
        return GMIME_CONTENT_ENCODING_8BIT;
    case Headers::ContentEncoding::Binary:
        return GMIME_CONTENT_ENCODING_BINARY;
    case Headers::ContentEncoding::QuotedPrintable:
        return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    case Headers::ContentEncoding::Base64:
        return GMIME_CONTENT_ENCODING_BASE64;
    case Headers::ContentEncoding::UUEncode:
        return GMIME_CONTENT_ENCODING_UUENCODE;
    }
    return GMIME_CONTENT_ENCODING_7BIT;
}

bool isIdentity(Headers::ContentEncoding encoding)
{
    return encoding == Headers::ContentEncoding::SevenBit || encoding == Headers::ContentEncoding::EightBit
        || encoding == Headers::ContentEncoding::Binary;
}

QByteArray runEncoding(GMimeEncoding &state, const QByteArray &data)
{
    QByteArray out;
    out.resize(static_cast<int>(g_mime_encoding_outlen(&state, static_cast<size_t>(data.size()))) + 64);
    const size_t n = g_mime_encoding_flush(&state, data.constData(), static_cast<size_t>(data.size()), out.data());
    out.resize(static_cast<int>(n));
    return out;
}

} // namespace

QByteArray decode(Headers::ContentEncoding encoding, const QByteArray &data)
{
    if (isIdentity(encoding)) {
        return data;
    }
    ensureGMime();
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, toGMime(encoding));
    return runEncoding(state, data);
}

QByteArray encode(Headers::ContentEncoding encoding, const QByteArray &data)
{
    if (isIdentity(encoding)) {
        return data;
    }
    ensureGMime();
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, toGMime(encoding));
    return runEncoding(state, data);
}

Headers::ContentEncoding bestEncoding(const QByteArray &data, bool isText)
{
    int eightBit = 0;
    int lineLength = 0;
    bool longLine = false;
    bool control = false;
    for (char c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\n') {
            lineLength = 0;
            continue;
        }
        if (++lineLength > 998) {
            longLine = true;
        }
        if (u >= 0x80) {
            ++eightBit;
        } else if (u == 0 || (u < 0x20 && u != '\t' && u != '\r')) {
            control = true;
        }
    }
    if (!isText || control) {
        return Headers::ContentEncoding::Base64;
    }
    if (eightBit == 0 && !longLine) {
        return Headers::ContentEncoding::SevenBit;
    }
    // Quoted-printable stays readable while most bytes are ASCII.
    return eightBit * 4 < data.size() ? Headers::ContentEncoding::QuotedPrintable : Headers::ContentEncoding::Base64;
}

const char *encodingName(Headers::ContentEncoding encoding)
{
    switch (encoding) {
    case Headers::ContentEncoding::SevenBit:
        return "7bit";
    case Headers::ContentEncoding::EightBit:
        return "8bit";
    case Headers::ContentEncoding::Binary:
        return "binary";
    case Headers::ContentEncoding::QuotedPrintable:
        return "quoted-printable";
    case Headers::ContentEncoding::Base64:
        return "base64";
    case Headers::ContentEncoding::UUEncode:
        return "x-uuencode";
    }
    return "7bit";
}

Headers::ContentEncoding encodingFromName(const QByteArray &name)
{
    const QByteArray n = name.trimmed().toLower();
    if (n == "8bit") {
        return Headers::ContentEncoding::EightBit;
    }
    if (n == "binary") {
        return Headers::ContentEncoding::Binary;
    }
    if (n == "quoted-printable") {
        return Headers::ContentEncoding::QuotedPrintable;
    }
    if (n == "base64") {
        return Headers::ContentEncoding::Base64;
    }
    if (n == "x-uuencode" || n == "uuencode" || n == "x-uue") {
        return Headers::ContentEncoding::UUEncode;
    }
    return Headers::ContentEncoding::SevenBit;
}

QByteArray lfToCrLf(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 32 + 2);
    char previous = 0;
    for (char c : data) {
        if (c == '\n' && previous != '\r') {
            out.append('\r');
        }
        out.append(c);
        previous = c;
    }
    return out;
}

QByteArray newBoundary()
{
    // "=_" never occurs in quoted-printable or base64 text, so the
    // boundary cannot collide with an encoded body.
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray boundary("=_");
    for (int i = 0; i < 28; ++i) {
        boundary.append(alphabet[QRandomGenerator::global()->bounded(62)]);
    }
    return boundary;
}

} // namespace Codec
} // namespace Vellum
