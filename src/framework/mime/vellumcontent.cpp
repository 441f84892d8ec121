// Content: parsing, change tracking and rendering of one MIME entity and its
// children. Untouched headers and parts are always copied from the source
// bytes; only what changed is rendered.
#include "vellumcontent.h"
#include "vellumcodec_p.h"
#include "vellumcontent_p.h"
#include "vellumheaders_p.h"
#include "vellummessage.h"

#include <algorithm>
#include <cstring>

namespace Vellum {

namespace {

// Children per multipart beyond which the multipart is kept as one opaque
// body: the part objects would otherwise outgrow the input many times.
constexpr int maxChildren = 10000;

// Accepts the bytes 33 to 126 except the colon, which is the RFC 5322 set for field names. Space,
// DEL and 8-bit bytes end a name, so a line of raw 8-bit text with a colon in it is not read as a
// header.
bool isNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':';
}

// End of the line starting at pos (after its LF, or limit) and the end of its
// text (before CR LF or LF).
void lineBounds(const char *s, int pos, int limit, int &next, int &textEnd)
{
    // Callers pass pos <= limit, so the length cannot go negative. A last line without LF ends at
    // limit for both results, and a CR at its end then stays part of the text.
    const void *lf = std::memchr(s + pos, '\n', static_cast<size_t>(limit - pos));
    if (!lf) {
        next = textEnd = limit;
        return;
    }
    const int at = static_cast<int>(static_cast<const char *>(lf) - s);
    next = at + 1;
    // For "ab\r\n" at 0 the LF is at 3, so next is 4 and textEnd is 2. The at > pos test keeps the
    // CR look-up inside the line. An empty line gives textEnd == pos, which is how the callers
    // recognise a blank line.
    textEnd = (at > pos && s[at - 1] == '\r') ? at - 1 : at;
}

// The name points into the source buffer and is not NUL-terminated, so the length goes with it.
// Comparing lengths first stops prefix matches: "Topic" is not taken for "To". Names outside the
// list become a Generic that keeps the spelling of the source.
std::unique_ptr<Headers::Base> createHeader(const char *name, int length)
{
    auto is = [&](const char *known) {
        return static_cast<int>(std::strlen(known)) == length && qstrnicmp(name, known, length) == 0;
    };
    using namespace Headers;
    if (is("Subject")) {
        return std::make_unique<Subject>();
    }
    if (is("From")) {
        return std::make_unique<From>();
    }
    if (is("To")) {
        return std::make_unique<To>();
    }
    if (is("Cc")) {
        return std::make_unique<Cc>();
    }
    if (is("Date")) {
        return std::make_unique<Date>();
    }
    if (is("Message-ID")) {
        return std::make_unique<MessageID>();
    }
    if (is("Content-Type")) {
        return std::make_unique<ContentType>();
    }
    if (is("Content-Transfer-Encoding")) {
        return std::make_unique<ContentTransferEncoding>();
    }
    if (is("Content-Disposition")) {
        return std::make_unique<ContentDisposition>();
    }
    if (is("Bcc")) {
        return std::make_unique<Bcc>();
    }
    if (is("Reply-To")) {
        return std::make_unique<ReplyTo>();
    }
    if (is("Sender")) {
        return std::make_unique<Sender>();
    }
    if (is("In-Reply-To")) {
        return std::make_unique<InReplyTo>();
    }
    if (is("References")) {
        return std::make_unique<References>();
    }
    if (is("Content-ID")) {
        return std::make_unique<ContentID>();
    }
    if (is("Content-Description")) {
        return std::make_unique<ContentDescription>();
    }
    if (is("Organization")) {
        return std::make_unique<Organization>();
    }
    if (is("MIME-Version")) {
        return std::make_unique<MIMEVersion>();
    }
    return std::make_unique<Generic>(QByteArray(name, length));
}

// Whether [pos, textEnd) is "Name: value" (white space allowed before the
// colon); gives the end of the name and the position of the colon.
bool isHeaderLine(const char *s, int pos, int textEnd, int &nameEnd, int &colon)
{
    colon = pos;
    while (colon < textEnd && isNameChar(s[colon])) {
        ++colon;
    }
    nameEnd = colon;
    while (colon < textEnd && (s[colon] == ' ' || s[colon] == '\t')) {
        ++colon;
    }
    // In "Subject : hi" nameEnd is 7 and colon is 8. A line that starts with the colon has an
    // empty name and fails. Both positions are written even when the result is false, so callers
    // must look at the result first.
    return nameEnd > pos && colon < textEnd && s[colon] == ':';
}

bool isHeaderLine(const char *s, int pos, int textEnd)
{
    int nameEnd;
    int colon;
    return isHeaderLine(s, pos, textEnd, nameEnd, colon);
}

// Past the lines at pos that hold only spaces and tabs, when a header line
// follows them; else pos.
int skipBlankishLines(const char *s, int pos, int limit)
{
    int at = pos;
    while (at < limit) {
        int next;
        int textEnd;
        lineBounds(s, at, limit, next, textEnd);
        if (textEnd == at) {
            return pos; // a real blank line: no header block
        }
        bool blankish = true;
        for (int i = at; i < textEnd; ++i) {
            // A CR counts as blank here because lineBounds() strips just one: a line "\r\r\n"
            // still has "\r" as its text.
            if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
                blankish = false;
                break;
            }
        }
        if (!blankish) {
            // The skipped lines count only when a header comes straight after them. Lines "  " and
            // "To: a" give the start of "To: a", while "  " and "hello" give pos, so the scan then
            // treats the white space as body text.
            return at > pos && isHeaderLine(s, at, textEnd) ? at : pos;
        }
        at = next;
    }
    return pos;
}

// A line at pos inside a header block is neither a header nor indented.
// It is taken as a continuation of the header before it when the block
// resumes: header lines follow it (after at most maxStrayRun such lines in a
// row) and a blank line ends the block. Then strayUntil is set to that blank
// line, so that the scan is done once per block; else the body starts at pos.
bool headerBlockResumes(const char *s, int pos, int limit, int &strayUntil)
{
    constexpr int maxStrayRun = 3;
    // The line at pos is itself a stray one, so the count reaches 1 on the first turn. Three stray
    // lines in a row are accepted and the fourth gives up; an indented line or a header in between
    // starts the count again.
    int strayRun = 0;
    int at = pos;
    while (at < limit) {
        int next;
        int textEnd;
        lineBounds(s, at, limit, next, textEnd);
        if (textEnd == at) {
            // A blank line right after a stray line means that no header followed it, so the stray
            // text is the body and not part of the header block.
            if (strayRun > 0) {
                break;
            }
            strayUntil = at;
            return true;
        }
        if (s[at] == ' ' || s[at] == '\t' || isHeaderLine(s, at, textEnd)) {
            strayRun = 0;
        } else if (++strayRun > maxStrayRun) {
            break;
        }
        at = next;
    }
    // Failure also stores a position that is not negative. The caller scans only while its value
    // is below zero, so a negative answer is not worked out again either. Running into limit
    // without a blank line ends here too.
    strayUntil = pos;
    return false;
}

