// Tests for VGuiItem: its fields, the accelerator-free text and what a
// button receives from it.
#include <OrvelVellumDesktop/vguiitem.h>

#include <QPushButton>
#include <QTest>

class VGuiItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A single mark disappears and a doubled one becomes a literal ampersand: "Save && &Quit"
    // gives "Save & Quit". A mark at the very end has no character to mark and is dropped too.
    void plainTextDropsAcceleratorMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("none") << QStringLiteral("Mark All") << QStringLiteral("Mark All");
        QTest::newRow("one") << QStringLiteral("&Continue") << QStringLiteral("Continue");
        QTest::newRow("escaped ampersand") << QStringLiteral("Save && &Quit") << QStringLiteral("Save & Quit");
        QTest::newRow("trailing") << QStringLiteral("Odd&") << QStringLiteral("Odd");
    }
    void plainTextDropsAcceleratorMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(VGuiItem(text).plainText(), plain);
    }

    void assignGivesTheButtonEveryField()
    {
        // The second argument is the icon name. Left empty, it makes hasIcon() false, and the
        // button must then end up with a null icon.
        const VGuiItem item(QStringLiteral("&Mark All"), QString(), QStringLiteral("Marks them"),
                            QStringLiteral("Marks every message"));
        QVERIFY(!item.hasIcon());
        QPushButton button;
        VGuiItem::assign(&button, item);
        // The button receives the text with its mark, which Qt turns into the keyboard shortcut;
        // only plainText() strips it.
        QCOMPARE(button.text(), QStringLiteral("&Mark All"));
        QCOMPARE(button.toolTip(), QStringLiteral("Marks them"));
        QCOMPARE(button.whatsThis(), QStringLiteral("Marks every message"));
        QVERIFY(button.icon().isNull());
    }

    void copiesAreIndependent()
    {
        VGuiItem original(QStringLiteral("A"), QStringLiteral("dialog-ok"));
        VGuiItem copy = original;
        // Changing the copy must not reach the source item, while the fields that were not
        // changed, such as the icon name, are carried over.
        copy.setText(QStringLiteral("B"));
        QCOMPARE(original.text(), QStringLiteral("A"));
        QCOMPARE(copy.iconName(), QStringLiteral("dialog-ok"));
    }
};

// A QPushButton needs a QApplication, so the guiless main is not enough here.
QTEST_MAIN(VGuiItemTest)
#include "vguiitemtest.moc"
