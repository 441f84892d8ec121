// MarkAsCommandHelper: stores items whose flags a MarkAsCommand has already
// changed, in batches of 500 flag-only modify jobs, one batch at a time.
#pragma once

#include <QObject>
#include <QVector>

#include <functional>

#include "commandbase.h"
#include <OrvelVellumStorage/item.h>

class VJob;

namespace Orvel {

class MarkAsCommandHelper : public QObject
{
    Q_OBJECT
public:
    explicit MarkAsCommandHelper(QObject *parent = nullptr);
    ~MarkAsCommandHelper() override;

    void setItemsToModify(const QVector<Orvel::Item> &items);
    // Once started, the items of the batches handed to the store are
    // replaced by empty ones.
    const QVector<Orvel::Item> &itemsToModify() const;

    // Called after each batch that was stored, with its size.
    void setBatchStored(const std::function<void(int count)> &batchStored);

    // Reports Failure for each failed batch and Success once after the last
    // one (Cancelled once after stop()), then deletes itself.
    void start();
    // No further batch is started; the one being written is finished.
    void stop();
    // The first failed batch's error, in words for the user.
    QString errorText() const;

Q_SIGNALS:
    void emitResult(Orvel::CommandBase::Result result);

private:
    void modifyMessages();
    void slotModifyItemDone(VJob *job);

    QVector<Orvel::Item> m_itemsToModify;
    std::function<void(int count)> m_batchStored;
    QString m_errorText;
    int m_index = 0;
    // Modify jobs handed to the store and not yet reported.
    int m_running = 0;
    bool m_stopped = false;
};

} // namespace Orvel
