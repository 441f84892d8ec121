// Byte-level helpers of the MIME seam, on GMime and iconv. Every function
// takes any bytes and returns a value; nothing here can fail.
#include "vellumcodec_p.h"

#include <QRandomGenerator>
#include <QTextCodec>

#include "vellumgmime_p.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Vellum {
namespace Codec {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
    });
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
bool iconvToUtf8(const QByteArray &charset, const char *data, int length, QByteArray &out, int *errors = nullptr)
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
        if (errors) {
            ++*errors;
        }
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

// JIS X 0208 as ISO-2022-JP carries it, row and cell 0x21..0x7E each, to
// Unicode; 0 where nothing is assigned. The standard rows as the JIS tables
// map them, and the vendor rows mail writers use (NEC row 13, the
// NEC-selected IBM rows 89-92) as the Windows code page decodes them, which
// is also how web browsers read ISO-2022-JP.
const std::array<char16_t, 94 * 94> &jis0208Table()
{
    static const std::array<char16_t, 94 * 94> table = [] {
        std::array<char16_t, 94 * 94> t{};
        iconv_t standard = iconv_open("UTF-16LE", "EUC-JP");
        iconv_t vendor = iconv_open("UTF-16LE", "WINDOWS-31J");
        auto convert = [](iconv_t cd, char first, char second) -> char16_t {
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                return 0;
            }
            char in[2] = {first, second};
            char out[8];
            char *inPtr = in;
            char *outPtr = out;
            size_t inLeft = 2;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outPtr - out != 2) {
                return 0;
            }
            return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
        };
        for (int row = 0x21; row <= 0x7E; ++row) {
            for (int cell = 0x21; cell <= 0x7E; ++cell) {
                char16_t c = convert(standard, static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80));
                if (!c) {
                    // The Shift_JIS form of the same row and cell.
                    const int lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
                    const int trail = cell + ((row & 1) ? (cell < 0x60 ? 0x1F : 0x20) : 0x7E);
                    c = convert(vendor, static_cast<char>(lead), static_cast<char>(trail));
                }
                t[static_cast<size_t>((row - 0x21) * 94 + cell - 0x21)] = c;
            }
        }
        if (standard != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(standard);
        }
        if (vendor != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(vendor);
        }
        return t;
    }();
    return table;
}

bool isIso2022JpName(const QByteArray &charset)
{
    return qstricmp(charset.constData(), "iso-2022-jp") == 0 || qstricmp(charset.constData(), "csiso2022jp") == 0;
}

// ISO-2022-JP: ASCII, JIS X 0201 Roman and katakana and JIS X 0208 with its
// vendor rows. Bytes that do not fit become U+FFFD and count in errors. False
// on an escape sequence of a larger variant (JIS X 0212, the ISO-2022-JP-2
// sets), which iconv reads.
bool decodeIso2022Jp(const char *data, int length, QString &out, int &errors)
{
    enum class Set { Ascii, Roman, Katakana, Jis };
    Set set = Set::Ascii;
    out.clear();
    out.reserve(length);
    const auto &jis = jis0208Table();
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == 0x1B) {
            const QByteArray escape = QByteArray::fromRawData(data + i + 1, std::min(2, length - i - 1));
            if (escape == "(B") {
                set = Set::Ascii;
            } else if (escape == "(J") {
                set = Set::Roman;
            } else if (escape == "(I") {
                set = Set::Katakana;
            } else if (escape == "$@" || escape == "$B") {
                set = Set::Jis;
            } else {
                return false;
            }
            i += 2;
            continue;
        }
        if (b == '\n' || b == '\r') {
            // A line break returns to ASCII, as the decoders we follow do.
            if (set == Set::Jis || set == Set::Katakana) {
                set = Set::Ascii;
            }
            out.append(QChar(static_cast<ushort>(b)));
            continue;
        }
        switch (set) {
        case Set::Ascii:
        case Set::Roman:
            if (b >= 0x80 || b == 0x0E || b == 0x0F) {
                out.append(QChar(0xFFFD));
                ++errors;
            } else if (set == Set::Roman && b == 0x5C) {
                out.append(QChar(0x00A5));
            } else if (set == Set::Roman && b == 0x7E) {
                out.append(QChar(0x203E));
            } else {
                out.append(QChar(static_cast<ushort>(b)));
            }
            break;
        case Set::Katakana:
            if (b >= 0x21 && b <= 0x5F) {
                out.append(QChar(0xFF61 + b - 0x21));
            } else {
                out.append(QChar(0xFFFD));
                ++errors;
            }
            break;
        case Set::Jis: {
            const auto trail = i + 1 < length ? static_cast<unsigned char>(data[i + 1]) : 0;
            if (b < 0x21 || b > 0x7E) {
                out.append(QChar(0xFFFD));
                ++errors;
                break;
            }
            if (trail < 0x21 || trail > 0x7E) {
                // A lone lead byte: the next byte is read on its own.
                out.append(QChar(0xFFFD));
                ++errors;
                break;
            }
            const char16_t c = jis[static_cast<size_t>((b - 0x21) * 94 + trail - 0x21)];
            out.append(c ? QChar(c) : QChar(0xFFFD));
            errors += c ? 0 : 1;
            ++i;
            break;
        }
        }
    }
    return true;
}

