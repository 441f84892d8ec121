// Items read messages through the codec the MIME seam registers. This
// program includes the message header and calls nothing of that seam
// directly: the header alone must make the program load the seam, or stored
// bytes could never be read back as a message. A message set parsed is
// stored as its encoded bytes.
#include <QTest>

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

using Orvel::Item;
using MessagePtr = QSharedPointer<Vellum::Message>;

class MessageCodecTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesAreReadAsAMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("header and body") << QByteArrayLiteral("Subject: Hello\nTo: bob@example.org\n\nBody line\n");
        QTest::newRow("header only") << QByteArrayLiteral("Subject: Hello\n\n");
        QTest::newRow("empty") << QByteArray();
    }
    void bytesAreReadAsAMessage()
    {
        QFETCH(QByteArray, bytes);
        Item item;
        item.setPayloadFromData(bytes);
        QVERIFY(item.hasPayload<MessagePtr>());
        const MessagePtr message = item.payload<MessagePtr>();
        QVERIFY(message);
        // The copy shares the one parsed message; unchanged, it stores as
        // the bytes it came from.
        QCOMPARE(Item(item).payload<MessagePtr>(), message);
        QCOMPARE(item.payloadData(), bytes);
    }
};

QTEST_GUILESS_MAIN(MessageCodecTest)
#include "messagecodectest.moc"
