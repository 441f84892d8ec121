// VConfigSkeleton: the skeleton for programs with a user interface; today
// the same entries as VCoreConfigSkeleton.
#pragma once

#include "orveldesktop_export.h"
#include "vcoreconfigskeleton.h"

class ORVELDESKTOP_EXPORT VConfigSkeleton : public VCoreConfigSkeleton
{
    Q_OBJECT
public:
    explicit VConfigSkeleton(const QString &configName = QString(), QObject *parent = nullptr);
    explicit VConfigSkeleton(VSharedConfigPtr config, QObject *parent = nullptr);
    ~VConfigSkeleton() override;
};
