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

    // Asks a running command to stop as soon as it safely can. What is done
    // stays done; the command then reports Cancelled (or the result it had
    // already reached). Returns false when the command cannot be stopped
    // now (not started, already reported, or not cancellable).
    bool cancel();
    // Whether cancel() can stop this command at all.
    virtual bool canCancel() const;

    // Why the command failed, in words for the user; empty unless the
    // command reported Failure. Valid in slots connected to result().
    QString errorText() const;

Q_SIGNALS:
    void result(Orvel::CommandBase::Result result);
    // Messages (or folders) handled so far and in all; total 0 = unknown.
    void progress(qint64 processed, qint64 total);

protected Q_SLOTS:
    // Emits result() and schedules the command's deletion.
    virtual void emitResult(Orvel::CommandBase::Result result);

protected:
    // Stops the work; return false when it cannot be stopped. The command
    // still reports through emitResult() (Cancelled) once it has stopped.
    virtual bool doCancel();
    // Remembers the first failure's text; later ones do not replace it.
    void setErrorText(const QString &text);
    // Records the job's error text (see setErrorText()) and reports it like
    // reportJobError().
    void reportError(VJob *job);
    bool hasReported() const;

private:
    QString m_errorText;
    bool m_reported = false;
};

// The one report of a failed job (error() non-zero): the job's UI delegate
// shows an I/O job's error; anything else is logged as a warning.
ORVELVELLUM_EXPORT void reportJobError(VJob *job);

} // namespace Orvel
