// VCoreConfigSkeleton: owns its items and moves values between them and one
// VSharedConfig; writes nothing before save().
#include "vcoreconfigskeleton.h"

#include <QHash>

// Ties configuration entries to variables that live outside the items and are held by reference,
// so they must outlive any read or write through the items. addItem() takes an item over and loads
// its variable; read() reloads the configuration and refills the variables, while save() passes
// them to the configuration and then syncs it. The skeleton deletes its items but shares the
// configuration with other holders.
class VConfigSkeletonItemPrivate
{
public:
    QString group;
    QString key;
    QString name;
};

VConfigSkeletonItem::VConfigSkeletonItem(const QString &group, const QString &key)
    : d(new VConfigSkeletonItemPrivate)
{
    d->group = group;
    d->key = key;
    // The key serves as the name until addItem() or setName() sets another.
    d->name = key;
}

VConfigSkeletonItem::~VConfigSkeletonItem() = default;

QString VConfigSkeletonItem::group() const
{
    return d->group;
}

QString VConfigSkeletonItem::key() const
{
    return d->key;
}

QString VConfigSkeletonItem::name() const
{
    return d->name;
}

void VConfigSkeletonItem::setName(const QString &name)
{
    d->name = name;
}

VCoreConfigSkeleton::ItemString::ItemString(const QString &group, const QString &key, QString &reference,
                                            const QString &defaultValue)
    : VConfigSkeletonGenericItem<QString>(group, key, reference, defaultValue)
{
}

VCoreConfigSkeleton::ItemBool::ItemBool(const QString &group, const QString &key, bool &reference, bool defaultValue)
    : VConfigSkeletonGenericItem<bool>(group, key, reference, defaultValue)
{
}

VCoreConfigSkeleton::ItemInt::ItemInt(const QString &group, const QString &key, int &reference, int defaultValue)
    : VConfigSkeletonGenericItem<int>(group, key, reference, defaultValue)
{
}

VCoreConfigSkeleton::ItemStringList::ItemStringList(const QString &group, const QString &key, QStringList &reference,
                                                    const QStringList &defaultValue)
    : VConfigSkeletonGenericItem<QStringList>(group, key, reference, defaultValue)
{
}

class VCoreConfigSkeletonPrivate
{
public:
    VSharedConfigPtr config;
    // Items made by the addItem…() helpers before the first setCurrentGroup() land in this group.
    QString currentGroup = QStringLiteral("No Group");
    // Owned; in the order they were added.
    QList<VConfigSkeletonItem *> items;
};

VCoreConfigSkeleton::VCoreConfigSkeleton(const QString &configName, QObject *parent)
    : VCoreConfigSkeleton(VSharedConfig::openConfig(configName), parent)
{
}

VCoreConfigSkeleton::VCoreConfigSkeleton(VSharedConfigPtr config, QObject *parent)
    : QObject(parent)
    , d(new VCoreConfigSkeletonPrivate)
{
    // The other methods use d->config without a null check, so a null argument is replaced here.
    d->config = config ? config : VSharedConfig::openConfig();
}

VCoreConfigSkeleton::~VCoreConfigSkeleton()
{
    // Pointers handed out by the addItem…() helpers, findItem() or items() end with the skeleton.
    qDeleteAll(d->items);
}

void VCoreConfigSkeleton::setCurrentGroup(const QString &group)
{
    d->currentGroup = group;
}

QString VCoreConfigSkeleton::currentGroup() const
{
    return d->currentGroup;
}

void VCoreConfigSkeleton::addItem(VConfigSkeletonItem *item, const QString &name)
{
    if (!item) {
        return;
    }
    // The final name must be set before the search below, which looks for an earlier item of that
    // name.
    item->setName(name.isEmpty() ? item->key() : name);
    if (VConfigSkeletonItem *previous = findItem(item->name())) {
        // The same item added again under its name stops here; going on would delete it and then
        // append the dead pointer.
        if (previous == item) {
            return;
        }
        // Taken out of the list before the delete, so the list holds no dangling pointer. The
        // replacement goes to the end, not into the old place.
        d->items.removeOne(previous);
        delete previous;
    }
    d->items.append(item);
    item->readConfig(d->config.data());
}

VCoreConfigSkeleton::ItemString *VCoreConfigSkeleton::addItemString(const QString &name, QString &reference,
                                                                    const QString &defaultValue, const QString &key)
{
    // The group is copied into the item now, so a later setCurrentGroup() does not move it.
    auto *item = new ItemString(d->currentGroup, key.isEmpty() ? name : key, reference, defaultValue);
    addItem(item, name);
    return item;
}

VCoreConfigSkeleton::ItemBool *VCoreConfigSkeleton::addItemBool(const QString &name, bool &reference, bool defaultValue,
                                                                const QString &key)
{
    auto *item = new ItemBool(d->currentGroup, key.isEmpty() ? name : key, reference, defaultValue);
    addItem(item, name);
    return item;
}

VCoreConfigSkeleton::ItemInt *VCoreConfigSkeleton::addItemInt(const QString &name, int &reference, int defaultValue,
                                                              const QString &key)
{
    // With current group "View", addItemInt("Width", w, 80) binds w to key Width of View; w
    // becomes 80 at once if that entry is absent.
    auto *item = new ItemInt(d->currentGroup, key.isEmpty() ? name : key, reference, defaultValue);
    addItem(item, name);
    return item;
}

VConfigSkeletonItem *VCoreConfigSkeleton::findItem(const QString &name) const
{
    for (VConfigSkeletonItem *item : qAsConst(d->items)) {
        if (item->name() == name) {
            return item;
        }
    }
    return nullptr;
}

QList<VConfigSkeletonItem *> VCoreConfigSkeleton::items() const
{
    return d->items;
}

void VCoreConfigSkeleton::read()
{
    // Must precede the loop, or the items would be filled from the values loaded earlier.
    d->config->reparseConfiguration();
    for (VConfigSkeletonItem *item : qAsConst(d->items)) {
        item->readConfig(d->config.data());
    }
    // Runs last so that a subclass sees the members already refreshed.
    usrRead();
}

bool VCoreConfigSkeleton::save()
{
    for (VConfigSkeletonItem *item : qAsConst(d->items)) {
        // For an int item with default 80, a member of 100 is written as "100", while 80 deletes
        // the entry.
        item->writeConfig(d->config.data());
    }
    // usrSave() runs before sync() so that entries it writes go out in the same sync. If it
    // returns false, sync() is skipped and no signal is sent, though the items have already
    // changed the configuration in memory.
    const bool saved = usrSave() && d->config->sync();
    if (saved) {
        Q_EMIT configChanged();
    }
    return saved;
}

void VCoreConfigSkeleton::setDefaults()
{
    for (VConfigSkeletonItem *item : qAsConst(d->items)) {
        item->setDefault();
    }
}

VSharedConfig *VCoreConfigSkeleton::config() const
{
    // A borrowed pointer; a caller that may outlive the skeleton should hold sharedConfig()
    // instead.
    return d->config.data();
}

VSharedConfigPtr VCoreConfigSkeleton::sharedConfig() const
{
    return d->config;
}

void VCoreConfigSkeleton::usrRead()
{
}

bool VCoreConfigSkeleton::usrSave()
{
    // The default must be true, since save() takes false as a failure and does not sync.
    return true;
}
