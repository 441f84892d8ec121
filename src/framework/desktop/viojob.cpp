// VIO::Job: a distinct type for I/O jobs; the creator decides on a UI delegate.
#include "viojob.h"

namespace VIO {
Job::Job(QObject *parent)
    : VCompositeJob(parent)
{
}

Job::~Job() = default;
} // namespace VIO
