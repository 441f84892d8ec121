// Tests MboxReader: From_ framing, >From unquoting, line endings, status
// headers, and refusing what is not an mbox file.
#include "mboxreader.h"

#include <QBuffer>
#include <QTest>

using namespace OrvelStore;

using Flags = QSet<QByteArray>;
Q_DECLARE_METATYPE(QList<Flags>)

namespace {

// A device read as a stream, as a pipe or FIFO is: nothing is buffered
// before the first read (so atEnd() is true until then), and the bytes
// arrive a few at a time, each piece only after waitForReadyRead().
class StreamDevice : public QIODevice
{
public:
    explicit StreamDevice(const QByteArray &bytes)
        : m_bytes(bytes)
    {
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the reader
        // meets the gaps between the pieces.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool waitForReadyRead(int) override
    {
        // Seven more bytes arrive per call, and the last piece is whatever remains: 18 bytes
        // become readable as 7, 14 and 18, and the next call returns false. That false is the sign
        // of the end, because readData() never reports one.
        if (m_readable < m_bytes.size()) {
            m_readable = qMin(m_readable + 7, m_bytes.size());
            return true;
        }
        return false;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Hands out no more than has arrived. When that is used up, n is 0, which means nothing
        // yet rather than the end. The limit keeps m_position <= m_readable <= m_bytes.size().
        const qint64 n = qMin<qint64>(maxSize, m_readable - m_position);
        memcpy(data, m_bytes.constData() + m_position, size_t(n));
        m_position += int(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int m_readable = 0; // what has "arrived" so far
    int m_position = 0;
};

} // namespace

// Feeds mbox text from memory to MboxReader and compares the messages, flags and error that come
// out. Nearly everything goes through readAll(), which drains a reader over either a QBuffer or a
// StreamDevice. The framing rows run over both, so a reader that relies on whole lines being
// available fails on the second pass. The status flags are also checked directly through
// mboxStatusFlags().
class MboxReaderTest : public QObject
{
    Q_OBJECT

    static QList<QByteArray> readAll(const QByteArray &mbox, QList<Flags> *flags = nullptr, QString *error = nullptr,
                                     bool stream = false)
    {
        QBuffer buffer;
        buffer.setData(mbox);
        buffer.open(QIODevice::ReadOnly);
        StreamDevice streamDevice(mbox);
        // The cast gives both branches one type, since QBuffer and StreamDevice are related only
        // through QIODevice.
        MboxReader reader(stream ? static_cast<QIODevice *>(&streamDevice) : &buffer);
        QList<QByteArray> messages;
        ImportedMessage m;
        // next() returns false at the end of the file and on an error alike; the error string,
        // empty after a good read, tells them apart.
        while (reader.next(&m)) {
            messages << m.data;
            if (flags) {
                flags->append(m.flags);
            }
        }
        if (error) {
            *error = reader.errorString();
        }
        return messages;
    }

private Q_SLOTS:
    void splitsAndUnquotes_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<QList<QByteArray>>("messages");

        // The empty line at the end is the separator and not part of the message, so one "\n" less
        // comes out than went in.
        QTest::newRow("one message") << QByteArray("From a@b Sat Jan  1 00:00:00 2000\nSubject: x\n\nbody\n\n")
                                     << QList<QByteArray>{"Subject: x\n\nbody\n"};
        QTest::newRow("two messages") << QByteArray("From a Sat Jan  1 00:00:00 2000\nSubject: 1\n\none\n\n"
                                                    "From b Sat Jan  1 00:00:00 2000\nSubject: 2\n\ntwo\n")
                                      << QList<QByteArray>{"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"};
        // A '>' is removed when nothing but '>' stands before "From ": ">>From there" becomes
        // ">From there". In "> From not" a space comes between, so the line stays as it is.
        QTest::newRow("quoted From lines lose one level")
            << QByteArray("From a Sat Jan  1 00:00:00 2000\nSubject: q\n\n>From here\n>>From there\n> From not\n\n")
            << QList<QByteArray>{"Subject: q\n\nFrom here\n>From there\n> From not\n"};
        // Without the empty line before it, "From " is body text of a sloppy writer.
        QTest::newRow("From without empty line before is body")
            << QByteArray("From a Sat Jan  1 00:00:00 2000\nSubject: s\n\nline\nFrom me, hello\n\n")
            << QList<QByteArray>{"Subject: s\n\nline\nFrom me, hello\n"};
        // Line ends are not converted. Only the empty line before the next From line is dropped,
        // here as "\r\n".
        QTest::newRow("crlf line ends") << QByteArray(
            "From a Sat Jan  1 00:00:00 2000\r\nSubject: c\r\n\r\nbody\r\n\r\n"
            "From b Sat Jan  1 00:00:00 2000\r\nSubject: d\r\n\r\nx\r\n")
                                        << QList<QByteArray>{"Subject: c\r\n\r\nbody\r\n", "Subject: d\r\n\r\nx\r\n"};
        QTest::newRow("no newline at the end") << QByteArray("From a Sat Jan  1 00:00:00 2000\nSubject: e\n\nend")
                                               << QList<QByteArray>{"Subject: e\n\nend"};
        QTest::newRow("leading empty lines") << QByteArray("\n\nFrom a Sat Jan  1 00:00:00 2000\nSubject: l\n\nx\n")
                                             << QList<QByteArray>{"Subject: l\n\nx\n"};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
        // The empty line after the first From line is the separator. What is left is a message
        // without data, which still counts as one.
        QTest::newRow("message of nothing but its From line")
            << QByteArray("From a Sat Jan  1 00:00:00 2000\n\nFrom b Sat Jan  1 00:00:00 2000\nSubject: n\n\nx\n")
            << QList<QByteArray>{"", "Subject: n\n\nx\n"};
    }

    void splitsAndUnquotes()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(QList<QByteArray>, messages);
        QString error;
        QCOMPARE(readAll(mbox, nullptr, &error), messages);
        QVERIFY(error.isEmpty());
        // The same from a stream that has nothing buffered before the
        // first read and delivers lines in pieces.
        QCOMPARE(readAll(mbox, nullptr, &error, true), messages);
        QVERIFY(error.isEmpty());
    }

