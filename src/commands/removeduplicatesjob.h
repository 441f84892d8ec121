// RemoveDuplicatesJob: deletes the extra copies of messages stored more than
// once in the same folder, for one folder or a list of folders. A message is
// deleted only when its bytes equal those of the copy that stays.
#pragma once

#include <QVector>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/job.h>

namespace Orvel {

class RemoveDuplicatesJobPrivate;

class ORVELVELLUM_EXPORT RemoveDuplicatesJob : public Job
{
    Q_OBJECT
public:
    RemoveDuplicatesJob(const QVector<Orvel::Collection> &folders, QObject *parent = nullptr);
    RemoveDuplicatesJob(const Orvel::Collection &folder, QObject *parent = nullptr);
    ~RemoveDuplicatesJob() override;

protected:
    void doStart() override;
    bool doKill() override;

private:
    friend class RemoveDuplicatesJobPrivate;
    std::unique_ptr<RemoveDuplicatesJobPrivate> d;
};

} // namespace Orvel
