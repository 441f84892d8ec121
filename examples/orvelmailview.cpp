// orvel-mailview: a small window on the store of the current instance: the
// folder tree on the left, the messages of the selected folder on the
// right. Reads only, except for what the user drags: messages dropped on a
// folder are moved there.
#include <OrvelVellum/messagemodel.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/entitymimetypefiltermodel.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/monitor.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>

#include <memory>

using namespace Orvel;

namespace {

// As the demo client: started from the build tree, read the catalogs
// compiled there.
void useBuildTreeCatalogs()
{
#ifdef ORVEL_DEMO_BUILD_LOCALEDIR
    const QString buildCatalogs = QString::fromUtf8(ORVEL_DEMO_BUILD_LOCALEDIR);
    if (qEnvironmentVariableIsEmpty("ORVEL_LOCALEDIR") && QDir(buildCatalogs).exists()) {
        qputenv("ORVEL_LOCALEDIR", QFile::encodeName(buildCatalogs));
    }
#endif
}

// The message list of one folder: a monitor on it and a message model over
// that monitor, replaced whenever another folder is selected.
class MessageList
{
public:
    explicit MessageList(QTreeView *view)
        : m_view(view)
    {
        m_sorted.setSortRole(Qt::EditRole);
        m_view->setModel(&m_sorted);
        m_view->setRootIsDecorated(false);
        m_view->setSortingEnabled(true);
        m_view->setDragEnabled(true);
        m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }

    void show(const Collection &collection)
    {
        m_sorted.setSourceModel(nullptr);
        m_model.reset();
        m_monitor.reset(new Monitor);
        m_monitor->setCollectionMonitored(collection);
        m_model.reset(new MessageModel(m_monitor.get()));
        m_sorted.setSourceModel(m_model.get());
        m_view->sortByColumn(3, Qt::DescendingOrder);
    }

private:
    QTreeView *m_view;
    QSortFilterProxyModel m_sorted;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<MessageModel> m_model;
};

} // namespace

int main(int argc, char **argv)
{
    useBuildTreeCatalogs();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("orvel-mailview"));

    // The folder tree: every collection, no items.
    Monitor folderMonitor;
    EntityTreeModel folderModel(&folderMonitor);
    folderModel.setItemPopulationStrategy(EntityTreeModel::NoItemPopulation);
    EntityMimeTypeFilterModel folders;
    folders.setCollectionsOnly();
    folders.setSourceModel(&folderModel);

    QSplitter window;
    window.setWindowTitle(i18nc("@title:window", "Orvel Mail View"));
    auto *folderView = new QTreeView(&window);
    folderView->setModel(&folders);
    folderView->setHeaderHidden(true);
    folderView->setAcceptDrops(true);
    folderView->setDropIndicatorShown(true);
    folderView->setDragDropMode(QAbstractItemView::DropOnly);
    auto *messageView = new QTreeView(&window);
    MessageList messages(messageView);
    window.setStretchFactor(1, 3);

    QObject::connect(folderView->selectionModel(), &QItemSelectionModel::currentChanged, &window,
                     [&messages](const QModelIndex &current) {
                         const Collection collection =
                             current.data(EntityTreeModel::CollectionRole).value<Collection>();
                         if (collection.isValid()) {
                             messages.show(collection);
                         }
                     });
    QObject::connect(&folderModel, &EntityTreeModel::collectionTreeFetched, folderView, &QTreeView::expandAll);

    window.resize(1000, 600);
    window.show();
    return app.exec();
}