    void statusHeadersBecomeFlags_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<Flags>("flags");

        QTest::newRow("none") << QByteArray("Subject: x\n") << Flags();
        QTest::newRow("read") << QByteArray("Status: RO\n") << Flags{"\\SEEN"};
        QTest::newRow("old only") << QByteArray("Status: O\n") << Flags();
        // Flags of both headers add up in one set: R from Status, A and F from X-Status.
        QTest::newRow("x-status") << QByteArray("Status: R\nX-Status: AF\n")
                                  << Flags{"\\SEEN", "\\ANSWERED", "\\FLAGGED"};
        QTest::newRow("deleted, any case of name") << QByteArray("x-status: D\n") << Flags{"\\DELETED"};
    }

    void statusHeadersBecomeFlags()
    {
        QFETCH(QByteArray, headers);
        QFETCH(Flags, flags);
        QList<Flags> read;
        // The second Status line stands after the empty line and is body text. Taken for a header,
        // it would give \SEEN in the row "none", which expects no flags.
        readAll("From a Sat Jan  1 00:00:00 2000\n" + headers + "\nStatus: RO in the body\n", &read);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first(), flags);
    }

    void statusInTheBodyIsNoFlag()
    {
        QCOMPARE(mboxStatusFlags("Subject: x\n\nStatus: R\n"), Flags());
        // The header also ends at an empty line written as "\r\n".
        QCOMPARE(mboxStatusFlags("Subject: x\r\n\r\nX-Status: F\r\n"), Flags());
    }

    void notAnMboxFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // "From inside" follows an empty line and could pass for a separator, but the first line
        // of the file is not one, so no message may come out.
        QTest::newRow("a bare message") << QByteArray("Subject: x\n\nFrom inside\n");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8);
        QTest::newRow("From without space") << QByteArray("From:a@b\n\nx\n");
    }

    void notAnMboxFails()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(readAll(bytes, nullptr, &error).isEmpty());
        QVERIFY(error.contains(QStringLiteral("mbox")));
    }
};

QTEST_GUILESS_MAIN(MboxReaderTest)
#include "mboxreadertest.moc"
