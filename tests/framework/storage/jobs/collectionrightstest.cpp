// The rights of collections as the store enforces them, over every writing
// job: each write is refused without the right it needs (AccessDenied, a
// text naming the folder) and changes nothing, a batch included; rights can
// be set to any known value, none included; unknown bits are refused; older
// stores give their collections all rights.
#include "foreigndatabase.h"
#include "storefixture.h"
#include <OrvelVellumStorage/collectioncopyjob.h>
#include <OrvelVellumStorage/collectiondeletejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionmodifyjob.h>
#include <OrvelVellumStorage/collectionmovejob.h>
#include <OrvelVellumStorage/itemcopyjob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/itemmovejob.h>
#include <OrvelVellumStorage/job.h>

#include <QTest>

using namespace Orvel;

// Takes one right from one folder, tries a write that needs it and compares the store as text
// before and after. The names in the table rows connect the parts: byName() turns one into a
// folder, write() turns another into a job, and snapshot() records the state. setRights() is used
// to restrict folders and to open them again, which relies on the store letting rights be changed
// on a folder that lacks CanChangeCollection. The remaining tests cover the rights values
// themselves: none, unknown bits, values left unset and values from an older store.
class CollectionRightsTest : public StoreTestCase
{
    Q_OBJECT

protected:
    // resource_a: inbox/ holding two items, inbox/sub/ holding one;
    // archive/ beside it.
    void prepareStore() override
    {
        inbox = StoreFixture::collection(QStringLiteral("inbox"));
        sub = StoreFixture::collection(QStringLiteral("sub"), QStringLiteral("resource_a"), inbox);
        archive = StoreFixture::collection(QStringLiteral("archive"));
        QVERIFY(inbox.isValid() && sub.isValid() && archive.isValid());
        first = StoreFixture::fullItem(inbox, "first");
        second = StoreFixture::fullItem(inbox, "second");
        inSub = StoreFixture::fullItem(sub, "in sub");
        QVERIFY(first.isValid() && second.isValid() && inSub.isValid());
    }

    // Names other than inbox and sub give archive, so a further folder needs its own case here.
    Collection byName(const QString &name) const
    {
        return name == QLatin1String("inbox") ? inbox : name == QLatin1String("sub") ? sub : archive;
    }

    static bool setRights(const Collection &collection, Collection::Rights rights)
    {
        Collection changed = StoreFixture::stored(collection);
        changed.setRights(rights);
        auto *job = new CollectionModifyJob(changed);
        return job->exec();
    }

    // All the store holds, as text: collections with parent, name, rights
    // and attributes; items with collection, revision, flags, remote id,
    // attribute and message.
    static QStringList snapshot()
    {
        QStringList state;
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        if (!fetch->exec()) {
            // A marker line, so that a failed listing does not look like an empty store.
            return {QStringLiteral("unreadable")};
        }
        const Collection::List collections = fetch->collections();
        for (const Collection &c : collections) {
            // Attributes enter as their number, so an added one shows up as a higher count.
            state << QStringLiteral("collection %1 in %2: %3 rights %4 attributes %5")
                         .arg(c.id())
                         .arg(c.parentCollection().id())
                         .arg(c.name())
                         .arg(int(c.rights()))
                         .arg(c.attributes().size());
            const Item::List items = StoreFixture::items(c);
            for (const Item &listed : items) {
                const Item i = StoreFixture::stored(listed, true);
                QStringList flags;
                for (const QByteArray &flag : i.flags()) {
                    flags << QString::fromLatin1(flag);
                }
                flags.sort();
                // attribute() gives null for an item without it; the text then holds a dash.
                const Attribute *attribute = i.attribute(QByteArrayLiteral("TestAttribute"));
                // The revision is part of the text, so a refused write that only raised it would
                // be caught. Hex keeps the message readable whatever bytes it holds.
                state << QStringLiteral("item %1 in %2 rev %3 flags %4 rid %5 attr %6 message %7")
                             .arg(i.id())
                             .arg(c.id())
                             .arg(i.revision())
                             .arg(flags.join(QLatin1Char(' ')))
                             .arg(i.remoteId())
                             .arg(QString::fromLatin1(attribute ? attribute->serialized() : QByteArray("-")))
                             .arg(QString::fromLatin1(i.payloadData().toHex()));
            }
        }
        return state;
    }

