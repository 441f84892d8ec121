// Tests for VStandardGuiItem: the standard buttons, translated (LANGUAGE=de).
#include <OrvelVellumDesktop/vlocalizedstring.h>
#include <OrvelVellumDesktop/vstandardguiitem.h>

#include <QTest>

// Fetches the two standard buttons under a given LANGUAGE and checks their texts. Each row sets
// the variable, refreshes the translations, takes both items, then restores and refreshes again.
// The comparisons come last, because a failing one returns at once and would otherwise leave the
// wrong language set for the rows that follow.
class VStandardGuiItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void standardButtonsAreTranslated_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cont");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("de") << QStringLiteral("de") << QStringLiteral("&Fortsetzen") << QStringLiteral("&Abbrechen");
        // A language other than the translated one yields the English source texts.
        QTest::newRow("untranslated") << QStringLiteral("en") << QStringLiteral("&Continue")
                                      << QStringLiteral("&Cancel");
    }
    void standardButtonsAreTranslated()
    {
        QFETCH(QString, language);
        QFETCH(QString, cont);
        QFETCH(QString, cancel);
        const QByteArray previous = qgetenv("LANGUAGE");
        qputenv("LANGUAGE", language.toUtf8());
        // Has to follow each change of the variable, so that the next lookups go by the new
        // language.
        VLocalizedString::refreshLanguage();
        const VGuiItem continueItem = VStandardGuiItem::cont();
        const VGuiItem cancelItem = VStandardGuiItem::cancel();
        qputenv("LANGUAGE", previous);
        VLocalizedString::refreshLanguage();
        QCOMPARE(continueItem.text(), cont);
        QCOMPARE(cancelItem.text(), cancel);
        QVERIFY(!continueItem.toolTip().isEmpty());
    }
};

QTEST_GUILESS_MAIN(VStandardGuiItemTest)
#include "vstandardguiitemtest.moc"
