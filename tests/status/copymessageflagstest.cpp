// copyMessageFlags: which storage flags follow from a message's structure,
// and that existing flags are never taken away.
#include <QTest>

#include "mimetestdata.h"
#include <OrvelVellum/messageflags.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

using Orvel::Item;

namespace {

// The source has to be set before parse() runs, and both must happen before the message goes to
// copyMessageFlags. The shared pointer owns the message, so a caller keeps it for as long as it
// uses the dereferenced object.
QSharedPointer<Vellum::Message> parse(const QByteArray &source)
{
    QSharedPointer<Vellum::Message> message(new Vellum::Message);
    message->setContent(source);
    message->parse();
    return message;
}

// Builds the same type that flags() and addedFlags() are compared with. The result is a set, so
// the order in which a row lists its flags does not matter.
Item::Flags flagSet(const QByteArrayList &list)
{
    return Item::Flags(list.cbegin(), list.cend());
}

// Not in the corpus: one message that answers three of the four questions.
const QByteArray signedInvitationWithAttachment =
    QByteArrayLiteral("From: ann@example.org\n"
                      "Subject: everything\n"
                      "MIME-Version: 1.0\n"
                      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=\"s\"\n"
                      "\n"
                      "--s\n"
                      "Content-Type: multipart/mixed; boundary=\"m\"\n"
                      "\n"
                      "--m\n"
                      "Content-Type: text/calendar; method=REQUEST\n"
                      "\n"
                      "BEGIN:VCALENDAR\n"
                      "END:VCALENDAR\n"
                      "--m\n"
                      "Content-Type: image/png; name=\"map.png\"\n"
                      "Content-Disposition: attachment; filename=\"map.png\"\n"
                      "Content-Transfer-Encoding: base64\n"
                      "\n"
                      "iVBORw0KGgo=\n"
                      "--m--\n"
                      "--s\n"
                      "Content-Type: application/pgp-signature\n"
                      "\n"
                      "-----BEGIN PGP SIGNATURE-----\n"
                      "-----END PGP SIGNATURE-----\n"
                      "--s--\n");

} // namespace

// Each test slot runs once for every row its _data partner adds, so a new case is normally just a
// new row.
class CopyMessageFlagsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsTheFlagsOfTheMessage_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArrayList>("expected");

        // The name is both the row's label and the corpus file to read, so a failure names the
        // message at fault.
        const auto row = [](const char *name, const QByteArrayList &expected) {
            QTest::newRow(name) << MimeTestData::read(QString::fromLatin1(name)) << expected;
        };
        row("plain.eml", {});
        row("alternative.eml", {});
        row("attachment.eml", {"$ATTACHMENT"});
        row("pgp-signed.eml", {"$SIGNED"});
        row("pgp-signed-attachment.eml", {"$SIGNED", "$ATTACHMENT"});
        row("smime-opaque-signed.eml", {"$SIGNED"});
        row("pgp-encrypted.eml", {"$ENCRYPTED"});
        row("smime-encrypted.eml", {"$ENCRYPTED"});
        row("inline-pgp-encrypted.eml", {"$ENCRYPTED"});
        row("invitation.eml", {"$INVITATION"});
        row("broken-garbage.eml", {});
        // Content of zero bytes goes through the same parse step and must yield no flags.
        QTest::newRow("empty") << QByteArray() << QByteArrayList{};
        // The answers sit at different depths: the outer multipart/signed gives $SIGNED, while the
        // calendar part and the attached image inside the nested multipart/mixed give $INVITATION
        // and $ATTACHMENT.
        QTest::newRow("signed invitation with attachment")
            << signedInvitationWithAttachment << QByteArrayList{"$SIGNED", "$INVITATION", "$ATTACHMENT"};
    }

    void addsTheFlagsOfTheMessage()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArrayList, expected);

        const auto message = parse(source);
        Item item;
        Orvel::MessageFlags::copyMessageFlags(*message, item);
        QCOMPARE(item.flags(), flagSet(expected));
        // The item began without flags, so the recorded additions must equal the full set as well.
        QCOMPARE(item.addedFlags(), flagSet(expected));
    }

    void neverRemovesAFlag_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArrayList>("before");
        QTest::addColumn<QByteArrayList>("after");

        const QByteArray plain = MimeTestData::read(QStringLiteral("plain.eml"));
        // Nothing in the plain message supports $SIGNED, yet it stays: a flag the structure does
        // not confirm is not cleared.
        QTest::newRow("plain keeps $SIGNED and \\Seen")
            << plain << QByteArrayList{"$SIGNED", "\\Seen"} << QByteArrayList{"$SIGNED", "\\Seen"};
        QTest::newRow("plain keeps every derived flag")
            << plain << QByteArrayList{"$SIGNED", "$ENCRYPTED", "$INVITATION", "$ATTACHMENT"}
            << QByteArrayList{"$SIGNED", "$ENCRYPTED", "$INVITATION", "$ATTACHMENT"};
        QTest::newRow("encrypted adds to $SIGNED")
            << MimeTestData::read(QStringLiteral("pgp-encrypted.eml")) << QByteArrayList{"$SIGNED"}
            << QByteArrayList{"$SIGNED", "$ENCRYPTED"};
        // The message yields $INVITATION, which the item already has, so the set stays at two
        // flags and the unrelated $QUEUED survives.
        QTest::newRow("flag already present")
            << MimeTestData::read(QStringLiteral("invitation.eml")) << QByteArrayList{"$INVITATION", "$QUEUED"}
            << QByteArrayList{"$INVITATION", "$QUEUED"};
    }

    void neverRemovesAFlag()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArrayList, before);
        QFETCH(QByteArrayList, after);

        const auto message = parse(source);
        Item item(12);
        item.setFlags(flagSet(before));
        // Makes the starting flags the baseline, so that the change record read below reflects
        // copyMessageFlags alone and not setFlags.
        item.clearChanges();
        Orvel::MessageFlags::copyMessageFlags(*message, item);
        QCOMPARE(item.flags(), flagSet(after));
        QVERIFY(item.removedFlags().isEmpty());
    }

    // Every corpus message, broken ones included: only the four derived flags
    // can appear, nothing present is lost, and the message encodes as before.
    void wholeCorpusOnlyAddsDerivedFlags_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList files = MimeTestData::all();
        // An empty listing would add no rows, and the test could then pass without looking at a
        // single message.
        QVERIFY(!files.isEmpty());
        for (const QString &name : files) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void wholeCorpusOnlyAddsDerivedFlags()
    {
        QFETCH(QString, name);
        const QByteArray source = MimeTestData::read(name);
        const auto message = parse(source);
        const Item::Flags before{"\\Seen", "$QUEUED"};
        Item item;
        item.setFlags(before);
        item.clearChanges();

        Orvel::MessageFlags::copyMessageFlags(*message, item);
        QVERIFY(item.removedFlags().isEmpty());
        // Passing a set asks whether all of its flags are present, so extra derived flags are
        // allowed here.
        QVERIFY(item.flags().contains(before));
        const Item::Flags derived{"$SIGNED", "$ENCRYPTED", "$INVITATION", "$ATTACHMENT"};
        // The reverse check: additions must lie within the four. No additions pass, and so does
        // $SIGNED alone, but $SIGNED together with \\Flagged would fail.
        QVERIFY(derived.contains(item.addedFlags()));
        // Compares with the bytes as read from the corpus, so a change made by parsing would show
        // up here too, not only one made by copyMessageFlags.
        QCOMPARE(message->encodedContent(false), source);
    }
};

QTEST_GUILESS_MAIN(CopyMessageFlagsTest)
#include "copymessageflagstest.moc"
