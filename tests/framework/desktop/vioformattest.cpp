// Tests for VIO::convertSize: unit choice, rounding at unit borders and the
// locale's decimal separator, in C and German.
#include <OrvelVellumDesktop/vioformat.h>

#include <QLocale>
#include <QTest>

class VIOFormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The default locale is global to the process. Resetting it after each row keeps a German row
    // from affecting what runs next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void convertSizeSpellsBytesInBinaryUnits_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        const QLocale c = QLocale::c();
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("C zero") << c << quint64(0) << QStringLiteral("0 B");
        QTest::newRow("C below a KiB") << c << quint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("C one KiB") << c << quint64(1024) << QStringLiteral("1.0 KiB");
        QTest::newRow("C one and a half KiB") << c << quint64(1536) << QStringLiteral("1.5 KiB");
        // 1048575 / 1024 is 1023.999, which would round to 1024.0 KiB. The unit has to be chosen
        // after rounding, hence 1.0 MiB.
        QTest::newRow("C rounds into the next unit") << c << quint64(1048575) << QStringLiteral("1.0 MiB");
        // 1048515 / 1024 is 1023.94 and rounds to 1023.9, so this value still stays in KiB.
        QTest::newRow("C just below the border") << c << quint64(1048575 - 60) << QStringLiteral("1023.9 KiB");
        // 300 KiB are 0.293 MiB, so 5.293 is rounded to one decimal.
        QTest::newRow("C MiB") << c << quint64(5 * 1024 * 1024 + 300 * 1024) << QStringLiteral("5.3 MiB");
        // The cast comes before the shift because 3 << 30 does not fit a 32-bit int.
        QTest::newRow("C GiB") << c << (quint64(3) << 30) << QStringLiteral("3.0 GiB");
        QTest::newRow("C TiB") << c << (quint64(7) << 40) << QStringLiteral("7.0 TiB");
        // The largest quint64 is one byte short of 16 EiB and rounds up to it.
        QTest::newRow("C largest") << c << quint64(Q_UINT64_C(18446744073709551615)) << QStringLiteral("16.0 EiB");
        QTest::newRow("de bytes") << german << quint64(512) << QStringLiteral("512 B");
        QTest::newRow("de KiB") << german << quint64(1536) << QStringLiteral("1,5 KiB");
        QTest::newRow("de MiB") << german << quint64(1024 * 1024 * 10 + 1024 * 512) << QStringLiteral("10,5 MiB");
    }
    void convertSizeSpellsBytesInBinaryUnits()
    {
        QFETCH(QLocale, locale);
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        // convertSize() takes no locale argument and follows the default one, so this has to be
        // set before the call.
        QLocale::setDefault(locale);
        QCOMPARE(VIO::convertSize(bytes), expected);
    }
};

QTEST_GUILESS_MAIN(VIOFormatTest)
#include "vioformattest.moc"
