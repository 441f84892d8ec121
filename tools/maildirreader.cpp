// MaildirReader: a maildir is a directory with cur/ and new/ (tmp/ holds
// files still being delivered and is never read). Messages in new/ have not
// been seen by any client yet and carry no flags.
#include "maildirreader.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <qplatformdefs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace OrvelStore {

QSet<QByteArray> maildirFlags(const QString &fileName)
{
    QSet<QByteArray> flags;
    int info = fileName.lastIndexOf(QLatin1String(":2,"));
    if (info < 0) {
        info = fileName.lastIndexOf(QLatin1String("!2,"));
    }
    if (info < 0) {
        return flags;
    }
    const QString letters = fileName.mid(info + 3);
    for (const QChar c : letters) {
        switch (c.unicode()) {
        case 'D':
            flags.insert(QByteArrayLiteral("\\DRAFT"));
            break;
        case 'F':
            flags.insert(QByteArrayLiteral("\\FLAGGED"));
            break;
        case 'P':
            flags.insert(QByteArrayLiteral("$FORWARDED"));
            break;
        case 'R':
            flags.insert(QByteArrayLiteral("\\ANSWERED"));
            break;
        case 'S':
            flags.insert(QByteArrayLiteral("\\SEEN"));
            break;
        case 'T':
            flags.insert(QByteArrayLiteral("\\DELETED"));
            break;
        default:
            break;
        }
    }
    return flags;
}

namespace {

bool isMaildir(const QDir &dir)
{
    return QFileInfo(dir.filePath(QStringLiteral("cur"))).isDir()
        || QFileInfo(dir.filePath(QStringLiteral("new"))).isDir();
}

// A directory by what it is, not by the name that leads there: a link that
// leads back to a directory read already is found by these.
struct DirectoryId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId &o) const { return device == o.device && inode == o.inode; }
};

uint qHash(const DirectoryId &id, uint seed = 0)
{
    return ::qHash(quint64(id.inode), seed) ^ ::qHash(quint64(id.device), seed);
}

// Walks one maildir: remembers every directory it reads, so that none is
// read twice however the links among them run.
class Walk
{
public:
    explicit Walk(QString *error)
        : m_error(error)
    {
    }

    // False with the error set when the directory cannot be read. *seen
    // tells that it was read already (and then nothing is read).
    bool visit(const QString &path, bool *seen)
    {
        QT_STATBUF st;
        if (QT_STAT(QFile::encodeName(path).constData(), &st) != 0) {
            *m_error = i18n("Could not read the directory %1: %2", path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        *seen = m_visited.contains(DirectoryId{st.st_dev, st.st_ino});
        if (*seen) {
            return true;
        }
        m_visited.insert(DirectoryId{st.st_dev, st.st_ino});
        // An unreadable directory is an error: skipping it would import
        // part of the mail and say nothing about the rest.
        DIR *dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir) {
            *m_error = i18n("Could not read the directory %1: %2", path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        ::closedir(dir);
        return true;
    }

    bool messagesOf(const QDir &dir, QVector<MaildirMessage> *messages)
    {
        messages->clear();
        for (const QLatin1String sub : {QLatin1String("new"), QLatin1String("cur")}) {
            const QString path = dir.filePath(sub);
            if (!QFileInfo(path).isDir()) {
                continue;
            }
            bool seen = false;
            if (!visit(path, &seen)) {
                return false;
            }
            if (seen) {
                continue;
            }
            // Hidden files are editors' and delivery agents' leftovers.
            const QFileInfoList files = QDir(path).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo &file : files) {
                MaildirMessage m;
                m.path = file.absoluteFilePath();
                if (sub == QLatin1String("cur")) {
                    m.flags = maildirFlags(file.fileName());
                }
                messages->append(m);
            }
        }
        std::sort(messages->begin(), messages->end(), [](const MaildirMessage &a, const MaildirMessage &b) {
            return QFileInfo(a.path).fileName() < QFileInfo(b.path).fileName();
        });
        return true;
    }

private:
    QString *m_error;
    QSet<DirectoryId> m_visited;
};

} // namespace

bool readMaildir(const QString &path, QVector<MaildirFolder> *folders, QString *error, QStringList *leftOut)
{
    folders->clear();
    if (leftOut) {
        leftOut->clear();
    }
    const QDir dir(path);
    if (!dir.exists()) {
        *error = i18n("The directory %1 does not exist.", path);
        return false;
    }
    if (!isMaildir(dir)) {
        *error = i18n("%1 is not a maildir: it has neither a cur nor a new directory.", path);
        return false;
    }
    Walk walk(error);
    bool seen = false;
    MaildirFolder top;
    if (!walk.visit(path, &seen) || !walk.messagesOf(dir, &top.messages)) {
        folders->clear();
        return false;
    }
    folders->append(top);

    // Maildir++: subfolders are ".A" and ".A.B" directly inside the maildir.
    const QStringList subdirs = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : subdirs) {
        if (!name.startsWith(QLatin1Char('.')) || name.size() < 2) {
            continue;
        }
        const QDir sub(dir.filePath(name));
        if (!isMaildir(sub)) {
            continue;
        }
        const QStringList parts = name.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            continue;
        }
        if (!walk.visit(sub.path(), &seen)) {
            folders->clear();
            return false;
        }
        if (seen) {
            if (leftOut) {
                leftOut->append(sub.path());
            }
            continue;
        }
        MaildirFolder folder;
        folder.path = parts;
        if (!walk.messagesOf(sub, &folder.messages)) {
            folders->clear();
            return false;
        }
        folders->append(folder);
    }
    return true;
}

} // namespace OrvelStore
