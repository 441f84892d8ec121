// What the model tests share: collections with every right, what a model
// shows read back as plain maps, the same read from the store, and a Qt
// model tester in fatal mode on every model under test.
#pragma once

#include "storefixture.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/entitytreemodel.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include "foreigndatabase.h"
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>

#include <QAbstractItemModelTester>
#include <QMap>
#include <QPair>
#include <QProcess>

#include <functional>

namespace ModelFixture {

// A stored collection that allows everything (drops, renames).
inline Orvel::Collection folder(const QString &name, const Orvel::Collection &parent = Orvel::Collection::root(),
                                const QString &resource = QStringLiteral("resource_a"))
{
    Orvel::Collection c = StoreFixture::newCollection(name, resource, parent);
    c.setRights(Orvel::Collection::AllRights);
    auto *job = new Orvel::CollectionCreateJob(c);
    if (!job->exec()) {
        qWarning() << "creating collection" << name << "failed:" << job->errorString();
        return Orvel::Collection();
    }
    return job->collection();
}

// Attaches a fatal tester: any inconsistency the model shows aborts the test.
inline void attachTester(QAbstractItemModel *model)
{
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

// What a model shows: collections by id with name and parent, items by id
// with their collection and flags.
struct Shown {
    QMap<Orvel::Collection::Id, QPair<QString, Orvel::Collection::Id>> collections;
    QMap<Orvel::Item::Id, QPair<Orvel::Collection::Id, Orvel::Item::Flags>> items;

    bool operator==(const Shown &other) const { return collections == other.collections && items == other.items; }
};

inline void walk(const QAbstractItemModel *model, const QModelIndex &parent, Orvel::Collection::Id parentId,
                 Shown *shown)
{
    using Orvel::EntityTreeModel;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QVariant collection = index.data(EntityTreeModel::CollectionIdRole);
        if (collection.isValid()) {
            shown->collections.insert(collection.toLongLong(), {index.data(Qt::EditRole).toString(), parentId});
            walk(model, index, collection.toLongLong(), shown);
        } else {
            const auto item = index.data(EntityTreeModel::ItemRole).value<Orvel::Item>();
            shown->items.insert(item.id(), {item.parentCollection().id(), item.flags()});
        }
    }
}

inline Shown shownIn(const QAbstractItemModel *model)
{
    Shown shown;
    walk(model, QModelIndex(), 0, &shown);
    return shown;
}

// The store's collections below root (all of them by default) and the items
// of those given, or of all when none are; with subtrees, also the items of
// every collection below those given (as an invisible fetch lists them).
inline Shown inStore(bool withCollections, const QVector<Orvel::Collection::Id> &itemsOf = {}, bool subtrees = false)
{
    Shown shown;
    auto *job = new Orvel::CollectionFetchJob(Orvel::Collection::root(), Orvel::CollectionFetchJob::Recursive);
    if (!job->exec()) {
        return shown;
    }
    const Orvel::Collection::List all = job->collections();
    QHash<Orvel::Collection::Id, Orvel::Collection::Id> parents;
    for (const Orvel::Collection &c : all) {
        parents.insert(c.id(), c.parentCollection().id());
    }
    auto listed = [&](Orvel::Collection::Id id) {
        if (itemsOf.isEmpty() || itemsOf.contains(id)) {
            return true;
        }
        for (id = parents.value(id, 0); subtrees && id > 0; id = parents.value(id, 0)) {
            if (itemsOf.contains(id)) {
                return true;
            }
        }
        return false;
    };
    for (const Orvel::Collection &c : all) {
        if (withCollections) {
            shown.collections.insert(c.id(), {c.name(), c.parentCollection().id()});
        }
        if (!listed(c.id())) {
            continue;
        }
        for (const Orvel::Item &item : StoreFixture::items(c)) {
            shown.items.insert(item.id(), {c.id(), item.flags()});
        }
    }
    return shown;
}

inline QDebug operator<<(QDebug debug, const Shown &shown)
{
    debug << "collections" << shown.collections << "items" << shown.items;
    return debug;
}

// Runs the store test helper with these arguments to its end.
inline bool runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(STORE_TEST_HELPER), arguments);
    return helper.waitForFinished(60000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

// Moves a collection as a collection move stores it (no job does it): its
// new parent and a journal entry of the move, made from the entry of its
// last change (so change it just before).
inline bool moveCollection(const QString &storePath, const Orvel::Collection &collection, const Orvel::Collection &from,
                           const Orvel::Collection &to)
{
    return writeForeignDatabase(
        storePath,
        {QStringLiteral("BEGIN IMMEDIATE"),
         QStringLiteral("UPDATE collections SET parent_id = %1 WHERE id = %2").arg(to.id()).arg(collection.id()),
         QStringLiteral(
             "INSERT INTO change_journal (session, kind, collection_id, target_id, resource, entities, detail)"
             " SELECT session, 9, %1, %2, resource, entities, detail FROM change_journal WHERE kind = 7"
             " ORDER BY id DESC LIMIT 1")
             .arg(from.id())
             .arg(to.id()),
         QStringLiteral("COMMIT")});
}

// Every kind of change, one after the other: an item added, flagged, moved
// from inbox to archive, one removed; a folder "new" added under inbox with
// an item, renamed, moved under archive, removed; another process adding,
// flagging and deleting. check() runs after each and compares the model
// with the store; it stops at the first failure.
inline void changeTheStore(const QString &storePath, const Orvel::Collection &inbox, const Orvel::Collection &archive,
                           const std::function<void()> &check)
{
    using namespace Orvel;
    auto step = [&check] {
        check();
        return !QTest::currentTestFailed();
    };
    const Item added = StoreFixture::item(inbox, {"$TODO"});
    if (!step()) {
        return;
    }
    Item flagged = added;
    flagged.setFlag("\\FLAGGED");
    flagged.clearFlag("$TODO");
    auto *modify = new ItemModifyJob(flagged);
    modify->setIgnorePayload(true);
    QVERIFY(modify->exec());
    if (!step()) {
        return;
    }
    QVERIFY((new ItemMoveJob(added, archive))->exec());
    if (!step()) {
        return;
    }
    QVERIFY((new ItemDeleteJob(StoreFixture::items(inbox).first()))->exec());
    if (!step()) {
        return;
    }
    Collection created = folder(QStringLiteral("new"), inbox);
    QVERIFY(StoreFixture::item(created).isValid());
    if (!step()) {
        return;
    }
    created.setName(QStringLiteral("renamed"));
    QVERIFY((new CollectionModifyJob(created))->exec());
    if (!step()) {
        return;
    }
    QVERIFY(moveCollection(storePath, created, inbox, archive));
    if (!step()) {
        return;
    }
    QVERIFY((new CollectionDeleteJob(created))->exec());
    if (!step()) {
        return;
    }
    QVERIFY(runHelper({QStringLiteral("create"), storePath, QString::number(inbox.id()), QStringLiteral("3")}));
    const Item::List now = StoreFixture::items(inbox);
    QVERIFY(
        runHelper({QStringLiteral("flag"), storePath, QString::number(now.last().id()), QStringLiteral("$WATCHED")}));
    QVERIFY(runHelper({QStringLiteral("delete"), storePath, QString::number(now.first().id())}));
    step();
}

} // namespace ModelFixture

namespace QTest {
template<>
inline char *toString(const ModelFixture::Shown &shown)
{
    QString text;
    QDebug(&text) << shown;
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest
