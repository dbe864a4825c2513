/*
 * Exercises the page tree, the link dialog, the menu action list and the user property dialog
 * through their widgets and slots, without a user. Tests that read stored pages or window settings
 * first create a TestAppDir, then build a widget with makeWidget and hand it to the dialog as a
 * raw pointer, so the widget is declared first and destroyed last. Slots are called by name with
 * invokeMethod, and the outcome is read from the result code, the dialog's getters, QSettings or
 * the widget's own metadata. Message boxes would stall such a run, so a BoxCloser has to be alive
 * before any step that opens one.
 */
#include "graphicseditor_test_support.h"

#include "edit_actions_dialog.h"
#include "edit_link_dialog.h"
#include "graphic_tree_view.h"
#include "user_property_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using namespace GxEditorTest;

namespace {

// Closes every message box that opens while it lives, counting them.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        // A modal box started with exec() holds up its caller in a nested event loop. The timer
        // still fires inside that loop, so it can close the box and let the test go on.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Only a message box is rejected; another active modal widget, such as a plain dialog,
            // fails the cast and stays open.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->reject();
            }
        });
        m_timer.start(5);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// Builds actions L0 to L3 for /Plant/Pump0 to /Plant/Pump3. Only number 1 starts as shown, so
// tests can tell a kept flag from a changed one, and the labels reveal the order after a move.
QList<GxMenuAction> fourActions()
{
    QList<GxMenuAction> list;
    for (int i = 0; i < 4; ++i) {
        GxMenuAction a;
        a.show = i == 1;
        a.compPath = QStringLiteral("/Plant/Pump%1").arg(i);
        a.slotName = QStringLiteral("start");
        a.label = QStringLiteral("L%1").arg(i);
        a.typeName = QStringLiteral("gxtest::Pump");
        list << a;
    }
    return list;
}

// Reduces the model to its labels from top to bottom, so that a reordering can be compared as one
// list.
QStringList order(const MenuActionsModel& model)
{
    QStringList labels;
    for (int i = 0; i < model.rowCount(); ++i)
        labels << model.actionAt(i).label;
    return labels;
}

} // namespace

class TstGraphicDialogs : public QObject
{
    Q_OBJECT

private:
    // Gives the caller ownership of a new label widget that carries the four actions.
    std::unique_ptr<GxWidget> makeWidget()
    {
        GxWidgetData d = GxTest::definition("GrLabel", "W", "Label");
        d.menuActions = fourActions();
        return std::unique_ptr<GxWidget>(GxWidget::create(&d, nullptr));
    }

private slots:
    // The default QSettings constructor needs an organization name to find its storage, so this is
    // set once before the first test runs.
    void initTestCase() { QCoreApplication::setOrganizationName(QStringLiteral("ZelTest")); }

    // Checks selection by relative path: an existing page is selected and announced, while a
    // missing one fails with a message. Files that are not pages, like notes.txt, have no index in
    // the model.
    void pageTree()
    {
        TestAppDir app;
        const QString folder = app.filePath("graphics/dev");
        QVERIFY(GxTest::writeText(folder + "/main.gr", "<grDoc/>"));
        QVERIFY(GxTest::writeText(folder + "/a/b/page.gr", "<grDoc/>"));
        QVERIFY(GxTest::writeText(folder + "/a/notes.txt", "x"));
        GraphicFolderModel model(folder);
        GraphicTreeView view;
        view.setModel(&model);
        QSignalSpy selected(&view, &GraphicTreeView::itemSelected);
        QVERIFY(view.selectGraphic("a/b/page.gr"));
        QCOMPARE(model.graphicPath(view.currentIndex(), true), QStringLiteral("a/b/page.gr"));
        // A lower bound is enough here, since one selection may be announced more than once.
        QVERIFY(selected.count() >= 1);
        QVERIFY(!model.indexOfGraphic("a/notes.txt").isValid());

        // Created only now, so the recorded texts belong to the failing selections below and not
        // to the successful one above.
        BoxCloser closer;
        QVERIFY(!view.selectGraphic("a/b/gone.gr"));
        QTRY_COMPARE(closer.texts, QStringList{"The link(a/b/gone.gr) is broken."});
        QVERIFY(view.isExpanded(model.indexOfGraphic("a/b")));
        // An empty link also returns false but is not reported as broken, so the count stays at
        // the one box from gone.gr.
        QVERIFY(!view.selectGraphic(QString()));
        QCOMPARE(closer.texts.size(), 1);
    }

