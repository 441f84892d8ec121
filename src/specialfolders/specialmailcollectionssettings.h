// SpecialMailCollectionsSettings: the settings object of the special mail
// folder registry, one per process. Holds the default resource identifier
// (group "SpecialCollections", key "DefaultResourceId"); only the framework
// registry reads and writes it. Internal to the library.
#pragma once

#include <QString>

#include <OrvelVellumDesktop/vconfigskeleton.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

namespace Orvel {

class SpecialMailCollectionsSettings : public VConfigSkeleton
{
    Q_OBJECT
public:
    // Creates the one settings object from the named file and reads it; a
    // second call only logs and changes nothing.
    static void instance(const QString &fileName);
    static void instance(VSharedConfig::Ptr config);
    // The one settings object; instance() must have been called before.
    static SpecialMailCollectionsSettings *current();

    ~SpecialMailCollectionsSettings() override;

    QString defaultResourceId() const;

private:
    explicit SpecialMailCollectionsSettings(VSharedConfig::Ptr config);

    QString mDefaultResourceId;
};

} // namespace Orvel
