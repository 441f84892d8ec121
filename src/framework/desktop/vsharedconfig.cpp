// VSharedConfig: parsing and writing the settings file format, the layering
// of globals and system-wide files under the user's file, and the
// process-wide table of open files. Writes only its own file, through QSaveFile.
#include "vsharedconfig.h"

#include "vconfiggroup.h"
#include "vdesktop_debug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <QWeakPointer>

#include <optional>

namespace {
using Entries = QMap<QString, QMap<QString, QByteArray>>;
// Per group and key: the new value, or none for a deletion.
using Changes = QMap<QString, QMap<QString, std::optional<QByteArray>>>;

// Looked for in the writable directory of the object's location, and only when IncludeGlobals is
// set.
const char GlobalsFileName[] = "orvelglobals";

bool isControl(char c)
{
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative, pass
    // as below 0x20 and be escaped as a control character.
    const uchar u = uchar(c);
    return u < 0x20 || u == 0x7f;
}

QByteArray hexEscape(char c)
{
    // Two digits come out even for small bytes, because unescape() insists on exactly two: 0x07
    // becomes "\x07" and '=' becomes "\x3d".
    static const char digits[] = "0123456789abcdef";
    QByteArray out("\\x");
    out += digits[uchar(c) >> 4];
    out += digits[uchar(c) & 0xf];
    return out;
}

// Tells escape() which characters would end the field early: '=' for a key, ']' for a group name,
// neither for a value.
enum class Field { Key, Value, Group };

// Escapes so that the field survives a round trip through one line of the
// file: no raw line breaks, no spaces lost to trimming, and no character that
// would end a key or a group name early.
QByteArray escape(const QByteArray &raw, Field field)
{
    QByteArray out;
    out.reserve(raw.size() + 8);
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        // The parser trims around keys and values, so only the first and last byte need a visible
        // space; a field of one space is both and becomes "\s".
        const bool atEdge = i == 0 || i == raw.size() - 1;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == ' ' && atEdge) {
            out += "\\s";
        } else if (isControl(c)) {
            // Tested after the named escapes, so newline, tab and carriage return keep their short
            // forms. Bytes from 0x80 up pass through raw, which leaves UTF-8 text legible in the
            // file.
            out += hexEscape(c);
        } else if (field == Field::Key && (c == '=' || (i == 0 && (c == '[' || c == '#' || c == ';')))) {
            // '=' would split the line at the wrong place, while a leading '[', '#' or ';' would
            // make the entry read as a header or comment. The key "a=b" is written as "a\x3db",
            // and "#a" as "\x23a".
            out += hexEscape(c);
        } else if (field == Field::Group && c == ']') {
            out += hexEscape(c);
        } else {
            out += c;
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Inverse of escape(). A trailing lone backslash, an unknown escape letter or an incomplete "\x"
// gives no value at all instead of a guess, and parseFile() then counts the line as bad.
std::optional<QByteArray> unescape(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then moves past
        // it.
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text.at(i)) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 's':
            out += ' ';
            break;
        case 'x': {
            // A digit beyond the end of the text counts as invalid, so "\x4" at the end is refused
            // without reading out of bounds.
            const int high = i + 1 < text.size() ? hexValue(text.at(i + 1)) : -1;
            const int low = i + 2 < text.size() ? hexValue(text.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // For "\x3d" this is 3 * 16 + 13 = 61, the character '='.
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// What one reading of a file gave. Bad lines do not stop the parse, so entries can be filled while
// badLines is above zero; unreadable means that nothing was read.
struct ParseResult {
    Entries entries;
    bool exists = false;
    bool unreadable = false;
    // Line number of the first line that could not be understood; 0 if none.
    int firstBadLine = 0;
    int badLines = 0;
};

// Reads one layer. A missing file is an ordinary empty result without a warning, while one that
// exists but cannot be opened sets unreadable, which later keeps sync() from replacing it.
ParseResult parseFile(const QString &path)
{
    ParseResult result;
    QFile file(path);
    if (!file.exists()) {
        return result;
    }
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.unreadable = true;
        qCWarning(ORVELDESKTOP_LOG).noquote()
            << QStringLiteral("Could not read the settings file %1: %2; using defaults").arg(path, file.errorString());
        return result;
    }
    const QByteArray content = file.readAll();
    const QList<QByteArray> lines = content.split('\n');
    // Entries ahead of the first header belong to the group with the empty name.
    QString group;
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also takes off the '\r' of a CRLF line end.
        const QByteArray line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) {
            continue;
        }
        // A raw control character inside the line marks it as damaged. Tab is let through,
        // although escape() itself writes it as "\t".
        bool bad = std::any_of(line.cbegin(), line.cend(), [](char c) {
            return isControl(c) && c != '\t';
        });
        if (!bad && line.startsWith('[')) {
            const std::optional<QByteArray> name =
                line.endsWith(']') ? unescape(line.mid(1, line.size() - 2)) : std::nullopt;
            if (name) {
                group = QString::fromUtf8(*name);
                continue;
            }
            // A line that starts with '[' is a header or nothing: "[a=b" must not fall through and
            // become an entry with the key "[a".
            bad = true;
        }
        // The first raw '=' ends the key and later ones belong to the value: "a=b=c" gives key "a"
        // and value "b=c". Requiring a position above 0 rejects a line without a key.
        const int equals = line.indexOf('=');
        if (!bad && equals > 0) {
            const std::optional<QByteArray> key = unescape(line.left(equals).trimmed());
            const std::optional<QByteArray> value = unescape(line.mid(equals + 1).trimmed());
            if (key && value && !key->isEmpty()) {
                // A key repeated within a group replaces the earlier value, so the last line wins.
                result.entries[group].insert(QString::fromUtf8(*key), *value);
                continue;
            }
        }
        ++result.badLines;
        if (!result.firstBadLine) {
            result.firstBadLine = n + 1;
        }
    }
    if (result.badLines) {
        qCWarning(ORVELDESKTOP_LOG).noquote()
            << QStringLiteral("The settings file %1 is malformed (%2 unreadable lines, the first at line %3); "
                              "those entries take their defaults")
                   .arg(path)
                   .arg(result.badLines)
                   .arg(result.firstBadLine);
    }
    return result;
}

// Groups and keys come out in QMap order, so equal entries give equal bytes. Entries carries no
// comments, so none are written.
QByteArray serialize(const Entries &entries)
{
    QByteArray out;
    for (auto group = entries.cbegin(); group != entries.cend(); ++group) {
        // Deletions can leave a group with no keys; it gets no header.
        if (group.value().isEmpty()) {
            continue;
        }
        // The empty name sorts first in the map, so its entries land above every header, which is
        // where parseFile() assigns them back to that group.
        if (!group.key().isEmpty()) {
            if (!out.isEmpty()) {
                out += '\n';
            }
            out += '[' + escape(group.key().toUtf8(), Field::Group) + "]\n";
        }
        for (auto entry = group.value().cbegin(); entry != group.value().cend(); ++entry) {
            out += escape(entry.key().toUtf8(), Field::Key) + '=' + escape(entry.value(), Field::Value) + '\n';
        }
    }
    return out;
}

// Replays recorded edits on a set of entries; load() uses it on the in-memory copy and sync() on a
// fresh reading of the file. Removing an absent key does nothing, though it may leave an empty
// group behind, which serialize(), groupList() and hasGroup() treat as absent.
void applyChanges(Entries &entries, const Changes &changes)
{
    for (auto group = changes.cbegin(); group != changes.cend(); ++group) {
        for (auto change = group.value().cbegin(); change != group.value().cend(); ++change) {
            if (change.value()) {
                entries[group.key()].insert(change.key(), *change.value());
            } else {
                entries[group.key()].remove(change.key());
            }
        }
    }
}

// Merges key by key, not group by group: with a=1, b=1 below and b=2 on top, the result is a=1,
// b=2.
void overlay(Entries &base, const Entries &top)
{
    for (auto group = top.cbegin(); group != top.cend(); ++group) {
        for (auto entry = group.value().cbegin(); entry != group.value().cend(); ++entry) {
            base[group.key()].insert(entry.key(), entry.value());
        }
    }
}
} // namespace

