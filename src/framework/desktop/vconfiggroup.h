// VConfigGroup: typed access to one group of a VSharedConfig. A cheap value;
// keeps its configuration alive. Unparsable values read as the default.
#pragma once

#include "orveldesktop_export.h"
#include "vsharedconfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class VConfigGroupPrivate;

class ORVELDESKTOP_EXPORT VConfigGroup
{
public:
    VConfigGroup();
    VConfigGroup(const VSharedConfigPtr &config, const QString &name);
    VConfigGroup(const VConfigGroup &other);
    VConfigGroup &operator=(const VConfigGroup &other);
    ~VConfigGroup();

    bool isValid() const;
    QString name() const;
    VSharedConfigPtr config() const;
    bool exists() const;

    QString readEntry(const QString &key, const QString &defaultValue = QString()) const;
    // Without this overload a literal default would pick the bool one.
    QString readEntry(const QString &key, const char *defaultValue) const;
    int readEntry(const QString &key, int defaultValue) const;
    bool readEntry(const QString &key, bool defaultValue) const;
    qint64 readEntry(const QString &key, qint64 defaultValue) const;
    double readEntry(const QString &key, double defaultValue) const;
    // Stored comma-separated, with "\," for a comma inside an element. An
    // empty list and a list of one empty string are both stored as "".
    QStringList readEntry(const QString &key, const QStringList &defaultValue) const;
    QByteArray readEntry(const QString &key, const QByteArray &defaultValue) const;

    void writeEntry(const QString &key, const QString &value);
    void writeEntry(const QString &key, const char *value);
    void writeEntry(const QString &key, int value);
    void writeEntry(const QString &key, bool value);
    void writeEntry(const QString &key, qint64 value);
    void writeEntry(const QString &key, double value);
    void writeEntry(const QString &key, const QStringList &value);
    void writeEntry(const QString &key, const QByteArray &value);

    bool hasKey(const QString &key) const;
    void deleteEntry(const QString &key);
    QStringList keyList() const;
    // Same as config()->sync().
    bool sync();

private:
    std::unique_ptr<VConfigGroupPrivate> d;
};