// Whether the line [pos, textEnd) is a delimiter of the boundary ("--b",
// white space allowed after it) or its close delimiter ("--b--").
enum class Delimiter { None, Part, Close };

Delimiter delimiterAt(const char *s, int pos, int textEnd, const QByteArray &boundary)
{
    // With boundary "b" the length is 3. "--b" and "--b  " are Part, "--bc" is None, and "--b--"
    // is Close because rest is 3 and the two dashes end at 5. The length test comes before memcmp
    // so that the comparison stays within the line. ensureChildren() returns early on an empty
    // boundary, under which a bare "--" would match.
    const int length = boundary.size() + 2;
    if (textEnd - pos < length || s[pos] != '-' || s[pos + 1] != '-'
        || std::memcmp(s + pos + 2, boundary.constData(), static_cast<size_t>(boundary.size())) != 0) {
        return Delimiter::None;
    }
    const int rest = pos + length;
    if (rest + 2 <= textEnd && s[rest] == '-' && s[rest + 1] == '-') {
        return Delimiter::Close;
    }
    for (int i = rest; i < textEnd; ++i) {
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
            return Delimiter::None;
        }
    }
    return Delimiter::Part;
}

bool hasDelimiterLine(const char *s, int pos, int limit, const QByteArray &boundary)
{
    while (pos < limit) {
        int next;
        int textEnd;
        lineBounds(s, pos, limit, next, textEnd);
        if (delimiterAt(s, pos, textEnd, boundary) != Delimiter::None) {
            return true;
        }
        pos = next;
    }
    return false;
}

// Whether the part whose header block starts at pos declares a multipart with
// the given boundary. Reads header lines only up to the first line that is
// blank, a delimiter or not a header, so that looking at every part of a
// body reads each line at most once.
bool declaresBoundary(const char *s, int pos, int limit, const QByteArray &boundary)
{
    QByteArray value;
    bool inContentType = false;
    while (pos < limit) {
        int next;
        int textEnd;
        lineBounds(s, pos, limit, next, textEnd);
        // A line starting with "--" ends the look-ahead even if it belongs to another boundary, so
        // the scan does not run on into the next part.
        if (textEnd == pos || (textEnd - pos >= 2 && s[pos] == '-' && s[pos + 1] == '-')) {
            break;
        }
        int nameEnd;
        int colon;
        if (s[pos] == ' ' || s[pos] == '\t') {
            if (inContentType) {
                value.append(' ').append(s + pos, textEnd - pos);
            }
        } else if (isHeaderLine(s, pos, textEnd, nameEnd, colon)) {
            // The first Content-Type with a value decides, so the next header line ends the
            // search. While the value is still empty the walk goes on, which covers
            // "Content-Type:" with its whole value on the folded line below.
            if (!value.isEmpty()) {
                break;
            }
            inContentType = nameEnd - pos == 12 && qstrnicmp(s + pos, "Content-Type", 12) == 0;
            if (inContentType) {
                value = QByteArray(s + colon + 1, textEnd - colon - 1);
            }
        } else {
            break;
        }
        pos = next;
    }
    if (value.isEmpty()) {
        return false;
    }
    Headers::ContentType type;
    type.from7BitString(value);
    return type.isMultipart() && type.boundary() == boundary;
}

// Result of splitBody(), with the ranges in source order. closeAt and afterClose stay -1 when the
// body ends without a close delimiter. With tooMany set the ranges are incomplete, and
// ensureChildren() discards them.
struct BodySplit {
    std::vector<ContentPrivate::ChildRange> ranges;
    int closeAt = -1;    // the line break before the close delimiter
    int afterClose = -1; // the line after it
    bool tooMany = false;
};

// Splits [bodyBegin, bodyEnd) at the delimiter lines of boundary. With
// nested, a part that declares a multipart of the same boundary takes the
// delimiters up to and including its own close delimiter.
BodySplit splitBody(const char *s, int bodyBegin, int bodyEnd, const QByteArray &boundary, int maxParts, bool nested)
{
    BodySplit split;
    bool open = false;
    int inner = 0; // open same-boundary multiparts inside the current part
    ContentPrivate::ChildRange current{0, 0, 0};
    int pos = bodyBegin;
    while (pos < bodyEnd) {
        int next;
        int textEnd;
        lineBounds(s, pos, bodyEnd, next, textEnd);
        const Delimiter kind = delimiterAt(s, pos, textEnd, boundary);
        if (kind == Delimiter::None) {
            pos = next;
            continue;
        }
        // Inside a nested multipart the delimiters belong to the inner one and are passed over. A
        // close takes one level off, and a part that again declares this boundary adds one. Once
        // inner is back at 0, the next delimiter ends the outer part.
        if (inner > 0) {
            if (kind == Delimiter::Close) {
                --inner;
            } else if (declaresBoundary(s, next, bodyEnd, boundary)) {
                ++inner;
            }
            pos = next;
            continue;
        }
        // The line break before a delimiter belongs to the delimiter.
        int glue = pos;
        if (glue > bodyBegin && s[glue - 1] == '\n') {
            --glue;
            if (glue > bodyBegin && s[glue - 1] == '\r') {
                --glue;
            }
        }
        // Adjacent delimiter lines would otherwise give a part that ends before it begins. In
        // "--b\n--b\n" the first part begins at 4, and the second delimiter's line break puts glue
        // at 3; the maximum makes it 4, an empty part.
        glue = std::max(glue, open ? current.begin : bodyBegin);
        if (open) {
            current.end = glue;
            split.ranges.push_back(current);
            open = false;
        }
        if (kind == Delimiter::Close) {
            split.closeAt = glue;
            split.afterClose = next;
            return split;
        }
        // Tested before a part is opened, so exactly maxParts parts are still accepted and the
        // next part delimiter sets tooMany. A close delimiter has returned before this point and
        // does not count.
        if (static_cast<int>(split.ranges.size()) >= maxParts) {
            split.tooMany = true;
            return split;
        }
        // For the body "x\r\n--b\r\nhi\r\n--b--\r\n" the first delimiter is at 3, its line break
        // at 1 and the next line at 8, giving {1, 8, 8}. The close delimiter at 12 then sets the
        // end to 10, closeAt to 10 and afterClose to 19.
        current = ContentPrivate::ChildRange{glue, next, next};
        open = true;
        if (nested && declaresBoundary(s, next, bodyEnd, boundary)) {
            inner = 1;
        }
        pos = next;
    }
    // Without a close delimiter the last part runs to the end of the body. closeAt stays -1, which
    // later makes renderBody() supply the missing close.
    if (open) {
        current.end = bodyEnd;
        split.ranges.push_back(current);
    }
    return split;
}

} // namespace

