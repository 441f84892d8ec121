// Tests the maildir reader: info flags of file names, cur/ and new/, and
// Maildir++ subfolders.
#include "maildirreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace OrvelStore;

using Flags = QSet<QByteArray>;

// Builds small maildirs on disk and checks what maildirFlags() and readMaildir() make of them. The
// flag mapping is a table of bare file names that needs no files. The other tests lay out a tree,
// mostly with write(), read it back and compare folders, messages and flags. Each of those has a
// QTemporaryDir of its own, so no state passes from one test to the next.
class MaildirReaderTest : public QObject
{
    Q_OBJECT

    static void write(const QString &path)
    {
        // QFile creates a file but not its directories, so cur/, new/ and the subfolders come into
        // being here. A QVERIFY that fails below returns from this helper only: the test is marked
        // as failed, but its function runs on.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Subject: x\n\nbody\n");
    }

private Q_SLOTS:
    void infoLettersMapToFlags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Flags>("flags");

        QTest::newRow("no info") << QStringLiteral("1700000000.M1P2.host") << Flags();
        QTest::newRow("empty info") << QStringLiteral("1.host:2,") << Flags();
        QTest::newRow("seen") << QStringLiteral("1.host:2,S") << Flags{"\\SEEN"};
        // The letters pair up with the flags in this order: D draft, F flagged, P forwarded, R
        // answered, S seen, T deleted.
        QTest::newRow("all standard letters")
            << QStringLiteral("1.host:2,DFPRST")
            << Flags{"\\DRAFT", "\\FLAGGED", "$FORWARDED", "\\ANSWERED", "\\SEEN", "\\DELETED"};
        QTest::newRow("user letters ignored") << QStringLiteral("1.host:2,Sab") << Flags{"\\SEEN"};
        QTest::newRow("bang separator") << QStringLiteral("1.host!2,FS") << Flags{"\\FLAGGED", "\\SEEN"};
        QTest::newRow("experimental info 1") << QStringLiteral("1.host:1,S") << Flags();
        // The first colon belongs to the host name. The info begins at the colon before "2,",
        // which leaves "R" as the letters.
        QTest::newRow("colon in host part") << QStringLiteral("1.ho:st:2,R") << Flags{"\\ANSWERED"};
    }

    void infoLettersMapToFlags()
    {
        QFETCH(QString, name);
        QFETCH(Flags, flags);
        QCOMPARE(maildirFlags(name), flags);
    }

    void readsCurNewAndSubfolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + QLatin1String("/new/2.host"));
        write(root + QLatin1String("/cur/1.host:2,S"));
        write(root + QLatin1String("/tmp/3.host")); // still being delivered
        write(root + QLatin1String("/.Work/cur/4.host:2,F"));
        write(root + QLatin1String("/.Work.Old/new/5.host"));
        // Has neither cur/ nor new/ and so must not count as a folder. That leaves three: the
        // root, Work and Work/Old.
        QDir().mkpath(root + QLatin1String("/.NotAFolder"));

        QVector<MaildirFolder> folders;
        QString error;
        QVERIFY(readMaildir(root, &folders, &error));
        QCOMPARE(folders.size(), 3);

        QCOMPARE(folders.at(0).path, QStringList());
        QCOMPARE(folders.at(0).messages.size(), 2);
        // Messages of cur/ come before those of new/, although the file in new/ was written first.
        QVERIFY(folders.at(0).messages.at(0).path.endsWith(QLatin1String("/cur/1.host:2,S")));
        QCOMPARE(folders.at(0).messages.at(0).flags, Flags{"\\SEEN"});
        QVERIFY(folders.at(0).messages.at(1).path.endsWith(QLatin1String("/new/2.host")));
        QCOMPARE(folders.at(0).messages.at(1).flags, Flags());

        QCOMPARE(folders.at(1).path, QStringList{QStringLiteral("Work")});
        QCOMPARE(folders.at(1).messages.size(), 1);
        QCOMPARE(folders.at(1).messages.first().flags, Flags{"\\FLAGGED"});
        // Dots in the directory name separate levels, so .Work.Old is the folder Old inside Work.
        QCOMPARE(folders.at(2).path, QStringList({QStringLiteral("Work"), QStringLiteral("Old")}));
        QCOMPARE(folders.at(2).messages.size(), 1);
    }

    void flagsInNewAreIgnored()
    {
        // A message in new/ has not been seen by any client yet.
        QTemporaryDir dir;
        write(dir.path() + QLatin1String("/new/1.host:2,S"));
        QVector<MaildirFolder> folders;
        QString error;
        QVERIFY(readMaildir(dir.path(), &folders, &error));
        QCOMPARE(folders.first().messages.first().flags, Flags());
    }

    void linksBackIntoTheMaildirAreReadOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + QLatin1String("/cur/1.host:2,S"));
        write(root + QLatin1String("/.Work/cur/2.host"));
        // A subfolder that is the maildir itself, and one whose cur/ is the
        // maildir's.
        QVERIFY(QFile::link(QStringLiteral("."), root + QLatin1String("/.Loop")));
        QVERIFY(QDir().mkpath(root + QLatin1String("/.Mirror/new")));
        // A relative link target is resolved from the directory that holds the link, so ../cur is
        // the cur/ of the root.
        QVERIFY(QFile::link(QStringLiteral("../cur"), root + QLatin1String("/.Mirror/cur")));

        QVector<MaildirFolder> folders;
        QString error;
        QStringList leftOut;
        QVERIFY2(readMaildir(root, &folders, &error, &leftOut), qPrintable(error));
        // .Mirror is not reported as left out, although its cur/ leads to files that were read
        // already.
        QCOMPARE(leftOut, QStringList{root + QLatin1String("/.Loop")});
        int messages = 0;
        for (const MaildirFolder &folder : qAsConst(folders)) {
            QVERIFY(folder.path != QStringList{QStringLiteral("Loop")});
            messages += folder.messages.size();
        }
        // One message from the root and one from .Work. Reading .Mirror/cur as well would make it
        // 3.
        QCOMPARE(messages, 2);
    }

    void notAMaildirFails()
    {
        QTemporaryDir dir;
        QVector<MaildirFolder> folders;
        QString error;
        // An existing directory without maildir content fails like a missing one, and the error
        // names the path.
        QVERIFY(!readMaildir(dir.path(), &folders, &error));
        QVERIFY(error.contains(dir.path()));
        QVERIFY(!readMaildir(dir.path() + QLatin1String("/missing"), &folders, &error));
        QVERIFY(error.contains(QLatin1String("missing")));
        QVERIFY(folders.isEmpty());
    }
};

QTEST_GUILESS_MAIN(MaildirReaderTest)
#include "maildirreadertest.moc"
