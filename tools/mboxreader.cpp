// MboxReader: the From_ line framing of mbox files. A message starts at a
// line beginning with "From " that is the first line of the file or follows
// an empty line; that empty line belongs to the framing, not the message.
#include "mboxreader.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QFileDevice>

namespace OrvelStore {

namespace {

bool isEmptyLine(const QByteArray &line)
{
    return line == "\n" || line == "\r\n";
}

// ">From ", ">>From ", ...: quoted by the writer; one level is removed.
bool isQuotedFromLine(const QByteArray &line)
{
    int i = 0;
    while (i < line.size() && line.at(i) == '>') {
        ++i;
    }
    return i > 0 && line.mid(i, 5) == "From ";
}

} // namespace

MboxReader::MboxReader(QIODevice *device)
    : m_device(device)
{
}

QString MboxReader::errorString() const
{
    return m_error;
}

bool MboxReader::readLine(QByteArray *line)
{
    if (!m_pending.isNull()) {
        *line = m_pending;
        m_pending = QByteArray();
        return true;
    }
    // atEnd() is no test here: a pipe or FIFO answers true until its first
    // read. Only a read that returns nothing, with no more to wait for, ends
    // the input; a stream may also hand out a line in pieces.
    line->clear();
    for (;;) {
        *line += m_device->readLine();
        if (line->endsWith('\n')) {
            return true;
        }
        if (!m_device->isSequential() || !m_device->waitForReadyRead(-1)) {
            break;
        }
    }
    if (!line->isEmpty()) {
        return true; // the last line, without a line end
    }
    const auto *file = qobject_cast<const QFileDevice *>(m_device);
    if (file && file->error() != QFileDevice::NoError) {
        m_error = i18n("Could not read the mailbox: %1", file->errorString());
    }
    return false;
}

bool MboxReader::next(ImportedMessage *message)
{
    *message = ImportedMessage();
    if (m_atEnd || !m_error.isEmpty()) {
        return false;
    }
    QByteArray line;
    if (!m_started) {
        m_started = true;
        // Leading empty lines are tolerated; anything else before the first
        // From_ line means this is not an mbox file.
        do {
            if (!readLine(&line)) {
                m_atEnd = true;
                return false;
            }
        } while (isEmptyLine(line));
        if (!line.startsWith("From ")) {
            m_error = i18n("The file does not start with a \"From \" line, so it is not an mbox file.");
            return false;
        }
    } else if (!readLine(&line)) {
        m_atEnd = true;
        return false;
    }
    // line is this message's From_ line now.

    QByteArray data;
    bool lastWasEmpty = false;
    int lastLineSize = 0;
    while (readLine(&line)) {
        if (lastWasEmpty && line.startsWith("From ")) {
            data.chop(lastLineSize);
            m_pending = line;
            break;
        }
        if (isQuotedFromLine(line)) {
            line.remove(0, 1);
        }
        data += line;
        lastWasEmpty = isEmptyLine(line);
        lastLineSize = line.size();
    }
    if (!m_error.isEmpty()) {
        return false; // never half a message
    }
    if (m_pending.isNull()) {
        m_atEnd = true;
        // The writer's separator line after the last message.
        if (lastWasEmpty) {
            data.chop(lastLineSize);
        }
    }
    message->data = data;
    message->flags = mboxStatusFlags(data);
    return true;
}

QSet<QByteArray> mboxStatusFlags(const QByteArray &message)
{
    QSet<QByteArray> flags;
    int pos = 0;
    while (pos < message.size()) {
        int end = message.indexOf('\n', pos);
        if (end < 0) {
            end = message.size();
        }
        QByteArray line = message.mid(pos, end - pos);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            break; // end of the header block
        }
        const int colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "status" || name == "x-status") {
                for (const char c : value) {
                    switch (c) {
                    case 'R':
                        flags.insert(QByteArrayLiteral("\\SEEN"));
                        break;
                    case 'A':
                        flags.insert(QByteArrayLiteral("\\ANSWERED"));
                        break;
                    case 'F':
                        flags.insert(QByteArrayLiteral("\\FLAGGED"));
                        break;
                    case 'D':
                        flags.insert(QByteArrayLiteral("\\DELETED"));
                        break;
                    default:
                        break;
                    }
                }
            }
        }
        pos = end + 1;
    }
    return flags;
}

} // namespace OrvelStore
