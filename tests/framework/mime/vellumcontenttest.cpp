// Content: byte-exact round trips, rendering after changes, composing, the
// transfer encodings and total parsing of broken input.
#include "mimetestdata.h"
#include <OrvelVellumMime/vellumcontent.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumMime/vellumutil.h>

#include <QTest>

using namespace Vellum;

// Feeds raw sources to Content and Message, changes or composes them, and compares the encoded
// bytes. Many checks rest on one rule: what was not changed comes out with the bytes it came in
// with, so the expected output is often cut from the source itself. After a change the output is
// usually parsed into a second Message and examined there, which covers writing and reading
// together. Accessors called with false only look, while those called with true or no argument
// create an absent header, so the choice between them matters in each test.
class VellumContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Makes one row per corpus file, so a message added to the corpus is covered without a change
    // here.
    void unchangedMessageRoundTripsByteForByte_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &file : MimeTestData::all()) {
            QTest::newRow(qPrintable(file)) << file;
        }
    }

    void unchangedMessageRoundTripsByteForByte()
    {
        QFETCH(QString, file);
        const QByteArray source = MimeTestData::read(file);
        Message message;
        message.setContent(source);
        message.parse();
        // Reading headers, walking every part and asking the predicates must
        // not change a byte.
        QVector<Content *> pending{&message};
        // An explicit stack replaces recursion: each entity taken off is read and its children are
        // pushed, until every nested part has been visited.
        while (!pending.isEmpty()) {
            Content *c = pending.takeLast();
            // Passing false leaves an absent header absent, so the walk does nothing but read.
            c->contentType(false);
            if (Headers::ContentDisposition *disposition = c->contentDisposition(false)) {
                disposition->filename();
            }
            c->decodedText();
            pending += c->contents();
        }
        if (message.subject(false)) {
            message.subject(false)->asUnicodeString();
        }
        if (message.from(false)) {
            message.from(false)->mailboxes();
        }
        message.date(false);
        Vellum::isSigned(&message);
        Vellum::isEncrypted(&message);
        Vellum::hasAttachment(&message);
        Vellum::hasInvitation(&message);
        QCOMPARE(message.encodedContent(false), source);
        // An untouched message gives assemble() nothing to rebuild, so the bytes must be the same
        // as before.
        message.assemble();
        QCOMPARE(message.encodedContent(false), source);
    }

    void accessorCreatedEmptyHeaderIsNotWritten()
    {
        const QByteArray source = MimeTestData::read(QStringLiteral("plain-crlf.eml"));
        Message message;
        message.setContent(source);
        QVERIFY(!message.hasHeader("Cc"));
        QVERIFY(message.cc(true));
        // The created header counts as present although it has no value. Encoding passes over it
        // until it gets one, which is why the next check still sees the source.
        QVERIFY(message.hasHeader("Cc"));
        QCOMPARE(message.encodedContent(), source);
        message.cc()->fromUnicodeString(QStringLiteral("eva@example.com"));
        // The new line ends in CR LF because the source does; an added header follows the line
        // breaks of its message.
        QVERIFY(message.encodedContent().contains("Cc: eva@example.com\r\n"));
    }

    void changedHeaderKeepsEveryOtherByte_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("lineBreak");
        QTest::newRow("lf multipart") << QStringLiteral("attachment.eml") << QByteArray("\n");
        QTest::newRow("crlf") << QStringLiteral("plain-crlf.eml") << QByteArray("\r\n");
    }

    void changedHeaderKeepsEveryOtherByte()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, lineBreak);
        const QByteArray source = MimeTestData::read(file);
        Message message;
        message.setContent(source);
        // Rebuilds the subject line from the parsed header. This only works when the file holds it
        // on one unfolded line, which the next check confirms before the replacement relies on it.
        const QByteArray oldLine = "Subject: " + message.subject()->as7BitString(false) + lineBreak;
        QVERIFY(source.contains(oldLine));
        message.subject()->fromUnicodeString(QStringLiteral("Changed"));
        QByteArray expected = source;
        expected.replace(oldLine, "Subject: Changed" + lineBreak);
        // Only the subject line may differ; the other headers, the delimiters and the parts must
        // equal the source.
        QCOMPARE(message.encodedContent(), expected);

        Message reparsed;
        reparsed.setContent(message.encodedContent());
        QCOMPARE(reparsed.subject()->asUnicodeString(), QStringLiteral("Changed"));
        QCOMPARE(reparsed.contents().size(), message.contents().size());
    }

    void changedPartIsRenderedInPlace()
    {
        const QByteArray source = MimeTestData::read(QStringLiteral("alternative.eml"));
        Message message;
        message.setContent(source);
        const Content::List parts = message.contents();
        QCOMPARE(parts.size(), 2);
        // Only the second part is changed, so everything outside it can be compared with slices of
        // the source.
        parts.at(1)->fromUnicodeString(QStringLiteral("<p>replaced</p>"));
        const QByteArray out = message.encodedContent();
        // Preamble, first part, delimiters and epilogue are the source bytes.
        const int secondPart = source.indexOf("------=_alt_0001\nContent-Type: text/html");
        // indexOf() gives -1 if the delimiter is not found, and left(-1) would then take the whole
        // source.
        QVERIFY(secondPart > 0);
        QVERIFY(out.startsWith(source.left(secondPart)));
        QVERIFY(out.endsWith("------=_alt_0001--\n\nEpilogue text that readers never show.\n"));

        Message reparsed;
        reparsed.setContent(out);
        QCOMPARE(reparsed.contents().size(), 2);
        QCOMPARE(reparsed.contents().at(1)->decodedText(), QStringLiteral("<p>replaced</p>"));
        QCOMPARE(reparsed.contents().at(0)->decodedText(), parts.at(0)->decodedText());
    }

    void useCrLfConvertsOnlyBareLineFeeds()
    {
        Message message;
        message.setContent("Subject: a\n\nline\r\nline\n");
        // The source mixes both line breaks. The three bare line feeds, after the subject, on the
        // blank line and at the end, gain a carriage return, while the existing CR LF is not
        // doubled. With false nothing is converted at all.
        QCOMPARE(message.encodedContent(true), QByteArray("Subject: a\r\n\r\nline\r\nline\r\n"));
        QCOMPARE(message.encodedContent(false), QByteArray("Subject: a\n\nline\r\nline\n"));
    }

    void composedMessageParsesBack()
    {
        Message message;
        message.from()->addAddress(QStringLiteral("anna@example.org"), QStringLiteral("Anna Berg"));
        message.to()->addAddress(QStringLiteral("ben@example.net"));
        message.subject()->fromUnicodeString(QStringLiteral("Grüße – Anhang"));
        // 10:00 at an offset of 3600 seconds is 09:00 UTC, the value compared after parsing.
        message.date()->setDateTime(QDateTime(QDate(2026, 12, 22), QTime(10, 0), Qt::OffsetFromUTC, 3600));
        message.messageID()->setIdentifier("composed.1@example.org");

        auto *text = new Content;
        text->fromUnicodeString(QStringLiteral("Hallo Ben,\nanbei die Datei.\n"));
        message.addContent(text);
        auto *file = new Content;
        file->contentType()->setMimeType("application/octet-stream");
        file->contentType()->setName(QStringLiteral("daten.bin"));
        file->contentDisposition()->setDisposition(Headers::ContentDisposition::Attachment);
        file->contentDisposition()->setFilename(QStringLiteral("daten.bin"));
        // The length is given because the data starts with a NUL byte, where a plain literal would
        // end. It is 5 bytes plus the 8 characters of the word with its space and line break.
        const QByteArray binary("\x00\x01\x02\xff\xfe binary\n", 13);
        file->setDecodedContent(binary);
        message.addContent(file);
        message.assemble();

        const QByteArray encoded = message.encodedContent();
        QVERIFY(encoded.contains("MIME-Version: 1.0\n"));
        for (char c : encoded) {
            // The umlauts, the dash and the binary data must all have been encoded. Without the
            // cast, a byte such as 0xff would be negative where char is signed, and would pass the
            // comparison.
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, "composed message is 7-bit");
        }
        Message parsed;
        parsed.setContent(encoded);
        QCOMPARE(parsed.subject()->asUnicodeString(), QStringLiteral("Grüße – Anhang"));
        QCOMPARE(parsed.from()->mailboxes().value(0).name(), QStringLiteral("Anna Berg"));
        QCOMPARE(parsed.to()->addresses(), QStringList{QStringLiteral("ben@example.net")});
        QCOMPARE(parsed.date()->dateTime(), QDateTime(QDate(2026, 12, 22), QTime(9, 0), Qt::UTC));
        QCOMPARE(parsed.messageID()->identifier(), QByteArray("composed.1@example.org"));
        QVERIFY(parsed.contentType()->isMultipart());
        const Content::List parts = parsed.contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0)->decodedText(), QStringLiteral("Hallo Ben,\nanbei die Datei.\n"));
        QCOMPARE(parts.at(1)->decodedContent(), binary);
        QCOMPARE(parts.at(1)->contentDisposition()->filename(), QStringLiteral("daten.bin"));
        // MIME-Version belongs to the message as a whole and is not repeated in its parts.
        QVERIFY(!parts.at(0)->hasHeader("MIME-Version"));
        QVERIFY(!parts.at(1)->hasHeader("MIME-Version"));
        // A parsed composed message is stable from here on.
        QCOMPARE(parsed.encodedContent(), encoded);
    }

    void addContentMovesPresentBodyIntoFirstPart()
    {
        Message message;
        message.setContent("From: a@example.org\nContent-Type: text/plain; charset=utf-8\n"
                           "Content-Transfer-Encoding: 8bit\n\nK\xc3\xb6rper\n");
        auto *extra = new Content;
        extra->contentType()->setMimeType("text/calendar");
        extra->setBody("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
        // Adding to a message with a plain body turns it into a multipart. The present body
        // becomes the first part together with the headers that describe it, the new part follows,
        // and From stays on the message.
        message.addContent(extra);

        Message parsed;
        parsed.setContent(message.encodedContent());
        QVERIFY(parsed.contentType()->isMultipart());
        // The 8bit encoding described the old body, so it may not stay on the container.
        QVERIFY(!parsed.hasHeader("Content-Transfer-Encoding"));
        QCOMPARE(parsed.from()->addresses(), QStringList{QStringLiteral("a@example.org")});
        const Content::List parts = parsed.contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0)->decodedText(), QStringLiteral("Körper\n"));
        QCOMPARE(parts.at(0)->contentType()->charset(), QByteArray("utf-8"));
        QCOMPARE(parts.at(1)->effectiveMimeType(), QByteArray("text/calendar"));
    }

    void deletedPartLeavesItsParent()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("alternative.eml")));
        // The destructor takes the part out of its parent's list, so contents() shrinks and keeps
        // no dangling pointer.
        delete message.contents().at(1);
        QCOMPARE(message.contents().size(), 1);
        Message parsed;
        parsed.setContent(message.encodedContent());
        QCOMPARE(parsed.contents().size(), 1);
        QCOMPARE(parsed.contents().at(0)->effectiveMimeType(), QByteArray("text/plain"));
    }

    void addingToMultipartWithoutBoundaryKeepsItsBody()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("broken-no-boundary.eml")));
        // The type says multipart, but without a boundary the body cannot be split, so there are
        // no parts.
        QVERIFY(message.contents().isEmpty());
        auto *part = new Content;
        part->fromUnicodeString(QStringLiteral("added"));
        message.addContent(part);
        const QByteArray boundary = message.contentType()->boundary();
        // The header had no boundary, so adding a part has to create one before the new part can
        // be delimited.
        QVERIFY(!boundary.isEmpty());
        Message parsed;
        parsed.setContent(message.encodedContent());
        QCOMPARE(parsed.contents().size(), 1);
        QCOMPARE(parsed.contents().at(0)->decodedText(), QStringLiteral("added"));
        // The former body, unreadable as parts, is kept as the preamble.
        QVERIFY(
            parsed.body().startsWith("--something\nContent-Type: text/plain\n\ntext\n--something--\n--" + boundary));
    }

    void crlfMessageStaysCrlfAfterComposing()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("plain-crlf.eml")));
        auto *part = new Content;
        part->contentType()->setMimeType("application/octet-stream");
        part->contentDisposition()->setDisposition(Headers::ContentDisposition::Attachment);
        // 200 bytes make 268 base64 characters, more than the 76 allowed on one line. The encoder
        // has to break lines itself, and those breaks must be CR LF too.
        part->setDecodedContent(QByteArray(200, '\x01'));
        message.addContent(part);
        const QByteArray out = message.encodedContent();
        for (int i = 0; i < out.size(); ++i) {
            if (out.at(i) == '\n') {
                // Each line feed needs a carriage return right before it. On failure the last 40
                // bytes up to the offending one are printed.
                QVERIFY2(i > 0 && out.at(i - 1) == '\r', out.left(i + 1).right(40).constData());
            }
        }
        Message parsed;
        parsed.setContent(out);
        QCOMPARE(parsed.contents().size(), 2);
        // decodedText() returns plain line feeds, although the source line ends in CR LF.
        QCOMPARE(parsed.contents().at(0)->decodedText(), QStringLiteral("Every line of this message ends in CR LF.\n"));
        QCOMPARE(parsed.contents().at(1)->decodedContent(), QByteArray(200, '\x01'));
    }

    void partEncodesToItsSourceBytes()
    {
        const QByteArray source = MimeTestData::read(QStringLiteral("attachment.eml"));
        Message message;
        message.setContent(source);
        const QByteArray part = message.contents().at(0)->encodedContent();
        // The line break before the next delimiter belongs to the delimiter, so the part ends at
        // Carla. The literal is split after the last hex escape because the e that follows would
        // be read as another hex digit.
        QCOMPARE(part,
                 QByteArray("Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: 8bit\n\n"
                            "Hallo Anna, anbei die Rechnung. Gr\xfc\xdf"
                            "e, Carla"));
    }

    void removeContentDropsThePart()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("attachment.eml")));
        Content *attachment = message.contents().at(1);
        // With false the part is only detached: its parent becomes null and the caller has to
        // delete it.
        message.removeContent(attachment, false);
        QCOMPARE(attachment->parent(), nullptr);
        delete attachment;
        Message parsed;
        parsed.setContent(message.encodedContent());
        QCOMPARE(parsed.contents().size(), 1);
        QVERIFY(parsed.contents().at(0)->decodedText().startsWith(QStringLiteral("Hallo Anna")));
    }

    // setDecodedContent() chooses the transfer encoding from the type and the data; the rows cover
    // the cases where that choice differs.
    void transferEncodingsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("mimeType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expectedEncoding");
        QTest::newRow("ascii text") << QByteArray("text/plain") << QByteArray("plain words\n") << QByteArray("7bit");
        // Only 4 of the 21 bytes are above 0x7f, so quoted-printable stays short and mostly
        // readable.
        QTest::newRow("mostly ascii") << QByteArray("text/plain")
                                      << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                    "e an alle hier\n")
                                      << QByteArray("quoted-printable");
        // Pure ASCII, but 1200 characters on one line exceed the 998 that a mail line may have, so
        // 7bit is ruled out. Quoted-printable can break the line softly.
        QTest::newRow("long line") << QByteArray("text/plain") << QByteArray(1200, 'x')
                                   << QByteArray("quoted-printable");
        // All 12 bytes are above 0x7f. Quoted-printable would need three characters for each, 36
        // in all, while base64 needs 16.
        QTest::newRow("mostly 8-bit") << QByteArray("text/plain")
                                      << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")
                                      << QByteArray("base64");
        // The explicit length keeps the bytes after the leading NUL.
        QTest::newRow("binary") << QByteArray("application/octet-stream") << QByteArray("\x00\x10\x80\xff", 4)
                                << QByteArray("base64");
        QTest::newRow("empty") << QByteArray("application/octet-stream") << QByteArray() << QByteArray("base64");
    }

    void transferEncodingsRoundTrip()
    {
        QFETCH(QByteArray, mimeType);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expectedEncoding);
        Content content;
        content.contentType()->setMimeType(mimeType);
        content.setDecodedContent(data);
        QCOMPARE(content.contentTransferEncoding()->as7BitString(false), expectedEncoding);
        QCOMPARE(content.decodedContent(), data);
        Content parsed;
        parsed.setContent(content.encodedContent());
        QCOMPARE(parsed.decodedContent(), data);
    }

    void declaredBase64IsKeptForText()
    {
        Content content;
        // The same short ASCII text would go out as 7bit if the choice were left open. An encoding
        // set beforehand is kept, and the charset is still the smallest that fits.
        content.contentTransferEncoding()->setEncoding(Headers::ContentEncoding::Base64);
        content.fromUnicodeString(QStringLiteral("short"));
        QCOMPARE(content.body(), QByteArray("c2hvcnQ=\n"));
        QCOMPARE(content.contentType()->charset(), QByteArray("us-ascii"));
    }

    void decodedTextUsesDeclaredCharset_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin1 8bit") << QByteArray("Content-Type: text/plain; charset=ISO-8859-1\n\nGr\xfc\xdf"
                                                   "e\n")
                                     << QStringLiteral("Grüße\n");
        QTest::newRow("koi8-r qp") << QByteArray("Content-Type: text/plain; charset=koi8-r\n"
                                                 "Content-Transfer-Encoding: quoted-printable\n\n=F4=C5=D3=D4")
                                   << QStringLiteral("Тест");
        // The source starts with the blank line, so there are no headers at all. The bytes c3 b6
        // are valid UTF-8 and are read as one letter.
        QTest::newRow("undeclared utf-8") << QByteArray("\nK\xc3\xb6ln") << QStringLiteral("Köln");
        // A lone f6 is not valid UTF-8, so the text is read in an 8-bit charset, where that byte
        // is the same letter.
        QTest::newRow("undeclared 8-bit") << QByteArray("\nK\xf6ln") << QStringLiteral("Köln");
        // A declared charset is held to: the invalid byte becomes U+FFFD instead of causing a
        // guess, and the letters around it survive.
        QTest::newRow("invalid utf-8 replaced") << QByteArray("Content-Type: text/plain; charset=utf-8\n\na\xff"
                                                              "b")
                                                << QStringLiteral("a\uFFFDb");
        // 83 65 is one two-byte character, and ff cannot start another, so only ff is replaced.
        QTest::newRow("invalid shift_jis replaced")
            << QByteArray("Content-Type: text/plain; charset=Shift_JIS\n\n\x83\x65\xff") << QStringLiteral("テ\uFFFD");
        // A charset name that is not known is treated like no declaration, so e9 is guessed as in
        // the undeclared 8-bit row.
        QTest::newRow("unknown charset guessed")
            << QByteArray("Content-Type: text/plain; charset=x-no-such-charset\n\ncaf\xe9") << QStringLiteral("café");
        QTest::newRow("crlf lines") << QByteArray("Subject: a\r\n\r\none\r\ntwo\r\n") << QStringLiteral("one\ntwo\n");
        // An equals sign at the end of a line joins it to the next, also when the line ends in CR
        // LF. The second soft break falls between C3 and A4, the two bytes of one letter, so lines
        // have to be joined before the charset is applied.
        QTest::newRow("crlf quoted-printable soft breaks") << QByteArray(
            "Content-Transfer-Encoding: quoted-printable\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "lo=\r\nng l=C3=\r\n=A4ne\r\n") << QStringLiteral("long läne\n");
        // The comment in parentheses after the type must not hide the charset that follows; in
        // KOI8-R the byte f4 is the Cyrillic letter.
        QTest::newRow("type with comment")
            << QByteArray("Content-Type: text/plain (converted); charset=koi8-r\n\n\xf4") << QStringLiteral("Т");
    }

    void decodedTextUsesDeclaredCharset()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, text);
        Content content;
        content.setContent(source);
        QCOMPARE(content.decodedText(), text);
    }

    void brokenInputStillGivesAMessage_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("parts");
        // The number is the count of direct parts expected. Broken input gives fewer parts or
        // none, but still a message.
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("only blank line") << QByteArray("\n") << 0;
        QTest::newRow("truncated header") << MimeTestData::read(QStringLiteral("broken-truncated-headers.eml")) << 0;
        QTest::newRow("missing close delimiter")
            << MimeTestData::read(QStringLiteral("broken-missing-close-boundary.eml")) << 2;
        QTest::newRow("multipart without boundary")
            << MimeTestData::read(QStringLiteral("broken-no-boundary.eml")) << 0;
        QTest::newRow("nul bytes") << MimeTestData::read(QStringLiteral("broken-nul.eml")) << 0;
        QTest::newRow("garbage") << MimeTestData::read(QStringLiteral("broken-garbage.eml")) << 0;
        // Each opening delimiter starts a part, even with nothing between it and the next one, so
        // this makes two empty parts.
        QTest::newRow("delimiter right after delimiter")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n--b--\n") << 2;
        // The line --bb begins with the delimiter but goes on, so it is text of the single part.
        QTest::newRow("boundary prefix is not a delimiter")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--bb\n--b--\n") << 1;
        QTest::newRow("10 MB header line")
            << QByteArray("Subject: " + QByteArray(10 * 1024 * 1024, 'a') + "\n\nbody") << 0;
        // The long line starts with two dashes like a delimiter but does not match the boundary.
        // It stays in the one part, which has no close delimiter either.
        QTest::newRow("10 MB body line") << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\n"
                                                       + QByteArray(10 * 1024 * 1024, '-'))
                                         << 1;
    }

    void brokenInputStillGivesAMessage()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, parts);
        Message message;
        message.setContent(source);
        QCOMPARE(message.contents().size(), parts);
        message.subject(false);
        // Passing true creates the header where the input has none, so reading an empty one is
        // covered too. The final comparison then shows that these empty headers are not written.
        message.from(true)->mailboxes();
        message.date(true)->dateTime();
        message.decodedText();
        QCOMPARE(message.encodedContent(), source);
    }

    void missingCloseDelimiterIsAddedAfterAChange()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("broken-missing-close-boundary.eml")));
        message.contents().at(0)->fromUnicodeString(QStringLiteral("new first part"));
        const QByteArray out = message.encodedContent();
        // The close delimiter appears only because a part changed; left alone, the same file
        // encodes without it, as the test before this one checks.
        QVERIFY(out.endsWith("UEsDBAoAAAAAA\n\n--cut--\n"));
        Message parsed;
        parsed.setContent(out);
        QCOMPARE(parsed.contents().size(), 2);
        QCOMPARE(parsed.contents().at(0)->decodedText(), QStringLiteral("new first part"));
    }

    void deepNestingIsBounded()
    {
        QByteArray source;
        const int levels = 5000;
        // Each level is a multipart with a boundary of its own, from b0 to b4999, whose first part
        // is the header of the next level.
        for (int i = 0; i < levels; ++i) {
            source += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\n\n--b"
                + QByteArray::number(i) + "\n";
        }
        Message message;
        message.setContent(source);
        int depth = 0;
        // Follows the first part downwards and counts the levels that were really split.
        for (Content *c = &message; !c->contents().isEmpty(); c = c->contents().first()) {
            ++depth;
        }
        QVERIFY(depth > 10);
        // The limit itself is left open: more than 10 levels are split, but not all 5000. Whatever
        // lies deeper stays unsplit, and the last check shows that its bytes are kept.
        QVERIFY(depth < levels);
        QCOMPARE(message.encodedContent(), source);
    }

    void headerValueCannotStartAHeaderLine()
    {
        Message message;
        message.subject()->fromUnicodeString(QStringLiteral("hello\nBcc: victim@example.org"));
        message.to()->from7BitString("ben@example.net\r\nBcc: victim@example.org");
        Message parsed;
        // A line break inside a value must not be written as one, or the text after it would be
        // read as a header of its own. In the subject it becomes a space, so the whole text reads
        // back as a single value.
        parsed.setContent(message.encodedContent());
        QVERIFY(!parsed.hasHeader("Bcc"));
        QCOMPARE(parsed.subject()->asUnicodeString(), QStringLiteral("hello Bcc: victim@example.org"));
        QCOMPARE(parsed.to()->addresses().value(0), QStringLiteral("ben@example.net"));
    }

    void floodOfTinyPartsStaysOneBody()
    {
        // By the rule that every opening delimiter starts a part, this source would make 20000
        // empty ones.
        const QByteArray source =
            "Content-Type: multipart/mixed; boundary=b\n\n" + QByteArray("--b\n").repeated(20000) + "--b--\n";
        Message message;
        message.setContent(source);
        // So many parts are not split at all: there is no partial list, and the body holds
        // everything after the blank line.
        QVERIFY(message.contents().isEmpty());
        QCOMPARE(message.body(), source.mid(source.indexOf("\n\n") + 2));
        QCOMPARE(message.encodedContent(), source);
    }

    void headerFloodKeepsItsBytes()
    {
        const QByteArray source = QByteArray("X-A: 1\n").repeated(30000) + "Subject: late\n\nbody\n";
        Message message;
        message.setContent(source);
        // Of the 30000 lines only the first 20000 become header objects. The others, with the late
        // subject behind them, are kept as bytes, and the body is still found after them.
        QCOMPARE(message.headersByType("X-A").size(), 20000);
        QCOMPARE(message.body(), QByteArray("body\n"));
        message.date()->setDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
        // The 6 bytes left off are the blank line and the body with its line break. The output
        // must start with every header line, also those past the limit, and the new date comes
        // after them.
        QVERIFY(message.encodedContent().startsWith(source.left(source.size() - 6)));
    }

    void headerMovesBetweenEntities()
    {
        Message a;
        a.setContent("Subject: from a\nX-Other: o\n\nbody a\n");
        Message b;
        b.setContent("X-B: b\n\nbody b\n");
        Headers::Subject *subject = a.subject(false);
        // The header object moves rather than being copied: a loses it and its line, while b
        // returns the very same pointer and writes the line last.
        b.appendHeader(subject);
        QCOMPARE(a.subject(false), nullptr);
        QCOMPARE(a.encodedContent(), QByteArray("X-Other: o\n\nbody a\n"));
        QCOMPARE(b.subject(false), subject);
        QCOMPARE(b.encodedContent(), QByteArray("X-B: b\nSubject: from a\n\nbody b\n"));
        // Setting a header that is already in place keeps it, once.
        b.setHeader(subject);
        QCOMPARE(b.headersByType("Subject").size(), 1);
        QCOMPARE(b.subject(false)->asUnicodeString(), QStringLiteral("from a"));
    }

    void setHeaderReplacesEveryHeaderOfThatName()
    {
        Message message;
        message.setContent("X-Tag: one\nSubject: s\nX-Tag: two\n\nbody\n");
        auto *tag = new Headers::Generic("X-Tag");
        tag->from7BitString("three");
        // The new header takes the place of the first one of its name and the second is removed,
        // so X-Tag stays ahead of Subject.
        message.setHeader(tag);
        QCOMPARE(message.encodedContent(), QByteArray("X-Tag: three\nSubject: s\n\nbody\n"));
        // Header names match in any case. The result says whether something was removed, so the
        // second call returns false.
        QVERIFY(message.removeHeader("x-tag"));
        QVERIFY(!message.removeHeader("X-Tag"));
        QCOMPARE(message.encodedContent(), QByteArray("Subject: s\n\nbody\n"));
    }

    void headerBlockEndsAtFirstNonHeaderLine()
    {
        Message message;
        // The second line has no colon and no further header follows, so the header block ends
        // there although there is no blank line.
        message.setContent("Subject: s\nthis is body text\nmore\n");
        QCOMPARE(message.head(), QByteArray("Subject: s\n"));
        QCOMPARE(message.body(), QByteArray("this is body text\nmore\n"));
        message.subject()->fromUnicodeString(QStringLiteral("t"));
        // Once a header changes, a blank line is written before the body, so that the body text
        // stays apart from the header lines.
        QCOMPARE(message.encodedContent(), QByteArray("Subject: t\n\nthis is body text\nmore\n"));
    }

    // Header blocks as broken writers leave them, read as a reader sees them;
    // the bytes stay as they were.
    void brokenHeaderBlockIsRecovered_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("body");
        // The line two is neither indented nor a header. Since a header line and then the blank
        // line follow, it is taken as a continuation and joined with one space.
        QTest::newRow("unindented continuation") << QByteArray("Subject: one\ntwo\nFrom: ann@example.org\n\nbody\n")
                                                 << QStringLiteral("one two") << QByteArray("body\n");
        // Three such lines in a row are still joined to the header; the row with four shows where
        // this ends.
        QTest::newRow("three unindented lines")
            << QByteArray("Subject: one\ntwo\nthree\nfour\nTo: ben@example.net\n\nbody\n")
            << QStringLiteral("one two three four") << QByteArray("body\n");
        QTest::newRow("crlf continuation") << QByteArray("Subject: one\r\ntwo\r\nTo: b@example.net\r\n\r\nbody\r\n")
                                           << QStringLiteral("one two") << QByteArray("body\r\n");
        // One line more and the recovery gives up. Everything from the first stray line on is
        // body, including the To line and the blank line.
        QTest::newRow("four lines are body") << QByteArray("Subject: one\na\nb\nc\nd\nTo: x: y\n\nbody\n")
                                             << QStringLiteral("one") << QByteArray("a\nb\nc\nd\nTo: x: y\n\nbody\n");
        // The stray line is followed by a blank line and not by a header, so it reads as the start
        // of the text.
        QTest::newRow("no header after it: body")
            << QByteArray("Subject: one\ntext\n\nmore\n") << QStringLiteral("one") << QByteArray("text\n\nmore\n");
        // Note: x looks like a header, but no blank line closes the block after it, so both lines
        // are body.
        QTest::newRow("no blank line after it: body")
            << QByteArray("Subject: one\ntext\nNote: x\n") << QStringLiteral("one") << QByteArray("text\nNote: x\n");
        // White space lines before the first header are skipped when reading, though the encoded
        // bytes still contain them.
        QTest::newRow("white space line first")
            << QByteArray(" \nSubject: s\n\nbody\n") << QStringLiteral("s") << QByteArray("body\n");
        QTest::newRow("white space lines first, crlf")
            << QByteArray("\t\r\n  \r\nSubject: s\r\n\r\nbody\r\n") << QStringLiteral("s") << QByteArray("body\r\n");
        // No header follows the white space line, so nothing is skipped: the whole source is body
        // and there is no subject.
        QTest::newRow("white space line before text")
            << QByteArray(" \nno header\n\nbody\n") << QString() << QByteArray(" \nno header\n\nbody\n");
    }

    // The quick look at one header gives what the parsed message gives, for
    // header blocks plain and broken.
    void headerValueReadsAsTheParsedHeader_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("From: a@example.org\nMessage-ID: <1@x>\n\nbody\n") << QByteArray("<1@x>");
        QTest::newRow("crlf, spaces around")
            << QByteArray("Message-ID:   <1@x>  \r\nTo: b@y\r\n\r\nbody\r\n") << QByteArray("<1@x>");
        // The line breaks of the folding go, while the white space after them stays, which leaves
        // the tab before (c). The space before the value is trimmed.
        QTest::newRow("folded") << QByteArray("Message-ID:\n <1@x>\n\t(c)\nTo: b@y\n\n") << QByteArray("<1@x>\t(c)");
        QTest::newRow("other case, space before colon") << QByteArray("message-id : <1@x>\n\n") << QByteArray("<1@x>");
        QTest::newRow("the first of two")
            << QByteArray("Message-ID: <1@x>\nMessage-ID: <2@x>\n\n") << QByteArray("<1@x>");
        // The Message-ID line comes after the blank line and is therefore body.
        QTest::newRow("none") << QByteArray("From: a@example.org\n\nMessage-ID: <1@x>\n") << QByteArray();
        QTest::newRow("empty message") << QByteArray() << QByteArray();
        QTest::newRow("empty value") << QByteArray("Message-ID:\nTo: b@y\n\n") << QByteArray();
        QTest::newRow("header only, no line break") << QByteArray("To: b@y\nMessage-ID: <1@x>") << QByteArray("<1@x>");
        QTest::newRow("after an unindented continuation")
            << QByteArray("Subject: one\ntwo\nMessage-ID: <1@x>\n\nbody\n") << QByteArray("<1@x>");
        QTest::newRow("continued unindented itself")
            << QByteArray("Message-ID: <1@x>\nmore\nTo: b@y\n\nbody\n") << QByteArray("<1@x> more");
        // The stray line ends the header block here, since no blank line closes it, so the
        // Message-ID line below is body.
        QTest::newRow("after the header block ended without a blank line")
            << QByteArray("Subject: one\ntext\nMessage-ID: <1@x>\n") << QByteArray();
        QTest::newRow("after white space lines")
            << QByteArray(" \n\t\nMessage-ID: <1@x>\n\nbody\n") << QByteArray("<1@x>");
        QTest::newRow("after an mbox From line")
            << QByteArray("From a@x Mon Jan  1 00:00:00 2024\nMessage-ID: <1@x>\n\n") << QByteArray("<1@x>");
        // The name has to match up to the colon; Message-IDs only begins with it and is passed
        // over.
        QTest::newRow("name as a prefix only")
            << QByteArray("Message-IDs: <2@x>\nMessage-ID: <1@x>\n\n") << QByteArray("<1@x>");
    }

    void headerValueReadsAsTheParsedHeader()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, value);
        // headerValue() works on the raw source without building a message. The same expected
        // value is then checked against the parsed header, so the two ways of reading cannot drift
        // apart unnoticed.
        QCOMPARE(Content::headerValue(source, "Message-ID"), value);
        Message message;
        message.setContent(source);
        // Passing true makes an absent header an empty one, so the rows without a value need no
        // null check.
        QCOMPARE(message.messageID(true)->as7BitString(false), value);
    }

    void brokenHeaderBlockIsRecovered()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, subject);
        QFETCH(QByteArray, body);
        Message message;
        message.setContent(source);
        // Some rows have no subject; a null pointer is turned into the empty text that those rows
        // expect.
        QCOMPARE(message.subject(false) ? message.subject(false)->asUnicodeString() : QString(), subject);
        QCOMPARE(message.body(), body);
        QCOMPARE(message.encodedContent(), source);
        // A changed header leaves the recovered lines of the others alone.
        if (message.subject(false)) {
            message.subject()->fromUnicodeString(QStringLiteral("new"));
            Message parsed;
            // The changed message is written and read again: the body must be the same as before,
            // so no recovered line may have slipped into it.
            parsed.setContent(message.encodedContent());
            QCOMPARE(parsed.subject()->asUnicodeString(), QStringLiteral("new"));
            QCOMPARE(parsed.body(), body);
        }
    }

    void reusedBoundaryKeepsTheLaterParts()
    {
        const QByteArray source = MimeTestData::read(QStringLiteral("broken-reused-boundary.eml"));
        Message message;
        message.setContent(source);
        const Content::List parts = message.contents();
        QCOMPARE(parts.size(), 2);
        // The first part is a multipart that uses the boundary of its parent. Once the inner one
        // is closed, the next delimiter counts for the outer one, so the report is a second part
        // of the message and not of the alternative.
        QCOMPARE(parts.at(0)->effectiveMimeType(), QByteArray("multipart/alternative"));
        QCOMPARE(parts.at(0)->contents().size(), 2);
        QCOMPARE(parts.at(0)->contents().at(1)->decodedText(), QStringLiteral("<p>HTML text.</p>"));
        QCOMPARE(parts.at(1)->contentDisposition(false)->filename(), QStringLiteral("report.pdf"));
        QCOMPARE(message.encodedContent(), source);

        // Changes a part two levels down, so both containers around it have to be rendered again.
        parts.at(0)->contents().at(0)->fromUnicodeString(QStringLiteral("New plain text."));
        const QByteArray out = message.encodedContent();
        // The part after the change keeps its own bytes, followed by one line break and the close
        // delimiter of the outer multipart.
        QVERIFY(out.endsWith(parts.at(1)->encodedContent() + "\n--same--\n"));
        Message parsed;
        parsed.setContent(out);
        QCOMPARE(parsed.contents().size(), 2);
        QCOMPARE(parsed.contents().at(0)->contents().at(0)->decodedText(), QStringLiteral("New plain text."));
        QCOMPARE(parsed.contents().at(1)->contentDisposition(false)->filename(), QStringLiteral("report.pdf"));
    }

    void reusedBoundaryNestsAnyDepth()
    {
        // Three multiparts on one boundary, each closed.
        const QByteArray source = "Content-Type: multipart/mixed; boundary=s\n\n"
                                  "--s\nContent-Type: multipart/mixed; boundary=s\n\n"
                                  "--s\nContent-Type: multipart/alternative; boundary=s\n\n--s\n\na\n--s\n\nb\n--s--\n"
                                  "--s\n\nc\n--s--\n"
                                  "--s\n\nd\n--s--\n";
        Message message;
        message.setContent(source);
        // Each close delimiter ends the innermost multipart still open. The alternative holds a
        // and b, the middle one holds the alternative and c, and the message holds the middle one
        // and d.
        QCOMPARE(message.contents().size(), 2);
        QCOMPARE(message.contents().at(1)->decodedText(), QStringLiteral("d"));
        Content *middle = message.contents().at(0);
        QCOMPARE(middle->contents().size(), 2);
        QCOMPARE(middle->contents().at(0)->contents().size(), 2);
        QCOMPARE(middle->contents().at(1)->decodedText(), QStringLiteral("c"));
        QCOMPARE(message.encodedContent(), source);
    }

    void boundaryTextInTheEpilogueChangesNothing()
    {
        const QByteArray source =
            "Content-Type: multipart/mixed; boundary=e\n\n--e\n\na\n--e--\nepilogue quoting\n--e\nmore\n";
        Message message;
        message.setContent(source);
        // The multipart ended at its close delimiter, so the later --e line is epilogue text and
        // opens no second part.
        QCOMPARE(message.contents().size(), 1);
        QCOMPARE(message.encodedContent(), source);
    }

    void mboxFromLineIsKeptButIsNoHeader()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("mbox-from-line.eml")));
        QCOMPARE(message.from()->addresses(), QStringList{QStringLiteral("anna@example.org")});
        // The first line starts with From and a space but has no colon, so only the real From
        // header is counted.
        QCOMPARE(message.headersByType("From").size(), 1);
        message.subject()->fromUnicodeString(QStringLiteral("x"));
        // After a change the mbox line must still come first, ahead of the header lines.
        QVERIFY(message.encodedContent().startsWith("From anna@example.org Mon Dec  7"));
    }

    void digestPartsDefaultToMessages()
    {
        Message message;
        message.setContent("Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: inner\n\nhi\n--d--\n");
        QCOMPARE(message.contents().size(), 1);
        Content *part = message.contents().at(0);
        // The blank line right after the delimiter means the part has no headers. Inside a digest
        // such a part defaults to message/rfc822 instead of text/plain.
        QCOMPARE(part->effectiveMimeType(), QByteArray("message/rfc822"));
        // The body of the part is parsed as a message of its own, so the Subject line inside it
        // becomes a header there.
        const QSharedPointer<Message> inner = part->bodyAsMessage();
        QVERIFY(inner);
        QCOMPARE(inner->subject()->asUnicodeString(), QStringLiteral("inner"));
    }

    void textContentFindsPlainTextFirst()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("alternative.eml")));
        Content *text = message.textContent();
        QVERIFY(text);
        QCOMPARE(text->effectiveMimeType(), QByteArray("text/plain"));
        // Setting new content on a used message replaces its parts, so the text pointer from above
        // is not used past this point.
        message.setContent(MimeTestData::read(QStringLiteral("inline-image.eml")));
        QCOMPARE(message.textContent()->effectiveMimeType(), QByteArray("text/html"));
    }

    void setContentOnAPartReplacesItInItsParent()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("attachment.eml")));
        // The new source brings headers as well as a body and takes the place of the first part;
        // the second is compared to show that it was left alone.
        message.contents().at(0)->setContent("Content-Type: text/plain\n\nreplacement");
        Message parsed;
        parsed.setContent(message.encodedContent());
        QCOMPARE(parsed.contents().size(), 2);
        QCOMPARE(parsed.contents().at(0)->decodedText(), QStringLiteral("replacement"));
        QCOMPARE(parsed.contents().at(1)->decodedContent(), message.contents().at(1)->decodedContent());
    }
};

QTEST_GUILESS_MAIN(VellumContentTest)
#include "vellumcontenttest.moc"
