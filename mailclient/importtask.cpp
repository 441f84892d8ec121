// ImportTask: the reading is synchronous; the event loop is turned between
// messages, and the importer's batches are stored by jobs that run it too.
#include "importtask.h"

#include "maildirreader.h"
#include "mailimporter.h"
#include "mboxreader.h"

#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>

#include <QCoreApplication>
#include <QFile>

using namespace Orvel;
using namespace OrvelStore;

namespace OrvelMail {

namespace {

// Turning the event loop for every message would cost more than reading it.
const int messagesPerTurn = 20;

} // namespace

// Only keeps the arguments; nothing is opened or stored before run().
ImportTask::ImportTask(Source source, const QString &path, const Collection &target, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_path(path)
    , m_target(target)
{
}

// True only when nothing at all was reported. If one file of 100 in a maildir is unreadable, the
// other 99 are still imported, but the result is false. Errors, counters and the cancel flag are
// not reset here, so each import needs a new task.
bool ImportTask::run()
{
    const bool ok = m_source == Mbox ? runMbox() : runMaildir();
    return ok && m_errors.isEmpty();
}

// Only sets a flag, typically from a slot that runs while run() is turning the event loop. The
// loops test it before they take the next message, and what was already added is still flushed.
void ImportTask::cancel()
{
    m_cancelled = true;
}

// Any slot may run in here, cancel() included. The task must not be deleted before run() has
// returned, as the loops go on using its members.
void ImportTask::turnEventLoop()
{
    QCoreApplication::processEvents();
}

bool ImportTask::runMbox()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errors << i18n("Could not open %1: %2", m_path, file.errorString());
        return false;
    }
    MailImporter importer(m_target);
    // Nothing is read from the mailbox unless the target can be prepared.
    if (!importer.prepare()) {
        m_errors << importer.errorString();
        return false;
    }
    const qint64 size = file.size();
    // Bytes as a fraction of a million: a progress bar counts in int.
    const auto reportPosition = [this, &file, size] {
        // Progress is sent in thousandths: 512 of 2048 bytes gives 250 of 1000. The product is
        // computed in 64 bits, so the position in a large file does not overflow, and an empty
        // file is left out to avoid dividing by zero.
        if (size > 0) {
            Q_EMIT progress(int(file.pos() * 1000 / size), 1000);
        }
    };
    MboxReader reader(&file);
    ImportedMessage message;
    int count = 0;
    bool ok = true;
    // The flag is tested first, so that no message is taken from the reader and then dropped.
    while (!m_cancelled && reader.next(&message)) {
        if (!importer.add(message.data, message.flags)) {
            m_errors << importer.errorString();
            ok = false;
            break;
        }
        if (++count % messagesPerTurn == 0) {
            reportPosition();
            turnEventLoop();
        }
    }
    // Whole messages read before a read error or the cancel are kept.
    if (ok && !importer.flush()) {
        m_errors << importer.errorString();
        ok = false;
    }
    // Looked at only after the flush, so damage late in the file does not cost the messages before
    // it. An importer error comes first and is then the only one reported.
    if (ok && !reader.errorString().isEmpty()) {
        m_errors << i18n("Could not import %1: %2", m_path, reader.errorString());
        ok = false;
    }
    // Taken over after a failure too, so that summary() counts what did get stored.
    m_stored = importer.stored();
    m_alreadyStored = importer.alreadyStored();
    reportPosition();
    return ok;
}

