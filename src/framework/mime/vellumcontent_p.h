// Private side of Content: the shared source bytes, the index of the header
// block, the lazily split children and the change state that decides which
// bytes are rendered and which are copied from the source.
#pragma once

#include "vellumcontent.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace Vellum {

// One line (with its continuation lines) of the header block. Offsets point
// into ContentPrivate::headBuf; begin is -1 for a header that was added.
struct HeaderSlot {
    int begin = -1;
    int nameEnd = 0;
    int valueBegin = 0;
    int end = 0;
    bool junk = false; // not a header (an mbox "From " line): kept verbatim
    std::unique_ptr<Headers::Base> object;
};

class ContentPrivate
{
public:
    explicit ContentPrivate(Content *q);

    // Nesting deeper than this is kept as an opaque body.
    static constexpr int maxDepth = 48;
    // Header lines beyond this many are kept verbatim as one non-header
    // slot, so that the index stays a small multiple of the input.
    static constexpr int maxHeaders = 20000;

    void reset();
    void dropChildren() const;
    void setSource(const QByteArray &buffer, int begin, int end, bool crlf, int depth);
    void ensureIndexed() const;
    void ensureChildren() const;
    bool isMultipart() const;

    // Header slots.
    bool slotIs(const HeaderSlot &slot, const char *name) const;
    Headers::Base *materialize(HeaderSlot &slot) const;
    void adopt(Headers::Base *header) const;
    // Takes a header out of the entity that owns it, without deleting it.
    static void detach(Headers::Base *header);
    bool owns(const Headers::Base *header) const;

    // Change state. changed covers the whole subtree and is propagated up.
    void headerChanged();
    void bodyChanged();
    void markChanged();
    void aboutToChangeHeader(const Headers::Base *header);

    // The charset raw 8-bit header text of this entity is tried in first:
    // the one its Content-Type declares; for a multipart, that of its first
    // text part; else its parent's.
    QByteArray declaredCharset() const;

    QByteArray nl() const;
    QByteArray renderHead() const;
    QByteArray renderBody() const;
    QByteArray bodyBytes() const;
    QByteArray render() const;

    Content *q;
    Content *parent = nullptr;

    // The source: header block [begin, headEnd) of headBuf, then the blank
    // line up to bodyBegin, then the body [bodyBegin, bodyEnd) of bodyBuf.
    // Both buffers are the same shared bytes until setBody() replaces one.
    QByteArray headBuf;
    QByteArray bodyBuf;
    int begin = 0;
    int end = 0; // end of the unindexed source range
    mutable int headEnd = 0;
    mutable int bodyBegin = 0;
    mutable int bodyEnd = 0;
    bool crlf = false;
    int depth = 0;
    // Top level only: how many more parts the tree may be split into. Each
    // part object costs a few hundred bytes, so the budget grows with the
    // input and a flood of tiny parts stays one opaque body.
    mutable int partBudget = 0;
    // Lines of the body a composing call produced in LF form, converted to
    // the entity's line breaks when written.
    bool generatedBody = false;

    mutable bool indexed = true;
    mutable std::vector<HeaderSlot> headers;

    mutable bool childrenParsed = false;
    mutable std::vector<std::unique_ptr<Content>> children;
    // Per parsed child: the delimiter line before it ([glueBegin, glueEnd) of
    // this entity's bodyBuf) and its own range.
    struct ChildRange {
        int glueBegin;
        int begin;
        int end;
    };
    mutable std::vector<ChildRange> childRanges;
    mutable QByteArray parsedBoundary;
    mutable int tailBegin = 0;      // the close delimiter and epilogue start here
    mutable int epilogueBegin = -1; // after the close delimiter line; -1: none
    bool structureChanged = false;

    bool headDirty = false;
    bool bodyReplaced = false;
    bool changed = false;
    mutable QByteArray cache;
    mutable bool cacheValid = false;
};

} // namespace Vellum
