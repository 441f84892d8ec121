// Tests for ErrorAttribute: its UTF-8 form and clones.
#include <QTest>

#include <memory>

#include "attributetestutil.h"
#include <OrvelVellum/errorattribute.h>

using Orvel::ErrorAttribute;

// Checks that an error message is stored as bare UTF-8, without a length or terminator, and is
// read back the same. One table serves both directions: the message is written and compared with
// the row's bytes, then those bytes are read into a second object that holds other text. The other
// slots cover bytes that are not UTF-8, cloning and the type name.
class ErrorAttributeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formRoundTrips_data();
    void formRoundTrips();
    void invalidUtf8GivesReplacementCharacter();
    void cloneIsIndependentOfOriginal();
    void typeIsTheSameInEveryState();
};

void ErrorAttributeTest::formRoundTrips_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("form");

    // Null and empty messages both give zero bytes, so storage cannot tell them apart. Both rows
    // pass because QString's == treats the two as equal.
    QTest::newRow("null") << QString() << QByteArray();
    QTest::newRow("empty") << QStringLiteral("") << QByteArray();
    QTest::newRow("ASCII") << QStringLiteral("abc") << hexBytes("616263");
    // "Fehler: ä €" with U+00E4 and U+20AC.
    QTest::newRow("non-ASCII") << QString::fromUtf8("Fehler: \xc3\xa4 \xe2\x82\xac")
                               << hexBytes("4665686c65723a20 c3a4 20 e282ac");
    QTest::newRow("line breaks kept") << QStringLiteral("a\nb") << hexBytes("610a62");
    QTest::newRow("NUL and what follows it kept") << QString::fromUtf8("a\0b", 3) << hexBytes("61 00 62");
}

void ErrorAttributeTest::formRoundTrips()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, form);

    QCOMPARE(ErrorAttribute(message).serialized().toHex(), form.toHex());
    // The old text makes sure that reading an empty form clears the message.
    ErrorAttribute read(QStringLiteral("before"));
    read.deserialize(form);
    QCOMPARE(read.message(), message);
}

void ErrorAttributeTest::invalidUtf8GivesReplacementCharacter()
{
    ErrorAttribute attribute;
    attribute.deserialize(hexBytes("61 ff 62"));
    // ff never occurs in UTF-8 and becomes U+FFFD (ef bf bd), while its neighbours are kept. The
    // literal is split because a "b" right after \xbd would be read as part of the hex escape.
    QCOMPARE(attribute.message(),
             QString::fromUtf8("a\xef\xbf\xbd"
                               "b"));
}

void ErrorAttributeTest::cloneIsIndependentOfOriginal()
{
    ErrorAttribute original(QStringLiteral("timeout"));
    std::unique_ptr<ErrorAttribute> copy(original.clone());
    QCOMPARE(copy->message(), QStringLiteral("timeout"));
    copy->setMessage(QStringLiteral("other"));
    QCOMPARE(original.message(), QStringLiteral("timeout"));
}

void ErrorAttributeTest::typeIsTheSameInEveryState()
{
    QCOMPARE(ErrorAttribute().type(), QByteArray("ErrorAttribute"));
    QCOMPARE(ErrorAttribute(QStringLiteral("x")).type(), QByteArray("ErrorAttribute"));
}

QTEST_GUILESS_MAIN(ErrorAttributeTest)
#include "errorattributetest.moc"
