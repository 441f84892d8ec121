// MailImporter: stores the messages of one mailbox source into one
// collection, in batches of one transaction each. Every stored message
// carries an import mark, stored with it in the same transaction, so that an
// import run again after a crash or an error recognises what is there
// already and stores only the rest. Writes only into its target collection.
#pragma once

#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/item.h>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace OrvelStore {

class MailImporter
{
public:
    // The attribute type of the import mark. Its value is
    // "sha256:<hex digest of the message bytes>:<n>", n counting the earlier
    // messages of the same bytes in the same source, so that true copies in
    // one mailbox are all kept while a rerun matches each to its own mark.
    // The bytes are the message as stored; flags are not part of the mark,
    // so a message whose flags changed since is still recognised.
    static QByteArray markType();
    static QByteArray markOf(const QByteArray &data, int occurrence);
    // "message/rfc822", what Vellum::Message::mimeType() says: named here so
    // that the store tool, which keeps messages as bytes, does not load the
    // MIME seam for it.
    static QString messageMimeType();

    explicit MailImporter(const Orvel::Collection &target);

    // Reads the marks of what earlier imports stored in the target. Call
    // once before add(); false when the target cannot be read.
    bool prepare();

    // Queues a message and stores the batch when it is full. A message
    // stored before, or one without any content (the framing of an mbox
    // entry with nothing in it), is counted and left out. False when storing
    // failed; the messages of the failed batch are not stored.
    bool add(const QByteArray &data, const QSet<QByteArray> &flags);
    // Stores what is queued.
    bool flush();

    // Called after every stored batch with stored().
    void setProgressHandler(const std::function<void(int stored)> &handler);

    int stored() const;
    int alreadyStored() const;
    int empty() const;
    QString errorString() const;

private:
    Orvel::Collection m_target;
    Orvel::Item::List m_batch;
    QSet<QByteArray> m_known;
    QHash<QByteArray, int> m_occurrences;
    std::function<void(int)> m_progress;
    int m_stored = 0;
    int m_alreadyStored = 0;
    int m_empty = 0;
    QString m_error;
};

// The mail folder named name below parent, created (with every right) when
// there is none: where a maildir's subfolder is imported. On failure error
// says what could not be done and why.
bool childMailFolder(const Orvel::Collection &parent, const QString &name, Orvel::Collection *child, QString *error);

} // namespace OrvelStore
