// The header classes: decoding of their encoded values into text and typed
// views, and encoding of new values. GMime parses addresses, parameters and
// dates; everything is decoded on first use and cached until the value
// changes.
#include "vellumheaders.h"
#include "vellumcodec_p.h"
#include "vellumcontent_p.h"
#include "vellumheaders_p.h"

#include <QLocale>
#include <QPair>

#include <algorithm>
#include <cstring>

#include "vellumgmime_p.h"

namespace Vellum {

namespace Types {

// The record behind a Mailbox. QSharedData supplies the reference count a shared data pointer
// needs. Both strings hold decoded text; encoding for the wire happens in
// AddressListPrivate::encodeMailboxes.
class MailboxPrivate : public QSharedData
{
public:
    QString name;
    QString address;
};

Mailbox::Mailbox()
    : d(new MailboxPrivate)
{
}

Mailbox::Mailbox(const QString &name, const QString &address)
    : d(new MailboxPrivate)
{
    d->name = name;
    d->address = address;
}

// The copy operations and the destructor are defaulted here rather than in the class because they
// need the complete MailboxPrivate, which is defined in this source file.
Mailbox::Mailbox(const Mailbox &other) = default;
Mailbox &Mailbox::operator=(const Mailbox &other) = default;
Mailbox::~Mailbox() = default;

QString Mailbox::name() const
{
    return d->name;
}

void Mailbox::setName(const QString &name)
{
    d->name = name;
}

QString Mailbox::address() const
{
    return d->address;
}

void Mailbox::setAddress(const QString &address)
{
    d->address = address;
}

bool Mailbox::hasAddress() const
{
    return !d->address.isEmpty();
}

bool Mailbox::hasName() const
{
    return !d->name.isEmpty();
}

// Builds text for display, not for a header line: nothing is charset-encoded. A mailbox with just
// one of the two fields yields that field alone, the name still quoted when it needs it.
QString Mailbox::prettyAddress() const
{
    if (d->name.isEmpty()) {
        return d->address;
    }
    QString name = d->name;
    // A name holding one of these characters would read as address syntax if left bare. The name
    // Sales, EU looks like two list entries, so it is shown as "Sales, EU" in front of the
    // bracketed address.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool needsQuotes = false;
    for (QChar c : name) {
        if (specials.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (needsQuotes) {
        // Backslashes must be doubled before the quotes are escaped. In this order a"b becomes
        // a\"b; the other way round, the backslash added for the quote would itself be doubled and
        // the quote would end the string early.
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        name.replace(QLatin1Char('"'), QLatin1String("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    if (d->address.isEmpty()) {
        return name;
    }
    return name + QLatin1String(" <") + d->address + QLatin1Char('>');
}

bool Mailbox::operator==(const Mailbox &other) const
{
    return d->name == other.d->name && d->address == other.d->address;
}

} // namespace Types

namespace Headers {

namespace {

// Takes ownership of the GString: the bytes are copied by length, then the structure and its
// buffer are freed together. Trailing line breaks are removed because a stored header value must
// not carry its own line ending.
QByteArray takeGString(GString *string)
{
    QByteArray out(string->str, static_cast<int>(string->len));
    g_string_free(string, TRUE);
    while (out.endsWith('\n') || out.endsWith('\r')) {
        out.chop(1);
    }
    return out;
}

class GenericPrivate : public BasePrivate
{
public:
    QByteArray name;
};

// The inherited encoded value is the real state, and mailboxes is a view derived from it on
// demand. setValue() drops the view through resetViews(). encodeText() and encodeMailboxes() work
// the other way and return a new encoded value for setValue() to store.
class AddressListPrivate : public BasePrivate
{
public:
    bool isStructured() const override { return true; }
    void resetViews() const override { mailboxes.reset(); }

    // Group members are flattened into the list.
    static void collect(InternetAddressList *list, Types::Mailbox::List &out)
    {
        const int n = internet_address_list_length(list);
        for (int i = 0; i < n; ++i) {
            // The address and the strings read from it belong to the list, so nothing is released
            // here. QString::fromUtf8 copies the text, which lets the caller drop the list
            // afterwards.
            InternetAddress *address = internet_address_list_get_address(list, i);
            if (INTERNET_ADDRESS_IS_GROUP(address)) {
                // The group's own name is not recorded. A group "team" with two members adds two
                // mailboxes at this position, and a group without members adds none. The recursion
                // also covers groups inside groups.
                collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
                continue;
            }
            const char *name = internet_address_get_name(address);
            const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            out.append(Types::Mailbox(QString::fromUtf8(name ? name : ""), QString::fromUtf8(addr ? addr : "")));
        }
    }

    // Returns a new list that the caller must unref, or null when GMime finds nothing to parse.
    // Raw 8-bit text is converted to UTF-8 first, because collect() and decodeText() read GMime's
    // strings as UTF-8.
    InternetAddressList *parse() const
    {
        Codec::ensureGMime();
        const QByteArray text = rawTextAsUtf8(Codec::unfold(value));
        return internet_address_list_parse(nullptr, Codec::cString(text).constData());
    }

    const Types::Mailbox::List &view() const
    {
        if (!mailboxes) {
            // The view is set before parsing, so a value that cannot be parsed is remembered as an
            // empty list and not parsed again on each call. The returned reference holds until the
            // next setValue().
            mailboxes.emplace();
            if (InternetAddressList *list = parse()) {
                collect(list, *mailboxes);
                g_object_unref(list);
            }
        }
        return *mailboxes;
    }

    QString decodeText() const override
    {
        QString result;
        if (InternetAddressList *list = parse()) {
            if (internet_address_list_length(list) > 0) {
                // FALSE asks for readable text instead of the encoded form. The result is written
                // anew from the parsed addresses, so its spacing and quoting can differ from the
                // source. The string is owned here and must be freed.
                char *text = internet_address_list_to_string(list, nullptr, FALSE);
                result = QString::fromUtf8(text ? text : "");
                g_free(text);
            }
            g_object_unref(list);
        }
        // What GMime cannot read as addresses is still shown, not dropped.
        if (result.isEmpty()) {
            result = BasePrivate::decodeText();
        }
        return result;
    }

    static QByteArray encodeList(InternetAddressList *list)
    {
        GString *out = g_string_new(nullptr);
        internet_address_list_encode(list, nullptr, out);
        return takeGString(out);
    }

    QByteArray encodeText(const QString &text) const override
    {
        Codec::ensureGMime();
        // Text typed by a user is parsed as an address list so that names get encoded while the
        // addresses stay intact. Text that yields no address is encoded as ordinary header text
        // instead of becoming an empty value.
        InternetAddressList *list = internet_address_list_parse(nullptr, Codec::cString(text.toUtf8()).constData());
        if (!list) {
            return Codec::encodeHeaderText(text);
        }
        QByteArray out = internet_address_list_length(list) > 0 ? encodeList(list) : Codec::encodeHeaderText(text);
        g_object_unref(list);
        return out;
    }

    static QByteArray encodeMailboxes(const Types::Mailbox::List &mailboxes)
    {
        Codec::ensureGMime();
        InternetAddressList *list = internet_address_list_new();
        for (const Types::Mailbox &mailbox : mailboxes) {
            InternetAddress *address =
                internet_address_mailbox_new(Codec::cString(mailbox.name().toUtf8()).constData(),
                                             Codec::cString(mailbox.address().toUtf8()).constData());
            internet_address_list_add(list, address);
            // The list took its own reference when the address was added, so the one from creation
            // is given up here. Unreferencing the list below then releases the mailboxes too.
            g_object_unref(address);
        }
        QByteArray out = encodeList(list);
        g_object_unref(list);
        return out;
    }

    mutable std::optional<Types::Mailbox::List> mailboxes;
};

// Keeps the date as encoded text and a QDateTime derived from it. Text passed to encodeText() is
// stored without checking that it is a date; whether it can be read shows when view() parses it.
class DatePrivate : public BasePrivate
{
public:
    bool isStructured() const override { return true; }
    void resetViews() const override { dateTime.reset(); }
    QByteArray encodeText(const QString &text) const override { return Codec::cString(text.toUtf8()); }

    const QDateTime &view() const
    {
        if (!dateTime) {
            // Starts as an invalid QDateTime, which is also the cached answer for an empty or
            // unreadable value.
            dateTime.emplace();
            const QByteArray text = Codec::unfold(value);
            if (!text.isEmpty()) {
                Codec::ensureGMime();
                if (GDateTime *parsed = g_mime_utils_header_decode_date(Codec::cString(text).constData())) {
                    // Instant and offset are taken separately so that the sender's wall clock
                    // survives: 10:00 +0200 is shown as 10:00 with an offset of 7200 seconds, not
                    // as 08:00 UTC.
                    const qint64 seconds = g_date_time_to_unix(parsed);
                    // GLib gives the offset in microseconds. For +0200 that is 7200000000, too
                    // large for an int, so it is divided down to 7200 before it is narrowed.
                    const int offset = static_cast<int>(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
                    *dateTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset);
                    g_date_time_unref(parsed);
                }
            }
        }
        return *dateTime;
    }

    mutable std::optional<QDateTime> dateTime;
};

// Holds identifiers without their angle brackets: view() strips them while parsing and encode()
// puts them back. Code that passes identifiers to the setters must therefore leave the brackets
// out.
class IdentPrivate : public BasePrivate
{
public:
    bool isStructured() const override { return true; }
    void resetViews() const override { identifiers.reset(); }
    QByteArray encodeText(const QString &text) const override { return Codec::cString(text.toUtf8()); }

    const QVector<QByteArray> &view() const
    {
        if (!identifiers) {
            identifiers.emplace();
            const QByteArray text = Codec::cString(Codec::unfold(value));
            if (!text.isEmpty()) {
                Codec::ensureGMime();
                if (GMimeReferences *refs = g_mime_references_parse(nullptr, text.constData())) {
                    const int n = g_mime_references_length(refs);
                    for (int i = 0; i < n; ++i) {
                        // The id still belongs to refs, so it is copied into a QByteArray before
                        // refs is freed.
                        identifiers->append(QByteArray(g_mime_references_get_message_id(refs, i)));
                    }
                    g_mime_references_free(refs);
                }
                if (identifiers->isEmpty()) {
                    // An identifier written without angle brackets.
                    if (char *id = g_mime_utils_decode_message_id(text.constData())) {
                        // An empty id is not added, so a value without a usable identifier gives
                        // an empty list rather than a list with one blank entry.
                        if (*id) {
                            identifiers->append(QByteArray(id));
                        }
                        g_free(id);
                    }
                }
            }
        }
        return *identifiers;
    }

    static QByteArray encode(const QVector<QByteArray> &ids)
    {
        // Joins the ids with single spaces: id1 and id2 become <id1> <id2>. No ids give an empty
        // value, which is how SingleIdent::setIdentifier() empties the header.
        QByteArray out;
        for (const QByteArray &id : ids) {
            if (!out.isEmpty()) {
                out.append(' ');
            }
            out.append('<' + Codec::unfold(Codec::cString(id)) + '>');
        }
        return out;
    }

    mutable std::optional<QVector<QByteArray>> identifiers;
};

// Shared by Content-Type and Content-Disposition. A change copies the parsed view, edits the copy,
// encodes it and stores the result, so changing one parameter rewrites the whole value. Setting
// the charset of "text/plain (converted); charset=x" drops the comment and normalises the quoting
// of the other parameters.
class ParametrizedPrivate : public BasePrivate
{
public:
    struct Parsed {
        QByteArray token; // the value before the first ';', trimmed
        // Kept in source order with duplicates. Values are decoded text, with quotes and escapes
        // already undone.
        QVector<QPair<QByteArray, QString>> parameters;
    };

    bool isStructured() const override { return true; }
    void resetViews() const override { parsed.reset(); }
    QByteArray encodeText(const QString &text) const override { return Codec::cString(text.toUtf8()); }

    const Parsed &view() const
    {
        if (!parsed) {
            parsed.emplace();
            const QByteArray text = Codec::cString(Codec::unfold(value));
            const int semicolon = text.indexOf(';');
            // The value proper ends at white space or a comment:
            // "text/plain (converted)" is text/plain.
            parsed->token = (semicolon < 0 ? text : text.left(semicolon)).trimmed();
            // The token was trimmed above, so leading white space cannot cut it to nothing. A
            // value that begins with a comment gives an empty token.
            for (int i = 0; i < parsed->token.size(); ++i) {
                const char c = parsed->token.at(i);
                if (c == ' ' || c == '\t' || c == '(') {
                    parsed->token.truncate(i);
                    break;
                }
            }
            if (semicolon >= 0) {
                const QByteArray parameters = text.mid(semicolon + 1);
                // This first result has to be stored before the second pass. rawTextAsUtf8() asks
                // the owner for its charset, which can lead back into view() of this same object;
                // parsed is set by then, so that call reads the charset found here instead of
                // recursing without end.
                parsed->parameters = parseParameters(parameters);
                // Raw 8-bit values (a file name in the sender's charset) are
                // read as other raw header text. The charset is looked up
                // only now: it may be a parameter of this very header.
                if (has8Bit(parameters)) {
                    parsed->parameters = parseParameters(rawTextAsUtf8(parameters));
                }
            }
        }
        return *parsed;
    }

    static QVector<QPair<QByteArray, QString>> parseParameters(const QByteArray &text)
    {
        QVector<QPair<QByteArray, QString>> parameters;
        Codec::ensureGMime();
        if (GMimeParamList *list = g_mime_param_list_parse(nullptr, text.constData())) {
            const int n = g_mime_param_list_length(list);
            for (int i = 0; i < n; ++i) {
                // The parameter and its strings are borrowed from the list, hence the copies below
                // and the single unref at the end.
                GMimeParam *param = g_mime_param_list_get_parameter_at(list, i);
                const char *name = g_mime_param_get_name(param);
                const char *paramValue = g_mime_param_get_value(param);
                parameters.append({QByteArray(name ? name : ""), QString::fromUtf8(paramValue ? paramValue : "")});
            }
            g_object_unref(list);
        }
        return parameters;
    }

    // Written here rather than by GMime, whose encoder misbehaves on
    // parameters parsed from broken input. ASCII values are written as
    // tokens or quoted strings, others in RFC 2231 form (UTF-8, percent
    // escapes). A parameter whose name is no token cannot be written and is
    // left out.
    static QByteArray encode(const Parsed &p)
    {
        QByteArray out = p.token;
        for (const auto &parameter : p.parameters) {
            const QByteArray &name = parameter.first;
            if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
                continue;
            }
            const QByteArray value = parameter.second.toUtf8();
            out += "; " + name;
            // Printable ASCII is 0x20 to 0x7e here, so a value with a tab or a line break takes
            // the percent form as well. An empty value passes this test and ends up as a quoted
            // empty string.
            const bool ascii = std::all_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u >= 0x20 && u < 0x7f;
            });
            if (!ascii) {
                out += "*=utf-8''";
                for (char c : value) {
                    const auto u = static_cast<unsigned char>(c);
                    // The percent sign, apostrophe and asterisk are token characters but have a
                    // meaning of their own in the extended form, so they are escaped too. The
                    // value é%.txt, with é as the bytes C3 A9, is written %C3%A9%25.txt.
                    if (isTokenChar(c) && c != '%' && c != '\'' && c != '*') {
                        out += c;
                    } else {
                        // Each escape needs two digits, so small values are padded: a tab is 9 in
                        // hexadecimal and becomes %09. The unsigned conversion above keeps bytes
                        // from 0x80 up from turning into negative numbers.
                        out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
                    }
                }
            } else if (!value.isEmpty() && std::all_of(value.begin(), value.end(), isTokenChar)) {
                out += '=' + value;
            } else {
                // Reached by ASCII values with spaces or separators and by empty ones: my file is
                // written ="my file". Backslashes are doubled first, so that those added in front
                // of quotes stay single.
                QByteArray quoted = value;
                quoted.replace('\\', "\\\\");
                quoted.replace('"', "\\\"");
                out += "=\"" + quoted + '"';
            }
        }
        return out;
    }

    // RFC 2045 token characters.
    static bool isTokenChar(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        // Converting to unsigned makes 8-bit bytes fail the upper limit even where char is signed.
        // The lower limit also keeps out the zero byte, which strchr would otherwise match as the
        // end of its string.
        return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
    }

    mutable std::optional<Parsed> parsed;
};

} // namespace

BasePrivate::~BasePrivate() = default;

// The default for free text. The owner's charset is looked up just for raw 8-bit bytes, since
// finding it can mean reading other headers or parts; ASCII text, encoded words included, does
// without it.
QString BasePrivate::decodeText() const
{
    const QByteArray text = Codec::unfold(value);
    return Codec::decodeHeaderText(text, has8Bit(text) ? declaredCharset() : QByteArray());
}

bool BasePrivate::has8Bit(const QByteArray &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    });
}

// A header that has not been added to an entity has no owner, and so no declared charset to offer.
QByteArray BasePrivate::declaredCharset() const
{
    return owner ? owner->declaredCharset() : QByteArray();
}

QByteArray BasePrivate::rawTextAsUtf8(const QByteArray &text) const
{
    return has8Bit(text) ? Codec::decode8Bit(text.constData(), text.size(), declaredCharset()).toUtf8() : text;
}

QByteArray BasePrivate::encodeText(const QString &text) const
{
    return Codec::encodeHeaderText(text);
}

// The one place in these classes where a value changes; the setters all end here. The owner is
// notified twice: before the change, while the old value is still in place, and after it, once the
// caches are dropped and the header is marked modified. A header without an owner simply changes.
void BasePrivate::setValue(const Base *header, const QByteArray &newValue)
{
    if (owner) {
        owner->aboutToChangeHeader(header);
    }
    value = newValue;
    // The decoded text and the typed views come from the old value. Without both resets the
    // getters would go on returning what they had cached.
    text.reset();
    resetViews();
    modified = true;
    if (owner) {
        owner->headerChanged();
    }
}

// The subclass chooses the private record. Its methods later static_cast d back to that type
// without a check, so a header class must pass the record type its methods expect.
Base::Base(BasePrivate *dd)
    : d(dd)
{
}

Base::~Base() = default;

bool Base::is(const char *name) const
{
    return qstricmp(type(), name) == 0;
}

bool Base::isEmpty() const
{
    return Codec::unfold(d->value).isEmpty();
}

QByteArray Base::as7BitString(bool withHeaderType) const
{
    // Joins folded lines but decodes nothing: encoded words stay as they are. With the name
    // requested, the result has the form "Subject: value".
    const QByteArray value = Codec::unfold(d->value);
    return withHeaderType ? QByteArray(type()) + ": " + value : value;
}

void Base::from7BitString(const QByteArray &value)
{
    // Stores the bytes exactly as given, folds included. The readers unfold them when they need
    // the value.
    d->setValue(this, value);
}

QString Base::asUnicodeString() const
{
    if (!d->text) {
        d->text = d->decodeText();
    }
    return *d->text;
}

void Base::fromUnicodeString(const QString &text)
{
    // encodeText() is virtual, so the same call parses addresses for an address header and writes
    // encoded text for a subject. The text passed in is not cached: the next asUnicodeString()
    // decodes the new value, and its result can differ in form.
    d->setValue(this, d->encodeText(text));
}

void Base::clear()
{
    d->setValue(this, QByteArray());
}

// The name of a header class, as the instance and the class answer it.
#define VELLUM_HEADER_NAME(Class, Name)                                                                                \
    const char *Class::type() const                                                                                    \
    {                                                                                                                  \
        return Name;                                                                                                   \
    }                                                                                                                  \
    const char *Class::staticType()                                                                                    \
    {                                                                                                                  \
        return Name;                                                                                                   \
    }

// A header class with a private record of its own.
#define VELLUM_HEADER_TYPE(Class, Name, Private, BaseClass)                                                            \
    Class::Class()                                                                                                     \
        : BaseClass(new Private)                                                                                       \
    {                                                                                                                  \
    }                                                                                                                  \
    Class::~Class() = default;                                                                                         \
    VELLUM_HEADER_NAME(Class, Name)

// A header class that is its base class under another name.
#define VELLUM_NAMED_HEADER_TYPE(Class, Name)                                                                          \
    Class::Class() = default;                                                                                          \
    Class::~Class() = default;                                                                                         \
    VELLUM_HEADER_NAME(Class, Name)

Generic::Generic(const QByteArray &type)
    : Base(new GenericPrivate)
{
    static_cast<GenericPrivate *>(d.get())->name = type;
}

Generic::~Generic() = default;

const char *Generic::type() const
{
    // The pointer refers to the name stored in this header's record, so it must not be used after
    // the header is deleted.
    return static_cast<const GenericPrivate *>(d.get())->name.constData();
}

// These four are free text without a typed view, so the plain BasePrivate does their decoding and
// encoding.
VELLUM_HEADER_TYPE(Subject, "Subject", BasePrivate, Base)
VELLUM_HEADER_TYPE(Organization, "Organization", BasePrivate, Base)
VELLUM_HEADER_TYPE(ContentDescription, "Content-Description", BasePrivate, Base)
VELLUM_HEADER_TYPE(MIMEVersion, "MIME-Version", BasePrivate, Base)

// Address lists.

AddressList::AddressList()
    : Base(new AddressListPrivate)
{
}

AddressList::~AddressList() = default;

Types::Mailbox::List AddressList::mailboxes() const
{
    return static_cast<const AddressListPrivate *>(d.get())->view();
}

// Has one entry per mailbox in the order of mailboxes(), as do addresses() and prettyAddresses(),
// so the same index means the same mailbox in each. A mailbox without a name is listed by its
// address.
QStringList AddressList::displayNames() const
{
    QStringList names;
    for (const Types::Mailbox &mailbox : mailboxes()) {
        names.append(mailbox.hasName() ? mailbox.name() : mailbox.address());
    }
    return names;
}

QStringList AddressList::addresses() const
{
    QStringList list;
    for (const Types::Mailbox &mailbox : mailboxes()) {
        list.append(mailbox.address());
    }
    return list;
}

QStringList AddressList::prettyAddresses() const
{
    QStringList list;
    for (const Types::Mailbox &mailbox : mailboxes()) {
        list.append(mailbox.prettyAddress());
    }
    return list;
}

void AddressList::setMailboxes(const Types::Mailbox::List &mailboxes)
{
    d->setValue(this, AddressListPrivate::encodeMailboxes(mailboxes));
}

void AddressList::addAddress(const Types::Mailbox &mailbox)
{
    // mailboxes() returns a copy, so appending to it leaves the cached view alone. The whole list
    // is then encoded again, which writes the members of former groups as plain entries.
    Types::Mailbox::List list = mailboxes();
    list.append(mailbox);
    setMailboxes(list);
}

void AddressList::addAddress(const QString &address, const QString &name)
{
    // The parameter order turns round here: this overload takes the address first, the Mailbox
    // constructor takes the name first.
    addAddress(Types::Mailbox(name, address));
}

VELLUM_NAMED_HEADER_TYPE(From, "From")
VELLUM_NAMED_HEADER_TYPE(Sender, "Sender")
VELLUM_NAMED_HEADER_TYPE(ReplyTo, "Reply-To")
VELLUM_NAMED_HEADER_TYPE(To, "To")
VELLUM_NAMED_HEADER_TYPE(Cc, "Cc")
VELLUM_NAMED_HEADER_TYPE(Bcc, "Bcc")

// Date.

VELLUM_HEADER_TYPE(Date, "Date", DatePrivate, Base)

QDateTime Date::dateTime() const
{
    return static_cast<const DatePrivate *>(d.get())->view();
}

void Date::setDateTime(const QDateTime &dateTime)
{
    // An invalid date empties the value, and dateTime() then returns an invalid QDateTime again.
    if (!dateTime.isValid()) {
        d->setValue(this, QByteArray());
        return;
    }
    const int offset = dateTime.offsetFromUtc();
    // Pins the value to a fixed offset, so that the printed clock time and the zone written after
    // it describe the same instant.
    const QDateTime local = dateTime.toOffsetFromUtc(offset);
    const int minutes = std::abs(offset) / 60;
    // The C locale gives the English day and month names the mail date format requires, whatever
    // language the user has set.
    QByteArray value = QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1();
    value += offset < 0 ? " -" : " +";
    // Works on the absolute offset, the sign being written already. For an offset of -12600
    // seconds, minutes is 210, which gives 210 / 60 = 03 and 210 % 60 = 30, so the zone reads
    // -0330.
    value += QByteArray::number(minutes / 60).rightJustified(2, '0')
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
    d->setValue(this, value);
}

// Identifiers.

Ident::Ident()
    : Base(new IdentPrivate)
{
}

Ident::~Ident() = default;

QVector<QByteArray> Ident::identifiers() const
{
    return static_cast<const IdentPrivate *>(d.get())->view();
}

void Ident::setIdentifiers(const QVector<QByteArray> &identifiers)
{
    d->setValue(this, IdentPrivate::encode(identifiers));
}

void Ident::appendIdentifier(const QByteArray &identifier)
{
    // Adds to a copy and encodes all ids again. An id that is already present is added a second
    // time.
    QVector<QByteArray> ids = identifiers();
    ids.append(identifier);
    setIdentifiers(ids);
}

SingleIdent::SingleIdent() = default;
SingleIdent::~SingleIdent() = default;

QByteArray SingleIdent::identifier() const
{
    const QVector<QByteArray> &ids = static_cast<const IdentPrivate *>(d.get())->view();
    return ids.isEmpty() ? QByteArray() : ids.first();
}

void SingleIdent::setIdentifier(const QByteArray &identifier)
{
    // An empty id becomes an empty list, so the value itself is emptied instead of being written
    // as a bare pair of brackets.
    setIdentifiers(identifier.isEmpty() ? QVector<QByteArray>() : QVector<QByteArray>{identifier});
}

VELLUM_NAMED_HEADER_TYPE(MessageID, "Message-ID")
VELLUM_NAMED_HEADER_TYPE(ContentID, "Content-ID")
VELLUM_NAMED_HEADER_TYPE(InReplyTo, "In-Reply-To")
VELLUM_NAMED_HEADER_TYPE(References, "References")

void MessageID::generate(const QByteArray &fqdn)
{
    Codec::ensureGMime();
    // An empty domain is passed as null, which leaves the choice to GMime. The temporary from
    // cString() lives until the call has returned, so its pointer is good for the whole call.
    char *id = g_mime_utils_generate_message_id(fqdn.isEmpty() ? nullptr : Codec::cString(fqdn).constData());
    setIdentifier(QByteArray(id));
    g_free(id);
}

// Parameters.

Parametrized::Parametrized(BasePrivate *dd)
    : Base(dd)
{
}

Parametrized::~Parametrized() = default;

// Names are compared without regard to case and the first match counts. A missing parameter gives
// a null string; use hasParameter() to tell it from one that is present but empty.
QString Parametrized::parameter(const char *name) const
{
    for (const auto &parameter : static_cast<const ParametrizedPrivate *>(d.get())->view().parameters) {
        if (qstricmp(parameter.first.constData(), name) == 0) {
            return parameter.second;
        }
    }
    return QString();
}

bool Parametrized::hasParameter(const char *name) const
{
    for (const auto &parameter : static_cast<const ParametrizedPrivate *>(d.get())->view().parameters) {
        if (qstricmp(parameter.first.constData(), name) == 0) {
            return true;
        }
    }
    return false;
}

// Replaces the first parameter of that name in its place, removes later duplicates and appends the
// parameter when there was none. An empty value removes them all. The value is stored even when
// nothing differs, so the header counts as modified after each call.
void Parametrized::setParameter(const char *name, const QString &value)
{
    ParametrizedPrivate::Parsed p = static_cast<const ParametrizedPrivate *>(d.get())->view();
    bool found = false;
    // The index advances only past entries that stay, because a removal moves the next entry into
    // the same position. Setting a to 9 in a=1; b=2; a=3 replaces the first entry, skips b and
    // removes the third, giving a=9; b=2.
    for (int i = 0; i < p.parameters.size();) {
        if (qstricmp(p.parameters[i].first.constData(), name) != 0) {
            ++i;
            continue;
        }
        if (found || value.isEmpty()) {
            p.parameters.remove(i);
            continue;
        }
        p.parameters[i].second = value;
        found = true;
        ++i;
    }
    if (!found && !value.isEmpty()) {
        p.parameters.append({QByteArray(name), value});
    }
    d->setValue(this, ParametrizedPrivate::encode(p));
}

namespace {

// Replaces the value before the parameters and keeps the parameters. The record must be a
// ParametrizedPrivate, as both classes that call this create it; header is passed along so that
// the owner learns which header changes.
void setToken(Base *header, BasePrivate *d, const QByteArray &token)
{
    ParametrizedPrivate::Parsed p = static_cast<const ParametrizedPrivate *>(d)->view();
    p.token = token;
    d->setValue(header, ParametrizedPrivate::encode(p));
}

QByteArray tokenOf(const BasePrivate *d)
{
    return static_cast<const ParametrizedPrivate *>(d)->view().token;
}

} // namespace

ContentType::ContentType()
    : Parametrized(new ParametrizedPrivate)
{
}

ContentType::~ContentType() = default;

VELLUM_HEADER_NAME(ContentType, "Content-Type")

QByteArray ContentType::mimeType() const
{
    const QByteArray token = tokenOf(d.get()).toLower();
    const int slash = token.indexOf('/');
    // Requires exactly one slash with text on both sides. A value without a slash gives -1 and
    // "/plain" gives 0, both caught by the first test; "text/" fails the second and "a/b/c" the
    // third.
    if (slash <= 0 || slash == token.size() - 1 || token.indexOf('/', slash + 1) >= 0) {
        return QByteArray();
    }
    for (char c : token) {
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) {
            return QByteArray();
        }
    }
    return token;
}

