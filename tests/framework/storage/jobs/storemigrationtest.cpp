// Store migration: a store written in an older format opens, is brought to
// the current format in place and keeps every collection, item, flag,
// attribute and message it held. The old file is written here with plain
// SQL, in the schema of that format, as the program of that time left it.
#include "foreigndatabase.h"
#include "storecounters.h"
#include "storefixture.h"
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionstatisticsjob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/store.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Orvel;

namespace {

// Format version 1: the schema before the statistics index, with the folder
// index on (collection_id, seen).
const QStringList kVersion1Schema = {
    QStringLiteral("CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " parent_id INTEGER REFERENCES collections(id) ON DELETE CASCADE, name TEXT NOT NULL,"
                   " remote_id TEXT NOT NULL DEFAULT '', resource TEXT NOT NULL DEFAULT '',"
                   " content_mime_types TEXT NOT NULL DEFAULT '', rights INTEGER NOT NULL DEFAULT 0)"),
    QStringLiteral("CREATE UNIQUE INDEX collections_parent_name ON collections(parent_id, name)"),
    QStringLiteral(
        "CREATE TABLE collection_attributes (collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
        " type BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (collection_id, type)) WITHOUT ROWID"),
    QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
                   " remote_id TEXT NOT NULL DEFAULT '', mime_type TEXT NOT NULL, revision INTEGER NOT NULL DEFAULT 0,"
                   " size INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL, flags BLOB NOT NULL DEFAULT '',"
                   " seen INTEGER NOT NULL DEFAULT 0, has_payload INTEGER NOT NULL DEFAULT 0)"),
    QStringLiteral("CREATE INDEX items_collection ON items(collection_id, seen)"),
    QStringLiteral("CREATE TABLE item_attributes (item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
                   " type BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (item_id, type)) WITHOUT ROWID"),
    QStringLiteral("CREATE TABLE item_parts (item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
                   " header BLOB NOT NULL, body BLOB NOT NULL)"),
    QStringLiteral("CREATE TABLE change_journal (id INTEGER PRIMARY KEY AUTOINCREMENT, session BLOB NOT NULL,"
                   " kind INTEGER NOT NULL, collection_id INTEGER NOT NULL, target_id INTEGER NOT NULL,"
                   " resource TEXT NOT NULL, entities BLOB NOT NULL, detail BLOB NOT NULL)"),
    QStringLiteral("INSERT INTO collections (id, parent_id, name) VALUES (0, NULL, '')"),
    QStringLiteral("PRAGMA application_id = 1330796108"),
    QStringLiteral("PRAGMA user_version = 1"),
};

// Milliseconds since the epoch. The last digits are not zero, so a migration that rounded times to
// whole seconds would fail the comparison.
constexpr qint64 kMtime = 1700000000123;

// What the old store holds: two folders, one inside the other, and items
// with and without flags, attributes and a message.
const QStringList kVersion1Content = {
    QStringLiteral("INSERT INTO collections (id, parent_id, name, remote_id, resource, content_mime_types, rights)"
                   " VALUES (1, 0, 'inbox', 'INBOX', 'resource_a', 'message/rfc822\ninode/directory', 63)"),
    QStringLiteral("INSERT INTO collections (id, parent_id, name, remote_id, resource, content_mime_types, rights)"
                   " VALUES (2, 1, 'lists', 'INBOX/lists', 'resource_a', 'message/rfc822', 3)"),
    QStringLiteral("INSERT INTO collection_attributes VALUES (1, CAST('X-Folder' AS BLOB), X'00ff0a')"),
    QStringLiteral(
        "INSERT INTO items VALUES (1, 1, 'uid-1', 'message/rfc822', 3, 52, %1, CAST('$Label1 \\FLAGGED \\SEEN' AS BLOB), 1, 1)")
        .arg(kMtime),
    QStringLiteral(
        "INSERT INTO item_parts VALUES (1, CAST('Subject: one\n\n' AS BLOB), CAST('The first body.\n' AS BLOB))"),
    QStringLiteral("INSERT INTO item_attributes VALUES (1, CAST('X-Bytes' AS BLOB), X'000102ff')"),
    QStringLiteral("INSERT INTO item_attributes VALUES (1, CAST('X-Text' AS BLOB), CAST('plain words' AS BLOB))"),
    QStringLiteral("INSERT INTO items VALUES (2, 1, '', 'message/rfc822', 0, 0, %1, CAST('' AS BLOB), 0, 0)")
        .arg(kMtime + 1),
    QStringLiteral(
        "INSERT INTO items VALUES (5, 2, 'uid-5', 'message/rfc822', 1, 30, %1, CAST('\\ANSWERED' AS BLOB), 0, 1)")
        .arg(kMtime + 2),
    QStringLiteral("INSERT INTO item_parts VALUES (5, CAST('Subject: five\r\n\r\n' AS BLOB), CAST('' AS BLOB))"),
    QStringLiteral("INSERT INTO item_attributes VALUES (5, CAST('X-Bytes' AS BLOB), X'')"),
};