bool ImportTask::runMaildir()
{
    QVector<MaildirFolder> folders;
    QString error;
    QStringList leftOut;
    if (!readMaildir(m_path, &folders, &error, &leftOut)) {
        m_errors << error;
        return false;
    }
    // A folder left out does not stop the import, but its line in m_errors makes run() return
    // false.
    for (const QString &folder : qAsConst(leftOut)) {
        m_errors << i18n("Left out %1: it leads back to a folder read already.", folder);
    }
    // Counted over all folders beforehand, so that the progress maximum stays the same throughout.
    int total = 0;
    for (const MaildirFolder &folder : qAsConst(folders)) {
        total += folder.messages.size();
    }
    int done = 0;
    Q_EMIT progress(done, total);
    for (const MaildirFolder &folder : qAsConst(folders)) {
        if (m_cancelled) {
            break;
        }
        // Starts at the target for every folder and goes one level down per name: the path "Work",
        // "Old" ends two levels below the target. The top folder has an empty path and goes into
        // the target itself.
        Collection collection = m_target;
        for (const QString &name : folder.path) {
            if (!childMailFolder(collection, name, &collection, &error)) {
                m_errors << error;
                return false;
            }
        }
        // An importer belongs to one collection, so each folder gets its own, flushed before the
        // next folder begins.
        MailImporter importer(collection);
        if (!importer.prepare()) {
            m_errors << importer.errorString();
            return false;
        }
        bool ok = true;
        for (const MaildirMessage &m : folder.messages) {
            if (m_cancelled) {
                break;
            }
            // A file that cannot be read is named and the rest imported: a
            // rerun once it is readable stores only what is missing.
            QFile file(m.path);
            QByteArray data;
            if (file.open(QIODevice::ReadOnly)) {
                data = file.readAll();
            }
            // Covers both a file that did not open and one whose reading broke off, so half a
            // message is never handed to the importer.
            if (!file.isOpen() || file.error() != QFileDevice::NoError) {
                m_errors << i18n("Could not read %1: %2", m.path, file.errorString());
                ++m_unreadable;
            } else if (!importer.add(data, m.flags)) {
                m_errors << importer.errorString();
                ok = false;
                break;
            }
            // Unreadable files count as done too; otherwise the progress would fall short of the
            // total.
            if (++done % messagesPerTurn == 0) {
                Q_EMIT progress(done, total);
                turnEventLoop();
            }
        }
        // A cancel leaves ok true, so the messages added before it are still stored.
        if (ok && !importer.flush()) {
            m_errors << importer.errorString();
            ok = false;
        }
        // Added up, since each importer counts only its own folder, and done before the early
        // return so that a failed folder's stored messages are counted.
        m_stored += importer.stored();
        m_alreadyStored += importer.alreadyStored();
        if (!ok) {
            return false;
        }
    }
    // Sent after a cancel as well, so listeners see the end of the run in either case.
    Q_EMIT progress(total, total);
    return true;
}

bool ImportTask::wasCancelled() const
{
    return m_cancelled;
}

int ImportTask::stored() const
{
    return m_stored;
}

int ImportTask::alreadyStored() const
{
    return m_alreadyStored;
}

int ImportTask::unreadable() const
{
    return m_unreadable;
}

// Three unreadable files and no other error give the line of the first and "(3 files could not be
// read in all.)"; a single one gives just its line.
QString ImportTask::errorString() const
{
    if (m_unreadable > 0 && m_errors.size() > 1) {
        // Many unreadable files would fill the window; name the first.
        return m_errors.first() + QLatin1Char(' ')
            + i18np("(%1 file could not be read in all.)", "(%1 files could not be read in all.)", m_unreadable);
    }
    return m_errors.join(QLatin1Char('\n'));
}

// Built from the counters, so it also holds after a cancelled or failed run. Errors are not
// mentioned here; errorString() has them.
QString ImportTask::summary() const
{
    QString text = i18np("Imported %1 message.", "Imported %1 messages.", m_stored);
    if (m_alreadyStored > 0) {
        text += QLatin1Char(' ')
            + i18np("%1 message was there already.", "%1 messages were there already.", m_alreadyStored);
    }
    if (m_cancelled) {
        text += QLatin1Char(' ') + i18n("The import was cancelled; importing again stores only what is missing.");
    }
    return text;
}

} // namespace OrvelMail
