// VSharedConfig: one settings file, shared by everyone in the process who
// opens the same file with the same flags. Reads never fail (a bad file gives
// defaults and a warning); sync() replaces the file atomically.
//
// File format: UTF-8 text, "[Group]" lines, then "key=value" lines; '#' and
// ';' start comments. Backslash escapes in keys and values: "\\", "\n",
// "\t", "\r", "\s" (a space at either end), "\xHH" (any other byte).
#pragma once

#include "orveldesktop_export.h"

#include <QFlags>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

class VConfigGroup;
class VSharedConfig;
class VSharedConfigPrivate;

using VSharedConfigPtr = QSharedPointer<VSharedConfig>;

class ORVELDESKTOP_EXPORT VSharedConfig
{
public:
    using Ptr = VSharedConfigPtr;

    // IncludeGlobals: entries missing from the file are looked up in
    // "orvelglobals" of the same location. CascadeConfig: then in the files of
    // the same name in the location's read-only directories (system-wide
    // defaults). Either way only the file in the writable directory is ever
    // written, and only with the entries set there.
    enum OpenFlag {
        SimpleConfig = 0,
        IncludeGlobals = 1,
        CascadeConfig = 2,
        FullConfig = IncludeGlobals | CascadeConfig
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    // fileName: relative to the location's writable directory, or absolute
    // (then nothing cascades). Empty: the application's "<name>rc", or
    // "orvelrc" while the application has no name.
    static Ptr openConfig(const QString &fileName = QString(), OpenFlags flags = FullConfig,
                          QStandardPaths::StandardLocation location = QStandardPaths::GenericConfigLocation);

    ~VSharedConfig();

    QString name() const;
    // Absolute path of the file that sync() writes.
    QString filePath() const;
    OpenFlags openFlags() const;
    QStandardPaths::StandardLocation locationType() const;

    VConfigGroup group(const QString &name);
    QStringList groupList() const;
    bool hasGroup(const QString &name) const;
    void deleteGroup(const QString &name);

    // Writes the changes made through this object into the file, on top of
    // what the file holds now (so concurrent writers of other keys are kept).
    // Returns false, keeping the changes, when the file cannot be written or
    // could not be read (writing then would lose what it holds).
    bool sync();
    bool isDirty() const;
    // Reads the files again. Changes not saved yet stay on top of what was
    // read and are still written by sync().
    void reparseConfiguration();

    // Used by VConfigGroup; raw entry access by group and key.
    QByteArray rawEntry(const QString &group, const QString &key, bool *found = nullptr) const;
    void setRawEntry(const QString &group, const QString &key, const QByteArray &value);
    void deleteRawEntry(const QString &group, const QString &key);
    bool hasRawEntry(const QString &group, const QString &key) const;
    QStringList keyList(const QString &group) const;
    // The shared handle of this object (every VSharedConfig lives in one).
    VSharedConfigPtr sharedFromThis() const;

private:
    VSharedConfig(const QString &name, const QString &path, OpenFlags flags, QStandardPaths::StandardLocation location);
    std::unique_ptr<VSharedConfigPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VSharedConfig::OpenFlags)
