// VJob: the base of every asynchronous operation. Reports exactly once through
// finished()/result(), can be killed, and owns nothing but its own error state.
#pragma once

#include "orveldesktop_export.h"

#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class VJobUiDelegate;
class VJobPrivate;

class ORVELDESKTOP_EXPORT VJob : public QObject
{
    Q_OBJECT
public:
    enum { NoError = 0, KilledJobError = 1, UserDefinedError = 100 };
    enum KillVerbosity { Quietly = 0, EmitResult = 1 };
    Q_ENUM(KillVerbosity)

    explicit VJob(QObject *parent = nullptr);
    ~VJob() override;

    virtual void start() = 0;

    int error() const;
    QString errorText() const;
    // Readable text for error() and errorText(); subclasses may refine it.
    virtual QString errorString() const;

    // Either way error() becomes KilledJobError. Quietly: finished() but no
    // result(); the job then deletes itself (deleteLater()) unless
    // auto-deletion is off. EmitResult: finished() and result() as usual.
    // Returns false when the job refused (doKill() returned false) or has
    // already finished.
    bool kill(KillVerbosity verbosity = Quietly);
    bool isFinished() const;

    VJobUiDelegate *uiDelegate() const;
    // Takes ownership of the delegate; replaces (and deletes) a previous one.
    void setUiDelegate(VJobUiDelegate *delegate);

    // Default true: the job calls deleteLater() once it has reported.
    void setAutoDelete(bool autoDelete);
    bool isAutoDelete() const;

    // Calls start() (so a job that also starts itself from the event loop
    // must ignore the second start) and runs a local event loop until the
    // job reports. Returns true when error() is NoError. The job is not
    // deleted before exec() returns; it is deleted later if it auto-deletes.
    bool exec();

    // Work done so far and in all, in the job's own unit (messages for the
    // mail jobs); both 0 until the job says. A total of 0 means unknown.
    qulonglong processedAmount() const;
    qulonglong totalAmount() const;

Q_SIGNALS:
    void finished(VJob *job);
    void result(VJob *job);
    void description(VJob *job, const QString &title, const QPair<QString, QString> &field1 = QPair<QString, QString>(),
                     const QPair<QString, QString> &field2 = QPair<QString, QString>());
    // Emitted whenever setProgress() changes either amount.
    void progress(VJob *job, qulonglong processed, qulonglong total);

protected:
    void setError(int errorCode);
    void setErrorText(const QString &errorText);
    // Emits finished() then result(), exactly once in the job's life; later
    // calls are ignored.
    void emitResult();
    void setProgress(qulonglong processed, qulonglong total);
    // Stops the work; return false to refuse the kill. The default accepts.
    virtual bool doKill();

private:
    friend class VJobPrivate;
    std::unique_ptr<VJobPrivate> d;
};