QByteArray ContentType::mediaType() const
{
    const QByteArray type = mimeType();
    // For an unreadable type the string is empty and the slash position is -1, which still gives
    // an empty result. subType() relies on the same: -1 + 1 starts at 0 of an empty string.
    return type.left(type.indexOf('/'));
}

QByteArray ContentType::subType() const
{
    const QByteArray type = mimeType();
    return type.mid(type.indexOf('/') + 1);
}

void ContentType::setMimeType(const QByteArray &mimeType)
{
    setToken(this, d.get(), mimeType.trimmed().toLower());
    // Reads the type back through the view that setToken() has just reset, so the token has to be
    // stored first. A multipart cannot be split without a boundary, so one is made when missing;
    // an existing boundary is kept.
    if (isMultipart() && boundary().isEmpty()) {
        setBoundary(Codec::newBoundary());
    }
}

bool ContentType::isMimeType(const char *mimeType) const
{
    // The parameter hides the method of the same name, hence this->. An unreadable type compares
    // as an empty string, so the tests built on these comparisons, such as isText() and
    // isMultipart(), are false for it.
    return qstricmp(this->mimeType().constData(), mimeType) == 0;
}

bool ContentType::isMediatype(const char *mediaType) const
{
    return qstricmp(this->mediaType().constData(), mediaType) == 0;
}

