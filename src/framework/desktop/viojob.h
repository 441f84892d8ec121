// VIO::Job: the base of jobs that do input and output for the user (files,
// network). Callers tell such jobs apart with qobject_cast and let their UI
// delegate show their errors.
#pragma once

#include "orveldesktop_export.h"
#include "vcompositejob.h"

namespace VIO {
class ORVELDESKTOP_EXPORT Job : public VCompositeJob
{
    Q_OBJECT
public:
    explicit Job(QObject *parent = nullptr);
    ~Job() override;
};
} // namespace VIO
