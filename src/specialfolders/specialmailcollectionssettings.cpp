// SpecialMailCollectionsSettings: "specialmailcollectionsrc" bound to one
// string item. The process-wide holder deletes the object at exit; the
// object clears the holder's pointer when it goes first.
#include "specialmailcollectionssettings.h"

#include <QDebug>

namespace Orvel {

namespace {
struct SettingsHolder {
    ~SettingsHolder()
    {
        // The destructor clears `settings` itself; take it first.
        SpecialMailCollectionsSettings *owned = settings;
        // With the pointer already null, the destructor's test against the holder fails and it
        // writes nothing back. If no settings were ever created, the delete below acts on null and
        // does nothing.
        settings = nullptr;
        delete owned;
    }
    SpecialMailCollectionsSettings *settings = nullptr;
};

// A function-local static is built on the first call, so the holder is ready whichever source file
// asks for it first.
SettingsHolder &holder()
{
    static SettingsHolder instance;
    return instance;
}
} // namespace

SpecialMailCollectionsSettings::SpecialMailCollectionsSettings(VSharedConfig::Ptr config)
    : VConfigSkeleton(std::move(config))
{
    // The object registers itself, which is why instance() can drop its own pointer after reading.
    holder().settings = this;
    // The group must be set before the item is built, because currentGroup() is passed to it
    // below.
    setCurrentGroup(QStringLiteral("SpecialCollections"));
    auto *item = new VCoreConfigSkeleton::ItemString(currentGroup(), QStringLiteral("DefaultResourceId"),
                                                     mDefaultResourceId, QString());
    addItem(item, QStringLiteral("DefaultResourceId"));
}

SpecialMailCollectionsSettings::~SpecialMailCollectionsSettings()
{
    if (holder().settings == this) {
        holder().settings = nullptr;
    }
}

void SpecialMailCollectionsSettings::instance(const QString &fileName)
{
    // Checked here as well as in the other overload, so that an ignored call does not open the
    // file.
    if (holder().settings) {
        qDebug() << "SpecialMailCollectionsSettings::instance called after the first use - ignoring";
        return;
    }
    instance(VSharedConfig::openConfig(fileName, VSharedConfig::FullConfig, QStandardPaths::GenericConfigLocation));
}

void SpecialMailCollectionsSettings::instance(VSharedConfig::Ptr config)
{
    if (holder().settings) {
        qDebug() << "SpecialMailCollectionsSettings::instance called after the first use - ignoring";
        return;
    }
    auto *settings = new SpecialMailCollectionsSettings(std::move(config));
    // Reading waits until the constructor has added the item that receives the stored value.
    settings->read();
}

SpecialMailCollectionsSettings *SpecialMailCollectionsSettings::current()
{
    // qFatal() ends the process, so callers never get a null pointer.
    if (!holder().settings) {
        qFatal("you need to call SpecialMailCollectionsSettings::instance before using");
    }
    return holder().settings;
}

QString SpecialMailCollectionsSettings::defaultResourceId() const
{
    return mDefaultResourceId;
}

} // namespace Orvel