ContentPrivate::ContentPrivate(Content *qq)
    : q(qq)
{
}

// This deletes the part objects, so pointers handed out earlier by contents() are dangling
// afterwards.
void ContentPrivate::dropChildren() const
{
    // Cut the back links first: a part being deleted leaves its parent
    // itself, which must not happen while the list is being cleared.
    for (const auto &child : children) {
        child->d->parent = nullptr;
    }
    children.clear();
}

void ContentPrivate::reset()
{
    headBuf.clear();
    bodyBuf.clear();
    begin = end = headEnd = bodyBegin = bodyEnd = 0;
    generatedBody = false;
    // An entity without source has nothing to scan, so it counts as indexed. setSource() turns
    // this off again after calling reset(), and that order matters. Parent, depth, crlf and
    // partBudget are left as they were.
    indexed = true;
    headers.clear();
    childrenParsed = false;
    dropChildren();
    childRanges.clear();
    parsedBoundary.clear();
    tailBegin = 0;
    epilogueBegin = -1;
    structureChanged = false;
    headDirty = false;
    bodyReplaced = false;
    changed = false;
    cache.clear();
    cacheValid = false;
}

// The entity is the range [b, e) of a buffer that it may share with its parent and siblings, so
// the positions are offsets into that whole buffer. Nothing is scanned yet: headEnd and the body
// range hold e as a stand-by value until ensureIndexed() runs.
void ContentPrivate::setSource(const QByteArray &buffer, int b, int e, bool useCrLf, int level)
{
    reset();
    headBuf = buffer;
    bodyBuf = buffer;
    begin = b;
    end = e;
    headEnd = bodyBegin = bodyEnd = e;
    crlf = useCrLf;
    depth = level;
    // The allowance grows with the input: 6400 bytes give 1000 + 100 = 1100 parts.
    // ensureChildren() draws on the budget of the topmost entity, so a part's own figure matters
    // only once it has been taken out of its parent.
    partBudget = 1000 + (e - b) / 64;
    indexed = false;
}

namespace {

// Walks the header block of s[begin, end) line by line, as the header index
// keeps it: index.add(begin, nameEnd, valueBegin, end, junk) for each entry
// (a header, or lines kept verbatim), index.extend(end) for a line that
// continues the last one. Gives where the header block ends and the body
// begins. Stops early once index.enough() says so.
template<typename Index>
void scanHeaderBlock(const char *s, int begin, int end, int maxHeaders, Index &index, int &headEnd, int &bodyBegin)
{
    int pos = begin;
    // The starting assumption is a header block without a body. It holds when the range ends
    // before a blank line or a non-header line is met.
    headEnd = bodyBegin = end;
    // Lines that are only white space before the first header (as some
    // gateways write them) are kept verbatim; the headers follow.
    const int firstHeader = skipBlankishLines(s, begin, end);
    if (firstHeader > begin) {
        index.add(begin, 0, 0, firstHeader, true);
        pos = firstHeader;
    }
    // Up to here, lines that are not headers continue the header before
    // them: see headerBlockResumes().
    int strayAllowedUntil = -1;
    while (pos < end && !index.enough()) {
        int next;
        int textEnd;
        lineBounds(s, pos, end, next, textEnd);
        if (textEnd == pos) { // the blank line ending the header block
            headEnd = pos;
            bodyBegin = next;
            break;
        }
        // An indented line needs an entry to continue. With none yet, it fails the header test
        // below as well and starts the body.
        if ((s[pos] == ' ' || s[pos] == '\t') && index.size() > 0) {
            index.extend(next);
            pos = next;
            continue;
        }
        int nameEnd;
        int colon;
        const bool isHeader = isHeaderLine(s, pos, textEnd, nameEnd, colon);
        // Beyond maxHeaders the remaining header lines share one junk entry that grows line by
        // line. The list stays bounded, yet renderHead() still copies these lines out in full;
        // they just cannot be found by name.
        if (isHeader && index.size() >= maxHeaders) {
            if (!index.lastIsJunk()) {
                index.add(pos, 0, 0, next, true);
            } else {
                index.extend(next);
            }
        } else if (isHeader) {
            // "Subject: hi\r\n" at 0 is added as begin 0, nameEnd 7, valueBegin 8 and end 13. The
            // value thus still has its leading space, and the end takes in the line break so that
            // the entry can be copied whole.
            index.add(pos, nameEnd, colon + 1, next, false);
        } else if (pos == begin && textEnd - pos >= 5 && std::memcmp(s + pos, "From ", 5) == 0) {
            // The separator line of an mbox file is kept verbatim, but only as the very first
            // line. The header test has gone before it, so "From : a" is still a header.
            index.add(pos, 0, 0, next, true);
        } else if (index.size() > 0 && !index.lastIsJunk()
                   && (pos < strayAllowedUntil
                       || (strayAllowedUntil < 0 && headerBlockResumes(s, pos, end, strayAllowedUntil)))) {
            // A folded line that lost its indentation.
            index.extend(next);
        } else {
            // Not a header: the header block ends without a blank line and
            // this line starts the body.
            headEnd = bodyBegin = pos;
            break;
        }
        pos = next;
    }
}

// The value of a header line (or lines) without the line break ending it.
QByteArray rawValue(const char *s, int valueBegin, int end)
{
    // Only the breaks at the very end go. Those inside a folded value stay, so the result may
    // still span several lines.
    int valueEnd = end;
    while (valueEnd > valueBegin && (s[valueEnd - 1] == '\n' || s[valueEnd - 1] == '\r')) {
        --valueEnd;
    }
    return QByteArray(s + valueBegin, valueEnd - valueBegin);
}

} // namespace

void ContentPrivate::ensureIndexed() const
{
    if (indexed) {
        return;
    }
    indexed = true;
    headers.clear();
    // Room for a usual header block at once, rather than growing the list
    // step by step; trimmed to what was found at the end.
    headers.reserve(24);
    // Lets scanHeaderBlock() write straight into the slot list. lastIsJunk() and extend() use the
    // last slot, so the walk asks for size() before it calls them. enough() is false because the
    // index needs the whole block.
    struct Slots {
        std::vector<HeaderSlot> &headers;
        int size() const { return static_cast<int>(headers.size()); }
        bool lastIsJunk() const { return headers.back().junk; }
        bool enough() const { return false; }
        void add(int begin, int nameEnd, int valueBegin, int end, bool junk)
        {
            HeaderSlot slot;
            slot.begin = begin;
            slot.nameEnd = nameEnd;
            slot.valueBegin = valueBegin;
            slot.end = end;
            slot.junk = junk;
            headers.push_back(std::move(slot));
        }
        void extend(int end) { headers.back().end = end; }
    } index{headers};
    bodyEnd = end;
    scanHeaderBlock(headBuf.constData(), begin, end, maxHeaders, index, headEnd, bodyBegin);
    headers.shrink_to_fit();
}