// State behind one open file. Edits go both into local, so that reads see them at once, and into
// changes, so that sync() can replay just them. The name, path, flags and location are set in the
// constructor and read without the lock; the maps and unreadable are guarded by the mutex.
class VSharedConfigPrivate
{
public:
    QString name;
    QString path;
    VSharedConfig::OpenFlags flags;
    QStandardPaths::StandardLocation location;
    // Weak, because a strong reference to itself would keep the object alive for good.
    QWeakPointer<VSharedConfig> self;

    // Not recursive: a method that holds it must not call another that locks it. Mutable so that
    // const readers can lock.
    mutable QMutex mutex;
    // What the user's file held when read, with this object's changes on top.
    Entries local;
    // Globals and system-wide files; read-only, consulted after `local`.
    Entries inherited;
    // The changes not yet written: a value, or no value for a deletion.
    Changes changes;
    // The file exists but could not be read: writing it would destroy it.
    bool unreadable = false;

    // Rebuilds both layers from disk. It does not lock; reparseConfiguration() holds the mutex
    // around it, and the constructor runs before the object is shared.
    void load()
    {
        local.clear();
        inherited.clear();
        if (flags.testFlag(VSharedConfig::IncludeGlobals)) {
            const QString globals =
                QStandardPaths::writableLocation(location) + QLatin1Char('/') + QLatin1String(GlobalsFileName);
            // When this object is the globals file itself, its entries belong in local alone.
            if (globals != path) {
                overlay(inherited, parseFile(globals).entries);
            }
        }
        // Laid over the globals read above, so for a key in both, the file of the same name wins.
        if (flags.testFlag(VSharedConfig::CascadeConfig) && QFileInfo(name).isRelative()) {
            // Lowest priority first, so that more specific directories win.
            QStringList dirs = QStandardPaths::standardLocations(location);
            if (!dirs.isEmpty()) {
                // Qt lists the writable directory first; that one holds the user's own file, which
                // is read into local below.
                dirs.removeFirst();
            }
            for (auto dir = dirs.crbegin(); dir != dirs.crend(); ++dir) {
                const QString candidate = *dir + QLatin1Char('/') + name;
                if (candidate != path) {
                    overlay(inherited, parseFile(candidate).entries);
                }
            }
        }
        const ParseResult own = parseFile(path);
        // Set afresh on each load, so a reparse after the file has become readable lets sync()
        // write again.
        unreadable = own.unreadable;
        local = own.entries;
        // Changes not saved yet stay in force; sync() still writes them.
        applyChanges(local, changes);
    }
};

