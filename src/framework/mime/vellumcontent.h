// A MIME entity: a header block and a body, the body either opaque bytes or,
// for multipart types, a list of child entities. Parsing is total and lazy:
// headers are indexed on first use and decoded one by one when asked for,
// children are split out when contents() is first called. An entity that was
// parsed and not changed encodes to exactly its source bytes. Because even
// const calls parse, one entity must not be used from two threads at once.
// Common breakage is read as other mail readers read it, the bytes kept as
// they are: white-space-only lines before the first header are skipped; a
// header line that lost its indentation continues the header before it when
// more header lines and a blank line follow; a part that reuses its parent's
// boundary for a multipart of its own keeps the delimiters up to its own
// close delimiter, so that the parent's later parts are not lost.
#pragma once

#include "orvelmime_export.h"
#include "vellumheaders.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>

namespace Vellum {

class ContentPrivate;
class Message;

class ORVELMIME_EXPORT Content
{
public:
    using List = QVector<Content *>;

    Content();
    virtual ~Content();
    Content(const Content &) = delete;
    Content &operator=(const Content &) = delete;

    // Replaces everything (headers, body, children) by the given encoded
    // entity. Any bytes are accepted.
    void setContent(const QByteArray &content);
    // Indexes the header block now; everything else is read when asked for.
    // Calling it is optional: every accessor parses what it needs.
    void parse();
    // Renders the entity after changes, so that encodedContent() is cheap.
    void assemble();
    // Removes all headers, the body and the children.
    void clear();

    // The whole entity as encoded bytes: the source bytes while nothing was
    // changed, else a rendering in which untouched headers and parts keep
    // their source bytes. With useCrLf, every bare LF becomes CRLF.
    QByteArray encodedContent(bool useCrLf = false) const;

    // The header block as encoded, without the blank line ending it.
    QByteArray head() const;
    // The encoded body; for a multipart, its preamble, parts and epilogue.
    QByteArray body() const;
    // Sets the encoded body as is (no transfer encoding is applied) and
    // drops the children.
    void setBody(const QByteArray &body);
    bool hasContent() const;

    // The body with its Content-Transfer-Encoding undone.
    QByteArray decodedContent() const;
    // Sets the body from raw data. A declared quoted-printable, base64,
    // binary or uuencode transfer encoding is used as declared; otherwise
    // the fitting one (7bit, quoted-printable or base64) is chosen and
    // written to Content-Transfer-Encoding. A top-level Message also gets
    // MIME-Version.
    void setDecodedContent(const QByteArray &data);
    // The decoded body converted from its charset (undeclared 8-bit text is
    // guessed, undecodable bytes become U+FFFD).
    QString decodedText(bool trimText = false, bool removeTrailingNewlines = false) const;
    // Sets a text body: encodes it in UTF-8 (US-ASCII when it is plain ASCII),
    // writes Content-Type text/... with its charset and a transfer encoding.
    void fromUnicodeString(const QString &text);

    // The child entities of a multipart, in order; empty for other types.
    List contents() const;
    // Takes ownership. A non-multipart entity first becomes multipart/mixed,
    // its present body and content headers moving into a first child (a
    // top-level Message also gets MIME-Version).
    void addContent(Content *content, bool prepend = false);
    // Removes a child; with del it is deleted, else ownership passes to the
    // caller.
    void removeContent(Content *content, bool del = true);

    // The entity this one is a part of; deleting a part removes it from
    // its parent.
    Content *parent() const;
    Content *topLevel() const;
    bool isTopLevel() const;

    // For a message/rfc822 body: the encapsulated message, parsed from the
    // decoded body. It is a copy: changing it does not change this entity.
    QSharedPointer<Message> bodyAsMessage() const;

    // The first header of that name, or null.
    Headers::Base *headerByType(const char *type) const;
    // The first header of that name in the header block of an encoded
    // entity, as a Content given it by setContent() would show it:
    // headerByType(type)->as7BitString(false), or an empty array when it
    // has none. Found without parsing the entity or indexing its headers.
    static QByteArray headerValue(const QByteArray &encoded, const char *type);
    QVector<Headers::Base *> headersByType(const char *type) const;
    bool hasHeader(const char *type) const;
    // Takes ownership and adds the header after the present ones.
    void appendHeader(Headers::Base *header);
    // Takes ownership and replaces every header of the same name (in the
    // place of the first of them).
    void setHeader(Headers::Base *header);
    // Removes and deletes every header of that name; false when none existed.
    bool removeHeader(const char *type);

    // The first header of class T; with create, an absent header is added
    // empty. An empty header added this way is not written when the entity
    // is encoded until it is given a value.
    template<typename T>
    T *header(bool create = false)
    {
        if (Headers::Base *first = headerByType(T::staticType())) {
            if (T *t = dynamic_cast<T *>(first)) {
                return t;
            }
            // A Generic of the same name was added first; look further.
            for (Headers::Base *h : headersByType(T::staticType())) {
                if (T *t = dynamic_cast<T *>(h)) {
                    return t;
                }
            }
        }
        if (!create) {
            return nullptr;
        }
        T *t = new T;
        addPlaceholder(t);
        return t;
    }

    Headers::ContentType *contentType(bool create = true);
    Headers::ContentTransferEncoding *contentTransferEncoding(bool create = true);
    Headers::ContentDisposition *contentDisposition(bool create = true);
    Headers::ContentDescription *contentDescription(bool create = true);
    Headers::ContentID *contentID(bool create = true);

    // The Content-Type with the MIME defaults applied: text/plain when the
    // header is absent or unreadable, message/rfc822 for the parts of a
    // multipart/digest. Lower case.
    QByteArray effectiveMimeType() const;

    // The first text/plain part, else the first text part, depth first
    // (this entity included); null when there is none.
    Content *textContent();

protected:
    // Encodes and adds a header created empty by header<T>(true).
    void addPlaceholder(Headers::Base *header);

private:
    friend class ContentPrivate;
    std::unique_ptr<ContentPrivate> d;
};

} // namespace Vellum