// Reads one header from raw bytes without building a Content or any header object. The name is
// compared without regard to case, and the result is empty when no entry has it.
QByteArray Content::headerValue(const QByteArray &encoded, const char *type)
{
    // The index's walk, keeping only the first entry of that name; it ends
    // with the entry after that one.
    struct FirstOfType {
        const char *s;
        const char *type;
        int typeLength;
        int count = 0;
        bool lastJunk = false;
        bool lastIsMatch = false;
        bool done = false;
        int valueBegin = -1;
        int end = -1;
        int size() const { return count; }
        bool lastIsJunk() const { return lastJunk; }
        bool enough() const { return done; }
        void add(int begin, int nameEnd, int vb, int e, bool junk)
        {
            ++count;
            lastJunk = junk;
            // A match is complete only when the next entry begins, since its folded lines arrive
            // through extend() after add(). Setting done at the match itself would cut a folded
            // value down to its first line.
            if (lastIsMatch) {
                done = true;
            }
            lastIsMatch =
                !junk && valueBegin < 0 && nameEnd - begin == typeLength && qstrnicmp(s + begin, type, typeLength) == 0;
            if (lastIsMatch) {
                valueBegin = vb;
                end = e;
            }
        }
        void extend(int e)
        {
            if (lastIsMatch) {
                end = e;
            }
        }
    } index{encoded.constData(), type, static_cast<int>(std::strlen(type))};
    // The scan needs these two outputs, but they are not used: when it stops early they still hold
    // the end of the input.
    int headEnd;
    int bodyBegin;
    scanHeaderBlock(encoded.constData(), 0, encoded.size(), ContentPrivate::maxHeaders, index, headEnd, bodyBegin);
    if (index.valueBegin < 0) {
        return QByteArray();
    }
    return Codec::unfold(rawValue(encoded.constData(), index.valueBegin, index.end));
}

bool ContentPrivate::slotIs(const HeaderSlot &slot, const char *name) const
{
    if (slot.junk) {
        return false;
    }
    // Slots from the source are compared by their bytes, so looking for a name creates no header
    // objects. A slot with a negative begin has no source text and must hold an object.
    if (slot.begin >= 0) {
        const int length = slot.nameEnd - slot.begin;
        return static_cast<int>(std::strlen(name)) == length
            && qstrnicmp(headBuf.constData() + slot.begin, name, length) == 0;
    }
    return slot.object->is(name);
}

// Creates the header object on first request and returns the same one afterwards. The value is the
// raw source text, still folded. Reading a header this way leaves it unmodified, so renderHead()
// goes on copying the source line. Junk slots have no name and must not be passed in.
Headers::Base *ContentPrivate::materialize(HeaderSlot &slot) const
{
    if (!slot.object) {
        slot.object = createHeader(headBuf.constData() + slot.begin, slot.nameEnd - slot.begin);
        slot.object->d->value = rawValue(headBuf.constData(), slot.valueBegin, slot.end);
        slot.object->d->owner = const_cast<ContentPrivate *>(this);
    }
    return slot.object.get();
}

void ContentPrivate::adopt(Headers::Base *header) const
{
    header->d->owner = const_cast<ContentPrivate *>(this);
}

bool ContentPrivate::owns(const Headers::Base *header) const
{
    for (const HeaderSlot &slot : headers) {
        if (slot.object.get() == header) {
            return true;
        }
    }
    return false;
}

// Takes a header out of the entity that holds it and leaves the caller as its owner. A header
// without an owner just passes through.
void ContentPrivate::detach(Headers::Base *header)
{
    ContentPrivate *owner = header->d->owner;
    header->d->owner = nullptr;
    if (!owner) {
        return;
    }
    for (auto it = owner->headers.begin(); it != owner->headers.end(); ++it) {
        if (it->object.get() == header) {
            // The slot owns the object, so it must let go before erase(), which would otherwise
            // delete the header that the caller is about to place elsewhere.
            it->object.release();
            owner->headers.erase(it);
            owner->headerChanged();
            return;
        }
    }
}

bool ContentPrivate::isMultipart() const
{
    return q->effectiveMimeType().startsWith("multipart/");
}

void ContentPrivate::ensureChildren() const
{
    if (childrenParsed) {
        return;
    }
    // Set before the early returns, so an entity that cannot be split is not tried again. It then
    // has no children and its body is kept as one block of bytes. setBody() clears the flag,
    // because a new body has to be split afresh.
    childrenParsed = true;
    ensureIndexed();
    if (depth >= maxDepth || !isMultipart()) {
        return;
    }
    const Headers::ContentType *type = const_cast<Content *>(q)->contentType(false);
    const QByteArray boundary = type ? type->boundary() : QByteArray();
    if (boundary.isEmpty()) {
        return;
    }
    // The budget lies with the topmost entity and is shared by the whole tree, so deep nesting
    // cannot multiply the number of parts. With 64000 bytes it starts at 2000, which is below
    // maxChildren; after a multipart of 300 parts, 1700 are left.
    const ContentPrivate *top = this;
    while (top->parent) {
        top = top->parent->d.get();
    }
    const int maxParts = std::min(maxChildren, top->partBudget);
    const char *s = bodyBuf.constData();
    BodySplit split = splitBody(s, bodyBegin, bodyEnd, boundary, maxParts, false);
    // More delimiters after the close one: a part reused this boundary for
    // a multipart of its own, whose close delimiter ended the split early.
    // Splitting again with the nesting tracked keeps the later parts.
    if (split.afterClose >= 0 && hasDelimiterLine(s, split.afterClose, bodyEnd, boundary)) {
        split = splitBody(s, bodyBegin, bodyEnd, boundary, maxParts, true);
    }
    // When there are too many parts or no delimiter at all, nothing has been stored yet. The
    // entity keeps its body bytes unchanged and contents() is empty.
    if (split.tooMany || split.ranges.empty()) {
        return;
    }
    top->partBudget -= static_cast<int>(split.ranges.size());
    childRanges = split.ranges;
    parsedBoundary = boundary;
    // The tail starts at the line break before the close delimiter, so copying from here brings
    // the close line and the epilogue along. Without a close delimiter the tail is empty and
    // epilogueBegin is -1.
    tailBegin = split.closeAt >= 0 ? split.closeAt : bodyEnd;
    epilogueBegin = split.afterClose;
    children.reserve(split.ranges.size());
    for (const ChildRange &range : split.ranges) {
        auto child = std::make_unique<Content>();
        // The child refers to its range of the same buffer and is not indexed until something asks
        // for its headers or body. That holds for the nested levels too, so a tree is parsed only
        // as far as it is used.
        child->d->setSource(bodyBuf, range.begin, range.end, crlf, depth + 1);
        child->d->parent = q;
        children.push_back(std::move(child));
    }
}

