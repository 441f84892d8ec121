// Message: the envelope accessors with and without creation, over the corpus.
#include "mimetestdata.h"
#include <OrvelVellumMime/vellummessage.h>

#include <QTest>

using namespace Vellum;

// Qt Test runs the private slots as test functions and calls envelopeIsDecoded once for each row
// of envelopeIsDecoded_data. Accessors given false only look a header up, while a call without an
// argument may add it, and the assertions rely on that difference.
class VellumMessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeTypeIsRfc822() { QCOMPARE(Message::mimeType(), QStringLiteral("message/rfc822")); }

    // Rows stream their values in the order of the addColumn calls, and QFETCH in
    // envelopeIsDecoded finds a column by name and type, so a change to a column has to be made in
    // the rows and in the fetches too.
    void envelopeIsDecoded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fromAddress");
        QTest::addColumn<QDateTime>("date");

        QTest::newRow("plain") << QStringLiteral("plain.eml") << QStringLiteral("Minutes of Monday's meeting")
                               << QStringLiteral("Anna Berg") << QStringLiteral("anna@example.org")
                               << QDateTime(QDate(2026, 12, 7), QTime(8, 13, 58), Qt::UTC);
        QTest::newRow("crlf") << QStringLiteral("plain-crlf.eml") << QStringLiteral("Line breaks as sent over the wire")
                              << QStringLiteral("Anna Berg") << QStringLiteral("anna@example.org")
                              << QDateTime(QDate(2026, 12, 8), QTime(22, 2, 11), Qt::UTC);
        QTest::newRow("utf-8 q") << QStringLiteral("alternative.eml") << QStringLiteral("Winter sale – 30% off")
                                 << QStringLiteral("Newsletter") << QStringLiteral("news@shop.example")
                                 << QDateTime(QDate(2026, 12, 9), QTime(6, 0), Qt::UTC);
        QTest::newRow("iso-8859-1 q") << QStringLiteral("subject-latin1-q.eml") << QStringLiteral("Grüße aus Köln")
                                      << QStringLiteral("Jörg Müller") << QStringLiteral("joerg@example.de")
                                      << QDateTime(QDate(2026, 12, 17), QTime(7, 0), Qt::UTC);
        QTest::newRow("utf-8 b, folded") << QStringLiteral("subject-utf8-b.eml")
                                         << QStringLiteral("Réunion de décembre € 120")
                                         << QStringLiteral("Élodie Dupont") << QStringLiteral("elodie@example.fr")
                                         << QDateTime(QDate(2026, 12, 17), QTime(7, 1), Qt::UTC);
        QTest::newRow("shift_jis") << QStringLiteral("subject-shiftjis.eml") << QStringLiteral("テスト")
                                   << QStringLiteral("山田") << QStringLiteral("yamada@example.jp")
                                   << QDateTime(QDate(2026, 12, 16), QTime(23, 2), Qt::UTC);
        // No display name is expected here. QString equality treats null and empty alike, so
        // QString() accepts either from name().
        QTest::newRow("iso-2022-jp") << QStringLiteral("subject-iso2022jp.eml") << QStringLiteral("テスト mail")
                                     << QString() << QStringLiteral("yamada@example.jp")
                                     << QDateTime(QDate(2026, 12, 16), QTime(23, 3), Qt::UTC);
        QTest::newRow("koi8-r") << QStringLiteral("subject-koi8r.eml") << QStringLiteral("Тест")
                                << QStringLiteral("Иван") << QStringLiteral("ivan@example.ru")
                                << QDateTime(QDate(2026, 12, 17), QTime(5, 4), Qt::UTC);
        // The Date header is present but cannot be read, so an invalid QDateTime is expected and
        // not a missing header.
        QTest::newRow("raw 8-bit, unreadable date")
            << QStringLiteral("broken-8bit-headers.eml") << QStringLiteral("Grüße üä") << QStringLiteral("Jörg")
            << QStringLiteral("joerg@example.de") << QDateTime();
    }

    void envelopeIsDecoded()
    {
        QFETCH(QString, file);
        QFETCH(QString, subject);
        QFETCH(QString, fromName);
        QFETCH(QString, fromAddress);
        QFETCH(QDateTime, date);
        Message message;
        message.setContent(MimeTestData::read(file));
        QVERIFY(message.subject(false));
        QCOMPARE(message.subject(false)->asUnicodeString(), subject);
        // from(false) and date(false) are dereferenced without a null test, so a file in this
        // table needs both headers. It also needs exactly one sender mailbox, since only the first
        // is compared.
        const Types::Mailbox::List from = message.from(false)->mailboxes();
        QCOMPARE(from.size(), 1);
        QCOMPARE(from.first().name(), fromName);
        QCOMPARE(from.first().address(), fromAddress);
        // QDateTime equality compares instants, so a header with a zone offset matches its row in
        // UTC.
        QCOMPARE(message.date(false)->dateTime(), date);
        QCOMPARE(message.date(false)->dateTime().isValid(), date.isValid());
    }

    void absentHeaderIsNullWithoutCreate()
    {
        Message message;
        message.setContent("From: a@example.org\n\nbody\n");
        // These lookups have to come before the creating calls below, because subject() adds the
        // very header whose absence is checked here.
        QCOMPARE(message.subject(false), nullptr);
        QCOMPARE(message.date(false), nullptr);
        QCOMPARE(message.messageID(false), nullptr);
        QCOMPARE(message.to(false), nullptr);
        QVERIFY(message.from(false));

        Headers::Subject *subject = message.subject();
        QVERIFY(subject);
        QVERIFY(subject->isEmpty());
        QCOMPARE(subject->asUnicodeString(), QString());
        // The created header stays in the message: a later lookup without creation returns the
        // same object.
        QCOMPARE(message.subject(false), subject);
        QVERIFY(!message.date()->dateTime().isValid());
    }

    void emptyPresentHeaderIsNotAbsent()
    {
        Message message;
        message.setContent("Subject:\nFrom: a@example.org\n\n");
        // The pointer is what tells an empty header from an absent one; the decoded text is empty
        // for a freshly created header as well.
        QVERIFY(message.subject(false));
        QCOMPARE(message.subject(false)->asUnicodeString(), QString());
    }

    void recipientsListEveryMailbox()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("plain.eml")));
        QCOMPARE(message.to()->addresses(),
                 (QStringList{QStringLiteral("ben@example.net"), QStringLiteral("carla@example.net")}));
        QCOMPARE(message.to()->displayNames(),
                 (QStringList{QStringLiteral("Ben Okafor"), QStringLiteral("carla@example.net")}));
        // The name contains a comma, which separates mailboxes in an address list, so it has to
        // stay quoted or the entry would read as two.
        QCOMPARE(message.cc()->prettyAddresses(), QStringList{QStringLiteral("\"Dorn, Eva\" <eva@example.com>")});
        QCOMPARE(message.cc()->asUnicodeString(), QStringLiteral("\"Dorn, Eva\" <eva@example.com>"));
        QCOMPARE(message.bcc(false), nullptr);
    }

    void messageIdKeyIsTheEncodedValue()
    {
        Message message;
        message.setContent(MimeTestData::read(QStringLiteral("plain.eml")));
        // as7BitString(false) yields the value without the header name but with its angle
        // brackets, while identifier() drops the brackets as well. Code that uses the id as a key
        // must not mix the two forms.
        QCOMPARE(message.messageID()->as7BitString(false), QByteArray("<20261207091358.1@example.org>"));
        QCOMPARE(message.messageID()->identifier(), QByteArray("20261207091358.1@example.org"));

        Message without;
        without.setContent("Subject: x\n\n");
        // Creating the header invents no identifier, so a message without one yields an empty
        // value.
        QCOMPARE(without.messageID(true)->as7BitString(false), QByteArray());
    }

    void threadingHeadersListIdentifiers()
    {
        Message message;
        message.setContent("In-Reply-To: <b@example.org>\nReferences: <a@example.org>\n <b@example.org>\n\n");
        QCOMPARE(message.inReplyTo()->identifiers(), QVector<QByteArray>{"b@example.org"});
        QCOMPARE(message.references()->identifiers(), (QVector<QByteArray>{"a@example.org", "b@example.org"}));
        // The identifier is passed bare and written with angle brackets. The expected value is one
        // line with single spaces, so the fold in the source does not show in it.
        message.references()->appendIdentifier("c@example.org");
        QCOMPARE(message.references()->as7BitString(false),
                 QByteArray("<a@example.org> <b@example.org> <c@example.org>"));
    }

    void headerNamesCompareCaseInsensitively()
    {
        Message message;
        message.setContent("SUBJECT: loud\nfrom: quiet@example.org\n\n");
        QCOMPARE(message.subject(false)->asUnicodeString(), QStringLiteral("loud"));
        QCOMPARE(message.from(false)->addresses(), QStringList{QStringLiteral("quiet@example.org")});
        QVERIFY(message.hasHeader("Subject"));
        QCOMPARE(message.headerByType("subject"), message.subject(false));
    }

    void sharedPointerKeepsMessageAlive()
    {
        Message::Ptr message(new Message);
        message->setContent("Subject: shared\n\n");
        // The copy has to exist before reset(), which drops one owner; the message lives on
        // through the remaining one.
        Message::Ptr copy = message;
        message.reset();
        QCOMPARE(copy->subject()->asUnicodeString(), QStringLiteral("shared"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The Q_OBJECT class is
// defined in a .cpp file, which is why the generated moc source is included after it.
QTEST_GUILESS_MAIN(VellumMessageTest)
#include "vellummessagetest.moc"
