// MaildirReader: a maildir is a directory with cur/ and new/ (tmp/ holds
// files still being delivered and is never read). Messages in new/ have not
// been seen by any client yet and carry no flags.
#include "maildirreader.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    return QFileInfo(dir.filePath(QStringLiteral("cur"))).isDir() || QFileInfo(dir.filePath(QStringLiteral("new"))).isDir();
}

QVector<MaildirMessage> messagesOf(const QDir &dir)
{
    QVector<MaildirMessage> messages;
    for (const QLatin1String sub : {QLatin1String("new"), QLatin1String("cur")}) {
        const QDir d(dir.filePath(sub));
        // Hidden files are editors' and delivery agents' leftovers.
        const QFileInfoList files = d.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            MaildirMessage m;
            m.path = file.absoluteFilePath();
            if (sub == QLatin1String("cur")) {
                m.flags = maildirFlags(file.fileName());
            }
            messages.append(m);
        }
    }
    std::sort(messages.begin(), messages.end(), [](const MaildirMessage &a, const MaildirMessage &b) {
        return QFileInfo(a.path).fileName() < QFileInfo(b.path).fileName();
    });
    return messages;
}

} // namespace

bool readMaildir(const QString &path, QVector<MaildirFolder> *folders, QString *error)
{
    folders->clear();
    const QDir dir(path);
    if (!dir.exists()) {
        *error = i18n("The directory %1 does not exist.", path);
        return false;
    }
    if (!isMaildir(dir)) {
        *error = i18n("%1 is not a maildir: it has neither a cur nor a new directory.", path);
        return false;
    }
    MaildirFolder top;
    top.messages = messagesOf(dir);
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
        MaildirFolder folder;
        folder.path = parts;
        folder.messages = messagesOf(sub);
        folders->append(folder);
    }
    return true;
}

} // namespace OrvelStore