// The change has to reach the topmost entity, since its bytes contain those of the parts below.
// Stopping earlier would let an ancestor return its source or an outdated cache. Siblings keep
// their state and are still copied verbatim.
void ContentPrivate::markChanged()
{
    for (ContentPrivate *p = this; p; p = p->parent ? p->parent->d.get() : nullptr) {
        p->changed = true;
        p->cacheValid = false;
    }
}

void ContentPrivate::headerChanged()
{
    // Kept apart from the general flag so that a change to the body or to a child leaves the
    // header block byte for byte as it was.
    headDirty = true;
    markChanged();
}

void ContentPrivate::bodyChanged()
{
    markChanged();
}

void ContentPrivate::aboutToChangeHeader(const Headers::Base *header)
{
    // The children are split by the boundary the source was written with.
    if (header->is(Headers::ContentType::staticType())) {
        // Has to run before the new value is in place: ensureChildren() reads the boundary once,
        // and with a new one it would not find the old delimiter lines.
        ensureChildren();
    }
}

// Looks for a charset in the entity's own Content-Type, then for a multipart in its text part,
// then in the parent. An attachment without a charset next to a koi8-r text part thus gets koi8-r.
// The search goes upwards only through the parent, so it ends at the top. It may split multiparts
// on the way.
QByteArray ContentPrivate::declaredCharset() const
{
    auto *self = const_cast<Content *>(q);
    if (const Headers::ContentType *type = self->contentType(false)) {
        const QByteArray charset = type->charset();
        if (!charset.isEmpty()) {
            return charset;
        }
    }
    if (isMultipart()) {
        Content *text = self->textContent();
        const Headers::ContentType *type = text && text != q ? text->contentType(false) : nullptr;
        if (type && !type->charset().isEmpty()) {
            return type->charset();
        }
    }
    return parent ? parent->d->declaredCharset() : QByteArray();
}

QByteArray ContentPrivate::nl() const
{
    // The topmost entity decides for the whole tree, so a part that came from elsewhere with other
    // line breaks still gets new lines in the style of the message it is now in.
    const ContentPrivate *top = this;
    while (top->parent) {
        top = top->parent->d.get();
    }
    return top->crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

QByteArray ContentPrivate::renderHead() const
{
    ensureIndexed();
    const QByteArray lineBreak = nl();
    QByteArray out;
    for (const HeaderSlot &slot : headers) {
        // A modified header is written from its object even if it came from the source. Otherwise
        // the source bytes are used, junk lines included, which preserves the original folding and
        // spelling.
        const bool written = slot.object && slot.object->d->modified;
        if (!written && slot.begin >= 0) {
            out.append(headBuf.constData() + slot.begin, slot.end - slot.begin);
            if (!out.endsWith('\n')) {
                out.append(lineBreak);
            }
        } else if (written) {
            QByteArray line =
                Codec::foldHeader(slot.object->type(), slot.object->d->value, slot.object->d->isStructured());
            // foldHeader() separates its lines with LF and leaves the last one open, so the inner
            // breaks are converted here and the final break is added below.
            if (lineBreak.size() == 2) {
                line = Codec::lfToCrLf(line);
            }
            out.append(line);
            out.append(lineBreak);
        }
        // An empty header created by an accessor and never set is not written.
    }
    return out;
}

QByteArray ContentPrivate::renderBody() const
{
    const QByteArray lineBreak = nl();
    const Headers::ContentType *type = const_cast<Content *>(q)->contentType(false);
    QByteArray boundary = type ? type->boundary() : QByteArray();
    if (boundary.isEmpty()) {
        // Falls back to the boundary that the source was split with, so that delimiters can be
        // written even if the Content-Type no longer names one.
        boundary = parsedBoundary.isEmpty() ? QByteArrayLiteral("=_part") : parsedBoundary;
    }
    QByteArray out;
    const bool sourceGlue = !structureChanged && boundary == parsedBoundary && !childRanges.empty()
        && childRanges.size() == children.size();
    // As long as the same parts stand in the same order under the same boundary, the bytes between
    // them are copied. For "x\r\n--b\r\nhi\r\n--b--\r\n" that is [0, 1) as preamble, [1, 8) as
    // delimiter, the rendered child, and [10, 19) as tail. A changed child therefore does not
    // disturb the preamble, its siblings or the epilogue.
    if (sourceGlue) {
        out.append(bodyBuf.constData() + bodyBegin, childRanges.front().glueBegin - bodyBegin);
        for (size_t i = 0; i < children.size(); ++i) {
            const ChildRange &range = childRanges[i];
            out.append(bodyBuf.constData() + range.glueBegin, range.begin - range.glueBegin);
            out.append(children[i]->d->render());
        }
        out.append(bodyBuf.constData() + tailBegin, bodyEnd - tailBegin);
        if (epilogueBegin < 0) { // the source lacked its close delimiter
            out.append(lineBreak + "--" + boundary + "--" + lineBreak);
        }
        return out;
    }
    // The preamble stays; a body in which no delimiter was found is all
    // preamble and stays as a whole.
    if (!childRanges.empty()) {
        out.append(bodyBuf.constData() + bodyBegin, childRanges.front().glueBegin - bodyBegin);
    } else {
        out.append(bodyBuf.constData() + bodyBegin, bodyEnd - bodyBegin);
        // The loop below puts a line break before the delimiter, so the breaks at the end of the
        // preamble are dropped to avoid blank lines between them.
        while (out.endsWith('\n') || out.endsWith('\r')) {
            out.chop(1);
        }
    }
    for (const auto &child : children) {
        // With no preamble the first delimiter opens the body directly, without a line break
        // before it.
        if (!out.isEmpty()) {
            out.append(lineBreak);
        }
        out.append("--" + boundary + lineBreak);
        out.append(child->d->render());
    }
    out.append(lineBreak + "--" + boundary + "--" + lineBreak);
    if (epilogueBegin >= 0) {
        out.append(bodyBuf.constData() + epilogueBegin, bodyEnd - epilogueBegin);
    }
    return out;
}

QByteArray ContentPrivate::bodyBytes() const
{
    ensureIndexed();
    // This does not force a split: if the children were never parsed, none of them can have
    // changed and the source bytes are still right. The second branch covers a multipart whose
    // parts have all been taken out, where the source bytes would bring them back.
    if (childrenParsed && !children.empty()) {
        bool childChanged = structureChanged;
        for (const auto &child : children) {
            childChanged = childChanged || child->d->changed;
        }
        if (childChanged) {
            return renderBody();
        }
    } else if (childrenParsed && structureChanged) {
        return renderBody();
    }
    const QByteArray raw = bodyBuf.mid(bodyBegin, bodyEnd - bodyBegin);
    // Encoded bodies made by setDecodedContent() are brought to the line breaks of the tree here,
    // at output time, because the part may join a message with other line breaks later. Bodies
    // given to setBody() go out as they are.
    return generatedBody && nl().size() == 2 ? Codec::lfToCrLf(raw) : raw;
}

QByteArray ContentPrivate::render() const
{
    // An unchanged entity is its source range, byte for byte. This is what keeps untouched parts
    // identical when something beside them is edited.
    if (!changed) {
        if (begin == 0 && end == headBuf.size()) {
            return headBuf;
        }
        return headBuf.mid(begin, end - begin);
    }
    ensureIndexed();
    QByteArray out = headDirty ? renderHead() : headBuf.mid(begin, headEnd - begin);
    const QByteArray body = bodyBytes();
    // The original blank line is reused while the body is still the source's. After setBody() the
    // body offsets refer to another buffer than headEnd, so bodyReplaced is tested before the two
    // are compared. In the other case a fresh line break is written, unless head and body are both
    // empty.
    if (!bodyReplaced && bodyBegin > headEnd) {
        out.append(headBuf.constData() + headEnd, bodyBegin - headEnd);
    } else if (!out.isEmpty() || !body.isEmpty()) {
        out.append(nl());
    }
    out.append(body);
    return out;
}

Content::Content()
    : d(new ContentPrivate(this))
{
}

Content::~Content()
{
    // A part deleted directly leaves its parent; a parent going away lets
    // go of its parts first, so that they do not try to leave it.
    d->dropChildren();
    if (d->parent) {
        auto &siblings = d->parent->d->children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it->get() == this) {
                // The slot must let go of the object first, because it is already being destroyed
                // and erase() would delete it a second time.
                it->release();
                siblings.erase(it);
                d->parent->d->structureChanged = true;
                d->parent->d->markChanged();
                break;
            }
        }
    }
}

