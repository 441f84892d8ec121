// The header classes: encoded words, addresses, dates, parameters,
// identifiers and transfer encodings, decoding and encoding.
#include <OrvelVellumMime/vellumheaders.h>
#include <OrvelVellumMime/vellummessage.h>

#include <QTest>

using namespace Vellum;

// Checks how header fields turn raw bytes into Unicode text and typed values, and how they turn
// those back into 7-bit bytes. Most checks are table-driven: a slot ending in _data declares
// columns and rows, and Qt Test runs the slot of the same name once per row, where QFETCH reads
// the columns by name and type. Decoding tests feed from7BitString or setContent and compare the
// result, while round-trip tests encode a value and parse it into a fresh object. The slots build
// their own headers and messages and share no state, so they can run alone or in any order.
class VellumHeadersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodedWordsAreDecoded_data()
    {
        // Column names and types must match the QFETCH calls in encodedWordsAreDecoded exactly,
        // since they are looked up at run time and a mismatch fails the test rather than the
        // build.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("just text") << QStringLiteral("just text");
        QTest::newRow("q with underscore")
            << QByteArray("=?iso-8859-1?q?caf=E9_au_lait?=") << QStringLiteral("café au lait");
        // White space that merely separates two encoded words is not part of the text, so blank,
        // tab and blank vanish here. The next row shows the opposite case, where a neighbour is
        // plain text and the blank stays.
        QTest::newRow("space between words dropped")
            << QByteArray("=?utf-8?q?a?= \t =?utf-8?q?b?=") << QStringLiteral("ab");
        QTest::newRow("space next to text kept") << QByteArray("x =?utf-8?q?a?= y") << QStringLiteral("x a y");
        // The base64 pieces are the single bytes C3 and A4, which form "ä" in UTF-8 only when
        // joined. Neighbouring words in the same charset must therefore be concatenated as bytes
        // before conversion; converting them one at a time would give two replacement characters.
        QTest::newRow("character split across words")
            << QByteArray("=?UTF-8?B?ww==?= =?UTF-8?B?pA==?=") << QStringLiteral("ä");
        // The limit to that joining: byte E9 is "é" in ISO-8859-1 and F4 is "Т" in KOI8-R, so a
        // change of charset has to end the run of bytes.
        QTest::newRow("different charsets adjacent")
            << QByteArray("=?ISO-8859-1?Q?=E9?= =?KOI8-R?Q?=F4?=") << QStringLiteral("éТ");
        // RFC 2231 allows a language after an asterisk in the charset field. It has to be cut off
        // before the charset is looked up, or "UTF-8*de" would count as unknown.
        QTest::newRow("language suffix") << QByteArray("=?UTF-8*de?Q?Stra=C3=9Fe?=") << QStringLiteral("Straße");
        QTest::newRow("unknown charset is guessed, not dropped")
            << QByteArray("=?x-unknown?Q?caf=E9?=") << QStringLiteral("café");
        // FF can never occur in UTF-8. It becomes one U+FFFD and the letters around it survive.
        QTest::newRow("invalid utf-8 replaced") << QByteArray("=?UTF-8?Q?a=FFb?=") << QStringLiteral("a\uFFFDb");
        // The first piece names an encoding that is neither Q nor B, and the second has no closing
        // part. Both stay literal, including the blank between them.
        QTest::newRow("not a word") << QByteArray("=?utf-8?x?abc?= =?broken")
                                    << QStringLiteral("=?utf-8?x?abc?= =?broken");
        QTest::newRow("raw utf-8") << QByteArray("K\xc3\xb6ln") << QStringLiteral("Köln");
        QTest::newRow("raw latin-1") << QByteArray("K\xf6ln") << QStringLiteral("Köln");
        // The explicit length of 3 is needed on both sides, because a constructor that measures
        // the literal would stop at the NUL and leave just "a".
        QTest::newRow("nul byte kept") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
    }

    // Subject stands in for unstructured text here: from7BitString takes the field value without
    // its name, and asUnicodeString returns the decoded result.
    void encodedWordsAreDecoded()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        Headers::Subject subject;
        subject.from7BitString(raw);
        QCOMPARE(subject.asUnicodeString(), text);
    }

    // Raw 8-bit text of a header on its own (no charset declared anywhere).
    void undeclaredRawTextIsGuessedCautiously_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        // KOI8-R has its small letters at C0 to DF and its capitals at E0 to FF, while
        // Windows-1251 has them the other way round. Read as Windows-1251, the first Russian word
        // would be "чУФТЕЮБ", with its case inverted.
        QTest::newRow("koi8-r") << QByteArray("Re: \xf7\xd3\xd4\xd2\xc5\xde\xc1 \xd7 \xd0\xd1\xd4\xce\xc9\xc3\xd5")
                                << QStringLiteral("Re: Встреча в пятницу");
        // All capitals remove that hint: in Windows-1251 these bytes are "утпюоп", a plausible run
        // of small letters. Case alone cannot decide this row; compare the Windows-1251 capitals
        // below, which KOI8-R would read as "япнвмн".
        QTest::newRow("koi8-r capitals") << QByteArray("\xf3\xf2\xef\xfe\xee\xef") << QStringLiteral("СРОЧНО");
        QTest::newRow("windows-1251") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QStringLiteral("Привет");
        // The literal is split after \xb9 because a hex escape takes in as many hex digits as
        // follow, so the digit 5 would become part of it. The row also covers B8 (ё) and B9 (№),
        // which lie outside the main letter range C0 to FF.
        QTest::newRow("windows-1251 with numero sign") << QByteArray("\xd1\xf7\xb8\xf2 \xb9"
                                                                     "5 \xee\xf2 12.12")
                                                       << QStringLiteral("Счёт №5 от 12.12");
        QTest::newRow("windows-1251 capitals") << QByteArray("\xd1\xd0\xce\xd7\xcd\xce") << QStringLiteral("СРОЧНО");
        // Too little to tell KOI8-R from Windows-1251: left to Windows-1252.
        QTest::newRow("two letters") << QByteArray("\xc4\xc1") << QStringLiteral("ÄÁ");
        // Split for the same reason: "e" is a hex digit and would extend \xdf.
        QTest::newRow("latin-1 word with accents") << QByteArray("Gr\xfc\xdf"
                                                                 "e")
                                                   << QStringLiteral("Grüße");
        QTest::newRow("latin-1 lone accented word") << QByteArray("\xe0 la carte") << QStringLiteral("à la carte");
        // High bytes share a word with the ASCII letter T here, and a whole ASCII word follows, so
        // the text must not be taken for Cyrillic.
        QTest::newRow("latin-1 capitals beside ascii")
            << QByteArray("\xc9T\xc9 \xc0 PARIS") << QStringLiteral("ÉTÉ À PARIS");
        // 80 is the euro sign in Windows-1252 but a control character in ISO-8859-1. The last
        // three bytes would read "вьы" in KOI8-R, yet they have to stay symbols and accented
        // letters.
        QTest::newRow("windows-1252 symbols") << QByteArray("\x80 20 \xd7\xd8\xd9") << QStringLiteral("€ 20 ×ØÙ");
        // UTF-8 is tried before any guess, so these six bytes become three letters and not six.
        QTest::newRow("valid utf-8 first") << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8") << QStringLiteral("При");
    }

    void undeclaredRawTextIsGuessedCautiously()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        Headers::Subject subject;
        subject.from7BitString(raw);
        QCOMPARE(subject.asUnicodeString(), text);
    }

    // Raw 8-bit header text in a message: tried as UTF-8, then in the charset
    // the message declares (its own, its first text part's, a part's
    // parent's), then guessed.
    void rawTextFollowsTheDeclaredCharset_data()
    {
        // An empty fromName or fileName means that the row does not check that value, not that the
        // value must be empty.
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fileName");
        // Big5 uses two bytes per character here, and the second one may be plain ASCII: B3 F8 is
        // 報 and A7 with the letter "i" is 告. Decoding only the high bytes would lose the second
        // character.
        const QByteArray big5Report("\xb3\xf8\xa7i");
        // From and Subject stand before the Content-Type that declares their charset, so their
        // text depends on a field further down.
        QTest::newRow("big5 declared") << QByteArray("From: \xaaL <lin@example.tw>\nSubject: " + big5Report
                                                     + "\nContent-Type: text/plain; charset=big5\n\nx\n")
                                       << QStringLiteral("報告") << QStringLiteral("林") << QString();
        // The multipart header has no charset, so the subject takes that of the first text part.
        // The PDF part has none either, and its file name is read through its parent, which leads
        // to the same Big5.
        QTest::newRow("big5 of the first text part, file name of a part")
            << QByteArray("Subject: " + big5Report
                          + "\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                            "Content-Type: text/plain; charset=BIG5\n\nx\n--b\n"
                            "Content-Type: application/pdf\nContent-Disposition: attachment; filename=\""
                          + big5Report + ".pdf\"\n\nx\n--b--\n")
            << QStringLiteral("報告") << QString() << QStringLiteral("報告.pdf");
        // Any byte sequence is acceptable as ISO-8859-1, so trying the declared charset first
        // would turn C3 B6 into "Ã¶". Hence UTF-8 goes first.
        QTest::newRow("utf-8 wins over a declared latin-1")
            << QByteArray("Subject: K\xc3\xb6ln\nContent-Type: text/plain; charset=iso-8859-1\n\nx\n")
            << QStringLiteral("Köln") << QString() << QString();
        // E9 opens a two-byte character in Shift_JIS, but the subject ends there. The declared
        // charset is then given up and the guess yields "é".
        QTest::newRow("declared charset the bytes do not fit")
            << QByteArray("Subject: caf\xe9\nContent-Type: text/plain; charset=shift_jis\n\nx\n")
            << QStringLiteral("café") << QString() << QString();
        // ISO-2022-JP consists of 7-bit bytes, so a high byte shows that the declaration does not
        // apply to this text.
        QTest::newRow("declared 7-bit iso-2022-jp")
            << QByteArray("Subject: caf\xe9\nContent-Type: text/plain; charset=iso-2022-jp\n\nx\n")
            << QStringLiteral("café") << QString() << QString();
        QTest::newRow("unknown declared charset")
            << QByteArray("Subject: caf\xe9\nContent-Type: text/plain; charset=x-unknown\n\nx\n")
            << QStringLiteral("café") << QString() << QString();
    }

    void rawTextFollowsTheDeclaredCharset()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, subject);
        QFETCH(QString, fromName);
        QFETCH(QString, fileName);
        Message message;
        message.setContent(source);
        QCOMPARE(message.subject(false)->asUnicodeString(), subject);
        if (!fromName.isEmpty()) {
            QCOMPARE(message.from(false)->mailboxes().value(0).name(), fromName);
        }
        if (!fileName.isEmpty()) {
            // Index 1 is the second part, the PDF; the text part that supplies the charset is at
            // index 0.
            QCOMPARE(message.contents().value(1)->contentDisposition(false)->filename(), fileName);
        }
        // Checked after the headers were read, so it also proves that decoding with a borrowed or
        // guessed charset leaves the stored bytes as they came.
        QCOMPARE(message.encodedContent(), source);
    }

    // ISO-2022-JP as Windows and web browsers read it, vendor rows included.
    void iso2022JpIsDecoded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // ESC $ B switches to JIS X 0208, where two 7-bit bytes make one character, and ESC ( B
        // switches back to ASCII. Row and cell are the bytes less 0x20: "%F" is 25 46, so row 5,
        // cell 38, which is テ.
        QTest::newRow("jis x 0208") << QByteArray("\x1b$B%F%9%H\x1b(B") << QStringLiteral("テスト");
        QTest::newRow("old jis escape") << QByteArray("\x1b$@%F\x1b(B") << QStringLiteral("テ");
        // "-" is 2D, thus row 13, which standard JIS X 0208 leaves empty and vendors filled with
        // signs such as № and ①.
        QTest::newRow("nec row 13") << QByteArray("\x1b$B-b-!-j\x1b(B") << QStringLiteral("№①㈱");
        QTest::newRow("nec-selected ibm rows") << QByteArray("\x1b$By!\x1b(B") << QStringLiteral("纊");
        // Windows maps this cell to U+FF5E, the full-width tilde. The expected value is U+301C, so
        // swapping in a plain Windows table would break this row.
        QTest::newRow("wave dash as jis maps it") << QByteArray("\x1b$B!A\x1b(B") << QStringLiteral("\u301C");
        // In JIS Roman, 5C is the yen sign and 7E the overline. The final backslash comes after
        // the return to ASCII and must be a backslash again.
        QTest::newRow("roman") << QByteArray("\x1b(J\\~\x1b(B\\") << QStringLiteral("¥‾\\");
        QTest::newRow("half-width katakana") << QByteArray("\x1b(I12\x1b(B") << QStringLiteral("ｱｲ");
        // The unassigned pair gives one U+FFFD, not two, and decoding resumes in step so that "x"
        // is intact.
        QTest::newRow("unassigned cell") << QByteArray("\x1b$B)!\x1b(Bx") << QStringLiteral("\uFFFDx");
        QTest::newRow("lone lead byte") << QByteArray("\x1b$B%") << QStringLiteral("\uFFFD");
        QTest::newRow("8-bit byte") << QByteArray("a\xe9") << QStringLiteral("a\uFFFD");
        // No escape ends the Japanese section here. The line break itself resets the state;
        // otherwise "ab" would be taken as one two-byte character.
        QTest::newRow("line break returns to ascii") << QByteArray("\x1b$B%F\nab") << QStringLiteral("テ\nab");
        QTest::newRow("jis x 0212 read by iconv") << QByteArray("\x1b$(D+!\x1b(B") << QStringLiteral("á");
    }

    // Sends the same bytes down two paths, an encoded word in a header and a message body with a
    // declared charset, which must agree. Base64 keeps the escape bytes and the line break intact
    // inside the encoded word.
    void iso2022JpIsDecoded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        Headers::Subject subject;
        subject.from7BitString("=?ISO-2022-JP?B?" + bytes.toBase64() + "?=");
        QCOMPARE(subject.asUnicodeString(), text);
        Content body;
        body.setContent("Content-Type: text/plain; charset=iso-2022-jp\n\n" + bytes);
        QCOMPARE(body.decodedText(), text);
    }

    void unstructuredTextRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("Hello there");
        QTest::newRow("german") << QStringLiteral("Grüße aus Köln");
        QTest::newRow("japanese") << QStringLiteral("会議の議事録");
        // Written out as it is, this ASCII text would come back as "not really". The encoder has
        // to notice the pattern and encode it.
        QTest::newRow("looks encoded") << QStringLiteral("=?utf-8?q?not_really?=");
        // 199 characters, or 239 bytes in UTF-8, exceed the 75 characters allowed for one encoded
        // word. The text must be split, and blanks at the joins must be encoded too, since a
        // reader drops white space between words.
        QTest::newRow("long") << QString(QStringLiteral("Überlänge ")).repeated(20).trimmed();
    }

    void unstructuredTextRoundTrips()
    {
        QFETCH(QString, text);
        Message message;
        message.subject()->fromUnicodeString(text);
        const QByteArray encoded = message.encodedContent();
        for (const QByteArray &line : encoded.split('\n')) {
            // 998 is the limit of RFC 5322 for a line without its line end.
            QVERIFY2(line.size() <= 998, line.constData());
            for (char c : line) {
                // The cast matters where char is signed: a high byte would be negative there and
                // pass the comparison.
                QVERIFY(static_cast<unsigned char>(c) < 0x80);
            }
        }
        Message parsed;
        parsed.setContent(encoded);
        QCOMPARE(parsed.subject()->asUnicodeString(), text);
    }

    // The names and addresses columns run in parallel, so an address without a display name still
    // needs an empty entry in names.
    void addressListsAreParsed_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("bare") << QByteArray("a@example.org") << QStringList{QString()}
                              << QStringList{QStringLiteral("a@example.org")};
        QTest::newRow("quoted comma") << QByteArray("\"Doe, Jane\" <j@example.org>, b@example.org")
                                      << QStringList{QStringLiteral("Doe, Jane"), QString()}
                                      << QStringList{QStringLiteral("j@example.org"), QStringLiteral("b@example.org")};
        QTest::newRow("encoded name") << QByteArray("=?UTF-8?Q?J=C3=B6rg?= <j@example.de>")
                                      << QStringList{QStringLiteral("Jörg")}
                                      << QStringList{QStringLiteral("j@example.de")};
        // The group name "Team" is dropped and its members join the flat list in order. The
        // semicolon ends the group, and parsing goes on with the next address.
        QTest::newRow("group flattened") << QByteArray("Team: a@example.org, B <b@example.org>;, c@example.org")
                                         << QStringList{QString(), QStringLiteral("B"), QString()}
                                         << QStringList{QStringLiteral("a@example.org"),
                                                        QStringLiteral("b@example.org"),
                                                        QStringLiteral("c@example.org")};
        // A group without members is valid and yields no mailbox at all, not one with empty
        // fields.
        QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;") << QStringList() << QStringList();
        QTest::newRow("folded") << QByteArray("A <a@example.org>,\n\tB <b@example.org>")
                                << QStringList{QStringLiteral("A"), QStringLiteral("B")}
                                << QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")};
    }

    void addressListsAreParsed()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        Headers::To to;
        to.from7BitString(raw);
        QStringList gotNames;
        for (const Types::Mailbox &mailbox : to.mailboxes()) {
            gotNames.append(mailbox.name());
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(to.addresses(), addresses);
    }

    // When no address can be parsed, the text form falls back to the raw value, so the reader sees
    // what was sent instead of an empty field.
    void unreadableAddressTextIsStillShown()
    {
        Headers::From from;
        from.from7BitString("<<<>>>");
        QCOMPARE(from.asUnicodeString(), QStringLiteral("<<<>>>"));
    }

    void mailboxesEncodeAndParseBack()
    {
        Headers::To to;
        to.addAddress(QStringLiteral("j@example.org"), QStringLiteral("Doe, Jane"));
        // Mind the argument order: a Mailbox takes the name first, while addAddress with two
        // strings takes the address first.
        to.addAddress(Types::Mailbox(QStringLiteral("Jörg Müller"), QStringLiteral("joerg@example.de")));
        to.addAddress(QStringLiteral("plain@example.org"));
        Headers::To parsed;
        // Passing false gives the value without the leading field name, which is the form
        // from7BitString expects.
        parsed.from7BitString(to.as7BitString(false));
        QCOMPARE(parsed.mailboxes(), to.mailboxes());
        QCOMPARE(parsed.prettyAddresses(),
                 (QStringList{QStringLiteral("\"Doe, Jane\" <j@example.org>"),
                              QStringLiteral("Jörg Müller <joerg@example.de>"), QStringLiteral("plain@example.org")}));
        for (char c : to.as7BitString()) {
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        }
    }

    // Rows cover when a display name needs quotes. A dot is not allowed in an unquoted name under
    // the strict grammar, quotes inside the name get a backslash, and a missing address leaves the
    // bare name without angle brackets.
    void prettyAddressQuotesWhereNeeded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("pretty");
        QTest::newRow("no name") << QString() << QStringLiteral("a@b.c") << QStringLiteral("a@b.c");
        QTest::newRow("simple") << QStringLiteral("Ann") << QStringLiteral("a@b.c") << QStringLiteral("Ann <a@b.c>");
        QTest::newRow("dot") << QStringLiteral("A. Berg") << QStringLiteral("a@b.c")
                             << QStringLiteral("\"A. Berg\" <a@b.c>");
        QTest::newRow("quote inside") << QStringLiteral("Ann \"the\" B") << QStringLiteral("a@b.c")
                                      << QStringLiteral("\"Ann \\\"the\\\" B\" <a@b.c>");
        QTest::newRow("no address") << QStringLiteral("Ann") << QString() << QStringLiteral("Ann");
    }

    void prettyAddressQuotesWhereNeeded()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, pretty);
        QCOMPARE(Types::Mailbox(name, address).prettyAddress(), pretty);
    }

    void datesAreRead_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("rfc 5322") << QByteArray("Tue, 22 Dec 2026 03:21:45 +0100")
                                  << QDateTime(QDate(2026, 12, 22), QTime(2, 21, 45), Qt::UTC);
        // The offset is subtracted to reach UTC: 23:00 less minus five hours is 04:00 on the
        // following day, so the date moves as well.
        QTest::newRow("no weekday, negative offset")
            << QByteArray("1 Jan 2027 23:00:00 -0500") << QDateTime(QDate(2027, 1, 2), QTime(4, 0), Qt::UTC);
        QTest::newRow("comment and folding") << QByteArray("Mon, 7 Dec 2026\n 09:13:58 +0000 (UTC)")
                                             << QDateTime(QDate(2026, 12, 7), QTime(9, 13, 58), Qt::UTC);
        QTest::newRow("empty") << QByteArray("") << QDateTime();
        QTest::newRow("words") << QByteArray("sometime last week") << QDateTime();
    }

    void datesAreRead()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QDateTime, expected);
        Headers::Date date;
        date.from7BitString(raw);
        // QDateTime compares points in time, so a header that keeps its own offset still equals
        // the expected UTC value. Unreadable input must give an invalid date, which the next check
        // confirms.
        QCOMPARE(date.dateTime(), expected);
        QCOMPARE(date.dateTime().isValid(), expected.isValid());
    }

    void dateKeepsItsOffset()
    {
        Headers::Date date;
        // The offset is in seconds: minus 12600 is three and a half hours west, written as -0330.
        // The clock time is written as given, without conversion to UTC, and the day has no
        // leading zero.
        date.setDateTime(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60)));
        QCOMPARE(date.as7BitString(false), QByteArray("Thu, 5 Mar 2026 07:08:09 -0330"));
        QCOMPARE(date.dateTime().offsetFromUtc(), -(3 * 3600 + 30 * 60));
        // Setting an invalid date empties the header instead of leaving the old value in place.
        date.setDateTime(QDateTime());
        QVERIFY(date.isEmpty());
    }

    void contentTypeParameters()
    {
        Headers::ContentType type;
        // Mixes three parameter forms: quoted, plain, and the RFC 2231 form with charset, language
        // and percent-encoded bytes, where %C3%A4 is "ä". The checks expect the type in lower
        // case, while the charset value keeps its case.
        type.from7BitString("Text/Plain; charset=\"ISO-8859-1\";\n name*=utf-8''%C3%A4rger.txt; format=flowed");
        QCOMPARE(type.mimeType(), QByteArray("text/plain"));
        QCOMPARE(type.mediaType(), QByteArray("text"));
        QCOMPARE(type.subType(), QByteArray("plain"));
        QVERIFY(type.isPlainText());
        QVERIFY(type.isText());
        QVERIFY(!type.isMultipart());
        QCOMPARE(type.charset(), QByteArray("ISO-8859-1"));
        QCOMPARE(type.name(), QStringLiteral("ärger.txt"));
        QCOMPARE(type.parameter("FORMAT"), QStringLiteral("flowed"));
        // A null string removes the parameter; it does not store an empty one.
        type.setParameter("format", QString());
        QVERIFY(!type.hasParameter("format"));
        type.setName(QStringLiteral("Grüße.txt"));
        // Parsing into a second object proves that the new name is in the written bytes and that
        // the untouched charset was written along with it.
        Headers::ContentType parsed;
        parsed.from7BitString(type.as7BitString(false));
        QCOMPARE(parsed.name(), QStringLiteral("Grüße.txt"));
        QCOMPARE(parsed.charset(), QByteArray("ISO-8859-1"));
    }

    void parametersFromBrokenInputAreRewritten()
    {
        Headers::ContentType type;
        // The second parameter has bytes in its name and value that are not ASCII. Parsing must
        // get past it and still find smime-type and name, the latter with escaped quotes inside.
        type.from7BitString("application/pkcs7-mime; sm\xff\xff\xff=\xff\xffwww; smime-type=enveloped-data;"
                            " name=\"a \\\"b\\\" c\"");
        // After this change the header must come out as pure ASCII, so the raw input cannot simply
        // be copied, and the readable parameters have to be carried over.
        type.setMimeType("application/x-pkcs7-mime");
        Headers::ContentType parsed;
        parsed.from7BitString(type.as7BitString(false));
        QCOMPARE(parsed.mimeType(), QByteArray("application/x-pkcs7-mime"));
        QCOMPARE(parsed.parameter("smime-type"), QStringLiteral("enveloped-data"));
        QCOMPARE(parsed.name(), QStringLiteral("a \"b\" c"));
        for (char c : type.as7BitString()) {
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        }
    }

    void unreadableContentTypeHasNoMimeType_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("no slash") << QByteArray("garbage");
        QTest::newRow("empty subtype") << QByteArray("text/");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("two slashes") << QByteArray("a/b/c");
    }

    // Keeps two answers apart: the header itself reports an empty type, while effectiveMimeType
    // applies the MIME default of text/plain. Note that "a/b/c" is rejected as a whole, not cut
    // down to "a/b".
    void unreadableContentTypeHasNoMimeType()
    {
        QFETCH(QByteArray, raw);
        Message message;
        message.setContent("Content-Type: " + raw + "\n\nbody");
        QCOMPARE(message.contentType()->mimeType(), QByteArray());
        QCOMPARE(message.effectiveMimeType(), QByteArray("text/plain"));
    }

    // Choosing a multipart type creates a boundary if there is none, and two headers must get
    // different ones, since nested parts could not be told apart otherwise. An existing boundary
    // survives a change of subtype because the body is already divided by it.
    void multipartTypeGetsABoundary()
    {
        Headers::ContentType a;
        a.setMimeType("multipart/mixed");
        Headers::ContentType b;
        b.setMimeType("multipart/mixed");
        QVERIFY(!a.boundary().isEmpty());
        QVERIFY(a.boundary() != b.boundary());
        a.setMimeType("multipart/alternative");
        Headers::ContentType kept;
        kept.from7BitString("multipart/mixed; boundary=given");
        kept.setMimeType("multipart/related");
        QCOMPARE(kept.boundary(), QByteArray("given"));
    }

    void dispositionIsRead_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("disposition");
        QTest::addColumn<QString>("filename");
        QTest::newRow("attachment") << QByteArray("attachment; filename=\"a b.pdf\"")
                                    << int(Headers::ContentDisposition::Attachment) << QStringLiteral("a b.pdf");
        QTest::newRow("inline upper") << QByteArray("INLINE") << int(Headers::ContentDisposition::Inline) << QString();
        // RFC 2047 does not allow encoded words inside quoted strings, but the reader decodes them
        // here all the same.
        QTest::newRow("encoded filename") << QByteArray("attachment; filename=\"=?UTF-8?B?w6QucGRm?=\"")
                                          << int(Headers::ContentDisposition::Attachment) << QStringLiteral("ä.pdf");
        // An unrecognised disposition maps to Invalid, and its name parameter is not taken for a
        // file name.
        QTest::newRow("unknown") << QByteArray("form-data; name=x") << int(Headers::ContentDisposition::Invalid)
                                 << QString();
    }

    void dispositionIsRead()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, disposition);
        QFETCH(QString, filename);
        Headers::ContentDisposition header;
        header.from7BitString(raw);
        QCOMPARE(int(header.disposition()), disposition);
        QCOMPARE(header.filename(), filename);
    }

    // Names match regardless of case and surrounding blanks. An unknown name falls back to
    // SevenBit, which means the content is taken as it stands.
    void transferEncodingNames_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("encoding");
        QTest::newRow("base64") << QByteArray(" BASE64 ") << int(Headers::ContentEncoding::Base64);
        QTest::newRow("qp") << QByteArray("Quoted-Printable") << int(Headers::ContentEncoding::QuotedPrintable);
        QTest::newRow("8bit") << QByteArray("8bit") << int(Headers::ContentEncoding::EightBit);
        QTest::newRow("binary") << QByteArray("binary") << int(Headers::ContentEncoding::Binary);
        QTest::newRow("uuencode") << QByteArray("x-uuencode") << int(Headers::ContentEncoding::UUEncode);
        QTest::newRow("unknown is identity") << QByteArray("x-gzip") << int(Headers::ContentEncoding::SevenBit);
    }

    void transferEncodingNames()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, encoding);
        Headers::ContentTransferEncoding header;
        header.from7BitString(raw);
        QCOMPARE(int(header.encoding()), encoding);
    }

    // Angle brackets are optional on input and absent from identifier, but they are added when the
    // header is written. The host passed to generate becomes the part after the at sign.
    void identifiersWithoutBrackets()
    {
        Headers::MessageID id;
        id.from7BitString("  bare-id@example.org ");
        QCOMPARE(id.identifier(), QByteArray("bare-id@example.org"));
        id.generate("host.example");
        QVERIFY(id.identifier().endsWith("@host.example"));
        QVERIFY(id.as7BitString(false).startsWith('<'));
    }

    void genericKeepsItsName()
    {
        Headers::Generic header("X-Mailer");
        header.fromUnicodeString(QStringLiteral("Orvel Mail ✓"));
        QCOMPARE(QByteArray(header.type()), QByteArray("X-Mailer"));
        // Matching ignores case, whereas type keeps the spelling given to the constructor.
        QVERIFY(header.is("x-mailer"));
        QCOMPARE(header.asUnicodeString(), QStringLiteral("Orvel Mail ✓"));
        // ASCII words stay readable and encoding starts at the check mark, so the whole value is
        // not wrapped in one encoded word.
        QVERIFY(header.as7BitString(true).startsWith("X-Mailer: Orvel Mail =?"));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc output is included
// below because a Q_OBJECT class defined in a source file needs its meta-object code in the same
// unit.
QTEST_GUILESS_MAIN(VellumHeadersTest)
#include "vellumheaderstest.moc"
