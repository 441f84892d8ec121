// CommandBase: a one-shot asynchronous operation over messages or folders.
// The caller creates it with a parent, calls execute() once and may listen
// to result(); the command deletes itself after it has reported.
#pragma once

#include <QObject>

#include "orvelvellum_export.h"

class VJob;

namespace Orvel {

class ORVELVELLUM_EXPORT CommandBase : public QObject
{
    Q_OBJECT
public:
    enum Result {
        NoResult,
        Success,
        Cancelled,
        Failure,
    };
    Q_ENUM(Result)

    explicit CommandBase(QObject *parent = nullptr);
    ~CommandBase() override;

    virtual void execute() = 0;

Q_SIGNALS:
    void result(Orvel::CommandBase::Result result);

protected Q_SLOTS:
    // Emits result() and schedules the command's deletion.
    virtual void emitResult(Orvel::CommandBase::Result result);
};

// The one report of a failed job (error() non-zero): the job's UI delegate
// shows an I/O job's error; anything else is logged as a warning.
ORVELVELLUM_EXPORT void reportJobError(VJob *job);

} // namespace Orvel
