// A store of its own for every test function: a fresh database file in a
// temporary directory, and small synchronous helpers that run a job to its
// end and give back what it produced. StoreTestCase is the base of the
// engine's test classes: it sets up that store before each test function
// and closes it after.
#pragma once

#include "testattribute.h"
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/store.h>

#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class StoreFixture
{
public:
    StoreFixture()
        : dir(new QTemporaryDir)
    {
        QStandardPaths::setTestModeEnabled(true);
        path = dir->filePath(QStringLiteral("store/store.sqlite"));
        Orvel::Store::setStorePath(path);
    }
    ~StoreFixture()
    {
        Orvel::Store::close();
        Orvel::Store::setSizeLimit(0);
    }

    // A collection not stored yet, of the given resource under parent (root
    // by default).
    static Orvel::Collection newCollection(const QString &name, const QString &resource = QStringLiteral("resource_a"),
                                           const Orvel::Collection &parent = Orvel::Collection::root())
    {
        Orvel::Collection c;
        c.setName(name);
        c.setResource(resource);
        c.setParentCollection(parent);
        return c;
    }

    // A stored collection, as newCollection() describes it; invalid when
    // the job failed.
    static Orvel::Collection collection(const QString &name, const QString &resource = QStringLiteral("resource_a"),
                                        const Orvel::Collection &parent = Orvel::Collection::root())
    {
        auto *job = new Orvel::CollectionCreateJob(newCollection(name, resource, parent));
        if (!job->exec()) {
            qWarning() << "creating collection" << name << "failed:" << job->errorString();
            return Orvel::Collection();
        }
        return job->collection();
    }

    static QByteArray message(const QByteArray &subject, const QByteArray &body = QByteArrayLiteral("Hello.\n"))
    {
        return QByteArrayLiteral("From: a@example.org\nTo: b@example.org\nSubject: ") + subject
            + QByteArrayLiteral("\nMessage-ID: <") + subject + QByteArrayLiteral("@example.org>\n\n") + body;
    }

    // A mail item not stored yet, with these bytes as its payload (none
    // when empty).
    static Orvel::Item mailItem(const QByteArray &payload = QByteArray())
    {
        Orvel::Item i;
        i.setMimeType(QStringLiteral("message/rfc822"));
        if (!payload.isEmpty()) {
            i.setPayloadFromData(payload);
        }
        return i;
    }

    // A stored mail item; invalid when the job failed.
    static Orvel::Item item(const Orvel::Collection &collection, const Orvel::Item::Flags &flags = {},
                            const QByteArray &payload = QByteArray())
    {
        Orvel::Item i = mailItem(payload);
        i.setFlags(flags);
        auto *job = new Orvel::ItemCreateJob(i, collection);
        if (!job->exec()) {
            qWarning() << "creating item failed:" << job->errorString();
            return Orvel::Item();
        }
        return job->item();
    }

    // A stored mail item with everything a move or copy must keep: a
    // message, flags, an attribute (TestAttribute holding name) and a
    // remote id; invalid when the job failed.
    static Orvel::Item fullItem(const Orvel::Collection &collection, const QByteArray &name)
    {
        Orvel::Item i = mailItem(message(name));
        i.setFlags({"\\SEEN", "$label"});
        i.setRemoteId(QString::fromLatin1("remote-" + name));
        i.addAttribute(new TestAttribute(name));
        auto *job = new Orvel::ItemCreateJob(i, collection);
        if (!job->exec()) {
            qWarning() << "creating item failed:" << job->errorString();
            return Orvel::Item();
        }
        return job->item();
    }

    // Whether the stored item holds what fullItem(…, name) gave it: its
    // message, flags and attribute.
    static bool holdsFullItem(const Orvel::Item &item, const QByteArray &name)
    {
        const Orvel::Item s = stored(item, true);
        const Orvel::Attribute *attribute = s.attribute(QByteArrayLiteral("TestAttribute"));
        if (!s.isValid() || s.payloadData() != message(name) || s.flags() != Orvel::Item::Flags({"\\SEEN", "$label"})
            || !attribute || attribute->serialized() != name) {
            qWarning() << "item" << item.id() << "does not hold" << name << "in full";
            return false;
        }
        return true;
    }

    static Orvel::Item::List items(const Orvel::Collection &collection)
    {
        auto *job = new Orvel::ItemFetchJob(collection);
        job->fetchScope().fetchAllAttributes();
        if (!job->exec()) {
            qWarning() << "reading items failed:" << job->errorString();
            return {};
        }
        return job->items();
    }

    // The item as stored now, with all its attributes and, when asked, its
    // full payload; invalid when it cannot be read.
    static Orvel::Item stored(const Orvel::Item &item, bool payload = false)
    {
        auto *job = new Orvel::ItemFetchJob(item);
        job->fetchScope().fetchAllAttributes();
        job->fetchScope().fetchFullPayload(payload);
        if (!job->exec() || job->items().isEmpty()) {
            return Orvel::Item();
        }
        return job->items().first();
    }

    // The collection as stored now; invalid when it cannot be read.
    static Orvel::Collection stored(const Orvel::Collection &collection)
    {
        auto *job = new Orvel::CollectionFetchJob(collection, Orvel::CollectionFetchJob::Base);
        if (!job->exec() || job->collections().isEmpty()) {
            return Orvel::Collection();
        }
        return job->collections().first();
    }

    // Rows of payloads that are no well-formed message, in the column
    // "payload": the store keeps such bytes exactly and still serves them.
    static void addUnparsablePayloadRows()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("binary") << bytes("\x00\x01 binary \xff\xfe garbage");
        QTest::newRow("lines without a colon") << QByteArray("this is no header\nnor is this\n\nbody\n");
        QTest::newRow("multipart cut short")
            << QByteArray("Content-Type: multipart/mixed; boundary=\"b\"\nSubject: cut\n\n"
                          "--b\nContent-Type: text/plain\n\nno closing boundary");
        QTest::newRow("broken encoded words")
            << QByteArray("Subject: =?utf-8?q?unterminated\nFrom: =?x-none?b?!!!?=\n\nbody\n");
        QTest::newRow("8-bit header") << QByteArray("Subject: gr\xfc\xdf\xe9\nFrom: \xff\xfe\n\nbody\n");
        QTest::newRow("NUL in the header") << bytes("Subject: a\0b\n\nc");
        QTest::newRow("only the blank line") << QByteArray("\n\n");
    }

    // Rows of attribute bytes of every kind, in the column "bytes": an
    // attribute that is not registered keeps them exactly.
    static void addAttributeBytesRows()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b) {
            everyByte.append(char(b));
        }
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("every byte value") << everyByte;
        QTest::newRow("NUL only") << bytes("\0");
        QTest::newRow("not UTF-8") << QByteArray("\xc3\x28 \xed\xa0\x80 \xff");
        QTest::newRow("line ends") << QByteArray("a\r\nb\rc\n");
        QTest::newRow("looks like SQL") << QByteArray("x'); DROP TABLE items; --");
        QTest::newRow("a mebibyte") << QByteArray(1024 * 1024, '\x5a');
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private:
    // The bytes of a string literal, NULs included.
    template<int N>
    static QByteArray bytes(const char (&literal)[N])
    {
        return QByteArray(literal, N - 1);
    }
};

// Test classes of the engine derive from this: each test function runs on
// a fresh store, set up by init() and then by prepareStore(), which a class
// overrides for the collections all its functions share.
class StoreTestCase : public QObject
{
    Q_OBJECT

protected:
    virtual void prepareStore() {}

    std::unique_ptr<StoreFixture> store;

private Q_SLOTS:
    void init()
    {
        store.reset(new StoreFixture);
        prepareStore();
    }
    void cleanup() { store.reset(); }
};

// A StoreTestCase whose functions all start with one collection, "inbox"
// of "resource_a".
class InboxTestCase : public StoreTestCase
{
    Q_OBJECT

protected:
    void prepareStore() override
    {
        inbox = StoreFixture::collection(QStringLiteral("inbox"));
        QVERIFY(inbox.isValid());
    }

    Orvel::Collection inbox;
};
