// The structure predicates over messages shaped like real mail.
#include "mimetestdata.h"
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumMime/vellumutil.h>

#include <QTest>

using namespace Vellum;

class VellumUtilTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void predicatesOverCorpus_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("isEncrypted");
        QTest::addColumn<bool>("hasAttachment");
        QTest::addColumn<bool>("hasInvitation");

        QTest::newRow("plain") << QStringLiteral("plain.eml") << false << false << false << false;
        QTest::newRow("alternative") << QStringLiteral("alternative.eml") << false << false << false << false;
        QTest::newRow("attachment") << QStringLiteral("attachment.eml") << false << false << true << false;
        QTest::newRow("inline image with content-id") << QStringLiteral("inline-image.eml") << false << false << false << false;
        QTest::newRow("pgp signed, signature not counted")
            << QStringLiteral("pgp-signed.eml") << true << false << false << false;
        QTest::newRow("pgp signed with attachment")
            << QStringLiteral("pgp-signed-attachment.eml") << true << false << true << false;
        QTest::newRow("s/mime signed") << QStringLiteral("smime-signed.eml") << true << false << false << false;
        QTest::newRow("s/mime opaque signed") << QStringLiteral("smime-opaque-signed.eml") << true << false << false << false;
        QTest::newRow("pgp encrypted") << QStringLiteral("pgp-encrypted.eml") << false << true << false << false;
        QTest::newRow("s/mime encrypted") << QStringLiteral("smime-encrypted.eml") << false << true << false << false;
        QTest::newRow("inline pgp encrypted") << QStringLiteral("inline-pgp-encrypted.eml") << false << true << false << false;
        QTest::newRow("inline pgp signed") << QStringLiteral("inline-pgp-signed.eml") << true << false << false << false;
        QTest::newRow("invitation") << QStringLiteral("invitation.eml") << false << false << false << true;
        QTest::newRow("forwarded inline message") << QStringLiteral("forwarded.eml") << false << false << false << false;
        QTest::newRow("truncated multipart") << QStringLiteral("broken-missing-close-boundary.eml") << false << false << true
                                             << false;
        QTest::newRow("garbage") << QStringLiteral("broken-garbage.eml") << false << false << false << false;
    }

    void predicatesOverCorpus()
    {
        QFETCH(QString, file);
        QFETCH(bool, isSigned);
        QFETCH(bool, isEncrypted);
        QFETCH(bool, hasAttachment);
        QFETCH(bool, hasInvitation);
        const QByteArray source = MimeTestData::read(file);
        Message message;
        message.setContent(source);
        QCOMPARE(Vellum::isSigned(&message), isSigned);
        QCOMPARE(Vellum::isEncrypted(&message), isEncrypted);
        QCOMPARE(Vellum::hasAttachment(&message), hasAttachment);
        QCOMPARE(Vellum::hasInvitation(&message), hasInvitation);
        // Asking creates no header and changes no byte.
        QCOMPARE(message.encodedContent(), source);
    }

    void attachmentRules_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("attachment");
        QTest::newRow("disposition attachment, text")
            << QByteArray("Content-Type: text/plain\nContent-Disposition: attachment\n\nnotes") << true;
        QTest::newRow("named non-text") << QByteArray("Content-Type: image/jpeg; name=photo.jpg\n\n...") << true;
        QTest::newRow("filename only") << QByteArray("Content-Type: application/zip\nContent-Disposition: inline; filename=a.zip\n\n")
                                       << true;
        QTest::newRow("named text inline") << QByteArray("Content-Type: text/plain; name=notes.txt\n\nnotes") << false;
        QTest::newRow("unnamed non-text") << QByteArray("Content-Type: application/octet-stream\n\n...") << false;
        QTest::newRow("signature with disposition attachment")
            << QByteArray("Content-Type: application/pgp-signature\nContent-Disposition: attachment; filename=s.asc\n\n") << false;
        QTest::newRow("attached message")
            << QByteArray("Content-Type: message/rfc822\nContent-Disposition: attachment\n\nSubject: x\n\n") << true;
        QTest::newRow("attachment inside attached message is not ours")
            << QByteArray("Content-Type: message/rfc822\n\nContent-Type: image/png; name=p.png\n\n") << false;
    }

    void attachmentRules()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, attachment);
        Message message;
        message.setContent("Content-Type: multipart/mixed; boundary=x\n\n--x\n\nbody text\n--x\n" + part + "\n--x--\n");
        QCOMPARE(message.contents().size(), 2);
        QCOMPARE(Vellum::hasAttachment(&message), attachment);
    }

    void invitationInsideNestedAlternative()
    {
        Message message;
        message.setContent("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                           "Content-Type: multipart/alternative; boundary=i\n\n--i\n\ntext\n--i\n"
                           "Content-Type: TEXT/Calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--i--\n--o--\n");
        QVERIFY(Vellum::hasInvitation(&message));
        QVERIFY(Vellum::hasInvitation(message.contents().at(0)));
        QVERIFY(!Vellum::hasInvitation(message.contents().at(0)->contents().at(0)));
    }

    void encryptedPartsAreOpaque()
    {
        Message message;
        message.setContent("Content-Type: multipart/encrypted; boundary=e\n\n--e\n"
                           "Content-Type: text/calendar\n\nx\n--e--\n");
        QVERIFY(Vellum::isEncrypted(&message));
        QVERIFY(!Vellum::hasInvitation(&message));
    }

    void pgpMarkerMustStartALine()
    {
        Message message;
        message.setContent("Subject: quoting\n\nthe line > -----BEGIN PGP MESSAGE----- is quoted\n");
        QVERIFY(!Vellum::isEncrypted(&message));
        message.setContent("Content-Type: text/html\n\n-----BEGIN PGP MESSAGE-----\n");
        QVERIFY(!Vellum::isEncrypted(&message));
        message.setContent("Content-Transfer-Encoding: base64\n\n" + QByteArray("x\n-----BEGIN PGP MESSAGE-----\n").toBase64());
        QVERIFY(Vellum::isEncrypted(&message));
    }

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
        auto *file = new Content;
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