void Content::setContent(const QByteArray &content)
{
    // The first line break decides for the whole content: "A: b\r\nC: d\n" counts as CRLF, and
    // input without any LF as LF. A part follows its parent instead. Previous headers and parts
    // are deleted by setSource(), so pointers to them end here.
    const int lf = content.indexOf('\n');
    const bool crlf = lf > 0 && content[lf - 1] == '\r';
    const int level = d->parent ? d->parent->d->depth + 1 : 0;
    d->setSource(content, 0, content.size(), d->parent ? d->parent->d->crlf : crlf, level);
    if (d->parent) {
        d->markChanged();
    }
}

void Content::parse()
{
    // Indexes the header block only; splitting into parts waits until the children are asked for.
    d->ensureIndexed();
}

void Content::assemble()
{
    if (!d->changed) {
        return;
    }
    d->ensureIndexed();
    // A multipart with parts needs a boundary in its header before anything is rendered, since
    // renderBody() takes the delimiter from there.
    if (d->isMultipart() && !d->children.empty()) {
        Headers::ContentType *type = contentType();
        if (type->boundary().isEmpty()) {
            type->setBoundary(Codec::newBoundary());
        }
    }
    // The children go first because they may still be given boundaries of their own, and those
    // must be in the bytes that this entity caches below.
    for (Content *child : contents()) {
        child->assemble();
    }
    if (!d->cacheValid && d->changed) {
        d->cache = d->render();
        d->cacheValid = true;
    }
}

void Content::clear()
{
    Content *parent = d->parent;
    d->reset();
    d->parent = parent;
    // With the head marked dirty and the body as replaced, render() gives an empty result and no
    // separator line. The entity stays in its parent, which is marked as changed as well.
    d->headDirty = true;
    d->bodyReplaced = true;
    d->markChanged();
}

QByteArray Content::encodedContent(bool useCrLf) const
{
    QByteArray out;
    if (!d->changed) {
        out = d->render();
    } else {
        // The cache holds the entity with its own line breaks. The CRLF conversion works on the
        // returned copy, so calls with and without useCrLf can alternate. No boundary is made up
        // here for a multipart that lacks one; assemble() does that.
        if (!d->cacheValid) {
            d->cache = d->render();
            d->cacheValid = true;
        }
        out = d->cache;
    }
    return useCrLf ? Codec::lfToCrLf(out) : out;
}

QByteArray Content::head() const
{
    d->ensureIndexed();
    return d->headDirty ? d->renderHead() : d->headBuf.mid(d->begin, d->headEnd - d->begin);
}

QByteArray Content::body() const
{
    return d->bodyBytes();
}

void Content::setBody(const QByteArray &body)
{
    // The head must be indexed before the body is swapped. If ensureIndexed() ran afterwards, it
    // would overwrite bodyBegin and bodyEnd with offsets that belong to the source buffer.
    d->ensureIndexed();
    d->dropChildren();
    d->childRanges.clear();
    d->childrenParsed = false;
    d->structureChanged = false;
    d->parsedBoundary.clear();
    d->epilogueBegin = -1;
    d->bodyBuf = body;
    d->bodyBegin = 0;
    d->bodyEnd = body.size();
    d->bodyReplaced = true;
    // Cleared because the bytes given here are final. A caller that wants line breaks adapted at
    // output has to set the flag after this call, as setDecodedContent() and addContent() do.
    d->generatedBody = false;
    d->bodyChanged();
}

bool Content::hasContent() const
{
    d->ensureIndexed();
    // The second test is for a multipart composed in memory, which has parts but no body bytes.
    return d->bodyEnd > d->bodyBegin || !contents().isEmpty();
}

QByteArray Content::decodedContent() const
{
    auto *self = const_cast<Content *>(this);
    const Headers::ContentTransferEncoding *cte = self->contentTransferEncoding(false);
    // Without the header the encoding is 7bit, the default of RFC 2045.
    const Headers::ContentEncoding encoding = cte ? cte->encoding() : Headers::ContentEncoding::SevenBit;
    return Codec::decode(encoding, body());
}

