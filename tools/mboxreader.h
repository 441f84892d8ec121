// MboxReader: splits an mbox file into messages, one at a time, without
// loading the whole file. Reads only the device it is given.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

class QIODevice;

namespace OrvelStore {

// One message taken from a mailbox file, with the storage flags its
// mailbox recorded for it.
struct ImportedMessage {
    QByteArray data;
    QSet<QByteArray> flags;
};

class MboxReader
{
public:
    // The device must be open for reading and outlive the reader.
    explicit MboxReader(QIODevice *device);

    // The next message: its bytes with ">From " quoting undone (one '>'
    // removed from every line matching ">+From "), and the flags of its
    // "Status" and "X-Status" headers. Returns false at the end of the file
    // or on an error (then errorString() is not empty).
    bool next(ImportedMessage *message);
    QString errorString() const;

private:
    bool readLine(QByteArray *line);

    QIODevice *m_device;
    QByteArray m_pending; // a line read ahead, not yet consumed
    bool m_started = false;
    bool m_atEnd = false;
    QString m_error;
};

// Flags named by an mbox message's "Status:" and "X-Status:" headers
// (R seen, A answered, F flagged, D deleted). Only the header block is read.
QSet<QByteArray> mboxStatusFlags(const QByteArray &message);

} // namespace OrvelStore
