// VCoreConfigSkeleton: binds settings entries to members of an object.
// Each item ties one key of one group to a reference with a default; read()
// fills the members from the file, save() writes them back.
#pragma once

#include "orveldesktop_export.h"
#include "vconfiggroup.h"
#include "vsharedconfig.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <memory>

class VConfigSkeletonItemPrivate;
class VCoreConfigSkeletonPrivate;

// One entry: where it lives (group, key), how the skeleton knows it (name),
// and the member it fills.
class ORVELDESKTOP_EXPORT VConfigSkeletonItem
{
public:
    VConfigSkeletonItem(const QString &group, const QString &key);
    virtual ~VConfigSkeletonItem();

    QString group() const;
    QString key() const;
    QString name() const;
    void setName(const QString &name);

    // Sets the member from the configuration (its default when absent).
    virtual void readConfig(VSharedConfig *config) = 0;
    // Writes the member; a value equal to the default removes the entry so
    // that a later change of the default reaches the user.
    virtual void writeConfig(VSharedConfig *config) = 0;
    virtual void setDefault() = 0;
    virtual bool isDefault() const = 0;
    virtual QVariant property() const = 0;
    virtual void setProperty(const QVariant &value) = 0;

private:
    std::unique_ptr<VConfigSkeletonItemPrivate> d;
};

// An item of a type VConfigGroup can read and write.
template<typename T>
class VConfigSkeletonGenericItem : public VConfigSkeletonItem
{
public:
    VConfigSkeletonGenericItem(const QString &group, const QString &key, T &reference, const T &defaultValue)
        : VConfigSkeletonItem(group, key)
        , mReference(reference)
        , mDefault(defaultValue)
    {
    }

    T value() const { return mReference; }
    void setValue(const T &value) { mReference = value; }
    T defaultValue() const { return mDefault; }

    void readConfig(VSharedConfig *config) override
    {
        mReference = VConfigGroup(config->sharedFromThis(), group()).readEntry(key(), mDefault);
    }
    void writeConfig(VSharedConfig *config) override
    {
        VConfigGroup configGroup(config->sharedFromThis(), group());
        if (mReference == mDefault) {
            configGroup.deleteEntry(key());
        } else {
            configGroup.writeEntry(key(), mReference);
        }
    }
    void setDefault() override { mReference = mDefault; }
    bool isDefault() const override { return mReference == mDefault; }
    QVariant property() const override { return QVariant::fromValue(mReference); }
    void setProperty(const QVariant &value) override { mReference = value.value<T>(); }

protected:
    T &mReference;
    T mDefault;
};

class ORVELDESKTOP_EXPORT VCoreConfigSkeleton : public QObject
{
    Q_OBJECT
public:
    class ORVELDESKTOP_EXPORT ItemString : public VConfigSkeletonGenericItem<QString>
    {
    public:
        ItemString(const QString &group, const QString &key, QString &reference,
                   const QString &defaultValue = QString());
    };
    class ORVELDESKTOP_EXPORT ItemBool : public VConfigSkeletonGenericItem<bool>
    {
    public:
        ItemBool(const QString &group, const QString &key, bool &reference, bool defaultValue = false);
    };
    class ORVELDESKTOP_EXPORT ItemInt : public VConfigSkeletonGenericItem<int>
    {
    public:
        ItemInt(const QString &group, const QString &key, int &reference, int defaultValue = 0);
    };
    class ORVELDESKTOP_EXPORT ItemStringList : public VConfigSkeletonGenericItem<QStringList>
    {
    public:
        ItemStringList(const QString &group, const QString &key, QStringList &reference,
                       const QStringList &defaultValue = QStringList());
    };

    // configName as for VSharedConfig::openConfig (empty: the application's file).
    explicit VCoreConfigSkeleton(const QString &configName = QString(), QObject *parent = nullptr);
    explicit VCoreConfigSkeleton(VSharedConfigPtr config, QObject *parent = nullptr);
    ~VCoreConfigSkeleton() override;

    // The group that the next addItem…() calls put their entries in.
    void setCurrentGroup(const QString &group);
    QString currentGroup() const;

    // Takes ownership of the item and reads its value right away, so the
    // member is valid as soon as it is added. name defaults to the key; a
    // second item of the same name replaces (and deletes) the first.
    void addItem(VConfigSkeletonItem *item, const QString &name = QString());
    // Items in the current group; key defaults to name.
    ItemString *addItemString(const QString &name, QString &reference, const QString &defaultValue = QString(),
                              const QString &key = QString());
    ItemBool *addItemBool(const QString &name, bool &reference, bool defaultValue = false,
                          const QString &key = QString());
    ItemInt *addItemInt(const QString &name, int &reference, int defaultValue = 0, const QString &key = QString());

    VConfigSkeletonItem *findItem(const QString &name) const;
    QList<VConfigSkeletonItem *> items() const;

    // Re-reads the file, then every member.
    void read();
    // Writes every member and syncs the file; false when it could not be written.
    bool save();
    // Sets every member to its default (nothing is written until save()).
    void setDefaults();

    VSharedConfig *config() const;
    VSharedConfigPtr sharedConfig() const;

Q_SIGNALS:
    void configChanged();

protected:
    // Hooks for subclasses with values beyond the items.
    virtual void usrRead();
    virtual bool usrSave();

private:
    std::unique_ptr<VCoreConfigSkeletonPrivate> d;
};
