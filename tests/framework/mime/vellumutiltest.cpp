// The structure predicates over messages shaped like real mail.
#include "mimetestdata.h"
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumMime/vellumutil.h>

#include <QTest>

#include <vector>

using namespace Vellum;

namespace {

// Every message of the corpus with what a reader sees in it: the four
// answers and the subject (null: the message has none).
struct CorpusRow {
    // The rows initialise these fields by position, and the four adjacent bools would swap meaning
    // without a compile error if their order changed. The name only labels the row in the test
    // output, while the file name is also checked against MimeTestData::all().
    const char *name;
    const char *file;
    bool isSigned;
    bool isEncrypted;
    bool hasAttachment;
    bool hasInvitation;
    QString subject;
};

// Both corpusAnswers_data and corpusTableNamesEveryFile read this one table, so the rows that are
// tested are the rows checked for completeness. The static is built on the first call and kept
// afterwards, so the returned reference stays valid between tests.
const std::vector<CorpusRow> &corpus()
{
    // The attachment column separates near neighbours: a related picture that the HTML shows is
    // not counted but one it does not show is, and a signature does not count but a file in a
    // signed message does. The subject with the nul byte passes its length, 6 + 1 + 5 = 12,
    // because a length taken from the C string would stop after "before".
    static const std::vector<CorpusRow> rows = {
        {"plain", "plain.eml", false, false, false, false, QStringLiteral("Minutes of Monday's meeting")},
        {"crlf", "plain-crlf.eml", false, false, false, false, QStringLiteral("Line breaks as sent over the wire")},
        {"mbox From line kept as no header", "mbox-from-line.eml", false, false, false, false,
         QStringLiteral("mbox export")},
        {"alternative", "alternative.eml", false, false, false, false, QStringLiteral("Winter sale – 30% off")},
        {"attachment", "attachment.eml", false, false, true, false, QStringLiteral("Invoice 2026-114")},
        {"inline image with content-id", "inline-image.eml", false, false, false, false,
         QStringLiteral("Our new logo")},
        {"related pictures without disposition", "related-no-disposition.eml", false, false, false, false,
         QStringLiteral("Photos of the stand")},
        {"related picture the html does not show", "related-unreferenced.eml", false, false, true, false,
         QStringLiteral("Photos, one not shown")},
        {"named part in mixed beside html pictures", "html-picture-and-file.eml", false, false, true, false,
         QStringLiteral("Newsletter with programme")},
        {"unnamed octet-stream", "unnamed-octet-stream.eml", false, false, true, false,
         QStringLiteral("Scan from the copier")},
        {"unnamed audio", "unnamed-audio.eml", false, false, true, false, QStringLiteral("Voice message (0:12)")},
        {"forwarded inline message, text only", "forwarded.eml", false, false, false, false,
         QStringLiteral("Fwd: Original question")},
        {"file two inline forwards deep", "forwarded-inline-attachment.eml", false, false, true, false,
         QStringLiteral("Fwd: Fwd: Contract")},
        {"encapsulated message without disposition", "encapsulated-message.eml", false, false, true, false,
         QStringLiteral("Fwd: Delivery")},
        {"digest entries", "digest.eml", false, false, true, false, QStringLiteral("team digest, vol 12, issue 3")},
        {"pgp signed, signature not counted", "pgp-signed.eml", true, false, false, false,
         QStringLiteral("Signed: release key")},
        {"pgp signed with attachment", "pgp-signed-attachment.eml", true, false, true, false,
         QStringLiteral("Signed report with attachment")},
        {"signed message wrapped by a list", "list-wrapped-signed.eml", true, false, false, false,
         QStringLiteral("[team] Signed release notes")},
        {"s/mime signed", "smime-signed.eml", true, false, false, false, QStringLiteral("S/MIME signed note")},
        {"s/mime opaque signed", "smime-opaque-signed.eml", true, false, false, false, QStringLiteral("Opaque signed")},
        {"pgp encrypted", "pgp-encrypted.eml", false, true, false, false, QStringLiteral("Encrypted")},
        {"s/mime encrypted", "smime-encrypted.eml", false, true, false, false, QStringLiteral("S/MIME encrypted")},
        {"inline pgp encrypted", "inline-pgp-encrypted.eml", false, true, false, false,
         QStringLiteral("inline encrypted")},
        {"inline pgp encrypted, first part of mixed", "mixed-inline-pgp-encrypted.eml", false, true, false, false,
         QStringLiteral("The numbers")},
        {"inline pgp signed", "inline-pgp-signed.eml", true, false, false, false, QStringLiteral("inline signed")},
        {"inline pgp signed, first part of mixed", "mixed-inline-pgp-signed.eml", true, false, false, false,
         QStringLiteral("Key change")},
        {"invitation", "invitation.eml", false, false, false, true,
         QStringLiteral("Invitation: Planning @ Wed 16 Dec 2026 10:00")},
        {"subject iso-8859-1 q", "subject-latin1-q.eml", false, false, false, false, QStringLiteral("Grüße aus Köln")},
        {"subject utf-8 b", "subject-utf8-b.eml", false, false, false, false,
         QStringLiteral("Réunion de décembre € 120")},
        {"subject shift_jis", "subject-shiftjis.eml", false, false, false, false, QStringLiteral("テスト")},
        {"subject iso-2022-jp", "subject-iso2022jp.eml", false, false, false, false, QStringLiteral("テスト mail")},
        {"subject iso-2022-jp, vendor rows", "subject-iso2022jp-nec.eml", false, false, false, false,
         QStringLiteral("№1 会議のお知らせ ①")},
        {"subject koi8-r q", "subject-koi8r.eml", false, false, false, false, QStringLiteral("Тест")},
        {"raw subject, big5 declared", "subject-big5-raw.eml", false, false, false, false,
         QStringLiteral("測試郵件 報告")},
        {"raw subject, big5 in the text part", "subject-big5-raw-multipart.eml", false, false, true, false,
         QStringLiteral("報告")},
        {"raw subject, koi8-r undeclared", "subject-koi8r-raw.eml", false, false, false, false,
         QStringLiteral("Привет, мир")},
        {"raw subject, windows-1251 undeclared", "subject-cp1251-raw.eml", false, false, false, false,
         QStringLiteral("Отчёт за декабрь")},
        {"raw subject, latin-1 undeclared", "subject-latin1-raw-short.eml", false, false, false, false,
         QStringLiteral("Réunion à Paris")},
        {"raw 8-bit headers", "broken-8bit-headers.eml", false, false, false, false, QStringLiteral("Grüße üä")},
        {"inner multipart reuses the boundary", "broken-reused-boundary.eml", false, false, true, false,
         QStringLiteral("Same boundary twice")},
        {"continuation line without indent", "broken-unindented-continuation.eml", false, false, true, false,
         QStringLiteral("Agenda for the planning meeting on Thursday and the budget review")},
        {"white space line before the headers", "broken-leading-whitespace.eml", false, false, false, true,
         QStringLiteral("Header after a blank-looking line")},
        {"truncated multipart", "broken-missing-close-boundary.eml", false, false, true, false,
         QStringLiteral("Cut off")},
        {"nested multiparts never closed", "broken-unclosed-nested.eml", false, false, true, false,
         QStringLiteral("Never closed")},
        {"deep nesting", "broken-deep-nesting.eml", false, false, false, false, QStringLiteral("Deeply nested")},
        {"multipart without boundary", "broken-no-boundary.eml", false, false, false, false,
         QStringLiteral("Multipart without boundary")},
        {"nul bytes", "broken-nul.eml", false, false, false, false, QString::fromLatin1("before\0after", 12)},
        {"s/mime type, broken parameters", "broken-parameters.eml", false, true, false, false, QString()},
        {"truncated headers", "broken-truncated-headers.eml", false, false, false, false, QString()},
        {"garbage", "broken-garbage.eml", false, false, false, false, QString()},
    };
    return rows;
}

} // namespace