    // Starts the write the row names.
    Job *write(const QString &operation)
    {
        // A new job is built on each call, since the caller runs the same operation twice, once
        // refused and once allowed.
        if (operation == QLatin1String("create item")) {
            return new ItemCreateJob(StoreFixture::mailItem(StoreFixture::message("new")), inbox);
        }
        if (operation == QLatin1String("mark item")) {
            Item marked = first;
            marked.setFlag("$marked");
            return new ItemModifyJob(marked);
        }
        if (operation == QLatin1String("mark items of two folders")) {
            // One item lies in inbox, the other in sub. The row for this operation restricts sub,
            // so the item that may be changed comes first and must still stay as it was.
            Item a = first;
            a.setFlag("$marked");
            Item b = inSub;
            b.setFlag("$marked");
            return new ItemModifyJob(Item::List{a, b});
        }
        if (operation == QLatin1String("delete item")) {
            return new ItemDeleteJob(first);
        }
        if (operation == QLatin1String("delete items of two folders")) {
            // inSub may be deleted and first may not, as the row restricts inbox. The allowed item
            // stands first in the list, so a job that deleted one by one and stopped at the
            // refusal would be caught.
            return new ItemDeleteJob(Item::List{inSub, first});
        }
        if (operation == QLatin1String("empty folder")) {
            // The folder form of the job needs the right to delete items, not the right to delete
            // collections.
            return new ItemDeleteJob(inbox);
        }
        if (operation == QLatin1String("move item")) {
            // A move takes from inbox and adds to archive, so the table has a row for each side.
            return new ItemMoveJob(Item::List{first, second}, archive);
        }
        if (operation == QLatin1String("copy item")) {
            return new ItemCopyJob(Item::List{first, second}, archive);
        }
        if (operation == QLatin1String("create folder")) {
            return new CollectionCreateJob(
                StoreFixture::newCollection(QStringLiteral("new"), QStringLiteral("resource_a"), inbox));
        }
        if (operation == QLatin1String("rename folder")) {
            // Read again at this point because setRights() may have changed sub since
            // prepareStore(); the member dates from before that.
            Collection renamed = StoreFixture::stored(sub);
            renamed.setName(QStringLiteral("renamed"));
            return new CollectionModifyJob(renamed);
        }
        if (operation == QLatin1String("change folder attribute")) {
            Collection changed = StoreFixture::stored(sub);
            changed.addAttribute(new TestAttribute("changed"));
            return new CollectionModifyJob(changed);
        }
        if (operation == QLatin1String("delete folder")) {
            return new CollectionDeleteJob(sub);
        }
        if (operation == QLatin1String("delete parent folder")) {
            return new CollectionDeleteJob(inbox);
        }
        if (operation == QLatin1String("move folder")) {
            return new CollectionMoveJob(sub, archive);
        }
        if (operation == QLatin1String("copy folder")) {
            return new CollectionCopyJob(sub, archive);
        }
        return nullptr;
    }