// Cyrillic letters of KOI8-R and Windows-1251 by byte: the letter's place in
// the alphabet (а = 0 ... я = 32, ё = 6) plus 64 for a capital, or -1.
struct CyrillicCharset {
    const char *name;
    std::array<signed char, 256> letters;
};

const CyrillicCharset &cyrillicCharset(bool koi8)
{
    static const auto make = [](bool isKoi8) {
        CyrillicCharset c{isKoi8 ? "KOI8-R" : "WINDOWS-1251", {}};
        c.letters.fill(-1);
        // Alphabet places of the 32 letters without ё, in KOI8-R order.
        static const signed char koi8Order[32] = {31, 0,  1,  23, 4,  5,  21, 3, 22, 9,  10, 11, 12, 13, 14, 15,
                                                  16, 32, 17, 18, 19, 20, 7,  2, 29, 28, 8,  25, 30, 26, 24, 27};
        for (int i = 0; i < 32; ++i) {
            const int place = isKoi8 ? koi8Order[i] : (i < 6 ? i : i + 1);
            if (isKoi8) {
                c.letters[static_cast<size_t>(0xC0 + i)] = static_cast<signed char>(place);
                c.letters[static_cast<size_t>(0xE0 + i)] = static_cast<signed char>(place + 64);
            } else {
                c.letters[static_cast<size_t>(0xE0 + i)] = static_cast<signed char>(place);
                c.letters[static_cast<size_t>(0xC0 + i)] = static_cast<signed char>(place + 64);
            }
        }
        c.letters[isKoi8 ? 0xA3 : 0xB8] = 6;
        c.letters[isKoi8 ? 0xB3 : 0xA8] = 6 + 64;
        return c;
    };
    static const CyrillicCharset koi8R = make(true);
    static const CyrillicCharset windows1251 = make(false);
    return koi8 ? koi8R : windows1251;
}

// How well bytes read as Russian text in a charset: the log-likelihood of
// the letters (hundredths of a nat, letter frequencies of Russian) less a
// penalty for each capital right after a small letter, which words in the
// wrong one of the two charsets are full of.
int cyrillicScore(const CyrillicCharset &charset, const char *data, int length)
{
    // ln(frequency per mille) * 100, а ... я, ё at place 6.
    static const short logFrequency[33] = {438, 277, 381, 283, 340, 444, 0,   220, 277, 430, 248,
                                           356, 378, 347, 420, 470, 333, 385, 401, 414, 326, 110,
                                           230, 161, 264, 195, 139, 0,   294, 283, 110, 179, 300};
    int score = 0;
    bool previousSmall = false;
    for (int i = 0; i < length; ++i) {
        const int letter = charset.letters[static_cast<unsigned char>(data[i])];
        if (letter < 0) {
            previousSmall = false;
            continue;
        }
        const bool capital = letter >= 64;
        score += logFrequency[letter & 63];
        if (capital && previousSmall) {
            score -= 500;
        }
        previousSmall = !capital;
    }
    return score;
}