bool ContentType::isSubtype(const char *subType) const
{
    return qstricmp(this->subType().constData(), subType) == 0;
}

bool ContentType::isText() const
{
    return isMediatype("text");
}

bool ContentType::isPlainText() const
{
    return isMimeType("text/plain");
}

bool ContentType::isHTMLText() const
{
    return isMimeType("text/html");
}

bool ContentType::isMultipart() const
{
    return isMediatype("multipart");
}

QByteArray ContentType::charset() const
{
    return parameter("charset").trimmed().toUtf8();
}

void ContentType::setCharset(const QByteArray &charset)
{
    setParameter("charset", QString::fromLatin1(charset));
}

QByteArray ContentType::boundary() const
{
    // Unlike the charset, the boundary is not trimmed, since white space inside the quotes is part
    // of the parameter's value.
    return parameter("boundary").toUtf8();
}

void ContentType::setBoundary(const QByteArray &boundary)
{
    setParameter("boundary", QString::fromLatin1(boundary));
}

QString ContentType::name() const
{
    return parameter("name");
}

void ContentType::setName(const QString &name)
{
    setParameter("name", name);
}

ContentDisposition::ContentDisposition()
    : Parametrized(new ParametrizedPrivate)
{
}

ContentDisposition::~ContentDisposition() = default;

