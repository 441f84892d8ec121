// Orvel::SelectionProxyModel: a flat list of the items of the collections
// selected in a folder view, one block per selected collection in the
// order of the selection, kept up as the items change. Its source is the
// entity tree model; the selection model may sit on any chain of proxies
// over it (a folder tree filter, say). Selecting a collection whose items
// are not read yet asks the model for them. Reads only.
#pragma once

#include <QAbstractProxyModel>

#include <memory>

#include "orvelstoragemodels_export.h"

class QItemSelectionModel;

namespace Orvel {

class EntityTreeModel;
class SelectionProxyModelPrivate;

class ORVELSTORAGEMODELS_EXPORT SelectionProxyModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    // The selection model is not owned and must outlive this model.
    explicit SelectionProxyModel(QItemSelectionModel *selectionModel, QObject *parent = nullptr);
    ~SelectionProxyModel() override;

    // Must be an EntityTreeModel; anything else leaves the model empty.
    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QItemSelectionModel *selectionModel() const;

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // The source's item list headers.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class SelectionProxyModelPrivate;
    std::unique_ptr<SelectionProxyModelPrivate> d;
};

} // namespace Orvel