// Quotes, dashes, the ellipsis and the numero sign of Windows-1251 (all but
// the last at the same place in Windows-1252): they separate words.
bool isCyrillicPunctuation(unsigned char b)
{
    return b == 0x84 || b == 0x85 || b == 0x93 || b == 0x94 || b == 0x96 || b == 0x97 || b == 0xAB || b == 0xB9
        || b == 0xBB;
}

// KOI8-R or Windows-1251 for undeclared 8-bit text, or null. Only when it is
// reliable: no word mixes Latin letters with 8-bit ones (Latin-1 text such
// as "Grüße" always does), some word has three 8-bit letters, and one of the
// two charsets reads the letters clearly better than the other.
const char *detectCyrillic(const char *data, int length)
{
    bool longWord = false;
    int wordLatin = 0;
    int wordHigh = 0;
    auto endWord = [&] {
        const bool mixed = wordLatin > 0 && wordHigh > 0;
        longWord = longWord || wordHigh >= 3;
        wordLatin = wordHigh = 0;
        return !mixed;
    };
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
            ++wordLatin;
        } else if (b >= 0xC0 || b == 0xA3 || b == 0xB3 || b == 0xA8 || b == 0xB8) {
            ++wordHigh;
        } else if (b >= 0x80 && !isCyrillicPunctuation(b)) {
            return nullptr; // symbols of Windows-1252 or letters of neither
        } else if (!endWord()) {
            return nullptr;
        }
    }
    if (!endWord() || !longWord) {
        return nullptr;
    }
    const int koi8 = cyrillicScore(cyrillicCharset(true), data, length);
    const int windows = cyrillicScore(cyrillicCharset(false), data, length);
    // Two nats: one reading is about seven times as likely as the other.
    constexpr int margin = 200;
    if (koi8 >= windows + margin) {
        return cyrillicCharset(true).name;
    }
    if (windows >= koi8 + margin) {
        return cyrillicCharset(false).name;
    }
    return nullptr;
}

// The bytes in charset, or false when they are not text in it (a byte it
// cannot read, or an unknown charset).
bool decodeStrictly(const QByteArray &charset, const char *data, int length, QString &out)
{
    int errors = 0;
    if (isIso2022JpName(charset)) {
        if (decodeIso2022Jp(data, length, out, errors)) {
            return errors == 0;
        }
    }
    QByteArray utf8;
    if (!iconvToUtf8(charset, data, length, utf8, &errors) || errors > 0) {
        return false;
    }
    out = QString::fromUtf8(utf8);
    return true;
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
    const char *cyrillic = detectCyrillic(data, length);
    if (iconvToUtf8(QByteArray(cyrillic ? cyrillic : "WINDOWS-1252"), data, length, out)) {
        return QString::fromUtf8(out);
    }
    return QString::fromLatin1(data, length);
}

QString decode8Bit(const char *data, int length, const QByteArray &declared)
{
    if (!isAsciiName(declared) && !isUtf8Name(declared) && !isAscii(data, length) && !isValidUtf8(data, length)) {
        QString text;
        if (decodeStrictly(declared, data, length, text)) {
            return text;
        }
    }
    return guess8Bit(data, length);
}

QString toUnicode(const QByteArray &charset, const char *data, int length)
{
    if (isAsciiName(charset)) {
        return guess8Bit(data, length);
    }
    if (isUtf8Name(charset)) {
        return QString::fromUtf8(data, length); // invalid sequences become U+FFFD
    }
    if (isIso2022JpName(charset)) {
        QString text;
        int errors = 0;
        if (decodeIso2022Jp(data, length, text, errors)) {
            return text;
        }
        QByteArray out;
        if (iconvToUtf8(QByteArrayLiteral("ISO-2022-JP-2"), data, length, out)) {
            return QString::fromUtf8(out);
        }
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

QString decodeHeaderText(const QByteArray &value, const QByteArray &declared)
{
    const int eq = value.indexOf("=?");
    if (eq < 0) {
        return decode8Bit(value.constData(), value.size(), declared);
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
            result += decode8Bit(literal, literalLength, declared);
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
    result += decode8Bit(value.constData() + pos, value.size() - pos, declared);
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
