// VCompositeJob: a job made of subjobs. A failing subjob ends the composite
// with the subjob's error; the composite never owns more than its subjob list.
#pragma once

#include "orveldesktop_export.h"
#include "vjob.h"

#include <QList>

class VCompositeJobPrivate;

class ORVELDESKTOP_EXPORT VCompositeJob : public VJob
{
    Q_OBJECT
public:
    explicit VCompositeJob(QObject *parent = nullptr);
    ~VCompositeJob() override;

protected:
    // Connects the subjob's result() to slotResult() and makes this job its
    // parent. Returns false for a null job or one already added.
    virtual bool addSubjob(VJob *job);
    // Forgets the subjob (disconnects it); it keeps this job as parent until
    // it deletes itself. Returns false when it was not a subjob.
    virtual bool removeSubjob(VJob *job);
    bool hasSubjobs() const;
    const QList<VJob *> &subjobs() const;
    // Forgets every subjob without killing it.
    void clearSubjobs();

protected Q_SLOTS:
    // Removes the subjob; when it failed, copies its error code and text and
    // reports. Override to chain the next step, calling the base first.
    virtual void slotResult(VJob *job);

private:
    std::unique_ptr<VCompositeJobPrivate> d;
};