void Content::setDecodedContent(const QByteArray &data)
{
    d->ensureIndexed();
    const bool text = effectiveMimeType().startsWith("text/");
    Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
    Headers::ContentEncoding encoding = Codec::bestEncoding(data, text);
    const Headers::ContentEncoding declared = cte ? cte->encoding() : Headers::ContentEncoding::SevenBit;
    // A declared encoding that can carry anything is kept; 7bit and 8bit
    // are kept only while the data is plain 7-bit text.
    const bool keep = declared == Headers::ContentEncoding::QuotedPrintable
        || declared == Headers::ContentEncoding::Base64 || declared == Headers::ContentEncoding::Binary
        || declared == Headers::ContentEncoding::UUEncode || declared == encoding
        || (declared == Headers::ContentEncoding::EightBit && encoding == Headers::ContentEncoding::SevenBit);
    // With 8bit declared, plain ASCII data stays 8bit, but UTF-8 text for which quoted-printable
    // fits best gets a new header value. Declared base64 stays even for plain ASCII. An existing
    // header without a value is filled in like a missing one.
    if (cte && !cte->isEmpty() && keep) {
        encoding = declared;
    } else {
        contentTransferEncoding(true)->setEncoding(encoding);
    }
    setBody(Codec::encode(encoding, data));
    // Must follow setBody(), which clears the flag. Binary data is left out because a line feed in
    // it is data and must not turn into CRLF.
    d->generatedBody = encoding != Headers::ContentEncoding::Binary;
    // Only a message says MIME-Version, not a part composed before it is
    // added to one.
    if (isTopLevel() && dynamic_cast<Message *>(this) && !hasHeader(Headers::MIMEVersion::staticType())) {
        auto *version = new Headers::MIMEVersion;
        version->from7BitString("1.0");
        appendHeader(version);
    }
}

QString Content::decodedText(bool trimText, bool removeTrailingNewlines) const
{
    auto *self = const_cast<Content *>(this);
    const QByteArray data = decodedContent();
    const Headers::ContentType *type = self->contentType(false);
    // Without a Content-Type an empty charset is passed on. CRLF becomes LF right after the
    // conversion, so the newline loop below has just one kind of line end to strip.
    QString text = Codec::toUnicode(type ? type->charset() : QByteArray(), data.constData(), data.size());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (trimText) {
        text = text.trimmed();
    }
    if (removeTrailingNewlines) {
        while (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
    }
    return text;
}

void Content::fromUnicodeString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // The type is settled before the data is stored, because setDecodedContent() reads it to
    // choose an encoding. A text type such as text/html is kept, while other types become
    // text/plain. Text like "hi" is declared us-ascii; a single accented letter makes it utf-8.
    Headers::ContentType *type = contentType(true);
    if (!type->isText()) {
        type->setMimeType("text/plain");
    }
    type->setCharset(ascii ? "us-ascii" : "utf-8");
    setDecodedContent(utf8);
}

Content::List Content::contents() const
{
    // The first call does the splitting. The returned pointers stay owned by this entity and end
    // with it or with a replaced body.
    d->ensureChildren();
    List list;
    list.reserve(static_cast<int>(d->children.size()));
    for (const auto &child : d->children) {
        list.append(child.get());
    }
    return list;
}

// Takes ownership of the part. A single-part entity is turned into multipart/mixed first: a
// message with the text "hi" that gets an attachment ends up with "hi" as part one and the
// attachment as part two, or the other way round with prepend.
void Content::addContent(Content *content, bool prepend)
{
    d->ensureChildren();
    if (!d->isMultipart()) {
        // The present body and its content headers become the first part.
        const QByteArray oldBody = d->bodyBytes();
        const bool oldGenerated = d->generatedBody;
        std::vector<Headers::Base *> moved;
        for (auto it = d->headers.begin(); it != d->headers.end();) {
            const bool contentHeader = !it->junk
                && (it->begin >= 0 ? qstrnicmp(d->headBuf.constData() + it->begin, "Content-", 8) == 0
                                   : qstrnicmp(it->object->type(), "Content-", 8) == 0);
            if (!contentHeader) {
                ++it;
                continue;
            }
            // The object is made from the source line, then released by its slot before the slot
            // is erased, so it outlives the list entry. Clearing the owner lets appendHeader()
            // accept it as a free header. With an empty old body there is no first part, and these
            // headers are deleted.
            Headers::Base *header = d->materialize(*it);
            it->object.release();
            header->d->owner = nullptr;
            moved.push_back(header);
            it = d->headers.erase(it);
        }
        std::unique_ptr<Content> first;
        if (!oldBody.isEmpty()) {
            first = std::make_unique<Content>();
            for (Headers::Base *header : moved) {
                first->appendHeader(header);
            }
        } else {
            for (Headers::Base *header : moved) {
                delete header;
            }
        }
        if (first) {
            first->setBody(oldBody);
            // Follows setBody(), which clears the flag, so that a body encoded earlier still has
            // its line breaks adapted inside the new first part.
            first->d->generatedBody = oldGenerated;
        }
        d->dropChildren();
        d->childRanges.clear();
        d->bodyBuf.clear();
        d->bodyBegin = d->bodyEnd = 0;
        d->bodyReplaced = true;
        d->generatedBody = false;
        d->epilogueBegin = -1;
        auto *type = new Headers::ContentType;
        type->setMimeType("multipart/mixed");
        setHeader(type);
        d->childrenParsed = true;
        if (first) {
            first->d->parent = this;
            d->children.push_back(std::move(first));
        }
        if (isTopLevel() && dynamic_cast<Message *>(this) && !hasHeader(Headers::MIMEVersion::staticType())) {
            auto *version = new Headers::MIMEVersion;
            version->from7BitString("1.0");
            appendHeader(version);
        }
    }
    Headers::ContentType *type = contentType();
    if (type->boundary().isEmpty()) {
        type->setBoundary(Codec::newBoundary());
    }
    // The part leaves its former parent without being deleted. That also works when the parent is
    // this entity, where the part simply moves to the front or the end. The new parent is set
    // afterwards because removeContent() resets the link.
    if (content->d->parent) {
        content->d->parent->removeContent(content, false);
    }
    content->d->parent = this;
    std::unique_ptr<Content> owned(content);
    if (prepend) {
        d->children.insert(d->children.begin(), std::move(owned));
    } else {
        d->children.push_back(std::move(owned));
    }
    // The stored source ranges no longer match the list, so renderBody() has to write fresh
    // delimiters.
    d->structureChanged = true;
    d->headDirty = true;
    d->markChanged();
}

void Content::removeContent(Content *content, bool del)
{
    d->ensureChildren();
    for (auto it = d->children.begin(); it != d->children.end(); ++it) {
        if (it->get() != content) {
            continue;
        }
        Content *child = it->release();
        d->children.erase(it);
        // Cleared before a possible delete, so that the destructor does not go looking for the
        // part in this list again. With del false the caller owns the part from here on. A content
        // that is not a direct child is left alone and not deleted.
        child->d->parent = nullptr;
        if (del) {
            delete child;
        }
        d->structureChanged = true;
        d->markChanged();
        return;
    }
}