// Format version 3: the folder index on collection_id alone and the
// statistics counted from an index of their own.
QStringList version3Schema()
{
    // Works on a copy, so the version 1 list stays as it is for the other test.
    QStringList schema = kVersion1Schema;
    schema.replaceInStrings(QStringLiteral("CREATE INDEX items_collection ON items(collection_id, seen)"),
                            QStringLiteral("CREATE INDEX items_collection ON items(collection_id)"));
    // SQLite can index only a table that exists, so the new statement goes right behind the folder
    // index: found at position 4, inserted at 5. If the replacement above had matched nothing,
    // indexOf would return -1 and the index would land at 0, ahead of its table.
    schema.insert(schema.indexOf(QStringLiteral("CREATE INDEX items_collection ON items(collection_id)")) + 1,
                  QStringLiteral("CREATE INDEX items_statistics ON items(collection_id, seen, size)"));
    // The store file carries its format number in user_version, so the changed indexes need the
    // matching number or the file would pass for version 1.
    schema.replaceInStrings(QStringLiteral("PRAGMA user_version = 1"), QStringLiteral("PRAGMA user_version = 3"));
    return schema;
}

// Beside what the version 1 store holds: more items in "lists" and a
// folder without any.
const QStringList kVersion3Content = {
    QStringLiteral("INSERT INTO items VALUES (6, 2, '', 'message/rfc822', 0, 100, %1, CAST('\\SEEN' AS BLOB), 1, 0)")
        .arg(kMtime),
    QStringLiteral("INSERT INTO items VALUES (7, 2, '', 'message/rfc822', 0, 7, %1, CAST('' AS BLOB), 0, 0)")
        .arg(kMtime),
    QStringLiteral("INSERT INTO collections (id, parent_id, name, resource, content_mime_types, rights)"
                   " VALUES (3, 0, 'empty', 'resource_a', 'message/rfc822', 63)"),
};

// Every row of the query, its columns joined by '|'.
QStringList rows(const QString &path, const QString &sql)
{
    QStringList result;
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase() is called, since Qt warns about a connection that is still in use. The
        // fixed name can be used again by the next call because each call removes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        // A file that does not open or a query that fails gives an empty list, not an error;
        // callers notice it by comparing with the rows they expect.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QStringList columns;
                    for (int i = 0; i < q.record().count(); ++i) {
                        // NULL turns into an empty string here, so the result cannot tell the two
                        // apart.
                        columns << q.value(i).toString();
                    }
                    result << columns.join(QLatin1Char('|'));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return result;
}

// The format of a store file: its version and every table and index as
// created (the statements without their spacing).
QStringList format(const QString &path)
{
    // Sorting by name makes the result independent of the order of creation, which may differ
    // between a new store and a migrated one. Names starting with sqlite_ belong to SQLite itself,
    // such as the table that keeps the AUTOINCREMENT counters.
    QStringList objects = rows(
        path, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (QString &object : objects) {
        // SQLite keeps the text of a CREATE statement as it was written, so line breaks or
        // indentation alone could make two equal tables look different.
        object.remove(QRegularExpression(QStringLiteral("\\s")));
    }
    // The version comes first, as in "version|1" for a version 1 file, so one list comparison
    // covers both the number and the schema.
    return rows(path, QStringLiteral("SELECT 'version', user_version FROM pragma_user_version")) + objects;
}

// Reads the items of one folder with message and attributes. A failed job leaves a warning and an
// empty list, so the size check in the calling test fails before an item is accessed.
Item::List itemsOf(qint64 collectionId)
{
    auto *fetch = new ItemFetchJob(Collection(collectionId));
    fetch->fetchScope().fetchFullPayload();
    fetch->fetchScope().fetchAllAttributes();
    // One of the items was stored without a message.
    fetch->fetchScope().setCacheOnly(true);
    if (!fetch->exec()) {
        qWarning() << "reading items failed:" << fetch->errorString();
        return {};
    }
    return fetch->items();
}

// The marker keeps a missing attribute apart from one stored with no bytes. Qt treats a null and
// an empty QByteArray as equal, so returning a null one would hide the loss of the empty X-Bytes
// value of item 5.
QByteArray attributeBytes(const Item &item, const QByteArray &type)
{
    const Attribute *attribute = item.attribute(type);
    return attribute ? attribute->serialized() : QByteArray("(missing)");
}

} // namespace