// The four predicates are asked about corpus files, about small sources that isolate one rule,
// about oversized structures and about a message built through the API. Rows from a _data function
// go one by one to the test of the same name.
class VellumUtilTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corpusAnswers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("isEncrypted");
        QTest::addColumn<bool>("hasAttachment");
        QTest::addColumn<bool>("hasInvitation");
        QTest::addColumn<QString>("subject");
        for (const CorpusRow &row : corpus()) {
            QTest::newRow(row.name) << QString::fromLatin1(row.file) << row.isSigned << row.isEncrypted
                                    << row.hasAttachment << row.hasInvitation << row.subject;
        }
    }

    void corpusAnswers()
    {
        QFETCH(QString, file);
        QFETCH(bool, isSigned);
        QFETCH(bool, isEncrypted);
        QFETCH(bool, hasAttachment);
        QFETCH(bool, hasInvitation);
        QFETCH(QString, subject);
        const QByteArray source = MimeTestData::read(file);
        Message message;
        message.setContent(source);
        // The qualification is required: the fetched bools have the same names as the predicates
        // and hide them, so a plain isSigned(&message) would try to call a bool.
        QCOMPARE(Vellum::isSigned(&message), isSigned);
        QCOMPARE(Vellum::isEncrypted(&message), isEncrypted);
        QCOMPARE(Vellum::hasAttachment(&message), hasAttachment);
        QCOMPARE(Vellum::hasInvitation(&message), hasInvitation);
        // The lookup must not create, because a creating call would add a header to the message
        // whose bytes are compared below. An absent subject becomes QString(), which also equals
        // an empty one.
        const Headers::Subject *header = message.subject(false);
        QCOMPARE(header ? header->asUnicodeString() : QString(), subject);
        // Asking creates no header and changes no byte.
        QCOMPARE(message.encodedContent(), source);
    }

    // A message added to the corpus gets its row in the table above.
    void corpusTableNamesEveryFile()
    {
        QStringList named;
        for (const CorpusRow &row : corpus()) {
            named.append(QString::fromLatin1(row.file));
        }
        named.sort();
        // Fails for a file without a row, for a row without a file and for a file listed twice,
        // since duplicates stay in the list. List comparison depends on order, so all() has to
        // return its names in the order that sort() gives.
        QCOMPARE(named, MimeTestData::all());
    }

    // Each row is one MIME part, with headers, blank line and body, which attachmentRules places
    // after a text part. Neighbouring rows differ in little, so that the deciding property shows.
    void attachmentRules_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("disposition attachment, text")
            << QByteArray("Content-Type: text/plain\nContent-Disposition: attachment\n\nnotes") << true;
        QTest::newRow("named non-text") << QByteArray("Content-Type: image/jpeg; name=photo.jpg\n\n...") << true;
        QTest::newRow("filename only") << QByteArray(
            "Content-Type: application/zip\nContent-Disposition: inline; filename=a.zip\n\n")
                                       << true;
        QTest::newRow("named text inline") << QByteArray("Content-Type: text/plain; name=notes.txt\n\nnotes") << false;
        // There is neither a name nor a disposition, so the type alone decides, as it does for the
        // audio row below.
        QTest::newRow("unnamed octet-stream") << QByteArray("Content-Type: application/octet-stream\n\n...") << true;
        QTest::newRow("unnamed audio") << QByteArray(
            "Content-Type: audio/ogg\nContent-Transfer-Encoding: base64\n\nT2dn")
                                       << true;
        QTest::newRow("unnamed image shown inline")
            << QByteArray("Content-Type: image/gif\nContent-Disposition: inline\n\nGIF") << false;
        // A filename makes the inline zip above an attachment, but a name does not do the same for
        // this inline picture.
        QTest::newRow("named image inline with content-id")
            << QByteArray("Content-Type: image/gif; name=a.gif\nContent-Disposition: inline\nContent-ID: <a@x>\n\nGIF")
            << false;
        QTest::newRow("delivery report is text")
            << QByteArray("Content-Type: message/delivery-status\n\nAction: failed\n") << false;
        // The signature type wins over both the disposition and the filename, so a detached
        // signature is not reported as a file.
        QTest::newRow("signature with disposition attachment") << QByteArray(
            "Content-Type: application/pgp-signature\nContent-Disposition: attachment; filename=s.asc\n\n")
                                                               << false;
        QTest::newRow("attached message")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: attachment\n\nSubject: x\n\n") << true;
        // An encapsulated message counts as an item itself unless it is marked inline. For the
        // inline rows below the content decides instead: text only gives false, a named image
        // gives true.
        QTest::newRow("encapsulated message without disposition is an item")
            << QByteArray("Content-Type: message/rfc822\n\nSubject: x\n\ntext\n") << true;
        QTest::newRow("attached message with text only")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: attachment; filename=x.eml\n\n"
                          "Subject: x\n\ntext\n")
            << true;
        QTest::newRow("inline message, text only")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: inline\n\nSubject: x\n\ntext\n") << false;
        QTest::newRow("inline message carrying a file")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                          "Content-Type: multipart/mixed; boundary=y\n\n--y\n\ntext\n--y\n"
                          "Content-Type: image/png; name=p.png\n\n...\n--y--\n")
            << true;
        QTest::newRow("inline message within inline message, its picture inline")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                          "Content-Type: multipart/mixed; boundary=y\n\n--y\n\ntext\n--y\n"
                          "Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                          "Content-Type: image/png\nContent-Disposition: inline\n\n...\n--y--\n")
            << false;
        // Same nesting as the row above, with a PDF in place of the picture. It has neither name
        // nor disposition, so the answer shows that the search reaches the second inline message
        // and judges by type there.
        QTest::newRow("file two inline messages deep")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                          "Content-Type: multipart/mixed; boundary=y\n\n--y\n\ntext\n--y\n"
                          "Content-Type: message/rfc822\nContent-Disposition: inline\n\n"
                          "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n--y--\n")
            << true;
    }

    void attachmentRules()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, attachment);
        Message message;
        // The outer boundary is x, so a part in the table must not contain a line starting with
        // --x; the nested multiparts use y. Under MIME the line break before a delimiter belongs
        // to the delimiter and not to the part's body.
        message.setContent("Content-Type: multipart/mixed; boundary=x\n\n--x\n\nbody text\n--x\n" + part + "\n--x--\n");
        // Checks the premise first: if the row's part were split or swallowed, the answer below
        // would no longer be about that part alone.
        QCOMPARE(message.contents().size(), 2);
        QCOMPARE(Vellum::hasAttachment(&message), attachment);
    }

    void invitationInsideNestedAlternative()
    {
        Message message;
        // The tree is a mixed part holding an alternative, which holds a text and a calendar part.
        // The type is spelled TEXT/Calendar because media types compare without regard to case.
        message.setContent("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                           "Content-Type: multipart/alternative; boundary=i\n\n--i\n\ntext\n--i\n"
                           "Content-Type: TEXT/Calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--i--\n--o--\n");
        QVERIFY(Vellum::hasInvitation(&message));
        // The predicate takes a node and searches downwards from it. The alternative contains the
        // calendar part, but its first child is the text sibling, which does not.
        QVERIFY(Vellum::hasInvitation(message.contents().at(0)));
        QVERIFY(!Vellum::hasInvitation(message.contents().at(0)->contents().at(0)));
    }

    // The only child is a calendar part, which the previous test finds inside ordinary multiparts.
    // The false answer shows that the search does not look into multipart/encrypted.
    void encryptedPartsAreOpaque()
    {
        Message message;
        message.setContent("Content-Type: multipart/encrypted; boundary=e\n\n--e\n"
                           "Content-Type: text/calendar\n\nx\n--e--\n");
        QVERIFY(Vellum::isEncrypted(&message));
        QVERIFY(!Vellum::hasInvitation(&message));
    }

    // One message is reused, each setContent replacing the content before it. The first case fails
    // on the marker's position within the line, the second only on the HTML type, since there the
    // marker does start a line.
    void pgpMarkerMustStartALine()
    {
        Message message;
        message.setContent("Subject: quoting\n\nthe line > -----BEGIN PGP MESSAGE----- is quoted\n");
        QVERIFY(!Vellum::isEncrypted(&message));
        message.setContent("Content-Type: text/html\n\n-----BEGIN PGP MESSAGE-----\n");
        QVERIFY(!Vellum::isEncrypted(&message));
        // The marker is not visible in the encoded source. Decoded, it starts the second line,
        // after the one holding x, so the body has to be decoded before the search, and the search
        // has to go beyond the first line.
        message.setContent("Content-Transfer-Encoding: base64\n\n"
                           + QByteArray("x\n-----BEGIN PGP MESSAGE-----\n").toBase64());
        QVERIFY(Vellum::isEncrypted(&message));
    }

    // Hostile shapes: every question returns, the answer is what a bounded
    // walk finds, and the bytes stay as they were.
    void hostileShapesAreAnsweredInBoundedWork_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("hasAttachment");
        QTest::addColumn<bool>("isSigned");

        // Each header block is the body of the message before it, giving 2000 nested messages. The
        // file at the bottom is expected to go unfound because the search gives up at some depth
        // above it.
        QByteArray forwards;
        for (int i = 0; i < 2000; ++i) {
            forwards += "Content-Type: message/rfc822\nContent-Disposition: inline\n\n";
        }
        forwards += "Content-Type: application/pdf\n\n%PDF\n";
        QTest::newRow("2000 inline forwards, a file at the bottom") << forwards << false << false;

        // At depth 3 the same shape does yield its file, so together with the row above this pins
        // the depth limit between 3 and 2000 levels.
        QByteArray shallow;
        for (int i = 0; i < 3; ++i) {
            shallow += "Content-Type: message/rfc822\nContent-Disposition: inline\n\n";
        }
        shallow += "Content-Type: application/pdf\n\n%PDF\n";
        QTest::newRow("3 inline forwards, a file at the bottom") << shallow << true << false;

        QByteArray wrappers;
        // The boundary carries the level number, w0 to w2999, so each delimiter belongs to one
        // level and the parts nest. The signed multipart lies below them all and is not reached,
        // whereas the list-wrapped message in the corpus is recognised as signed.
        for (int i = 0; i < 3000; ++i) {
            wrappers += "Content-Type: multipart/mixed; boundary=w" + QByteArray::number(i) + "\n\n--w"
                + QByteArray::number(i) + "\n";
        }
        wrappers += "Content-Type: multipart/signed; boundary=s\n\n--s\n\nx\n--s--\n";
        QTest::newRow("3000 list wrappers") << wrappers << false << false;

        QByteArray manyForwards = "Content-Type: multipart/mixed; boundary=m\n\n";
        // Breadth instead of depth: 5000 siblings, each holding two text parts and no file. The
        // inner boundary n can be repeated because each use is closed before the next begins.
        for (int i = 0; i < 5000; ++i) {
            manyForwards += "--m\nContent-Type: message/rfc822\nContent-Disposition: inline\n\n"
                            "Content-Type: multipart/mixed; boundary=n\n\n--n\n\ntext\n--n\n\nmore\n--n--\n";
        }
        manyForwards += "--m--\n";
        QTest::newRow("5000 inline forwards side by side") << manyForwards << false << false;

        QByteArray pictures = "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n";
        // Every picture from p0 to p2999 is shown by an img element, so none counts as an
        // attachment. Comparing each picture with each reference could take 3000 × 3000 =
        // 9,000,000 comparisons.
        for (int i = 0; i < 3000; ++i) {
            pictures += "<img src=\"cid:p" + QByteArray::number(i) + "\">";
        }
        pictures += "\n";
        for (int i = 0; i < 3000; ++i) {
            pictures += "--r\nContent-Type: image/png\nContent-ID: <p" + QByteArray::number(i) + ">\n\nx\n";
        }
        QTest::newRow("3000 pictures, never closed") << pictures << false << false;

        QByteArray unclosed;
        // Every level names the same boundary u, so each delimiter line fits the outermost
        // multipart as well as the inner ones. Unlike the file below the deep forwards, the
        // picture is expected to be found.
        for (int i = 0; i < 200; ++i) {
            unclosed += "Content-Type: multipart/mixed; boundary=u\n\n--u\n";
        }
        unclosed += "Content-Type: image/png\n\nx\n";
        QTest::newRow("one boundary 200 times, never closed") << unclosed << true << false;
    }

    void hostileShapesAreAnsweredInBoundedWork()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, hasAttachment);
        QFETCH(bool, isSigned);
        Message message;
        message.setContent(source);
        QCOMPARE(Vellum::hasAttachment(&message), hasAttachment);
        QCOMPARE(Vellum::isSigned(&message), isSigned);
        // The table holds no expected answer for these two. The calls only have to return, and the
        // byte comparison comes last so that it covers them too.
        Vellum::isEncrypted(&message);
        Vellum::hasInvitation(&message);
        QCOMPARE(message.encodedContent(), source);
    }

    // A null pointer is an accepted argument for all four predicates, so callers can ask without
    // testing it first.
    void nullPointersAnswerFalse()
    {
        QVERIFY(!Vellum::isSigned(nullptr));
        QVERIFY(!Vellum::isEncrypted(nullptr));
        QVERIFY(!Vellum::hasAttachment(nullptr));
        QVERIFY(!Vellum::hasInvitation(nullptr));
    }

    void composedMessageWithAttachmentIsSeen()
    {
        Message message;
        message.fromUnicodeString(QStringLiteral("hi"));
        // Nothing here deletes the part after addContent, so the message is relied on to own it.
        auto *file = new Content;
        // No disposition is set: type and name are enough, as in the named non-text row of
        // attachmentRules. The structure here comes from API calls and not from parsed source.
        file->contentType()->setMimeType("application/pdf");
        file->contentType()->setName(QStringLiteral("a.pdf"));
        file->setDecodedContent("%PDF");
        message.addContent(file);
        QVERIFY(Vellum::hasAttachment(&message));
        QVERIFY(!Vellum::isSigned(&message));
    }
};

QTEST_GUILESS_MAIN(VellumUtilTest)
#include "vellumutiltest.moc"