VSharedConfig::VSharedConfig(const QString &name, const QString &path, OpenFlags flags,
                             QStandardPaths::StandardLocation location)
    : d(new VSharedConfigPrivate)
{
    d->name = name;
    d->path = path;
    d->flags = flags;
    d->location = location;
    d->load();
}

// Last chance to save, when the final shared pointer goes. The result of sync() is dropped here,
// so a caller that must know whether the write worked calls sync() itself beforehand.
VSharedConfig::~VSharedConfig()
{
    if (!d->changes.isEmpty()) {
        sync();
    }
}

// Equal path, flags and location give the same live object, so edits by one holder are seen by the
// others. The table keeps weak references only: after the last holder lets go, the next call reads
// the file anew and replaces the stale entry.
VSharedConfigPtr VSharedConfig::openConfig(const QString &fileName, OpenFlags flags,
                                           QStandardPaths::StandardLocation location)
{
    QString name = fileName;
    if (name.isEmpty()) {
        const QString application = QCoreApplication::applicationName();
        name = (application.isEmpty() ? QStringLiteral("orvel") : application) + QStringLiteral("rc");
    }
    // Cleaning makes differently spelled absolute paths share one object: "/a/../b/x" and "/b/x"
    // both become "/b/x".
    const QString path = QFileInfo(name).isAbsolute()
        ? QDir::cleanPath(name)
        : QStandardPaths::writableLocation(location) + QLatin1Char('/') + name;

    static QMutex tableMutex;
    static QHash<QString, QWeakPointer<VSharedConfig>> table;
    // Flags and location are part of the key because they decide which inherited files the object
    // reads.
    const QString tableKey =
        QString::number(int(flags)) + QLatin1Char(':') + QString::number(int(location)) + QLatin1Char(':') + path;
    // Held through construction and the first load, so two threads asking for the same file cannot
    // each create an object.
    const QMutexLocker lock(&tableMutex);
    if (VSharedConfigPtr open = table.value(tableKey).toStrongRef()) {
        return open;
    }
    VSharedConfigPtr config(new VSharedConfig(name, path, flags, location));
    // Must be set before the object is handed out: group() passes on the pointer that
    // sharedFromThis() makes from it.
    config->d->self = config;
    table.insert(tableKey, config);
    return config;
}