Content *Content::parent() const
{
    return d->parent;
}

Content *Content::topLevel() const
{
    const Content *top = this;
    while (top->d->parent) {
        top = top->d->parent;
    }
    return const_cast<Content *>(top);
}

bool Content::isTopLevel() const
{
    return !d->parent;
}

QSharedPointer<Message> Content::bodyAsMessage() const
{
    // The comparison includes the default type, so a part of a multipart/digest without a
    // Content-Type qualifies too. Other types give a null pointer. The message is built from the
    // decoded bytes, and changes to it do not come back to this entity.
    if (effectiveMimeType() != "message/rfc822") {
        return {};
    }
    auto message = QSharedPointer<Message>::create();
    message->setContent(decodedContent());
    return message;
}

// Returns the first header of that name, or null. The object belongs to this entity and must not
// be deleted by the caller.
Headers::Base *Content::headerByType(const char *type) const
{
    d->ensureIndexed();
    for (HeaderSlot &slot : d->headers) {
        if (d->slotIs(slot, type)) {
            return d->materialize(slot);
        }
    }
    return nullptr;
}

QVector<Headers::Base *> Content::headersByType(const char *type) const
{
    d->ensureIndexed();
    QVector<Headers::Base *> found;
    for (HeaderSlot &slot : d->headers) {
        if (d->slotIs(slot, type)) {
            found.append(d->materialize(slot));
        }
    }
    return found;
}

bool Content::hasHeader(const char *type) const
{
    d->ensureIndexed();
    for (const HeaderSlot &slot : d->headers) {
        // Compares names without creating header objects, unlike headerByType().
        if (d->slotIs(slot, type)) {
            return true;
        }
    }
    return false;
}

void Content::appendHeader(Headers::Base *header)
{
    d->ensureIndexed();
    // A header that is already here keeps its place and state; adding it again would give two
    // slots owning one object.
    if (d->owns(header)) {
        return;
    }
    ContentPrivate::detach(header);
    if (header->is(Headers::ContentType::staticType())) {
        // The source has to be split while its own boundary is the one that is found, before the
        // new Content-Type joins the list.
        d->ensureChildren();
    }
    HeaderSlot slot;
    slot.object.reset(header);
    d->adopt(header);
    header->d->modified = true;
    d->headers.push_back(std::move(slot));
    d->headerChanged();
}

// Takes ownership and replaces the headers of that name, keeping the position of the first.
// Setting To c on the list To a, Subject, To b gives To c, Subject. Without a match the header
// goes to the end.
void Content::setHeader(Headers::Base *header)
{
    d->ensureIndexed();
    // Out of its present place first, this entity included.
    ContentPrivate::detach(header);
    if (header->is(Headers::ContentType::staticType())) {
        d->ensureChildren();
    }
    d->adopt(header);
    header->d->modified = true;
    bool placed = false;
    for (auto it = d->headers.begin(); it != d->headers.end();) {
        if (!d->slotIs(*it, header->type())) {
            ++it;
            continue;
        }
        if (placed) {
            it = d->headers.erase(it);
            continue;
        }
        // A negative begin cuts the slot off from the source line, so slotIs() asks the object for
        // its name from now on.
        it->begin = -1;
        it->junk = false;
        it->object.reset(header);
        placed = true;
        ++it;
    }
    if (!placed) {
        HeaderSlot slot;
        slot.object.reset(header);
        d->headers.push_back(std::move(slot));
    }
    d->headerChanged();
}

bool Content::removeHeader(const char *type)
{
    d->ensureIndexed();
    // Same rule as when setting one: the parts are split before the boundary disappears with the
    // header.
    if (qstricmp(type, Headers::ContentType::staticType()) == 0) {
        d->ensureChildren();
    }
    const auto before = d->headers.size();
    // Removes every header of that name and deletes the objects made for them, so pointers to them
    // end here. Junk lines do not match a name and stay.
    d->headers.erase(std::remove_if(d->headers.begin(), d->headers.end(),
                                    [&](const HeaderSlot &slot) {
                                        return d->slotIs(slot, type);
                                    }),
                     d->headers.end());
    if (d->headers.size() == before) {
        return false;
    }
    d->headerChanged();
    return true;
}

void Content::addPlaceholder(Headers::Base *header)
{
    d->ensureIndexed();
    HeaderSlot slot;
    slot.object.reset(header);
    d->adopt(header);
    // Stays unmodified and does not mark the entity as changed. Merely asking for a header
    // therefore adds nothing to the output, and an untouched entity still returns its source
    // bytes.
    header->d->modified = false;
    d->headers.push_back(std::move(slot));
}

Headers::ContentType *Content::contentType(bool create)
{
    // With create false the result may be null, and callers have to test for it.
    return header<Headers::ContentType>(create);
}

Headers::ContentTransferEncoding *Content::contentTransferEncoding(bool create)
{
    return header<Headers::ContentTransferEncoding>(create);
}

Headers::ContentDisposition *Content::contentDisposition(bool create)
{
    return header<Headers::ContentDisposition>(create);
}

Headers::ContentDescription *Content::contentDescription(bool create)
{
    return header<Headers::ContentDescription>(create);
}

Headers::ContentID *Content::contentID(bool create)
{
    return header<Headers::ContentID>(create);
}

QByteArray Content::effectiveMimeType() const
{
    const auto *type = dynamic_cast<const Headers::ContentType *>(headerByType(Headers::ContentType::staticType()));
    // A Content-Type whose MIME type comes out empty counts as absent, and the defaults below
    // apply.
    if (type) {
        const QByteArray mimeType = type->mimeType();
        if (!mimeType.isEmpty()) {
            return mimeType;
        }
    }
    // In a multipart/digest the default type of a part is message/rfc822 instead of text/plain, as
    // RFC 2046 lays down.
    if (d->parent && d->parent->effectiveMimeType() == "multipart/digest") {
        return QByteArrayLiteral("message/rfc822");
    }
    return QByteArrayLiteral("text/plain");
}

// Searches depth first for text/plain and falls back to the first other text part. With an HTML
// part before a plain one the plain part wins; with HTML and an image the HTML part is returned.
// The result is null when there is no text at all.
Content *Content::textContent()
{
    const QByteArray type = effectiveMimeType();
    if (type == "text/plain") {
        return this;
    }
    Content *anyText = type.startsWith("text/") ? this : nullptr;
    for (Content *child : contents()) {
        if (Content *found = child->textContent()) {
            if (found->effectiveMimeType() == "text/plain") {
                return found;
            }
            if (!anyText) {
                anyText = found;
            }
        }
    }
    return anyText;
}

} // namespace Vellum
