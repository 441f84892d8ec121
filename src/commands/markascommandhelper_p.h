// MarkAsCommandHelper: stores items whose flags a MarkAsCommand has already
// changed, in batches of 500 flag-only modify jobs, one batch at a time.
#pragma once

#include <QObject>
#include <QVector>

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
    const QVector<Orvel::Item> &itemsToModify() const;

    // Reports Failure for each failed batch and Success once after the last
    // one, then deletes itself.
    void start();

Q_SIGNALS:
    void emitResult(Orvel::CommandBase::Result result);

private:
    void modifyMessages();
    void slotModifyItemDone(VJob *job);

    QVector<Orvel::Item> m_itemsToModify;
    int m_index = 0;
};

} // namespace Orvel
