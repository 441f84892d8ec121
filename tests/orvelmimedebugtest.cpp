// The mail library's logging category: its name, and info as the lowest level
// shown unless the environment enables more.
#include "orvelmime_debug.h"

#include <QTest>

class OrvelMimeDebugTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoryHasTheLibraryName()
    {
        QCOMPARE(QByteArray(ORVELMIME_LOG().categoryName()), QByteArray("log_orvel_mime"));
    }

    void debugIsOffAndInfoAndAboveAreOn()
    {
        const QLoggingCategory &category = ORVELMIME_LOG();
        QVERIFY(!category.isDebugEnabled());
        QVERIFY(category.isInfoEnabled());
        QVERIFY(category.isWarningEnabled());
        QVERIFY(category.isCriticalEnabled());
    }
};

QTEST_GUILESS_MAIN(OrvelMimeDebugTest)
#include "orvelmimedebugtest.moc"
