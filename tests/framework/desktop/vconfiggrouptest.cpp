// Tests for VConfigGroup: every typed entry survives a save and a fresh
// read, and a value that does not parse reads as the default with a warning.
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {
// Stores settings under the group "Typed" of one file and reads them back through a group whose
// configuration has just been reparsed, so that values come from disk and not from memory. Writing
// tests call sync() before they ask for such a group; the one for unparsable values writes the
// file by hand instead. Defaults are chosen to differ from the stored value wherever falling back
// to them would hide a loss.
VConfigGroup freshGroup()
{
    VSharedConfigPtr config = VSharedConfig::openConfig(QStringLiteral("typedrc"));
    config->reparseConfiguration();
    return config->group(QStringLiteral("Typed"));
}
} // namespace

class VConfigGroupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Has to come before the first init(), which deletes the generic configuration directory: test
    // mode makes that a separate one and not the user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).removeRecursively(); }

    void typedEntriesRoundTrip()
    {
        // Entries that a text list could confuse: one with a comma, an empty one, one with a
        // backslash and one outside ASCII.
        const QStringList list{QStringLiteral("a,b"), QString(), QStringLiteral("c\\d"), QStringLiteral("\u00e9")};
        // The length is given because the first byte is zero and would otherwise end the array at
        // once. The rest includes bytes that are not UTF-8, an equals sign, a line break and a
        // backslash.
        const QByteArray bytes("\x00\x01\xfe\xff=\n\\", 7);
        {
            VConfigGroup group = freshGroup();
            group.writeEntry(QStringLiteral("string"), QStringLiteral("text"));
            // A string literal needs an overload of its own: by the language's rules a character
            // pointer converts to bool more readily than to QString.
            group.writeEntry(QStringLiteral("literal"), "from a literal");
            group.writeEntry(QStringLiteral("int"), -17);
            group.writeEntry(QStringLiteral("bool"), true);
            // Far outside the range of 32 bits, so a value cut down to int on the way would be
            // noticed.
            group.writeEntry(QStringLiteral("int64"), Q_INT64_C(-9000000000000));
            group.writeEntry(QStringLiteral("double"), 0.1);
            group.writeEntry(QStringLiteral("list"), list);
            group.writeEntry(QStringLiteral("emptyList"), QStringList());
            group.writeEntry(QStringLiteral("bytes"), bytes);
            QVERIFY(group.sync());
        }
        const VConfigGroup group = freshGroup();
        QCOMPARE(group.readEntry(QStringLiteral("string"), QString()), QStringLiteral("text"));
        QCOMPARE(group.readEntry(QStringLiteral("literal"), "default"), QStringLiteral("from a literal"));
        QCOMPARE(group.readEntry(QStringLiteral("int"), 0), -17);
        QCOMPARE(group.readEntry(QStringLiteral("bool"), false), true);
        QCOMPARE(group.readEntry(QStringLiteral("int64"), qint64(0)), Q_INT64_C(-9000000000000));
        QCOMPARE(group.readEntry(QStringLiteral("double"), 0.0), 0.1);
        QCOMPARE(group.readEntry(QStringLiteral("list"), QStringList()), list);
        // The default is not empty here, so an empty list that was stored must be told apart from
        // a key that is absent.
        QCOMPARE(group.readEntry(QStringLiteral("emptyList"), QStringList{QStringLiteral("default")}), QStringList());
        QCOMPARE(group.readEntry(QStringLiteral("bytes"), QByteArray()), bytes);
        // Stored as text a person can read and edit.
        QCOMPARE(group.readEntry(QStringLiteral("double"), QString()), QStringLiteral("0.1"));
    }

    // init() has removed the file, so the group does not exist. A group made by the default
    // constructor is invalid and still answers with the default.
    void absentKeysReadAsTheDefault()
    {
        const VConfigGroup group = freshGroup();
        QVERIFY(!group.exists());
        QCOMPARE(group.readEntry(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(group.readEntry(QStringLiteral("missing"), 42), 42);
        QCOMPARE(group.readEntry(QStringLiteral("missing"), true), true);
        QCOMPARE(group.readEntry(QStringLiteral("missing"), QStringList{QStringLiteral("x")}),
                 QStringList{QStringLiteral("x")});
        QCOMPARE(VConfigGroup().readEntry(QStringLiteral("missing"), 3), 3);
        QVERIFY(!VConfigGroup().isValid());
    }

    // "12abc" must not be read as 12, and a key that is present with an empty value counts as
    // unparsable, not as absent.
    void unparsableValuesReadAsTheDefault_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("word") << QByteArray("many");
        QTest::newRow("trailing junk") << QByteArray("12abc");
        QTest::newRow("empty") << QByteArray("");
    }
    void unparsableValuesReadAsTheDefault()
    {
        QFETCH(QByteArray, stored);
        const QString path =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/typedrc");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Typed]\nvalue=" + stored + '\n');
        // Closed before the group is opened, so that the content is on disk when it is parsed.
        file.close();
        const VConfigGroup group = freshGroup();
        // Each call expects one message, and the test fails if it does not come. That is why it is
        // repeated before every read that has to warn.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a valid whole number")));
        QCOMPARE(group.readEntry(QStringLiteral("value"), 7), 7);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a valid whole number")));
        QCOMPARE(group.readEntry(QStringLiteral("value"), qint64(8)), qint64(8));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a valid truth value")));
        QCOMPARE(group.readEntry(QStringLiteral("value"), true), true);
        // Read as text, the stored value comes back as it is. No message is announced for this
        // read, since any text is valid.
        QCOMPARE(group.readEntry(QStringLiteral("value"), QString()), QString::fromLatin1(stored));
    }

    void truthValuesAcceptCommonSpellings_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("Yes") << QByteArray("Yes") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("off") << QByteArray("off") << false;
        QTest::newRow("FALSE") << QByteArray("FALSE") << false;
    }
    void truthValuesAcceptCommonSpellings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, expected);
        VConfigGroup group = freshGroup();
        // Stored as bytes, so that the spelling itself is kept and the conversion happens on
        // reading.
        group.writeEntry(QStringLiteral("flag"), stored);
        // The opposite of the expected value is the default: for "FALSE" it is true, so a spelling
        // that is not recognised fails the comparison.
        QCOMPARE(group.readEntry(QStringLiteral("flag"), !expected), expected);
    }

    // Checked twice, in the group that deleted the key and in a fresh one after sync(). The second
    // check would catch a key that was dropped in memory but left in the file.
    void deleteEntryRemovesTheKey()
    {
        VConfigGroup group = freshGroup();
        group.writeEntry(QStringLiteral("a"), 1);
        group.writeEntry(QStringLiteral("b"), 2);
        group.deleteEntry(QStringLiteral("a"));
        QCOMPARE(group.keyList(), QStringList{QStringLiteral("b")});
        QVERIFY(group.sync());
        QCOMPARE(freshGroup().keyList(), QStringList{QStringLiteral("b")});
    }
};

QTEST_GUILESS_MAIN(VConfigGroupTest)
#include "vconfiggrouptest.moc"