VSharedConfigPtr VSharedConfig::sharedFromThis() const
{
    return d->self.toStrongRef();
}

QString VSharedConfig::name() const
{
    return d->name;
}

QString VSharedConfig::filePath() const
{
    return d->path;
}

VSharedConfig::OpenFlags VSharedConfig::openFlags() const
{
    return d->flags;
}

QStandardPaths::StandardLocation VSharedConfig::locationType() const
{
    return d->location;
}

VConfigGroup VSharedConfig::group(const QString &name)
{
    // openConfig() hands out shared pointers only, so one is alive here.
    return VConfigGroup(sharedFromThis(), name);
}

// Union of both layers without duplicates; groups emptied by deletions are left out.
QStringList VSharedConfig::groupList() const
{
    const QMutexLocker lock(&d->mutex);
    QStringList groups;
    for (const Entries *layer : {&d->local, &d->inherited}) {
        for (auto group = layer->cbegin(); group != layer->cend(); ++group) {
            if (!group.value().isEmpty() && !groups.contains(group.key())) {
                groups.append(group.key());
            }
        }
    }
    groups.sort();
    return groups;
}

bool VSharedConfig::hasGroup(const QString &name) const
{
    const QMutexLocker lock(&d->mutex);
    return !d->local.value(name).isEmpty() || !d->inherited.value(name).isEmpty();
}

// Clears the user's layer only, so inherited entries of the group remain visible. One deletion is
// recorded per known key, so keys that another process has added to the file since it was last
// read survive the next sync().
void VSharedConfig::deleteGroup(const QString &name)
{
    const QMutexLocker lock(&d->mutex);
    const QStringList keys = d->local.value(name).keys();
    for (const QString &key : keys) {
        d->changes[name].insert(key, std::nullopt);
    }
    d->local.remove(name);
}

