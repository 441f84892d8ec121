// Tests for VLocalizedString and the i18n functions: placeholder filling,
// and gettext lookups with contexts and plurals. Runs with LANGUAGE=de and
// the catalogs of the build tree; the test domain "orveldesktoptest" holds
// the plurals and contexts the library does not have.
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vlocalizedstring.h>

#include <QTest>

#include <clocale>

namespace {
// Looked up in main() before any QCoreApplication has set the locale.
QString translatedBeforeApplication;
// Filled in main() right after the first lookup, to show that the lookup did not switch number
// formatting to the user's locale.
QByteArray numericLocaleBeforeApplication;

const char TestDomain[] = "orveldesktoptest";

// Builds a text in the test domain. A null context or plural means that the text has none, which
// is a different catalog key from one with a context.
VLocalizedString testText(const char *context, const char *singular, const char *plural = nullptr)
{
    return VLocalizedString::create(TestDomain, context, singular, plural);
}

// Switches gettext's language for one scope.
class LanguageScope
{
public:
    // The old value is saved in the initializer list, before the body overwrites the variable. The
    // refresh is needed because changing the environment alone does not tell the translation code
    // about the new language.
    explicit LanguageScope(const QByteArray &language)
        : m_previous(qgetenv("LANGUAGE"))
    {
        qputenv("LANGUAGE", language);
        VLocalizedString::refreshLanguage();
    }
    // Restores in the same order, variable first and refresh second, so later tests see German
    // again.
    ~LanguageScope()
    {
        qputenv("LANGUAGE", m_previous);
        VLocalizedString::refreshLanguage();
    }

private:
    QByteArray m_previous;
};
} // namespace

class VLocalizedStringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Almost all later expectations are German. If the environment is not set up, this fails first
    // and Qt Test skips the test functions, instead of reporting many confusing mismatches.
    void initTestCase() { QCOMPARE(qgetenv("LANGUAGE"), QByteArray("de")); }

    void translatesBeforeTheApplicationSetsTheLocale()
    {
        QCOMPARE(translatedBeforeApplication, QStringLiteral("Fehler"));
        // Only what translations need was taken from the environment.
        QCOMPARE(numericLocaleBeforeApplication, QByteArray("C"));
    }

    void placeholdersAreFilledInOnePass_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << QByteArray("%1 and %2") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                  << QStringLiteral("a and b");
        QTest::newRow("reordered") << QByteArray("%2 before %1")
                                   << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                   << QStringLiteral("b before a");
        // One argument may fill several places, so "ab" appears twice.
        QTest::newRow("repeated") << QByteArray("%1%1") << QStringList{QStringLiteral("ab")} << QStringLiteral("abab");
        // A placeholder without an argument stays visible as "%3" and is not replaced by nothing.
        QTest::newRow("missing argument stays")
            << QByteArray("%1 %2 %3") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << QStringLiteral("a b %3");
        // The first argument is itself "%2". Filling the places one after another would replace it
        // with "x" and give "x x"; a single pass leaves it alone.
        QTest::newRow("argument is not rescanned")
            << QByteArray("%1 %2") << QStringList{QStringLiteral("%2"), QStringLiteral("x")} << QStringLiteral("%2 x");
        // Only % followed by a digit from 1 to 9 is a placeholder, so a percent sign before a
        // space, "%0" and a final "%" stay as they are.
        QTest::newRow("not placeholders")
            << QByteArray("100% %0 %") << QStringList{QStringLiteral("a")} << QStringLiteral("100% %0 %");
        QTest::newRow("nine arguments") << QByteArray("%9%8%7%6%5%4%3%2%1")
                                        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                       QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                                       QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}
                                        << QStringLiteral("987654321");
    }
    void placeholdersAreFilledInOnePass()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        VLocalizedString s = vli18n(text.constData());
        for (const QString &argument : qAsConst(arguments)) {
            // subs() returns a new string and leaves the one it is called on unchanged, so the
            // result has to be assigned.
            s = s.subs(argument);
        }
        QCOMPARE(s.toString(), expected);
    }

    void argumentsOfEveryTypeAreFormatted()
    {
        QCOMPARE(vli18n("%1").subs(-42).toString(), QStringLiteral("-42"));
        QCOMPARE(vli18n("%1").subs(Q_INT64_C(9000000000)).toString(), QStringLiteral("9000000000"));
        QCOMPARE(vli18n("%1").subs(Q_UINT64_C(18446744073709551615)).toString(),
                 QStringLiteral("18446744073709551615"));
        // The arguments after the value are the field width and the number base: 255 in base 16 is
        // "ff".
        QCOMPARE(vli18n("%1").subs(255, 0, 16).toString(), QStringLiteral("ff"));
        // A positive width pads on the left, so 7 in three places gets two spaces. The negative
        // width in the next check pads on the right, there with dots.
        QCOMPARE(vli18n("[%1]").subs(7, 3).toString(), QStringLiteral("[  7]"));
        QCOMPARE(vli18n("[%1]").subs(QStringLiteral("ab"), -4, QLatin1Char('.')).toString(), QStringLiteral("[ab..]"));
        QCOMPARE(vli18n("%1").subs(1.5).toString(), QStringLiteral("1.5"));
        QCOMPARE(vli18n("%1").subs(QChar(0x00e9)).toString(), QString(QChar(0x00e9)));
        // A plain char string is read as UTF-8: the two bytes c3 a9 become one character.
        QCOMPARE(vli18n("%1").subs("caf\xc3\xa9").toString(), QStringLiteral("caf\u00e9"));
        QCOMPARE(i18n("%1 of %2", 3, QStringLiteral("five")), QStringLiteral("3 of five"));
    }

    void libraryTextsAreTranslated_data()
    {
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << i18n("&Cancel") << QStringLiteral("&Abbrechen");
        QTest::newRow("with context") << i18nc("@title:window", "Error") << QStringLiteral("Fehler");
        QTest::newRow("with argument") << i18n("Unknown error (code %1).", 7)
                                       << QStringLiteral("Unbekannter Fehler (Code 7).");
        // The catalog keys "Error" by its context only.
        QTest::newRow("wrong context") << i18nc("@label", "Error") << QStringLiteral("Error");
        // A text that no catalog holds comes back unchanged, so a missing translation is still
        // readable.
        QTest::newRow("unknown text") << i18n("Not in any catalog") << QStringLiteral("Not in any catalog");
    }
    void libraryTextsAreTranslated()
    {
        QFETCH(QString, translated);
        QFETCH(QString, expected);
        QCOMPARE(translated, expected);
    }

    void contextsSelectDifferentTranslations()
    {
        // The same English word has two translations, told apart by context alone. Without a
        // context it matches neither entry and stays English.
        QCOMPARE(testText("@action:button", "Open").toString(), QStringLiteral("\u00d6ffnen"));
        QCOMPARE(testText("@title:window", "Open").toString(), QStringLiteral("Datei \u00f6ffnen"));
        QCOMPARE(testText(nullptr, "Open").toString(), QStringLiteral("Open"));
    }

    void translationMayReorderArguments()
    {
        // Arguments are numbered in the order of the subs() calls, 3 as %1 and 7 as %2. The German
        // sentence uses %2 first, so the numbers swap places.
        QCOMPARE(testText(nullptr, "Message %1 of %2").subs(3).subs(7).toString(),
                 QStringLiteral("Von 7 Nachrichten die 3."));
    }

    void pluralFormFollowsTheCount_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<qlonglong>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de 1") << QByteArray("de") << 1LL << QStringLiteral("Eine Nachricht wurde verschoben.");
        // In German only 1 takes the singular; 0 counts as plural.
        QTest::newRow("de 0") << QByteArray("de") << 0LL << QStringLiteral("0 Nachrichten wurden verschoben.");
        QTest::newRow("de 5") << QByteArray("de") << 5LL << QStringLiteral("5 Nachrichten wurden verschoben.");
        // The count does not fit into 32 bits and must still be printed in full.
        QTest::newRow("de huge") << QByteArray("de") << 5000000000LL
                                 << QStringLiteral("5000000000 Nachrichten wurden verschoben.");
        // For English the source texts are used, and the count picks between the singular and the
        // plural one.
        QTest::newRow("untranslated 1") << QByteArray("en") << 1LL << QStringLiteral("One message was moved.");
        QTest::newRow("untranslated 2") << QByteArray("en") << 2LL << QStringLiteral("2 messages were moved.");
    }
    void pluralFormFollowsTheCount()
    {
        QFETCH(QByteArray, language);
        QFETCH(qlonglong, count);
        QFETCH(QString, expected);
        // Must be alive when toString() runs, since the language is looked up there. It restores
        // German at the end of each row.
        const LanguageScope scope(language);
        // The singular text has no %1, so for a count of 1 the number chooses the form but is not
        // printed.
        QCOMPARE(testText(nullptr, "One message was moved.", "%1 messages were moved.").subs(count).toString(),
                 expected);
    }

    void contextAndPluralTogether()
    {
        const VLocalizedString files = testText("@info", "%1 file", "%1 files");
        QCOMPARE(files.subs(1).toString(), QStringLiteral("1 Datei"));
        QCOMPARE(files.subs(3).toString(), QStringLiteral("3 Dateien"));
        // Only the first integer is the count.
        QCOMPARE(testText("@info", "%1 file", "%1 files").subs(1).subs(9).toString(), QStringLiteral("1 Datei"));
    }

    void languageIsTakenWhenTheTextIsShown()
    {
        // Created while German is active but translated on each toString() call, so the same
        // object gives English inside the scope and German again after it.
        const VLocalizedString text = vli18nc("@title:window", "Error");
        {
            const LanguageScope scope("en");
            QCOMPARE(text.toString(), QStringLiteral("Error"));
        }
        QCOMPARE(text.toString(), QStringLiteral("Fehler"));
    }

    void localizedArgumentIsTranslatedToo()
    {
        // The inner text is translated as well when it is inserted, although the outer "%1!" is
        // not in a catalog.
        QCOMPARE(vli18n("%1!").subs(vli18n("&Cancel")).toString(), QStringLiteral("&Abbrechen!"));
    }

    void textOutlivesTheBufferItWasMadeFrom()
    {
        QByteArray buffer("Temporary %1");
        const VLocalizedString text = VLocalizedString::create(nullptr, nullptr, buffer.constData(), nullptr);
        // Overwriting the bytes before releasing them makes a kept pointer show up as a row of x
        // instead of passing by luck.
        buffer.fill('x');
        buffer.clear();
        QCOMPARE(text.subs(1).toString(), QStringLiteral("Temporary 1"));
    }

    void emptyStringStaysEmpty()
    {
        QVERIFY(VLocalizedString().isEmpty());
        QCOMPARE(VLocalizedString().toString(), QString());
        QCOMPARE(VLocalizedString().subs(1).toString(), QString());
        // The empty msgid is the catalog header; it must never leak out.
        QCOMPARE(vli18n("").toString(), QString());
    }
};

// Written out instead of using a QTEST macro, because the first lookup has to happen before the
// application object exists: on Unix, QCoreApplication sets the C locale from the environment,
// which would hide whether translations work without it.
int main(int argc, char **argv)
{
    translatedBeforeApplication = i18nc("@title:window", "Error");
    // The third step in order: after the lookup, which might have changed the locale, and before
    // the application, which will. Passing null only queries, and the QByteArray keeps a copy
    // because a later setlocale() call may overwrite the returned string.
    numericLocaleBeforeApplication = std::setlocale(LC_NUMERIC, nullptr);
    QCoreApplication application(argc, argv);
    VLocalizedStringTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "vlocalizedstringtest.moc"
