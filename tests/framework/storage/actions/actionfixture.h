// What the action manager tests share: a client as a mail program builds
// one (a monitor of everything, an entity tree model, a folder and an item
// selection, an action collection and the manager), message boxes answered
// and recorded instead of shown, and modal dialogs filled in by a callback.
#pragma once

#include "modelfixture.h"
#include <OrvelVellumDesktop/vactioncollection.h>
#include <OrvelVellumDesktop/vmessagebox.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/standardactionmanager.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QTimer>

#include <functional>
#include <memory>

namespace ActionFixture {

struct Client {
    Client()
    {
        // Nothing left on the clipboard by an earlier test.
        QApplication::clipboard()->clear();
        monitor.setAllMonitored(true);
        monitor.itemFetchScope().fetchAllAttributes();
        model.reset(new Orvel::EntityTreeModel(&monitor));
        model->setItemPopulationStrategy(Orvel::EntityTreeModel::ImmediatePopulation);
        collections.reset(new QItemSelectionModel(model.get()));
        items.reset(new QItemSelectionModel(model.get()));
        manager.reset(new Orvel::StandardActionManager(&actionCollection));
        manager->setCollectionSelectionModel(collections.get());
        manager->setItemSelectionModel(items.get());
    }

    bool populated()
    {
        return QTest::qWaitFor(
            [this] {
                return model->isFullyPopulated();
            },
            10000);
    }

    void select(const Orvel::Collection::List &folders, const Orvel::Item::List &messages = {})
    {
        QItemSelection folderSelection;
        for (const Orvel::Collection &c : folders) {
            const QModelIndex index = Orvel::EntityTreeModel::modelIndexForCollection(model.get(), c);
            QVERIFY2(index.isValid(), qPrintable(c.name()));
            folderSelection.select(index, index);
        }
        collections->select(folderSelection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QItemSelection itemSelection;
        for (const Orvel::Item &i : messages) {
            const QModelIndexList indexes = Orvel::EntityTreeModel::modelIndexesForItem(model.get(), i);
            QVERIFY(!indexes.isEmpty());
            itemSelection.select(indexes.first(), indexes.first());
        }
        items->select(itemSelection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QAction *action(Orvel::StandardActionManager::Type type) { return manager->createAction(type); }

    Orvel::Monitor monitor;
    std::unique_ptr<Orvel::EntityTreeModel> model;
    std::unique_ptr<QItemSelectionModel> collections;
    std::unique_ptr<QItemSelectionModel> items;
    VActionCollection actionCollection;
    std::unique_ptr<Orvel::StandardActionManager> manager;
};

// Answers every message box with answer and keeps what it asked.
struct Answers {
    explicit Answers(VMessageBox::ButtonCode answer = VMessageBox::Continue)
        : answer(answer)
    {
        VMessageBox::setTestAnswerer([this](VMessageBox::Request &request) {
            asked.append(request);
            return request.type == VMessageBox::Error ? VMessageBox::Ok : this->answer;
        });
    }
    ~Answers() { VMessageBox::setTestAnswerer({}); }
    int errors() const
    {
        int n = 0;
        for (const VMessageBox::Request &r : asked) {
            n += r.type == VMessageBox::Error ? 1 : 0;
        }
        return n;
    }
    VMessageBox::ButtonCode answer;
    QList<VMessageBox::Request> asked;
};

// Calls fill with the next modal dialog once it is shown; fill accepts or
// rejects it.
inline void onNextDialog(const std::function<void(QWidget *)> &fill)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fill] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            fill(dialog);
        }
    });
    timer->start();
}

// A theme holding an icon of each of these names, so that QIcon::fromTheme
// finds them (and keeps the name) where the system has no theme.
inline bool installIconTheme(const QString &folder, const QStringList &names)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("orveltest/16x16/actions"))) {
        return false;
    }
    QFile index(dir.filePath(QStringLiteral("orveltest/index.theme")));
    if (!index.open(QIODevice::WriteOnly)) {
        return false;
    }
    index.write("[Icon Theme]\nName=orveltest\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (const QString &name : names) {
        if (!image.save(dir.filePath(QStringLiteral("orveltest/16x16/actions/%1.png").arg(name)))) {
            return false;
        }
    }
    QIcon::setThemeSearchPaths({folder});
    QIcon::setThemeName(QStringLiteral("orveltest"));
    return true;
}

} // namespace ActionFixture
