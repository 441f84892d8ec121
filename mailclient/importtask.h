// ImportTask: imports an mbox file or a maildir (with its subfolders, as
// child folders) into one folder of the store, through the importer that
// orvel-store uses, so that an import run again stores only what is
// missing. Cancelling stops before the next message; what was stored stays.
// Writes only into the target folder and the child folders it creates.
#pragma once

#include <OrvelVellumStorage/collection.h>

#include <QObject>
#include <QString>

namespace OrvelMail {

class ImportTask : public QObject
{
    Q_OBJECT
public:
    enum Source { Mbox, Maildir };

    ImportTask(Source source, const QString &path, const Orvel::Collection &target, QObject *parent = nullptr);

    // Runs to the end, keeping the event loop turning so that the window
    // stays usable and cancel() can be called. False when something failed
    // (errorString()); messages stored before the failure are kept.
    bool run();
    void cancel();

    bool wasCancelled() const;
    int stored() const;
    int alreadyStored() const;
    // Files of a maildir that could not be read; the rest was imported.
    int unreadable() const;
    QString errorString() const;
    // What happened, in one sentence for the status bar.
    QString summary() const;

Q_SIGNALS:
    // done of total units (messages for a maildir, bytes for an mbox).
    void progress(int done, int total);

private:
    bool runMbox();
    bool runMaildir();
    void turnEventLoop();

    Source m_source;
    QString m_path;
    Orvel::Collection m_target;
    bool m_cancelled = false;
    int m_stored = 0;
    int m_alreadyStored = 0;
    int m_unreadable = 0;
    QStringList m_errors;
};

} // namespace OrvelMail
