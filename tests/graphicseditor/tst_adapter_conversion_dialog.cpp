// The dialog that names a dashboard widget and picks its height in rows.

#include "found_test_support.h"

#include "adapter_widget_conversion_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// Drives the dialog without exec(): each test sets the default name, builds the widgets with
// setupUi() and then reads or works the child widgets by object name. One test checks which names
// let OK on, the other the row count and when the window geometry is stored.
class TstAdapterConversionDialog : public QObject
{
    Q_OBJECT

private:
    // Needs setupUi() to have run, which makes the button box.
    static QPushButton* ok(AdapterWidgetConversionDialog& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }

private slots:
    // Both the dialog's stored geometry and the QSettings() check below depend on this name.
    void initTestCase() { QCoreApplication::setOrganizationName(QStringLiteral("ZelTest")); }

    void okFollowsTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("letters digits blank - _") << "Boiler 2-a_b" << true;
        // This row and the next mark the limit: 128 characters pass, 129 do not.
        QTest::newRow("128") << QString(128, QLatin1Char('x')) << true;
        QTest::newRow("129") << QString(129, QLatin1Char('x')) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parenthesis") << "Pump (1)" << false;
        // The two escaped bytes are one letter in UTF-8, so the row tests a letter outside ASCII,
        // not a stray symbol.
        QTest::newRow("not ascii") << QString::fromUtf8("K\xc3\xbchler") << false;
    }

    void okFollowsTheName()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        TestAppDir app;
        AdapterWidgetConversionDialog dialog;
        // Set before setupUi(), so the first check sees the state OK starts in, before any edit.
        dialog.setDefaultName(name);
        dialog.setupUi();
        QCOMPARE(ok(dialog)->isEnabled(), acceptable);
        // Edited into an acceptable name, OK comes on.
        dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Gauge"));
        QVERIFY(ok(dialog)->isEnabled());
        QCOMPARE(dialog.widgetDisplayName(), QStringLiteral("Gauge"));
    }

    void rowsAndStoredGeometry()
    {
        TestAppDir app;
        // Without setupUi() there are no widgets to read, yet both getters must answer: one row
        // and the default name.
        AdapterWidgetConversionDialog bare;
        bare.setDefaultName(QStringLiteral("lib"));
        QCOMPARE(bare.heightRows(), 1);
        QCOMPARE(bare.widgetDisplayName(), QStringLiteral("lib"));

        AdapterWidgetConversionDialog dialog;
        dialog.setDefaultName(QStringLiteral("lib"));
        dialog.setupUi();
        QCOMPARE(dialog.size(), QSize(420, 150));
        auto* rows = dialog.findChild<QComboBox*>(QStringLiteral("rowsEdit"));
        QCOMPARE(rows->count(), 8);
        QCOMPARE(rows->itemText(0), QStringLiteral("1 row"));
        QCOMPARE(rows->itemText(7), QStringLiteral("8 row"));
        QCOMPARE(dialog.heightRows(), 1);
        // Rows are the index plus one: index 4 is 5 rows.
        rows->setCurrentIndex(4);
        QCOMPARE(dialog.heightRows(), 5);

        const QString key = QStringLiteral("WindowState/Graphics/AdapterWidgetConversionDialog/geometry");
        // Reject comes first, while the key is still absent; only accepting stores the geometry.
        dialog.reject();
        QVERIFY(!QSettings().contains(key));
        ok(dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QSettings().contains(key));
    }
};

QTEST_MAIN(TstAdapterConversionDialog)
#include "tst_adapter_conversion_dialog.moc"