VELLUM_HEADER_NAME(ContentDisposition, "Content-Disposition")

ContentDisposition::Disposition ContentDisposition::disposition() const
{
    const QByteArray token = tokenOf(d.get()).toLower();
    if (token == "inline") {
        return Inline;
    }
    if (token == "attachment") {
        return Attachment;
    }
    // Covers an absent or empty value as well as a word other than the two above; callers have to
    // choose their own default.
    return Invalid;
}

void ContentDisposition::setDisposition(Disposition disposition)
{
    setToken(this, d.get(), disposition == Inline ? "inline" : disposition == Attachment ? "attachment" : "");
}

QString ContentDisposition::filename() const
{
    return parameter("filename");
}

void ContentDisposition::setFilename(const QString &filename)
{
    // An empty name removes the parameter. A name outside ASCII is written in the percent-escaped
    // UTF-8 form by ParametrizedPrivate::encode().
    setParameter("filename", filename);
}

// Has no cached view to reset: encoding() reads the name from the value on each call.
class CtePrivate : public BasePrivate
{
public:
    bool isStructured() const override { return true; }
    QByteArray encodeText(const QString &text) const override { return Codec::cString(text.toUtf8()); }
};

VELLUM_HEADER_TYPE(ContentTransferEncoding, "Content-Transfer-Encoding", CtePrivate, Base)

ContentEncoding ContentTransferEncoding::encoding() const
{
    return Codec::encodingFromName(Codec::unfold(d->value));
}

void ContentTransferEncoding::setEncoding(ContentEncoding encoding)
{
    d->setValue(this, Codec::encodingName(encoding));
}

} // namespace Headers
} // namespace Vellum