    void editLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("targetIndex");
        QTest::newRow("none") << QString() << QString() << 0 << "http://" << 0;
        QTest::newRow("page") << "main.gr" << "_blank" << 0 << "http://" << 1;
        QTest::newRow("url") << "https://example.org/x.gr" << "odd" << 1 << "https://example.org/x.gr" << 0;
        QTest::newRow("relative") << "other/page.html" << "_parent" << 1 << "other/page.html" << 3;
    }

    void editLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(int, tab);
        QFETCH(QString, url);
        QFETCH(int, targetIndex);
        TestAppDir app;
        const QString folder = app.filePath("graphics/dev");
        QVERIFY(GxTest::writeText(folder + "/main.gr", "<grDoc/>"));
        GraphicFolderModel model(folder);
        auto widget = makeWidget();
        // Link and target must be on the widget before the dialog is built, because the checks
        // read the state the dialog has straight after construction.
        widget->setLink(link);
        widget->setMetaValue("link", "target", target);
        EditLinkDialog dialog(widget.get(), &model);
        QCOMPARE(dialog.tabs()->currentIndex(), tab);
        QCOMPARE(dialog.urlEdit()->text(), url);
        QCOMPARE(dialog.targetBox()->currentIndex(), targetIndex);
        QCOMPARE(dialog.size(), QSize(500, 260));
        // The stored page has to be selected in the tree already, so that accepting without a
        // click gives the same link back.
        if (link == "main.gr")
            QCOMPARE(dialog.candidateLink(), QStringLiteral("main.gr"));
        // On the page tab the pages are open to pick from, also for an empty link.
        if (tab == 0)
            QVERIFY(dialog.pageTree()->isExpanded(model.graphicsTopIndex()));
    }

    // Follows one dialog from refused input to acceptance, then opens a second one on the same
    // widget to test deletion. candidateLink returns an empty string whenever the current tab
    // holds nothing usable, and onAccept depends on that.
    void linkAcceptanceAndDelete()
    {
        TestAppDir app;
        const QString folder = app.filePath("graphics/dev");
        QVERIFY(GxTest::writeText(folder + "/sub/p.gr", "<grDoc/>"));
        GraphicFolderModel model(folder);
        auto widget = makeWidget();
        EditLinkDialog dialog(widget.get(), &model);
        // A folder is not a page.
        dialog.pageTree()->setCurrentIndex(model.indexOfGraphic("sub"));
        QCOMPARE(dialog.candidateLink(), QString());
        // Switching the tab also switches where candidateLink looks: from here on it reads the URL
        // field.
        dialog.tabs()->setCurrentIndex(1);
        // Empty text and the javascript, file and data schemes all count as no link. The last of
        // them stays in the field and is what onAccept meets next.
        for (const QString& bad : {QString(), QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("data:text/html,x")}) {
            dialog.urlEdit()->setText(bad);
            QCOMPARE(dialog.candidateLink(), QString());
        }
        {
            BoxCloser closer;
            // The call runs at once because the dialog lives in this thread, and invokeMethod
            // reaches the slot by name whatever its access level.
            QMetaObject::invokeMethod(&dialog, "onAccept");
            QTRY_COMPARE(closer.texts, QStringList{"Please input a valid link"});
        }
        // Rejected is also the initial result of a QDialog, so this shows that the refused attempt
        // did not accept the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        dialog.urlEdit()->setText("https://example.org/a?b=1");
        dialog.labelEdit()->setText("Docs");
        dialog.targetBox()->setCurrentIndex(2);
        QMetaObject::invokeMethod(&dialog, "onAccept");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.link(), QStringLiteral("https://example.org/a?b=1"));
        QCOMPARE(dialog.label(), QStringLiteral("Docs"));
        QCOMPARE(dialog.linkTarget(), QStringLiteral("NewWindow"));
        // Accepting also stores the window geometry, under a key of this dialog's own.
        QVERIFY(QSettings().contains("WindowState/Wiresheet/EditLinkDialog/geometry"));

        EditLinkDialog again(widget.get(), &model);
        // Deleting ends as an accepted dialog with an empty link and the target back at _self, so
        // a caller that applies accepted results clears the link.
        QMetaObject::invokeMethod(&again, "onDeleteLink");
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(again.link(), QString());
        QCOMPARE(again.linkTarget(), QStringLiteral("_self"));
    }

    void menuActionsModel()
    {
        auto widget = makeWidget();
        MenuActionsModel model(widget.get());
        QCOMPARE(model.rowCount(), 4);
        // Column 0 joins component path and slot name with a dot and carries the check box for the
        // show flag. Column 1 holds the editable label.
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("/Plant/Pump0.start"));
        QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The invisible root must take drops, since a view reports a drop between two rows as a
        // drop on the root.
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
        QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.selectAll();
        // One signal is expected for each of the four rows, although row 1 was already shown.
        QCOMPARE(changed.count(), 4);
        QVERIFY(model.actionAt(3).show);
        model.unselectAll();
        QVERIFY(!model.actionAt(1).show);

        // Renaming goes through column 1 and may touch only the label; path, slot and type must
        // survive, as they say what the action calls.
        model.setData(model.index(2, 1), "Renamed", Qt::EditRole);
        const GxMenuAction a = model.actionAt(2);
        QCOMPARE(a.label, QStringLiteral("Renamed"));
        QCOMPARE(a.compPath, QStringLiteral("/Plant/Pump2"));
        QCOMPARE(a.slotName, QStringLiteral("start"));
        QCOMPARE(a.typeName, QStringLiteral("gxtest::Pump"));
    }

    // dropRow is a gap counted before the source row is taken out. Moving row 0 to gap 3 therefore
    // puts L0 above L3, at final row 2. The gaps directly above and below the source change
    // nothing, and -1 appends.
    void menuActionsDrops_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down") << 0 << 3 << QStringList{"L1", "L2", "L0", "L3"};
        QTest::newRow("up") << 3 << 1 << QStringList{"L0", "L3", "L1", "L2"};
        QTest::newRow("own gap") << 1 << 1 << QStringList{"L0", "L1", "L2", "L3"};
        QTest::newRow("gap below") << 1 << 2 << QStringList{"L0", "L1", "L2", "L3"};
        QTest::newRow("to the end") << 0 << -1 << QStringList{"L1", "L2", "L3", "L0"};
    }

    void menuActionsDrops()
    {
        QFETCH(int, source);
        QFETCH(int, dropRow);
        QFETCH(QStringList, expected);
        auto widget = makeWidget();
        MenuActionsModel model(widget.get());
        // mimeData returns a new object that the caller must delete, hence the unique_ptr.
        std::unique_ptr<QMimeData> mime(model.mimeData({model.index(source, 0), model.index(source, 1)}));
        QCOMPARE(mime->data(MenuActionsModel::kMimeType).size(), 4); // one row number for both cells
        // The drop reports success for every data row, including the two that leave the order as
        // it was.
        QVERIFY(model.dropMimeData(mime.get(), Qt::MoveAction, dropRow, 0, QModelIndex()));
        QCOMPARE(order(model), expected);
        QMimeData other;
        other.setText("x");
        // Data without the model's own format is refused, so dragged text cannot move rows.
        QVERIFY(!model.dropMimeData(&other, Qt::MoveAction, 0, 0, QModelIndex()));
    }

    // Size is remembered only on accept: the rejected dialog leaves no key, and the accepted one
    // passes 600 by 300 to the next. The inner scopes destroy each dialog before the following
    // check.
    void editActionsDialogGeometry()
    {
        TestAppDir app;
        auto widget = makeWidget();
        {
            EditActionsDialog dialog(widget.get());
            QCOMPARE(dialog.size(), QSize(500, 260));
            dialog.resize(600, 300);
            dialog.reject();
        }
        QVERIFY(!QSettings().contains("WindowState/Graphics/EditActionsDialog/geometry"));
        {
            EditActionsDialog dialog(widget.get());
            dialog.resize(600, 300);
            QMetaObject::invokeMethod(&dialog, "onAccept");
        }
        EditActionsDialog dialog(widget.get());
        QCOMPARE(dialog.size(), QSize(600, 300));
    }

    void userPropertyDialog()
    {
        TestAppDir app;
        auto widget = makeWidget();
        // An empty property name opens the dialog for a new property, with the name preset to
        // "@UserProp" and the type to QString. The same dialog is used until the save, so each
        // step starts from the state the last one left.
        UserPropertyManagementDlg dialog(widget.get(), QString());
        auto* name = dialog.findChild<QLineEdit*>("nameEdit");
        auto* type = dialog.findChild<QComboBox*>("typeChooser");
        auto* def = dialog.findChild<QLineEdit*>("defValueEdit");
        auto* actionOnly = dialog.findChild<QCheckBox*>("actionOnlyCheckBox");
        auto* plain = dialog.findChild<QCheckBox*>("plainTextCheckBox");
        QCOMPARE(name->text(), QStringLiteral("@UserProp"));
        QCOMPARE(type->currentData().toString(), QStringLiteral("QString"));
        QVERIFY(actionOnly->isEnabled() && plain->isEnabled());
        QVERIFY(!dialog.findChild<QLineEdit*>("optionsEdit"));

        // Changing the type drops a default that does not fit it: "abc" is no int, so the field is
        // emptied, and an empty int default is itself an error.
        def->setText("abc");
        type->setCurrentIndex(type->findData("int"));
        QCOMPARE(def->text(), QString());
        QCOMPARE(dialog.validationError().second, QStringLiteral("the default value of the property is invalid"));
        // A QRect takes no typed default, so the field is disabled and validation reports nothing.
        type->setCurrentIndex(type->findData("QRect"));
        QVERIFY(!def->isEnabled());
        QCOMPARE(dialog.validationError().first, QString());
        type->setCurrentIndex(type->findData("bool"));
        for (const QString& t : {"True", "FALSE"}) {
            def->setText(t);
            QVERIFY(def->hasAcceptableInput());
        }
        // Spellings in capitals or with one leading capital pass above, but mixed case does not.
        for (const QString& t : {"yes", "tRue"}) {
            def->setText(t);
            QVERIFY(!def->hasAcceptableInput());
        }
        // setText bypasses the validator, so "abc" can stand in a bool field. It then survives the
        // change to @Option because it is a valid option word.
        def->setText("abc");
        type->setCurrentIndex(type->findData("@Option"));
        QCOMPARE(def->text(), QStringLiteral("abc"));
        // An option is one word, in any script.
        for (const QString& t : {QString::fromUtf8("K\xc3\xbchler"), QString::fromUtf8("\xce\xb1\xce\xb2_1")}) {
            def->setText(t);
            QVERIFY2(def->hasAcceptableInput(), qPrintable(t));
        }
        for (const QString& t : {"two words", "a-b"}) {
            def->setText(t);
            QVERIFY2(!def->hasAcceptableInput(), qPrintable(t));
        }
        def->setText("abc");
        // The options field exists only while the type is @Option. It is looked up after the type
        // change, and the pointer must not be used once the type changes again.
        QLineEdit* options = dialog.findChild<QLineEdit*>("optionsEdit");
        QVERIFY(options);
        // Outer blanks are trimmed before the list is stored as "range".
        options->setText(" a,b ");
        QCOMPARE(dialog.collectAttributes().value("range"), QStringLiteral("a,b"));
        type->setCurrentIndex(type->findData("QString"));
        QVERIFY(!dialog.findChild<QLineEdit*>("optionsEdit"));
        QVERIFY(!dialog.collectAttributes().contains("range"));

        // Action-only wins over plain text: the plain box was checked first, yet it gets disabled
        // and its attribute is left out. A placeholder of blanks is left out too.
        plain->setChecked(true);
        actionOnly->setChecked(true);
        QVERIFY(!plain->isEnabled());
        auto* placeholder = dialog.findChild<QLineEdit*>("placeholderEdit");
        placeholder->setText("   ");
        const QHash<QString, QString> attrs = dialog.collectAttributes();
        QCOMPARE(attrs.value("inlineEditor"), QStringLiteral("0"));
        QCOMPARE(attrs.value("editorClass"), QStringLiteral("actionEditor"));
        QCOMPARE(attrs.value("actionOnly"), QStringLiteral("1"));
        QVERIFY(!attrs.contains("plainText") && !attrs.contains("placeholder"));

        for (const QString& good : {"@speed_1", "@A"})
            QVERIFY(UserPropertyManagementDlg::isValidName(good));
        // A name is "@" followed by at least one ASCII letter, digit or underscore, so the umlaut
        // fails here although options allow it. The literal is split because "be" would otherwise
        // be read as part of the hex escape.
        for (const QString& bad : QStringList{"speed", "@", "@my-speed", QString::fromUtf8("@\xc3\xbc" "ber")})
            QVERIFY(!UserPropertyManagementDlg::isValidName(bad));

        // Saving creates the property on the widget.
        actionOnly->setChecked(false);
        // The type is still QString from the steps above, which is what the saved "type" attribute
        // shows.
        name->setText("@speed");
        def->setText("fast");
        QMetaObject::invokeMethod(&dialog, "onSaveProperty");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(widget->metaValue("@speed", "type"), QStringLiteral("QString"));
        QCOMPARE(widget->metaValue("@speed", "defaultValue"), QStringLiteral("fast"));

        // Editing opens with the stored attributes and a read-only name.
        UserPropertyManagementDlg edit(widget.get(), "@speed");
        QVERIFY(edit.findChild<QLineEdit*>("nameEdit")->isReadOnly());
        QCOMPARE(edit.findChild<QLineEdit*>("defValueEdit")->text(), QStringLiteral("fast"));
    }
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TstGraphicDialogs)
#include "tst_graphic_dialogs.moc"
