// The font dialogs start on a font's own style and give the font back when
// nothing was changed; the text shown for a font names a style other than
// the plain one.

#include "font_choice.h"
#include "utils.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QtTest>

class TestFontChoice : public QObject
{
    Q_OBJECT

private slots:
    void dialogStartsOnTheOwnStyle_data();
    void dialogStartsOnTheOwnStyle();
};

void TestFontChoice::dialogStartsOnTheOwnStyle_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<QString>("ownStyle");
    QTest::addColumn<QString>("text");
    // A plain font of a family whose plain style is not named "Regular".
    QTest::newRow("plain serif") << "DejaVu Serif" << int(QFont::Normal) << false << int(QFont::AnyStretch) << "Book"
                                 << "[DejaVu Serif, 10]";
    // The dialog used to preselect "Oblique" here, the first style listed.
    QTest::newRow("plain sans, oblique listed first")
        << "DejaVu Sans" << int(QFont::Normal) << false << int(QFont::AnyStretch) << "Book" << "[DejaVu Sans, 10]";
    QTest::newRow("bold monospace") << "DejaVu Sans Mono" << int(QFont::Bold) << false << int(QFont::AnyStretch)
                                    << "Bold" << "[DejaVu Sans Mono, 10, Bold]";
    QTest::newRow("italic sans") << "DejaVu Sans" << int(QFont::Normal) << true << int(QFont::AnyStretch) << "Oblique"
                                 << "[DejaVu Sans, 10, Oblique]";
    QTest::newRow("bold italic serif") << "DejaVu Serif" << int(QFont::Bold) << true << int(QFont::AnyStretch)
                                       << "Bold Italic" << "[DejaVu Serif, 10, Bold Italic]";
}

void TestFontChoice::dialogStartsOnTheOwnStyle()
{
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(int, stretch);
    QFETCH(QString, ownStyle);
    QFETCH(QString, text);
    if (!QFontDatabase::styles(family).contains(ownStyle))
        QSKIP(qPrintable(QStringLiteral("the font %1 %2 is not installed").arg(family, ownStyle)));

    QFont font(family, 10, weight, italic);
    if (stretch != QFont::AnyStretch)
        font.setStretch(stretch);
    QCOMPARE(fontOwnStyle(font), ownStyle);
    QCOMPARE(fontToString(font), text);

    const FontChoice choice(font);
    QFontDialog dialog(choice.start());
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // The dialog shows the font's own style and sample.
    const QFont shown = dialog.currentFont();
    QCOMPARE(shown.styleName(), ownStyle);
    QCOMPARE(shown.weight(), font.weight());
    QCOMPARE(shown.italic(), font.italic());
    // OK without a change gives the same font back.
    const QFont same = choice.result(shown);
    QCOMPARE(same, font);
    QCOMPARE(same.toString(), font.toString());
    QCOMPARE(fontToString(same), text);

    // Only the size changed: the style stays, named by weight and slant.
    QFont resized = shown;
    resized.setPointSize(14);
    const QFont bigger = choice.result(resized);
    QCOMPARE(bigger.pointSize(), 14);
    QCOMPARE(bigger.family(), family);
    QCOMPARE(bigger.weight(), font.weight());
    QCOMPARE(bigger.style(), font.style());
    QCOMPARE(bigger.underline(), false);
    QVERIFY(bigger.styleName().isEmpty());

    // Another style of the family chosen: the font takes it.
    const QString other = ownStyle == QLatin1String("Bold") ? QStringLiteral("Book") : QStringLiteral("Bold");
    const QFont changed = choice.result(QFontDatabase::font(family, other, 10));
    QCOMPARE(fontOwnStyle(changed), other);
    QCOMPARE(changed.italic(), false);
}

QTEST_MAIN(TestFontChoice)
#include "tst_font_choice.moc"
