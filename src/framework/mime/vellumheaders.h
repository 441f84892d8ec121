// Header fields of a MIME entity. A header object is owned by the Content it
// belongs to; it keeps its encoded (7-bit) value and decodes it on first use.
// Setting a value marks the owning Content changed, so that its next encoding
// renders the new value while every untouched header keeps its source bytes.
#pragma once

#include "orvelmime_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace Vellum {

class Content;
class ContentPrivate;

namespace Types {

class MailboxPrivate;

// One mailbox of an address list: a display name (decoded, may be empty) and
// an address (the bare local@domain part, may be empty for a name-only entry).
class ORVELMIME_EXPORT Mailbox
{
public:
    using List = QVector<Mailbox>;

    Mailbox();
    Mailbox(const QString &name, const QString &address);
    Mailbox(const Mailbox &other);
    Mailbox &operator=(const Mailbox &other);
    ~Mailbox();

    QString name() const;
    void setName(const QString &name);
    QString address() const;
    void setAddress(const QString &address);
    bool hasAddress() const;
    bool hasName() const;

    // "Name <address>", the name quoted when it needs quoting; only the
    // address when there is no name, only the name when there is no address.
    QString prettyAddress() const;

    bool operator==(const Mailbox &other) const;
    bool operator!=(const Mailbox &other) const { return !(*this == other); }

private:
    QSharedDataPointer<MailboxPrivate> d;
};

} // namespace Types

namespace Headers {

class BasePrivate;

enum class ContentEncoding {
    SevenBit,
    EightBit,
    Binary,
    QuotedPrintable,
    Base64,
    UUEncode,
};

// Base of every header. The encoded value is the single source of truth;
// typed views (addresses, dates, parameters) are decoded from it lazily.
class ORVELMIME_EXPORT Base
{
public:
    virtual ~Base();
    Base(const Base &) = delete;
    Base &operator=(const Base &) = delete;

    // The header name ("Subject"). Valid as long as the header lives.
    virtual const char *type() const = 0;
    // Case-insensitive comparison of the header name.
    bool is(const char *name) const;

    // True when the encoded value holds nothing but white space.
    bool isEmpty() const;

    // The encoded value, unfolded and trimmed; with withHeaderType the
    // header name, ": " and the value.
    QByteArray as7BitString(bool withHeaderType = true) const;
    // Sets the encoded value as it would appear in a message. Line breaks
    // are unfolded when the header is written, so a value can never start a
    // header line of its own.
    void from7BitString(const QByteArray &value);

    // The decoded value as text: encoded words decoded in their charsets,
    // undeclared 8-bit bytes read as UTF-8 or else Windows-1252, bytes that
    // a charset cannot read replaced by U+FFFD.
    QString asUnicodeString() const;
    // Sets the value from text, encoding it as the header's syntax needs
    // (encoded words where the text is not plain ASCII; line breaks in the
    // text become spaces).
    void fromUnicodeString(const QString &text);