// Merges into a fresh reading instead of writing local. If the file held a=1, b=1 at load, this
// object set a=2 and another process has since written b=5, the result is a=2, b=5.
bool VSharedConfig::sync()
{
    const QMutexLocker lock(&d->mutex);
    // Returns without touching the disk, so edits by other processes are not picked up here;
    // reparseConfiguration() does that.
    if (d->changes.isEmpty()) {
        return true;
    }
    if (d->unreadable) {
        qCWarning(ORVELDESKTOP_LOG).noquote()
            << QStringLiteral("Not writing the settings file %1: it exists but could not be read").arg(d->path);
        return false;
    }
    const ParseResult current = parseFile(d->path);
    if (current.unreadable) {
        d->unreadable = true;
        return false;
    }
    if (current.badLines) {
        // Keep what we could not understand where the user can find it.
        const QString backup = d->path + QStringLiteral(".corrupt");
        // QFile::copy() refuses to overwrite, so an earlier backup has to go first.
        QFile::remove(backup);
        if (QFile::copy(d->path, backup)) {
            qCWarning(ORVELDESKTOP_LOG).noquote()
                << QStringLiteral("Kept the malformed settings file %1 as %2").arg(d->path, backup);
        }
    }
    Entries merged = current.entries;
    applyChanges(merged, d->changes);

    const QString dir = QFileInfo(d->path).absolutePath();
    QSaveFile file(d->path);
    // The order matters: QSaveFile puts its temporary file beside the target, so the directory
    // must exist before open(). The old file stays in place until commit() succeeds.
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(serialize(merged)) < 0
        || !file.commit()) {
        qCWarning(ORVELDESKTOP_LOG).noquote()
            << QStringLiteral("Could not write the settings file %1: %2").arg(d->path, file.errorString());
        return false;
    }
    // Only after a successful commit: local takes over what others wrote, and the recorded changes
    // are dropped. On the failure paths above they stay for another try.
    d->local = merged;
    d->changes.clear();
    return true;
}

bool VSharedConfig::isDirty() const
{
    const QMutexLocker lock(&d->mutex);
    return !d->changes.isEmpty();
}

void VSharedConfig::reparseConfiguration()
{
    const QMutexLocker lock(&d->mutex);
    d->load();
}

// The user's layer hides the inherited one key by key. An empty result can be a stored empty
// value, so found is what tells it from a missing entry.
QByteArray VSharedConfig::rawEntry(const QString &group, const QString &key, bool *found) const
{
    const QMutexLocker lock(&d->mutex);
    for (const Entries *layer : {&d->local, &d->inherited}) {
        // constFind() does not add a group for a name that is merely asked about, as operator[]
        // would.
        const auto g = layer->constFind(group);
        if (g != layer->cend()) {
            const auto e = g->constFind(key);
            if (e != g->cend()) {
                if (found) {
                    *found = true;
                }
                return e.value();
            }
        }
    }
    if (found) {
        *found = false;
    }
    return QByteArray();
}

void VSharedConfig::setRawEntry(const QString &group, const QString &key, const QByteArray &value)
{
    const QMutexLocker lock(&d->mutex);
    const auto g = d->local.constFind(group);
    // Setting the value that is already there leaves the object clean and avoids a needless write.
    // Only local is compared: a value equal to an inherited one is still stored, and so stays if
    // the inherited default changes.
    if (g != d->local.cend() && g->contains(key) && g->value(key) == value && !d->changes.value(group).contains(key)) {
        return;
    }
    d->local[group].insert(key, value);
    d->changes[group].insert(key, value);
}

// Works on the user's layer. A key that exists only in an inherited file is left alone, and after
// a deletion the inherited value, if there is one, shows through again.
void VSharedConfig::deleteRawEntry(const QString &group, const QString &key)
{
    const QMutexLocker lock(&d->mutex);
    if (!d->local.value(group).contains(key)) {
        return;
    }
    d->local[group].remove(key);
    d->changes[group].insert(key, std::nullopt);
}

bool VSharedConfig::hasRawEntry(const QString &group, const QString &key) const
{
    bool found = false;
    // Takes no lock here, because rawEntry() locks the same non-recursive mutex.
    rawEntry(group, key, &found);
    return found;
}

// Keys of both layers, each listed once even when the user's file overrides an inherited one.
QStringList VSharedConfig::keyList(const QString &group) const
{
    const QMutexLocker lock(&d->mutex);
    QStringList keys = d->local.value(group).keys();
    const QStringList inherited = d->inherited.value(group).keys();
    for (const QString &key : inherited) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    keys.sort();
    return keys;
}
