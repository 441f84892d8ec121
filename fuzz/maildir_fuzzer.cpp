// Any bytes as the layout of a maildir: each line names a file to create
// inside a fresh directory ("cur/1.host:2,S", ".Work/new/2", "tmp/3", ...),
// then readMaildir() lists it. The reader must accept exactly the
// directories with cur/ or new/, list only files of cur/ and new/ inside
// the maildir, in name order, with the flags their names carry, and every
// file name's flags must be ones the reader knows.
#include "maildirreader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

using OrvelStore::MaildirFolder;
using OrvelStore::MaildirMessage;

const int MaxEntries = 16;
const int MaxComponents = 4;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A line as a path below the maildir, or an empty string when it would
// leave it (absolute, "..", empty components) or cannot be a file name.
QString entryPath(const QByteArray &line)
{
    if (line.isEmpty() || line.contains('\0')) {
        return QString();
    }
    const QList<QByteArray> components = line.split('/');
    if (components.size() > MaxComponents) {
        return QString();
    }
    QStringList names;
    for (const QByteArray &component : components) {
        const QString name = QString::fromUtf8(component);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 64) {
            return QString();
        }
        names.append(name);
    }
    return names.join(QLatin1Char('/'));
}

void createFile(const QString &root, const QString &relative)
{
    // Joined by hand: QDir::filePath() takes a name starting with ':' for a
    // resource path and would leave the maildir.
    const QString path = root + QLatin1Char('/') + relative;
    // A name taken by a directory, or a parent taken by a file, is just skipped.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("Subject: fuzz\n\nbody\n");
    }
}

bool hasMessageDir(const QDir &dir)
{
    return QFileInfo(dir.filePath(QStringLiteral("cur"))).isDir()
        || QFileInfo(dir.filePath(QStringLiteral("new"))).isDir();
}

void checkFlags(const QSet<QByteArray> &flags)
{
    static const QSet<QByteArray> known{"\\DRAFT", "\\FLAGGED", "$FORWARDED", "\\ANSWERED", "\\SEEN", "\\DELETED"};
    check(known.contains(flags));
}

void checkFolder(const MaildirFolder &folder, const QString &root, bool isTop)
{
    check(folder.path.isEmpty() == isTop);
    for (const QString &name : folder.path) {
        check(!name.isEmpty() && !name.contains(QLatin1Char('.')) && !name.contains(QLatin1Char('/')));
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString previous;
    QSet<QString> seen;
    for (const MaildirMessage &message : folder.messages) {
        const QFileInfo file(message.path);
        check(file.isFile());
        check(!seen.contains(message.path));
        seen.insert(message.path);
        const QString dirName = file.dir().dirName();
        check(dirName == QLatin1String("cur") || dirName == QLatin1String("new"));
        // The maildir of the file: the top one, or a ".A.B" directly inside it
        // that names this folder.
        const QFileInfo maildir(QFileInfo(file.absolutePath()).absolutePath());
        if (isTop) {
            check(maildir.canonicalFilePath() == canonicalRoot);
        } else {
            check(QFileInfo(maildir.absolutePath()).canonicalFilePath() == canonicalRoot);
            check(maildir.fileName().startsWith(QLatin1Char('.')));
            check(maildir.fileName().mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts) == folder.path);
        }
        check(previous <= file.fileName());
        previous = file.fileName();
        checkFlags(message.flags);
        if (dirName == QLatin1String("new")) {
            check(message.flags.isEmpty());
        } else {
            check(message.flags == OrvelStore::maildirFlags(file.fileName()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir base;
    check(base.isValid());

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QList<QByteArray> lines = input.split('\n');
    for (const QByteArray &line : lines) {
        checkFlags(OrvelStore::maildirFlags(QString::fromUtf8(line)));
    }

    const QString root = base.filePath(QStringLiteral("maildir"));
    QDir(root).removeRecursively();
    check(QDir().mkpath(root));
    int entries = 0;
    for (const QByteArray &line : lines) {
        const QString relative = entryPath(line);
        if (!relative.isEmpty() && ++entries <= MaxEntries) {
            createFile(root, relative);
        }
    }

    QVector<MaildirFolder> folders;
    QString error;
    const bool read = OrvelStore::readMaildir(root, &folders, &error);
    check(read == hasMessageDir(QDir(root)));
    check(read == error.isEmpty());
    check(read == !folders.isEmpty());
    for (int i = 0; i < folders.size(); ++i) {
        checkFolder(folders.at(i), root, i == 0);
    }
    return 0;
}
