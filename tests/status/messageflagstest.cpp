// MessageFlags and MessagePart: the exact bytes of every name, which stored
// items and the store compare against.
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagepart.h>

#include <QTest>

// Compares the name constants of MessageFlags and MessagePart with literals written out in the
// test, so that an edited constant fails here even if the code using it stays consistent with
// itself. Qt Test runs the _data slot first, then calls the comparison slot once for each row.
class MessageFlagsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesHaveTheirExactBytes_data();
    void namesHaveTheirExactBytes();
};

void MessageFlagsTest::namesHaveTheirExactBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");

// The # operator turns the constant's spelling into the row name, so a failing row says which
// constant changed.
#define NAME_ROW(constant, text) QTest::newRow(#constant) << QByteArray(constant) << QByteArray(text)
    NAME_ROW(Orvel::MessageFlags::Seen, "\\SEEN");
    NAME_ROW(Orvel::MessageFlags::Deleted, "\\DELETED");
    NAME_ROW(Orvel::MessageFlags::Answered, "\\ANSWERED");
    NAME_ROW(Orvel::MessageFlags::Flagged, "\\FLAGGED");
    NAME_ROW(Orvel::MessageFlags::HasError, "$ERROR");
    NAME_ROW(Orvel::MessageFlags::HasAttachment, "$ATTACHMENT");
    NAME_ROW(Orvel::MessageFlags::HasInvitation, "$INVITATION");
    NAME_ROW(Orvel::MessageFlags::Sent, "$SENT");
    NAME_ROW(Orvel::MessageFlags::Queued, "$QUEUED");
    NAME_ROW(Orvel::MessageFlags::Replied, "$REPLIED");
    NAME_ROW(Orvel::MessageFlags::Forwarded, "$FORWARDED");
    NAME_ROW(Orvel::MessageFlags::ToAct, "$TODO");
    NAME_ROW(Orvel::MessageFlags::Watched, "$WATCHED");
    NAME_ROW(Orvel::MessageFlags::Ignored, "$IGNORED");
    NAME_ROW(Orvel::MessageFlags::Signed, "$SIGNED");
    NAME_ROW(Orvel::MessageFlags::Encrypted, "$ENCRYPTED");
    NAME_ROW(Orvel::MessageFlags::Spam, "$JUNK");
    NAME_ROW(Orvel::MessageFlags::Ham, "$NOTJUNK");
    NAME_ROW(Orvel::MessagePart::Envelope, "ENVELOPE");
    NAME_ROW(Orvel::MessagePart::Body, "RFC822");
    NAME_ROW(Orvel::MessagePart::Header, "HEAD");
#undef NAME_ROW
}

void MessageFlagsTest::namesHaveTheirExactBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);

    // QByteArray equality is case-sensitive and covers the whole length, so "$junk" or a trailing
    // space would fail.
    QCOMPARE(name, expected);
}

QTEST_GUILESS_MAIN(MessageFlagsTest)

#include "messageflagstest.moc"