// Both tests take the same path: create a new store and note its format, delete it, write an old
// file in its place, let a job open that file, then compare contents and format. The format to
// reach is thus taken from the running code and not repeated here, so a later schema change needs
// no new expected value. Store::close() comes before each replacement of the file, so that the
// next job has to open it afresh.
class StoreMigrationTest : public StoreTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void formatVersion1StoreKeepsEverythingInTheCurrentFormat()
    {
        // The current format, as a new store is created.
        QVERIFY(StoreFixture::collection(QStringLiteral("fresh")).isValid());
        Store::close();
        const QStringList current = format(store->path);
        QVERIFY(QDir().remove(store->path));
        // The write-ahead log and its shared memory file belong to the deleted store; left behind,
        // they could be taken for those of the new file. They may not exist, so the result is not
        // checked.
        QFile::remove(store->path + QStringLiteral("-wal"));
        QFile::remove(store->path + QStringLiteral("-shm"));

        // The schema goes first, as the content needs its tables. Within the content, folders
        // precede their items and items precede their parts and attributes, which keeps every
        // reference valid.
        QVERIFY(writeForeignDatabase(store->path, kVersion1Schema + kVersion1Content));
        // Makes sure the file really starts at version 1, so that the later format comparison
        // proves a migration took place.
        QCOMPARE(rows(store->path, QStringLiteral("SELECT user_version FROM pragma_user_version")),
                 QStringList{QStringLiteral("1")});

        // The first job opens the store and migrates it.
        auto *folders = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
        QVERIFY2(folders->exec(), qPrintable(folders->errorString()));
        const Collection::List collections = folders->collections();
        // The table holds three rows, but the root with id 0 is the starting point of the fetch
        // and is not among the results.
        QCOMPARE(collections.size(), 2);
        const Collection inbox = collections.at(0);
        QCOMPARE(inbox.id(), Collection::Id(1));
        QCOMPARE(inbox.name(), QStringLiteral("inbox"));
        QCOMPARE(inbox.remoteId(), QStringLiteral("INBOX"));
        QCOMPARE(inbox.resource(), QStringLiteral("resource_a"));
        // The column holds both types in one text, separated by a line break.
        QCOMPARE(inbox.contentMimeTypes(),
                 QStringList({QStringLiteral("message/rfc822"), QStringLiteral("inode/directory")}));
        QCOMPARE(inbox.rights(), Collection::AllRights);
        QCOMPARE(inbox.parentCollection().id(), Collection::root().id());
        QVERIFY(inbox.hasAttribute("X-Folder"));
        // The length is given because the value starts with a zero byte; without it the expected
        // array would end before its first byte.
        QCOMPARE(inbox.attribute("X-Folder")->serialized(), QByteArray("\x00\xff\n", 3));
        const Collection lists = collections.at(1);
        QCOMPARE(lists.id(), Collection::Id(2));
        QCOMPARE(lists.parentCollection().id(), inbox.id());
        // The stored number 3 stands for these two rights, just as 63 stands for all rights in the
        // inbox.
        QCOMPARE(lists.rights(), Collection::CanChangeItem | Collection::CanCreateItem);

        const Item::List inInbox = itemsOf(inbox.id());
        QCOMPARE(inInbox.size(), 2);
        const Item first = inInbox.at(0);
        QCOMPARE(first.id(), Item::Id(1));
        QCOMPARE(first.remoteId(), QStringLiteral("uid-1"));
        // Migrating is not a change to the item, so its revision must not go up.
        QCOMPARE(first.revision(), 3);
        // This is the size column as stored: the message itself has 14 header and 16 body bytes,
        // 30 in all, so a size counted anew from the message would fail here.
        QCOMPARE(first.size(), qint64(52));
        QCOMPARE(first.modificationTime(), QDateTime::fromMSecsSinceEpoch(kMtime, Qt::UTC));
        QCOMPARE(first.flags(), Item::Flags({"$Label1", "\\FLAGGED", "\\SEEN"}));
        // Header and body lie in two columns and are joined without anything in between; the blank
        // line is part of the header.
        QCOMPARE(first.payloadData(), QByteArray("Subject: one\n\nThe first body.\n"));
        QCOMPARE(first.attributes().size(), 2);
        QCOMPARE(attributeBytes(first, "X-Bytes"), QByteArray("\x00\x01\x02\xff", 4));
        QCOMPARE(attributeBytes(first, "X-Text"), QByteArray("plain words"));
        const Item bare = inInbox.at(1);
        QCOMPARE(bare.id(), Item::Id(2));
        QVERIFY(bare.flags().isEmpty());
        QVERIFY(bare.attributes().isEmpty());
        // Item 2 has has_payload 0 and no row in item_parts, and the migration must not turn that
        // into an empty message.
        QVERIFY(!bare.hasPayload());
        const Item::List inLists = itemsOf(lists.id());
        QCOMPARE(inLists.size(), 1);
        QCOMPARE(inLists.first().id(), Item::Id(5));
        QCOMPARE(inLists.first().flags(), Item::Flags({"\\ANSWERED"}));
        // The body is empty, so the header is the whole message, and its CRLF line ends must come
        // through unchanged.
        QCOMPARE(inLists.first().payloadData(), QByteArray("Subject: five\r\n\r\n"));
        QCOMPARE(attributeBytes(inLists.first(), "X-Bytes"), QByteArray(""));

        // Statistics come from what the migration added.
        auto *statistics = new CollectionStatisticsJob(inbox);
        QVERIFY2(statistics->exec(), qPrintable(statistics->errorString()));
        QCOMPARE(statistics->statistics().count(), qint64(2));
        // Item 1 is seen and item 2 is not, which leaves one unread; the sizes add up to 52 + 0.
        QCOMPARE(statistics->statistics().unreadCount(), qint64(1));
        QCOMPARE(statistics->statistics().size(), qint64(52));

        // A new item gets an id the old store never gave out.
        const Item added = StoreFixture::item(lists, {"\\SEEN"});
        // The old ids are 1, 2 and 5. AUTOINCREMENT goes on from the highest id ever used, so the
        // gap at 3 and 4 must stay unfilled; a migration that lost that counter could give out an
        // old id again.
        QVERIFY(added.id() > 5);
        Store::close();
        QCOMPARE(format(store->path), current);
        // Reopened, the migrated store is taken as it is.
        QCOMPARE(itemsOf(lists.id()).size(), 2);
        Store::close();
        QCOMPARE(format(store->path), current);
    }

    // The expected numbers follow from the rows of both content lists. The subfolder has item 5
    // (30 bytes, unread), item 6 (100, seen) and item 7 (7, unread): 3 items, 2 unread, 137 bytes.
    // The folder without items must report zeros and not fail for want of rows to count.
    void formatVersion3StoreGetsCountersOfItsItems_data()
    {
        QTest::addColumn<qint64>("collection");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("size");
        QTest::newRow("read and unread") << qint64(1) << qint64(2) << qint64(1) << qint64(52);
        QTest::newRow("subfolder") << qint64(2) << qint64(3) << qint64(2) << qint64(137);
        QTest::newRow("no items") << qint64(3) << qint64(0) << qint64(0) << qint64(0);
    }
    // Runs once for each data row, and each run writes and migrates a file of its own, so no row
    // depends on what another one added.
    void formatVersion3StoreGetsCountersOfItsItems()
    {
        QFETCH(qint64, collection);
        QFETCH(qint64, count);
        QFETCH(qint64, unread);
        QFETCH(qint64, size);
        QVERIFY(StoreFixture::collection(QStringLiteral("fresh")).isValid());
        Store::close();
        const QStringList current = format(store->path);
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QFile::remove(store->path + QLatin1String(suffix));
        }
        // The version 3 rows come last because items 6 and 7 lie in folder 2, which the version 1
        // content creates.
        QVERIFY(writeForeignDatabase(store->path, version3Schema() + kVersion1Content + kVersion3Content));

        auto *job = new CollectionStatisticsJob(Collection(collection));
        QVERIFY2(job->exec(), qPrintable(job->errorString()));
        QCOMPARE(job->statistics().count(), count);
        QCOMPARE(job->statistics().unreadCount(), unread);
        QCOMPARE(job->statistics().size(), size);
        // Checked apart from the job, since its answer covers just the one folder of this data
        // row.
        QCOMPARE(counterMismatches(store->path), QStringList());
        // Counted on from there: a new item is added to them.
        StoreFixture::item(Collection(collection));
        QCOMPARE(counterMismatches(store->path), QStringList());
        Store::close();
        // Starting from version 3 must end in the same schema as a new store, just as starting
        // from version 1 does.
        QCOMPARE(format(store->path), current);
    }
};

QTEST_GUILESS_MAIN(StoreMigrationTest)
#include "storemigrationtest.moc"
