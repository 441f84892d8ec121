// VConfigSkeleton: constructors only; everything else is the core skeleton's.
#include "vconfigskeleton.h"

VConfigSkeleton::VConfigSkeleton(const QString &configName, QObject *parent)
    : VCoreConfigSkeleton(configName, parent)
{
}

VConfigSkeleton::VConfigSkeleton(VSharedConfigPtr config, QObject *parent)
    : VCoreConfigSkeleton(std::move(config), parent)
{
}

VConfigSkeleton::~VConfigSkeleton() = default;