    // Empties the value.
    void clear();

protected:
    explicit Base(BasePrivate *dd);
    std::unique_ptr<BasePrivate> d;

private:
    friend class Vellum::Content;
    friend class Vellum::ContentPrivate;
};

// Any header by name, kept as unstructured text.
class ORVELMIME_EXPORT Generic : public Base
{
public:
    explicit Generic(const QByteArray &type);
    ~Generic() override;
    const char *type() const override;
};

// Free text header (RFC 2047 encoded words allowed).
class ORVELMIME_EXPORT Subject : public Base
{
public:
    Subject();
    ~Subject() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT Organization : public Base
{
public:
    Organization();
    ~Organization() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT ContentDescription : public Base
{
public:
    ContentDescription();
    ~ContentDescription() override;
    const char *type() const override;
    static const char *staticType();
};

// A list of mailboxes; members of groups are listed as mailboxes of their own.
class ORVELMIME_EXPORT AddressList : public Base
{
public:
    ~AddressList() override;

    Types::Mailbox::List mailboxes() const;
    QStringList displayNames() const;
    QStringList addresses() const;
    QStringList prettyAddresses() const;

    void setMailboxes(const Types::Mailbox::List &mailboxes);
    void addAddress(const Types::Mailbox &mailbox);
    void addAddress(const QString &address, const QString &name = QString());

protected:
    AddressList();
};

class ORVELMIME_EXPORT From : public AddressList
{
public:
    From();
    ~From() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT Sender : public AddressList
{
public:
    Sender();
    ~Sender() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT ReplyTo : public AddressList
{
public:
    ReplyTo();
    ~ReplyTo() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT To : public AddressList
{
public:
    To();
    ~To() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT Cc : public AddressList
{
public:
    Cc();
    ~Cc() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT Bcc : public AddressList
{
public:
    Bcc();
    ~Bcc() override;
    const char *type() const override;
    static const char *staticType();
};

// An RFC 5322 date. dateTime() is invalid when the value is empty or cannot be
// read as a date; asUnicodeString() gives the value as written.
class ORVELMIME_EXPORT Date : public Base
{
public:
    Date();
    ~Date() override;
    const char *type() const override;
    static const char *staticType();

    QDateTime dateTime() const;
    // Writes the date in RFC 5322 form, keeping its offset from UTC.
    void setDateTime(const QDateTime &dateTime);
};

// A list of message identifiers ("<id@host>"); identifiers are given without
// the angle brackets.
class ORVELMIME_EXPORT Ident : public Base
{
public:
    ~Ident() override;

    QVector<QByteArray> identifiers() const;
    void setIdentifiers(const QVector<QByteArray> &identifiers);
    void appendIdentifier(const QByteArray &identifier);

protected:
    Ident();
};

// An identifier header that holds one identifier.
class ORVELMIME_EXPORT SingleIdent : public Ident
{
public:
    ~SingleIdent() override;

    // The first identifier, or empty.
    QByteArray identifier() const;
    void setIdentifier(const QByteArray &identifier);

protected:
    SingleIdent();
};

class ORVELMIME_EXPORT MessageID : public SingleIdent
{
public:
    MessageID();
    ~MessageID() override;
    const char *type() const override;
    static const char *staticType();

    // A new unique identifier at the given host name.
    void generate(const QByteArray &fqdn);
};

class ORVELMIME_EXPORT ContentID : public SingleIdent
{
public:
    ContentID();
    ~ContentID() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT InReplyTo : public Ident
{
public:
    InReplyTo();
    ~InReplyTo() override;
    const char *type() const override;
    static const char *staticType();
};

class ORVELMIME_EXPORT References : public Ident
{
public:
    References();
    ~References() override;
    const char *type() const override;
    static const char *staticType();
};

// A header of the form "value; name=parameter; ..." (RFC 2045, RFC 2231).
class ORVELMIME_EXPORT Parametrized : public Base
{
public:
    ~Parametrized() override;

    // Parameter names compare case-insensitively; values are decoded.
    QString parameter(const char *name) const;
    bool hasParameter(const char *name) const;
    // An empty value removes the parameter.
    void setParameter(const char *name, const QString &value);

protected:
    explicit Parametrized(BasePrivate *dd);
};

// The media type of an entity. An empty or unreadable value reads as empty
// mimeType(); Content::effectiveMimeType() applies the MIME defaults.
class ORVELMIME_EXPORT ContentType : public Parametrized
{
public:
    ContentType();
    ~ContentType() override;
    const char *type() const override;
    static const char *staticType();

    // Lower-case "type/subtype", or empty.
    QByteArray mimeType() const;
    QByteArray mediaType() const;
    QByteArray subType() const;
    // Setting a multipart type gives it a fresh boundary when it has none.
    void setMimeType(const QByteArray &mimeType);
    bool isMimeType(const char *mimeType) const;
    bool isMediatype(const char *mediaType) const;
    bool isSubtype(const char *subType) const;

    bool isText() const;
    bool isPlainText() const;
    bool isHTMLText() const;
    bool isMultipart() const;

    QByteArray charset() const;
    void setCharset(const QByteArray &charset);
    QByteArray boundary() const;
    void setBoundary(const QByteArray &boundary);
    QString name() const;
    void setName(const QString &name);
};

class ORVELMIME_EXPORT ContentDisposition : public Parametrized
{
public:
    enum Disposition { Invalid, Inline, Attachment };

    ContentDisposition();
    ~ContentDisposition() override;
    const char *type() const override;
    static const char *staticType();

    // Invalid when empty or neither "inline" nor "attachment".
    Disposition disposition() const;
    void setDisposition(Disposition disposition);
    QString filename() const;
    void setFilename(const QString &filename);
};

// An unknown or empty value reads as SevenBit, the MIME default; the bytes
// of such a body are passed through unchanged.
class ORVELMIME_EXPORT ContentTransferEncoding : public Base
{
public:
    ContentTransferEncoding();
    ~ContentTransferEncoding() override;
    const char *type() const override;
    static const char *staticType();

    ContentEncoding encoding() const;
    void setEncoding(ContentEncoding encoding);
};

class ORVELMIME_EXPORT MIMEVersion : public Base
{
public:
    MIMEVersion();
    ~MIMEVersion() override;
    const char *type() const override;
    static const char *staticType();
};

} // namespace Headers
} // namespace Vellum
