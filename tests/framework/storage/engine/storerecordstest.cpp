// Tests of the records the store thread and the callers exchange: the
// collection snapshot kept in the change journal must survive damage.
#include "storerecords_p.h"

#include <QDataStream>
#include <QTest>

using namespace Orvel::Internal;

class StoreRecordsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshotRoundTrips()
    {
        CollectionRecord record;
        record.id = 7;
        record.parentId = 1;
        record.name = QStringLiteral("inbox");
        record.resource = QStringLiteral("orvel_maildir_resource_0");
        record.contentMimeTypes = QStringList{QStringLiteral("message/rfc822"), QStringLiteral("inode/directory")};
        record.rights = 0x3f;
        record.attributes.append({QByteArrayLiteral("ENTITYDISPLAY"), QByteArrayLiteral("x")});
        const CollectionRecord back = unpackCollection(packCollection(record));
        QCOMPARE(back.id, record.id);
        QCOMPARE(back.parentId, record.parentId);
        QCOMPARE(back.name, record.name);
        QCOMPARE(back.contentMimeTypes, record.contentMimeTypes);
        QCOMPARE(back.rights, record.rights);
        QCOMPARE(back.attributes.size(), 1);
        QCOMPARE(back.attributes.first().value, QByteArrayLiteral("x"));
    }

    // A count that claims more strings than the bytes could hold is refused
    // without reserving room for them.
    void damagedSnapshotGivesAnEmptyRecord()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << qint64(7) << qint64(1) << QString() << QString() << QString() << quint32(0x7fffffff);
        }
        QCOMPARE(unpackCollection(bytes).id, qint64(-1));
        QCOMPARE(unpackCollection(bytes.left(5)).id, qint64(-1));
    }
};

QTEST_GUILESS_MAIN(StoreRecordsTest)
#include "storerecordstest.moc"
