// Any bytes as an mbox file through MboxReader. The reader must end, refuse
// exactly the files whose first line is not a From_ line, never give out
// more bytes than it read, and the messages it splits must come back the
// same when written as an mbox again and read once more.
#include "mboxreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <cstdlib>

namespace {

using OrvelStore::ImportedMessage;
using OrvelStore::MboxReader;

struct ReadResult {
    QVector<QByteArray> messages;
    QString error;
};

ReadResult readAll(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    MboxReader reader(&buffer);
    ReadResult result;
    ImportedMessage message;
    qint64 total = 0;
    while (reader.next(&message)) {
        if (message.flags != OrvelStore::mboxStatusFlags(message.data)) {
            std::abort();
        }
        total += message.data.size();
        // Every message costs at least its From_ line.
        if (total > bytes.size() || result.messages.size() > bytes.size()) {
            std::abort();
        }
        result.messages.append(message.data);
    }
    result.error = reader.errorString();
    // Once done, the reader stays done.
    if (reader.next(&message) || !message.data.isEmpty()) {
        std::abort();
    }
    return result;
}

bool isFromLineToQuote(const QByteArray &line)
{
    int i = 0;
    while (i < line.size() && line.at(i) == '>') {
        ++i;
    }
    return line.mid(i, 5) == "From ";
}

// The writer's side of the framing: a From_ line, the message with every
// ">*From " line quoted once more, and an empty line.
QByteArray writeMbox(const QVector<QByteArray> &messages)
{
    QByteArray out;
    for (const QByteArray &message : messages) {
        out += "From fuzz@example.org Thu Jan  1 00:00:00 1970\n";
        int pos = 0;
        while (pos < message.size()) {
            int end = message.indexOf('\n', pos);
            end = end < 0 ? message.size() : end + 1;
            const QByteArray line = message.mid(pos, end - pos);
            if (isFromLineToQuote(line)) {
                out += '>';
            }
            out += line;
            pos = end;
        }
        out += '\n';
    }
    return out;
}

// Whether the input, after the empty lines the reader skips, starts like an mbox.
bool startsLikeMbox(const QByteArray &bytes)
{
    int pos = 0;
    for (;;) {
        if (bytes.mid(pos, 1) == "\n") {
            pos += 1;
        } else if (bytes.mid(pos, 2) == "\r\n") {
            pos += 2;
        } else {
            break;
        }
    }
    return pos == bytes.size() || bytes.mid(pos, 5) == "From ";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ReadResult first = readAll(input);
    if (first.error.isEmpty() != startsLikeMbox(input)) {
        std::abort();
    }
    if (!first.error.isEmpty() && !first.messages.isEmpty()) {
        std::abort();
    }

    // Only the last message can lack a final line end, which no writer can
    // keep through the framing.
    if (!first.messages.isEmpty() && !first.messages.last().isEmpty() && !first.messages.last().endsWith('\n')) {
        return 0;
    }
    const ReadResult again = readAll(writeMbox(first.messages));
    if (!again.error.isEmpty() || again.messages != first.messages) {
        std::abort();
    }
    return 0;
}
