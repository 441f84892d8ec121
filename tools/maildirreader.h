// MaildirReader: lists the messages of a maildir (cur/ and new/) and of its
// Maildir++ subfolders, with the flags their file names carry. Reads only the
// directory it is given.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace OrvelStore {

struct MaildirMessage {
    QString path;
    QSet<QByteArray> flags;
};

struct MaildirFolder {
    // Empty for the maildir itself; for a subfolder ".A.B" the list {A, B}.
    QStringList path;
    QVector<MaildirMessage> messages;
};

// The storage flags of a message file name's info part ("<unique>:2,<flags>",
// or "!2," where ':' is not allowed): D draft, F flagged, P passed
// (forwarded), R replied, S seen, T trashed. Lower-case letters are the
// user's own and are not mapped. A name without info has no flags.
QSet<QByteArray> maildirFlags(const QString &fileName);

// The folders of a maildir, itself first, then its subfolders in name order,
// each with its messages in name order (new/ before cur/ within a name is not
// promised). Returns false and sets error when dir is not a maildir or one
// of its directories cannot be read. A directory is read once however many
// links lead to it: a subfolder that is a link back to a folder read already
// is left out and its path added to leftOut.
bool readMaildir(const QString &dir, QVector<MaildirFolder> *folders, QString *error, QStringList *leftOut = nullptr);

} // namespace OrvelStore
