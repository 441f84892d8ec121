// AgentTypeFiles: finding, reading and checking agent type descriptions.
#include "agentmanager_p.h"
#include "agents_debug_p.h"
#include "agenttypefile_p.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <dlfcn.h>

namespace Orvel {

namespace {

// Turns agent description files into AgentType values and finds the programs they name. types()
// lists the files with currentFiles(), compares their stamps with those of the last reading and
// parses them again when something differs; parse() checks one file and fills one type. The cache
// is shared by all callers and guarded by a mutex. findProgram() works apart from the cache and
// looks at the file system on each call.
const QLatin1String groupName("Orvel Agent");

// The texts of the descriptions shipped with the library, which name this
// domain: listed here so that the translation template carries them.
[[maybe_unused]] void shippedDescriptionTexts()
{
    // The contexts here must equal those AgentType::name() and description() pass, and the texts
    // those in the description files, or the lookup finds no translation.
    vli18nc("@item agent type", "Local Mail Folders");
    vli18nc("@info agent type", "Keeps mail in folders on this computer.");
    vli18nc("@item agent type", "IMAP Mail Server");
    vli18nc("@info agent type", "Keeps mail on an IMAP server.");
    vli18nc("@item agent type", "Mail Dispatcher");
    vli18nc("@info agent type", "Sends the messages queued in the outbox.");
}

// Blank entries are dropped, so " a/b ; ; c/d;" gives a/b and c/d, and an empty value gives an
// empty list.
QStringList splitList(const QString &value)
{
    QStringList out;
    const QStringList parts = value.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            out.append(trimmed);
        }
    }
    return out;
}

// A difference in path, size or modification time is what makes types() read the files again.
struct FileStamp {
    QString path;
    qint64 size;
    qint64 modified;
    bool operator==(const FileStamp &o) const { return path == o.path && size == o.size && modified == o.modified; }
};

// The order carries meaning: types() keeps the first description of an identifier. Sorting by name
// within a directory also keeps the order steady from call to call, so that unchanged files
// compare equal.
QVector<FileStamp> currentFiles()
{
    QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("orvel/agents"),
                                                 QStandardPaths::LocateDirectory);
    // A path in the Qt resources compiled into the program; it comes last, so that files on disk
    // can replace the built-in descriptions.
    dirs.append(QStringLiteral(":/orvel/agents"));
    QVector<FileStamp> files;
    for (const QString &dir : qAsConst(dirs)) {
        const QFileInfoList entries =
            QDir(dir).entryInfoList({QStringLiteral("*.agent")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &info : entries) {
            files.append({info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch()});
        }
    }
    return files;
}

} // namespace

bool isValidAgentIdentifier(const QString &identifier)
{
    // One first character and up to 99 more make the limit of 100. "_mail2" passes; "2mail",
    // "my-mail" and an empty string do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,99}$"));
    return pattern.match(identifier).hasMatch();
}

// Gathers the entries of the group first and checks them afterwards, so the order of keys in the
// file does not matter. On failure *error is set and *type may be partly filled, so the caller
// must discard it; on success *error is left as it was.
bool AgentTypeFiles::parse(const QByteArray &bytes, AgentTypePrivate *type, QString *error)
{
    static const QRegularExpression mimeType(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    static const QRegularExpression capability(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));

    QHash<QString, QString> entries;
    bool inGroup = false;
    bool sawGroup = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files with Windows line ends.
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Another group's header switches reading off until the wanted group appears again; a
        // repeated group adds to the same entries.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inGroup = line.mid(1, line.size() - 2) == groupName;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without '=' and one with nothing before it, such as "=x". This comes
        // before the group check, so malformed lines in foreign groups are refused too.
        if (eq <= 0) {
            *error = i18n("line %1 is neither a group, a comment nor a key=value line", i + 1);
            return false;
        }
        if (!inGroup) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (entries.contains(key)) {
            *error = i18n("the key %1 is given twice", key);
            return false;
        }
        // The split is at the first '=', so a value may contain more of them: "Name=a=b" gives
        // "a=b".
        entries.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawGroup) {
        *error = i18n("it has no group [%1]", groupName);
        return false;
    }
    type->identifier = entries.value(QStringLiteral("Identifier"));
    // A missing key reads as an empty string, so absent and empty are refused alike, here and for
    // Name and Exec.
    if (type->identifier.isEmpty()) {
        *error = i18n("it names no identifier (Identifier)");
        return false;
    }
    if (!isValidAgentIdentifier(type->identifier)) {
        *error = i18n(
            "the identifier \"%1\" may only hold letters, digits and '_', not first a digit, and at most 100 of them",
            type->identifier);
        return false;
    }
    type->name = entries.value(QStringLiteral("Name"));
    if (type->name.isEmpty()) {
        *error = i18n("it names no display name (Name)");
        return false;
    }
    type->program = entries.value(QStringLiteral("Exec"));
    if (type->program.isEmpty()) {
        *error = i18n("it names no program (Exec)");
        return false;
    }
    // "agent" and "/opt/agent" pass, "bin/agent" does not: findProgram() either takes an absolute
    // path as it is or joins a plain name to its directories.
    if (!QDir::isAbsolutePath(type->program) && type->program.contains(QLatin1Char('/'))) {
        *error = i18n("the program \"%1\" must be a plain name or an absolute path", type->program);
        return false;
    }
    // From here on the keys are optional; a missing one leaves its field empty. The entries of the
    // two lists are still checked, and one bad entry refuses the whole file.
    type->description = entries.value(QStringLiteral("Comment"));
    type->iconName = entries.value(QStringLiteral("Icon"));
    type->translationDomain = entries.value(QStringLiteral("TranslationDomain")).toUtf8();
    type->mimeTypes = splitList(entries.value(QStringLiteral("MimeTypes")));
    for (const QString &m : qAsConst(type->mimeTypes)) {
        if (!mimeType.match(m).hasMatch()) {
            *error = i18n("\"%1\" is not a mime type", m);
            return false;
        }
    }
    type->capabilities = splitList(entries.value(QStringLiteral("Capabilities")));
    for (const QString &c : qAsConst(type->capabilities)) {
        if (!capability.match(c).hasMatch()) {
            *error = i18n("\"%1\" is not a capability name", c);
            return false;
        }
    }
    return true;
}