    Collection inbox;
    Collection sub;
    Collection archive;
    Item first;
    Item second;
    Item inSub;

private Q_SLOTS:
    void writeWithoutItsRightIsRefusedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("restricted");
        QTest::addColumn<int>("missing");
        const QMap<int, const char *> names{{Collection::CanChangeItem, "CanChangeItem"},
                                            {Collection::CanCreateItem, "CanCreateItem"},
                                            {Collection::CanDeleteItem, "CanDeleteItem"},
                                            {Collection::CanChangeCollection, "CanChangeCollection"},
                                            {Collection::CanCreateCollection, "CanCreateCollection"},
                                            {Collection::CanDeleteCollection, "CanDeleteCollection"}};
        const auto row = [&names](const char *operation, const char *restricted, Collection::Right missing) {
            QTest::addRow("%s without %s of %s", operation, names.value(missing), restricted)
                << QString::fromLatin1(operation) << QString::fromLatin1(restricted) << int(missing);
        };
        row("create item", "inbox", Collection::CanCreateItem);
        row("mark item", "inbox", Collection::CanChangeItem);
        // One item of the batch may be changed, the other may not: neither is.
        row("mark items of two folders", "sub", Collection::CanChangeItem);
        row("delete item", "inbox", Collection::CanDeleteItem);
        row("delete items of two folders", "inbox", Collection::CanDeleteItem);
        row("empty folder", "inbox", Collection::CanDeleteItem);
        row("move item", "inbox", Collection::CanDeleteItem);
        row("move item", "archive", Collection::CanCreateItem);
        row("copy item", "archive", Collection::CanCreateItem);
        row("create folder", "inbox", Collection::CanCreateCollection);
        row("rename folder", "sub", Collection::CanChangeCollection);
        row("change folder attribute", "sub", Collection::CanChangeCollection);
        row("delete folder", "sub", Collection::CanDeleteCollection);
        // A subfolder that may not go does not go with its parent.
        row("delete parent folder", "sub", Collection::CanDeleteCollection);
        // Moving a folder away asks for the delete right on the folder itself, and for the create
        // right on the target in the next row.
        row("move folder", "sub", Collection::CanDeleteCollection);
        row("move folder", "archive", Collection::CanCreateCollection);
        row("copy folder", "archive", Collection::CanCreateCollection);
    }
    void writeWithoutItsRightIsRefusedAndChangesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, restricted);
        QFETCH(int, missing);
        const Collection folder = byName(restricted);
        // The mask clears the one missing bit and leaves the other rights set, so the refusal can
        // come from no other lack on this folder.
        QVERIFY(setRights(folder, Collection::Rights(Collection::AllRights & ~missing)));
        // Taken after the rights were cut, so the cut itself is not seen as a change.
        const QStringList before = snapshot();

        Job *job = write(operation);
        QVERIFY(job);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::AccessDenied));
        // The quoted name is that of the folder that lacks the right, which need not be the one
        // the job was given: "delete parent folder" is run on inbox, yet the text must contain
        // "sub".
        QVERIFY2(job->errorText().contains(QLatin1Char('"') + restricted + QLatin1Char('"')),
                 qPrintable(job->errorText()));
        QCOMPARE(snapshot(), before);

        // With the right the same write goes through.
        QVERIFY(setRights(folder, Collection::AllRights));
        Job *allowed = write(operation);
        QVERIFY2(allowed->exec(), qPrintable(allowed->errorString()));
        QVERIFY(snapshot() != before);
    }

    void rightsCanBeSetToAnyValueNoneIncluded_data()
    {
        QTest::addColumn<int>("rights");
        QTest::newRow("none") << int(Collection::ReadOnly);
        QTest::newRow("delete items only") << int(Collection::CanDeleteItem);
        QTest::newRow("all") << int(Collection::AllRights);
    }
    void rightsCanBeSetToAnyValueNoneIncluded()
    {
        QFETCH(int, rights);
        // Begins from no rights at all, which also shows that a folder set to ReadOnly can be
        // given rights again.
        QVERIFY(setRights(inbox, Collection::ReadOnly));
        QVERIFY(setRights(inbox, Collection::Rights(rights)));
        QCOMPARE(int(StoreFixture::stored(inbox).rights()), rights);
        // A change that leaves the rights unset keeps them.
        Collection renamed(inbox.id());
        renamed.setName(QStringLiteral("renamed"));
        auto *rename = new CollectionModifyJob(renamed);
        // A rename needs CanChangeCollection: the row with all rights expects true, the other two
        // false. Whether it went through or not, the rights read back must be the same.
        QCOMPARE(rename->exec(), (rights & Collection::CanChangeCollection) != 0);
        QCOMPARE(int(StoreFixture::stored(inbox).rights()), rights);
    }

    void unknownRightsBitsAreRefused_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("rights");
        QTest::newRow("change to the next bit") << false << int(Collection::AllRights) + 1;
        QTest::newRow("change to a high bit") << false << int(0x40000000);
        // As a 32-bit value -2 has every bit set but the lowest, and -1 in the next row has them
        // all, so known rights are mixed with unknown bits and the whole value is refused.
        QTest::newRow("change to a negative value") << false << -2;
        QTest::newRow("change to every bit") << false << -1;
        QTest::newRow("create with the next bit") << true << 0x40;
    }
    void unknownRightsBitsAreRefused()
    {
        QFETCH(bool, create);
        QFETCH(int, rights);
        // CanCreateCollection lets the create row past the rights check, so what stops it is the
        // value. The change rows run without CanChangeCollection and still expect InvalidInput,
        // not AccessDenied.
        QVERIFY(setRights(inbox, Collection::CanCreateCollection));
        const QStringList before = snapshot();
        Collection collection = create
            ? StoreFixture::newCollection(QStringLiteral("new"), QStringLiteral("resource_a"), inbox)
            : StoreFixture::stored(inbox);
        collection.setRights(Collection::Rights(rights));
        Job *job =
            create ? static_cast<Job *>(new CollectionCreateJob(collection)) : new CollectionModifyJob(collection);
        QVERIFY(!job->exec());
        QCOMPARE(job->error(), int(Job::InvalidInput));
        QVERIFY2(job->errorText().contains(QStringLiteral("0x")), qPrintable(job->errorText()));
        QCOMPARE(snapshot(), before);
    }

    void newCollectionWithoutRightsGetsAllOfThem()
    {
        // prepareStore() stated no rights for inbox and it has all of them, while ReadOnly, stated
        // below, is kept: unset and none are two different things.
        QCOMPARE(StoreFixture::stored(inbox).rights(), Collection::Rights(Collection::AllRights));
        Collection stated = StoreFixture::newCollection(QStringLiteral("read only"));
        stated.setRights(Collection::ReadOnly);
        auto *job = new CollectionCreateJob(stated);
        QVERIFY(job->exec());
        QCOMPARE(StoreFixture::stored(job->collection()).rights(), Collection::Rights(Collection::ReadOnly));
    }

    void olderStoreGivesItsCollectionsAllRights()
    {
        // A store of format 2: rights were not enforced, and collections
        // created without them hold 0.
        QVERIFY(setRights(archive, Collection::CanDeleteItem));
        // The store is closed before its file is written from outside. The test makes no call to
        // open it again; the next access is the read through StoreFixture::stored().
        Store::close();
        // The first statement sets the rights of inbox alone to 0, the second sets the version
        // number that SQLite keeps in the file.
        QVERIFY(writeForeignDatabase(store->path,
                                     {QStringLiteral("UPDATE collections SET rights = 0 WHERE id = %1").arg(inbox.id()),
                                      QStringLiteral("PRAGMA user_version = 2")}));
        QCOMPARE(StoreFixture::stored(inbox).rights(), Collection::Rights(Collection::AllRights));
        // archive held CanDeleteItem before the change, so the 0 is raised to all rights while a
        // value that is set stays.
        QCOMPARE(StoreFixture::stored(archive).rights(), Collection::Rights(Collection::CanDeleteItem));
        QVERIFY((new ItemDeleteJob(first))->exec());
    }
};

QTEST_GUILESS_MAIN(CollectionRightsTest)
#include "collectionrightstest.moc"