AgentType::List AgentTypeFiles::types()
{
    static QMutex mutex;
    static QVector<FileStamp> stamps;
    static AgentType::List cached;
    static bool read = false;

    // The directories are scanned on each call, before the lock is taken; the mutex covers the
    // comparison, the parsing and the update of the cache.
    const QVector<FileStamp> files = currentFiles();
    QMutexLocker locker(&mutex);
    if (read && files == stamps) {
        return cached;
    }
    AgentType::List list;
    QSet<QString> seen;
    for (const FileStamp &stamp : files) {
        QFile file(stamp.path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(agentsLog).noquote()
                << i18n("The agent description %1 is skipped: %2", stamp.path, file.errorString());
            continue;
        }
        auto *d = new AgentTypePrivate;
        // AgentType has no setters, so its data is filled in through d.
        AgentType type = AgentManagerPrivate::makeType(d);
        QString error;
        if (!parse(file.readAll(), d, &error)) {
            qCWarning(agentsLog).noquote() << i18n("The agent description %1 is skipped: %2", stamp.path, error);
            continue;
        }
        // The first directory wins: the user's files, then the system's,
        // then the built-in ones.
        if (seen.contains(d->identifier)) {
            continue;
        }
        // Noted only after a successful parse, so a faulty file in an earlier directory does not
        // hide a good one with the same identifier further on.
        seen.insert(d->identifier);
        d->descriptionPath = stamp.path;
        list.append(type);
    }
    // The stamps include files that were skipped, so their warnings are not repeated until some
    // file changes.
    stamps = files;
    cached = list;
    read = true;
    return list;
}

// Returns an empty string when nothing suitable is found. A plain name is looked for in
// ORVEL_AGENT_PATH, then in the directories set at build time, then in the system's search path;
// the first executable file wins.
QString AgentTypeFiles::findProgram(const QString &exec)
{
    if (QDir::isAbsolutePath(exec)) {
        const QFileInfo info(exec);
        // An absolute path is final: if it does not lead to an executable file, no other directory
        // is tried.
        return info.isFile() && info.isExecutable() ? exec : QString();
    }
    // Empty parts are skipped because QDir takes an empty path as the current directory, which
    // would then be searched as well.
    QStringList dirs = QString::fromLocal8Bit(qgetenv("ORVEL_AGENT_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
#ifdef ORVEL_AGENT_PROGRAM_DIR_FROM_LIBDIR
    // Where this library was loaded from: an install moved to another
    // prefix keeps its agents at the same place relative to it.
    Dl_info info;
    // dladdr() finds the library that holds the given address, so the function passes its own.
    if (dladdr(reinterpret_cast<void *>(&AgentTypeFiles::findProgram), &info) && info.dli_fname) {
        const QString libraryDir = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
        // Placed before the fixed directory below, so that a moved install prefers its own agents.
        dirs.append(QDir(libraryDir).filePath(QStringLiteral(ORVEL_AGENT_PROGRAM_DIR_FROM_LIBDIR)));
    }
#endif
#ifdef ORVEL_AGENT_PROGRAM_DIR
    dirs.append(QStringLiteral(ORVEL_AGENT_PROGRAM_DIR));
#endif
    for (const QString &dir : qAsConst(dirs)) {
        const QFileInfo info(QDir(dir).filePath(exec));
        // A directory of the same name can be marked executable too, hence the isFile() check.
        if (info.isFile() && info.isExecutable()) {
            return info.filePath();
        }
    }
    return QStandardPaths::findExecutable(exec);
}

} // namespace Orvel
