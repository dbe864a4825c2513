/*
 * Drives a property browser through real widgets, with simulated mouse, key and focus events, and
 * checks the rows, the signals and the stored values that result. A small fixture wires one
 * manager, one editor factory and one browser into a window; entries go in through its add(), and
 * tests that need focus, clicks or painting show the window before they act. An edit then runs
 * from a click or editItem() to an editor widget, and from there to the manager's valueChanged
 * signal, which spies count. Spies are made after the entries have their first values, so the
 * counts cover what happens later. Where work is deferred, the tests run the event loop or deliver
 * deferred deletions before they look at the outcome.
 */
#include "dispose_later.h"
#include "tree_property_browser.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>
#include "window_activation.h"

namespace {

// Collects the regions the viewport paints.
class PaintRecorder : public QObject
{
public:
    // Union of the painted regions in the viewport's own coordinates, so it can be compared
    // directly with a row's visual rectangle.
    QRegion painted;
    // Tells "no paint yet" from "painted", which gives a test something to wait for before it
    // reads the region.
    int paints = 0;

protected:
    // Works only on the object it is installed on. Returning false lets the event go on to the
    // viewport, so recording does not suppress the painting it measures.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Adding regions unites them: two paints of the same row leave the region as large as
            // one.
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// A shown window with a browser and a line edit that can take the focus.
struct Fixture
{
    // The layout, the browser and the line edit are children of the window and are deleted with
    // it. The group is created here but is not in the browser yet; the first add() puts it there.
    Fixture()
    {
        auto* layout = new QVBoxLayout(&window);
        browser = new TreePropertyBrowser(&window);
        other = new QLineEdit(&window);
        layout->addWidget(browser);
        layout->addWidget(other);
        // Without this link the manager's entries are displayed but open no editor, which is what
        // readOnlyAndLabelInfoEntries() checks with a second browser.
        browser->setFactoryForManager(&manager, &factory);
        group = manager.addProperty(VariantPropertyManager::groupTypeId(), "group");
        window.resize(400, 500);
    }

    // Needed before anything that depends on focus, visibility or painting. The result has to be
    // checked, since later key events go to whatever widget has the focus.
    bool show()
    {
        return activateAndWait(&window);
    }

    // Creates an entry, configures it, and places it last in the group. Its setValue() can emit
    // valueChanged, so a handler that rebuilds the manager must not be connected while this runs.
    VariantProperty* add(int type, const QString& name, const QVariantMap& attributes, const QVariant& value)
    {
        VariantProperty* property = manager.addProperty(type, name);
        // Attributes go in before the value, so that the value meets its range, choice names or
        // number kind already in place.
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            property->setAttribute(it.key(), it.value());
        property->setValue(value);
        group->addSubProperty(property);
        // The first call adds the group with its first entry already inside. Later calls find the
        // group shown and rely on the browser to follow the group's changes.
        if (!browser->topLevelItem(group))
            browser->addProperty(group);
        return property;
    }

    // Gives the first item of an entry that is shown in several places, and null for an entry that
    // is not shown.
    BrowserItem* itemOf(Property* property) const { return browser->items(property).value(0); }

    // Gives a click position in viewport coordinates: 10 pixels into the second column, at half
    // the row's height. The row must be laid out and in view, and the tree not scrolled sideways,
    // because the section position does not include the scroll offset.
    QPoint valueCell(Property* property) const
    {
        QTreeWidget* tree = browser->treeWidget();
        const QRect row = browser->visualItemRect(itemOf(property));
        return QPoint(tree->header()->sectionPosition(1) + 10, row.center().y());
    }

    // The open editor, if any.
    PropertyEditor* editor() const
    {
        // The search goes through all descendants, since an editor is not a direct child of the
        // browser.
        const QList<PropertyEditor*> editors = browser->findChildren<PropertyEditor*>();
        for (PropertyEditor* editor : editors) {
            // A closed editor may stay a child until its deferred deletion runs, so existence
            // alone does not mean open. It also means that this finds nothing before the window is
            // shown.
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    // Declared first and therefore destroyed last: the factory and then the manager go while the
    // browser, a child of this window, still exists.
    QWidget window;
    VariantPropertyManager manager;
    VariantEditorFactory factory;
    // Owned by the window. A test that deletes the browser itself sets this to null.
    TreePropertyBrowser* browser;
    QLineEdit* other;
    // Belongs to the manager and dangles after manager.clear(); a test has to assign a new group
    // before it calls add() again.
    VariantProperty* group;
};

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once per row of the
// slot with the same name plus "_data". Each run builds its own Fixture, so no state passes from
// one test to the next.
class TestTreePropertyBrowser : public QObject
{
    Q_OBJECT

private slots:
    void structureFollowsEntries();
    void headerDecorationExpansionAndVisibleRegion();
    void manyTopLevelGroupsComeClosed();
    void userEditCommitsOnce_data();
    void userEditCommitsOnce();
    void focusLossCommitsOnceAndEscapeCancels();
    void refusedInput_data();
    void refusedInput();
    void refusalGoesWithItsEdit_data();
    void refusalGoesWithItsEdit();
    void readOnlyAndLabelInfoEntries();
    void passwordsStayMasked();
    void startEditAndContextMenuSignals();
    void entryDestroyedWhileEditing();
    void refreshRepaintsOnlyItsRow();
    void clearTakesAllRowsAtOnce();
    void choiceByMouse();
    void fontDialogKeepsTheStyle();
};

// Changes the entries through the manager and the group, and reads the result both from the
// browser's items and from the tree's rows, because the two must stay in step. The window is never
// shown: the structure does not depend on it.
void TestTreePropertyBrowser::structureFollowsEntries()
{
    Fixture f;
    VariantProperty* a = f.add(QMetaType::Int, "a", {}, 1);
    VariantProperty* b = f.add(QMetaType::QString, "b", {}, "x");
    BrowserItem* top = f.browser->topLevelItem(f.group);
    QVERIFY(top);
    QCOMPARE(f.browser->properties(), QList<Property*>{f.group});
    QCOMPARE(top->property(), f.group);
    QCOMPARE(top->children().size(), 2);
    QCOMPARE(top->children().at(1)->property(), b);
    QCOMPARE(top->children().at(1)->parent(), top);
    QCOMPARE(f.browser->treeWidget()->topLevelItem(0)->child(0)->text(1), QString("1"));

    // Entries added, inserted and removed after the group is shown.
    VariantProperty* c = f.manager.addProperty(QMetaType::Bool, "c");
    // The second argument is the entry to insert after: a, b becomes a, c, b, so c is at index 1.
    f.group->insertSubProperty(c, a);
    QCOMPARE(f.browser->treeWidget()->topLevelItem(0)->child(1)->text(0), QString("c"));
    f.group->removeSubProperty(a);
    // The rows are now c, b. The group's item found earlier is still the same one, so item
    // pointers survive changes among their children.
    QCOMPARE(top->children().size(), 2);
    QVERIFY(f.browser->items(a).isEmpty());

    // One entry in two places has two items; both follow its value.
    VariantProperty* second = f.manager.addProperty(VariantPropertyManager::groupTypeId(), "second");
    second->addSubProperty(b);
    f.browser->addProperty(second);
    // The same entry sits at index 1 under "group" and at index 0 under "second"; the checks below
    // use these two positions.
    QCOMPARE(f.browser->items(b).size(), 2);
    // Group rows span both columns once the tree is laid out; value rows do not.
    QTreeWidget* tree = f.browser->treeWidget();
    QTRY_VERIFY(tree->isFirstColumnSpanned(1, QModelIndex()));
    QVERIFY(tree->isFirstColumnSpanned(0, QModelIndex()));
    // This asks for row 0 below top-level row 1, which is b, an entry with a value column to keep.
    QVERIFY(!tree->isFirstColumnSpanned(0, tree->model()->index(1, 0)));
    b->setValue("y");
    QCOMPARE(f.browser->treeWidget()->topLevelItem(1)->child(0)->text(1), QString("y"));
    b->setPropertyName("renamed");
    QCOMPARE(f.browser->treeWidget()->topLevelItem(0)->child(1)->text(0), QString("renamed"));

    // Current item and its entry.
    BrowserItem* bItem = f.browser->topLevelItem(second)->children().at(0);
    // The item under "second" is made current, not the one under "group", so the check shows that
    // the two items of b are told apart.
    f.browser->setCurrentItem(bItem);
    QCOMPARE(f.browser->currentItem(), bItem);
    QCOMPARE(f.browser->currentItem()->property(), b);

    // Removing a top-level entry leaves the entry alive; deleting an entry removes every row.
    f.browser->removeProperty(second);
    QCOMPARE(f.browser->properties(), QList<Property*>{f.group});
    QVERIFY(f.manager.variantProperty(second));
    QCOMPARE(f.browser->items(b).size(), 1);
    // The entry goes through its own destructor, not through the manager, and the browser must
    // still notice. Of the rows c and b, only c is left.
    delete b;
    QCOMPARE(f.browser->treeWidget()->topLevelItem(0)->childCount(), 1);
    f.browser->clear();
    QVERIFY(f.browser->properties().isEmpty());
    QCOMPARE(f.browser->treeWidget()->topLevelItemCount(), 0);
    // The current item must not outlive its row, or callers would get a dangling pointer.
    QVERIFY(!f.browser->currentItem());
}

// Checks that the display settings read back as set and reach the tree itself, then follows one
// group through closing, showing and hiding.
void TestTreePropertyBrowser::headerDecorationExpansionAndVisibleRegion()
{
    Fixture f;
    VariantProperty* a = f.add(QMetaType::Int, "a", {}, 1);
    Q_UNUSED(a)
    f.browser->setHeaderVisible(false);
    f.browser->setRootIsDecorated(false);
    f.browser->setPropertiesWithoutValueMarked(true);
    f.browser->setResizeMode(TreePropertyBrowser::ResizeToContents);
    QVERIFY(!f.browser->isHeaderVisible());
    QVERIFY(!f.browser->rootIsDecorated());
    QVERIFY(f.browser->propertiesWithoutValueMarked());
    QVERIFY(f.browser->treeWidget()->isHeaderHidden());
    // A group has no value, so marking gives its row a background of its own; an unmarked cell
    // would have the default empty brush.
    QVERIFY(f.browser->treeWidget()->topLevelItem(0)->background(0) != QBrush());

    BrowserItem* top = f.browser->topLevelItem(f.group);
    QVERIFY(f.browser->isExpanded(top)); // groups open when they get entries
    // Made after the group has opened, so the one signal counted is the one from setExpanded()
    // below.
    QSignalSpy collapsed(f.browser, &TreePropertyBrowser::collapsed);
    f.browser->setExpanded(top, false);
    QVERIFY(!f.browser->isExpanded(top));
    QCOMPARE(collapsed.count(), 1);
    QCOMPARE(collapsed.at(0).at(0).value<BrowserItem*>(), top);

    // Nothing is visible before the window is shown, and nothing again once the browser is hidden,
    // even though the rows exist all along.
    QVERIFY(f.browser->visibleRegion().isEmpty());
    QVERIFY(f.show());
    QVERIFY(!f.browser->visibleRegion().isEmpty());
    f.browser->hide();
    QVERIFY(f.browser->visibleRegion().isEmpty());
}

// A panel of thousands of groups (a selection of thousands of objects) is
// laid out whole whenever rows come in: beyond the first 200 top-level
// groups, a group comes closed, and its entries get their rows when it is
// first opened; groups inside a group still open.
void TestTreePropertyBrowser::manyTopLevelGroupsComeClosed()
{
    Fixture f;
    QList<VariantProperty*> groups;
    QList<VariantProperty*> inner;
    // 203 groups leave three beyond the limit of 200, at the indexes 200, 201 and 202. One is
    // opened by the browser, one by the tree, and one gets a new entry first.
    for (int i = 0; i < 203; ++i) {
        VariantProperty* group = f.manager.addProperty(VariantPropertyManager::groupTypeId(), QString::number(i));
        VariantProperty* sub = f.manager.addProperty(VariantPropertyManager::groupTypeId(), "sub");
        // Groups are filled before they are handed to the browser, so it meets them complete, as
        // when a whole selection arrives.
        sub->addSubProperty(f.manager.addProperty(QMetaType::Int, "b"));
        group->addSubProperty(f.manager.addProperty(QMetaType::Int, "a"));
        group->addSubProperty(sub);
        f.browser->addProperty(group);
        groups << group;
        inner << sub;
    }
    QTreeWidget* tree = f.browser->treeWidget();
    for (int i = 0; i < groups.size(); ++i) {
        BrowserItem* top = f.browser->topLevelItem(groups.at(i));
        QVERIFY(top);
        QCOMPARE(f.browser->isExpanded(top), i < 200);
        // The two rows are "a" and "sub". A closed group beyond the limit has none at all, not
        // merely hidden ones.
        QCOMPARE(tree->topLevelItem(i)->childCount(), i < 200 ? 2 : 0);
        const QList<BrowserItem*> subs = f.browser->items(inner.at(i));
        // The browser has an item for the inner group even where the tree has no row for it, so a
        // lookup by entry works before the group is opened.
        QCOMPARE(subs.size(), 1);
        QCOMPARE(f.browser->isExpanded(subs.first()), i < 200);
    }
    // A closed one shows it can be opened, and opens as any other (by the
    // browser, or by the user in the tree), with its entries' rows in order
    // and up to date.
    QCOMPARE(tree->topLevelItem(202)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // Renamed while its row does not exist. The row made later must read the name as it is then,
    // "a2", and not as it was when the group was added.
    groups.last()->subProperties().first()->setPropertyName("a2");
    f.browser->setExpanded(f.browser->topLevelItem(groups.last()), true);
    // Opening through the tree takes the path of a user's click, which does not pass through the
    // browser's setExpanded().
    tree->expandItem(tree->topLevelItem(201));
    for (int i : {201, 202}) {
        QVERIFY(f.browser->isExpanded(f.browser->topLevelItem(groups.at(i))));
        QTreeWidgetItem* row = tree->topLevelItem(i);
        QCOMPARE(row->childCount(), 2);
        QCOMPARE(row->child(0)->text(0), i == 202 ? QString("a2") : QString("a"));
        QCOMPARE(row->child(1)->text(0), QString("sub"));
        QCOMPARE(row->child(1)->child(0)->text(0), QString("b"));
        // The inner group comes open as soon as its parent is opened: the limit counts top-level
        // groups only.
        QVERIFY(f.browser->isExpanded(f.browser->items(inner.at(i)).first()));
    }
    // An entry added below a closed row with no rows yet comes with the rest.
    groups.at(200)->addSubProperty(f.manager.addProperty(QMetaType::Int, "c"));
    // Adding an entry must not create a lone row here, or the first opening could miss the other
    // two or change their order.
    QCOMPARE(tree->topLevelItem(200)->childCount(), 0);
    tree->expandItem(tree->topLevelItem(200));
    QCOMPARE(tree->topLevelItem(200)->childCount(), 3);
    QCOMPARE(tree->topLevelItem(200)->child(2)->text(0), QString("c"));
}

// Each row gives an entry type, its attributes and a start value, then what is typed, the key that
// ends the edit and the value the entry must hold afterwards. QFETCH reads the columns by these
// names, so the names must match.
void TestTreePropertyBrowser::userEditCommitsOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QString>("typed"); // replaces the editor's text; empty: keys only
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("expected");

    const int number = VariantPropertyManager::numberStringTypeId();
    // "abc" fits the pattern's limit of seven lowercase letters and replaces "old" entirely.
    QTest::newRow("text") << int(QMetaType::QString) << QVariantMap{{"regExp", "^[a-z]{0,7}$"}} << QVariant("old")
                          << "abc" << int(Qt::Key_Return) << QVariant("abc");
    // With a maximum but no minimum given, -42 is in range. Key_Enter is the keypad's key and has
    // to commit just as Key_Return does.
    QTest::newRow("integer text") << number << QVariantMap{{"numberType", 2}, {"maximum", "100"}} << QVariant("1")
                                  << "-42" << int(Qt::Key_Enter) << QVariant("-42");
    // The text is kept as typed: "12.5" is not padded to "12.50", although two decimals are
    // allowed and the start value shows two.
    QTest::newRow("double text") << number << QVariantMap{{"numberType", 6}, {"decimals", 2}} << QVariant("0.00")
                                 << "12.5" << int(Qt::Key_Return) << QVariant("12.5");
    QTest::newRow("null where allowed") << number << QVariantMap{{"numberType", 135}} << QVariant("1.0") << "null"
                                        << int(Qt::Key_Return) << QVariant("null");
    QTest::newRow("buffer text") << number << QVariantMap{{"numberType", 256}} << QVariant("00") << "0a1b"
                                 << int(Qt::Key_Return) << QVariant("0a1b");
    // The expected value is an int and not a text, so the spin box must deliver the entry's own
    // type.
    QTest::newRow("int spin box") << int(QMetaType::Int) << QVariantMap{{"minimum", 0}, {"maximum", 50}}
                                  << QVariant(3) << "42" << int(Qt::Key_Return) << QVariant(42);
    QTest::newRow("double spin box") << int(QMetaType::Double) << QVariantMap{{"decimals", 1}} << QVariant(1.0)
                                     << "2.5" << int(Qt::Key_Return) << QVariant(2.5);
    // The text reads as left, top, width x height: "5, 6, 70 x 80" gives QRect(5, 6, 70, 80).
    QTest::newRow("rect") << int(QMetaType::QRect) << QVariantMap{} << QVariant(QRect(0, 0, 1, 1))
                          << "5, 6, 70 x 80" << int(Qt::Key_Return) << QVariant(QRect(5, 6, 70, 80));
    QTest::newRow("point") << int(QMetaType::QPoint) << QVariantMap{} << QVariant(QPoint()) << "-3, 4"
                           << int(Qt::Key_Return) << QVariant(QPoint(-3, 4));
    // A default QSize is invalid (-1 by -1), so this also edits an entry that starts without a
    // usable size.
    QTest::newRow("size") << int(QMetaType::QSize) << QVariantMap{} << QVariant(QSize()) << "8 x 9"
                          << int(Qt::Key_Return) << QVariant(QSize(8, 9));
    // The hexadecimal pairs are red, green and blue: 00, ff, 00 gives 0, 255, 0.
    QTest::newRow("colour") << int(QMetaType::QColor) << QVariantMap{} << QVariant(QColor(Qt::black)) << "#00ff00"
                            << int(Qt::Key_Return) << QVariant(QColor(0, 255, 0));
    QTest::newRow("image file") << VariantPropertyManager::imageFileDataTypeId() << QVariantMap{}
                                << QVariant("a.png") << "images/b.png" << int(Qt::Key_Return)
                                << QVariant("images/b.png");
    // Choice editors: arrow keys move the choice, Enter commits it; a click commits at once.
    QTest::newRow("enum") << VariantPropertyManager::enumTypeId()
                          << QVariantMap{{"enumNames", QStringList{"a", "b", "c"}}} << QVariant(0) << QString()
                          << int(Qt::Key_Down) << QVariant(2);
    // Space toggles the focused check box from false to true and commits without a further key.
    QTest::newRow("bool") << int(QMetaType::Bool) << QVariantMap{} << QVariant(false) << QString()
                          << int(Qt::Key_Space) << QVariant(true);
}

// Opens the editor by a click in the value column, enters the new value as the row says, and
// expects exactly one valueChanged. A second signal would mean that the ending key and the loss of
// focus both committed.
void TestTreePropertyBrowser::userEditCommitsOnce()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(QVariant, initial);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QVariant, expected);

    Fixture f;
    VariantProperty* property = f.add(type, "p", attributes, initial);
    QVERIFY(f.show());
    // Created after add(), so that setting the initial value is not counted.
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);

    QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(property));
    PropertyEditor* editor = f.editor();
    QVERIFY(editor);
    // Some editors take the focus themselves and others give it to an inner widget, so the keys go
    // to whichever has it, after a check that it belongs to the editor.
    QWidget* input = QApplication::focusWidget();
    QVERIFY(input && (input == editor || editor->isAncestorOf(input)));

    if (!typed.isEmpty()) {
        // Selecting all first makes the typed text replace the old one instead of joining it.
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(input, typed);
        QCOMPARE(changes.count(), 0); // nothing while typing
        QTest::keyClick(input, Qt::Key(key));
    } else if (key == Qt::Key_Down) {
        // Two steps down from index 0 reach index 2, the expected value. The table's key column
        // merely selects this branch; Return does the committing.
        QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Down);
        QCOMPARE(changes.count(), 0);
        QTest::keyClick(input, Qt::Key_Return);
    } else {
        // The check box case: the key both changes and commits the value.
        QTest::keyClick(input, Qt::Key(key));
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).value<Property*>(), property);
    QCOMPARE(property->value(), expected);

    // The editor is gone; losing the focus afterwards commits nothing more.
    f.other->setFocus();
    // Lets the focus change and any queued closing take effect, so that a late second commit would
    // show up in the count below.
    QCoreApplication::processEvents();
    QVERIFY(!f.editor());
    QCOMPARE(changes.count(), 1);
}

// Covers the other ways an edit can end: leaving the editor commits, Escape discards, and Return
// on unchanged text does nothing. The change count stays at 1 through all steps after the first
// commit.
void TestTreePropertyBrowser::focusLossCommitsOnceAndEscapeCancels()
{
    Fixture f;
    VariantProperty* text = f.add(QMetaType::QString, "t", {}, "old");
    QVERIFY(f.show());
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);

    f.browser->editItem(f.itemOf(text));
    QVERIFY(f.editor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "new");
    f.other->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(text->value(), QVariant("new"));
    QVERIFY(!f.editor());
    // With no editor open, moving the focus into the tree and out again must not commit the old
    // text a second time.
    f.browser->treeWidget()->setFocus();
    f.other->setFocus();
    QCOMPARE(changes.count(), 1);

    // Escape drops the typed text (this edit is begun from the keyboard).
    f.browser->setCurrentItem(f.itemOf(text));
    // The key goes to the tree, which opens the editor for the current item, so the item has to be
    // made current first.
    QTest::keyClick(f.browser->treeWidget(), Qt::Key_F2);
    QVERIFY(f.editor());
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!f.editor());
    f.other->setFocus();
    // Leaving after Escape is the risky moment: the focus loss that normally commits must find
    // nothing left to commit.
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(text->value(), QVariant("new"));

    // Enter on an unchanged editor commits nothing.
    f.browser->editItem(f.itemOf(text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!f.editor());
    QCOMPARE(changes.count(), 1);
}

// The entry is named "n" in each case, which is why the expected sentences begin with or mention
// n. An empty last column means that the text must be committed.
void TestTreePropertyBrowser::refusedInput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("says"); // part of the sentence shown; empty: the text is taken

    // Every keystroke stays: what was typed is taken as typed or refused in
    // words, never cut down to another value.
    const int number = VariantPropertyManager::numberStringTypeId();
    // The pattern needs a digit after a decimal point, so "5." does not match, and neither does
    // "null".
    const QString real = "^-?[0-9]+(\\.[0-9]+)?$";
    const QVariantMap ticks{{"numberType", 2}, {"minimum", "1"}, {"maximum", "10"}};
    QTest::newRow("above the slot's range") << number << ticks << "99" << "n \"99\" is not taken: n takes a whole number from 1 to 10.";
    // The first digit, 1, is in range by itself. The 5 must still be accepted as a keystroke, so
    // that 15 is refused as a whole instead of being stored as 1.
    QTest::newRow("above the range, first digit in it") << number << ticks << "15" << "from 1 to 10";
    // The upper limit itself is in range.
    QTest::newRow("within the range") << number << ticks << "10" << "";
    // The maximum comes as an unsigned 64-bit number here and not as text, and must appear in the
    // sentence as plain 255.
    QTest::newRow("byte above maximum")
        << number << QVariantMap{{"numberType", 130}, {"minimum", "0"}, {"maximum", QVariant::fromValue<quint64>(255)}}
        << "300" << "a whole number from 0 to 255";
    QTest::newRow("letters in an integer") << number << QVariantMap{{"numberType", 2}} << "1x2" << "\"1x2\"";
    // The sentence offers null because this kind of number takes it; the kinds below that refuse
    // null do not get that wording.
    QTest::newRow("letters after a real") << number << QVariantMap{{"numberType", 135}, {"decimals", 2}} << "12abc"
                                          << "n takes a number with at most 2 decimals, or null.";
    // "1.234" matches the pattern, so it is the limit of two decimals that refuses its three.
    QTest::newRow("too many decimals") << number << QVariantMap{{"numberType", 6}, {"decimals", 2}, {"regExp", real}}
                                       << "1.234" << "at most 2 decimals";
    QTest::newRow("null where the slot has none") << number << QVariantMap{{"numberType", 6}, {"regExp", real}}
                                                  << "null" << "\"null\"";
    QTest::newRow("null in an integer") << number << QVariantMap{{"numberType", 4}} << "null" << "whole number";
    QTest::newRow("unfinished number") << number << QVariantMap{{"numberType", 6}, {"regExp", real}} << "5." << "\"5.\"";
    // With no maximum given, the sentence names the largest 32-bit signed integer as the upper
    // end.
    QTest::newRow("below a minimum") << number << QVariantMap{{"numberType", 2}, {"minimum", "10"}} << "5"
                                     << "from 10 to 2147483647";
    // Three hexadecimal digits are one and a half bytes, so the text cannot stand for whole bytes.
    QTest::newRow("odd hex digits") << number << QVariantMap{{"numberType", 256}} << "0a1" << "hexadecimal digits";
    // One letter plus up to six further characters gives at most 7. The pattern cannot explain
    // itself to a user, so "rule" supplies the words for the sentence.
    const QVariantMap name{{"regExp", QRegularExpression("^[a-zA-Z][a-zA-Z0-9_]{0,6}$")},
                           {"rule", "a name has at most 7 characters"}};
    QTest::newRow("name too long") << int(QMetaType::QString) << name << "longname9"
                                   << "n \"longname9\" is not taken: a name has at most 7 characters.";
    QTest::newRow("name with other characters") << int(QMetaType::QString) << name << "a-b c!" << "\"a-b c!\"";
    // Exactly seven characters, the longest name the pattern takes.
    QTest::newRow("name that fits") << int(QMetaType::QString) << name << "longnam" << "";
    // No "rule" is given here, so the sentence has to be built from "maxLength".
    const QVariantMap text{{"regExp", QRegularExpression("^[ -~]{0,3}$")}, {"maxLength", 3}};
    QTest::newRow("text longer than the slot takes") << int(QMetaType::QString) << text << "abcd"
                                                     << "n \"abcd\" is not taken: n takes at most 3 characters.";
    QTest::newRow("text of the longest length") << int(QMetaType::QString) << text << "abc" << "";
}

// Types a text into an empty entry, tries to commit it, and checks the stored value, the number of
// refusals and the sentence shown.
void TestTreePropertyBrowser::refusedInput()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, attributes);
    QFETCH(QString, typed);
    QFETCH(QString, says);
    const bool commits = says.isEmpty();

    // Runs once with Return followed by leaving the editor, and once with leaving alone. Each pass
    // has a fresh fixture, so the counts start at zero.
    for (const bool byEnter : {true, false}) {
        Fixture f;
        VariantProperty* property = f.add(type, "n", attributes, "");
        QVERIFY(f.show());
        QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);
        QSignalSpy refused(f.browser, &TreePropertyBrowser::inputRefused);
        f.browser->editItem(f.itemOf(property));
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);
        QTest::keyClicks(edit, typed);
        // The editor must not filter or shorten the text as it is typed: a dropped character would
        // turn the input into a different value.
        QCOMPARE(edit->text(), typed);
        if (byEnter) {
            QTest::keyClick(edit, Qt::Key_Return);
            // A text that is not taken keeps the editor open, as typed.
            QCOMPARE(f.editor() != nullptr, !commits);
        }
        // Ends an edit that is still open. After a commit by Return the editor is already gone,
        // and this must change nothing.
        f.other->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(!f.editor());
        QCOMPARE(changes.count(), commits ? 1 : 0);
        // A refused text leaves the entry at its empty start value; Qt treats an empty and a null
        // string as equal here.
        QCOMPARE(property->value().toString(), commits ? typed : QString());
        // A refused text is reported by each attempt: with Return that is once for the key and
        // once for leaving the editor, so 2; by leaving alone it is 1.
        QCOMPARE(refused.count(), commits ? 0 : (byEnter ? 2 : 1));
        if (!commits) {
            QVERIFY2(f.browser->refusalText().contains(says), qPrintable(f.browser->refusalText()));
            QCOMPARE(refused.at(0).at(0).value<Property*>(), property);
            // The next edit takes the sentence away.
            f.browser->editItem(f.itemOf(property));
            QVERIFY(f.browser->refusalText().isEmpty());
        }
    }
}

// The first column names what happens after a refusal; the second says whether the sentence is
// still shown afterwards.
void TestTreePropertyBrowser::refusalGoesWithItsEdit_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("stays");
    QTest::newRow("Escape drops the edit") << "escape" << false;
    QTest::newRow("the entry shows another value") << "value" << false;
    QTest::newRow("the entry set to the value it shows") << "same value" << true;
    QTest::newRow("another entry shows another value") << "other entry" << true;
}

// The sentence under the tree belongs to the typed text it refused: Escape
// drops that edit and the sentence with it; once the entry shows another
// value (a device's update) the sentence no longer applies and goes. It
// stays while the entry shows the value it was typed over.
void TestTreePropertyBrowser::refusalGoesWithItsEdit()
{
    QFETCH(QString, then);
    QFETCH(bool, stays);
    Fixture f;
    // The minimum of 0 is not what refuses "3.5" below; the number kind takes whole numbers only.
    const QVariantMap whole{{"numberType", 2}, {"minimum", "0"}};
    VariantProperty* preset = f.add(VariantPropertyManager::numberStringTypeId(), "preset", whole, "7");
    VariantProperty* other = f.add(VariantPropertyManager::numberStringTypeId(), "other", whole, "1");
    QVERIFY(f.show());
    f.browser->editItem(f.itemOf(preset));
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(edit);
    // The start text "7" has to go first, or the editor would hold the digits of both.
    edit->selectAll();
    QTest::keyClicks(edit, "3.5");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(f.editor());
    // Kept for comparison, since the same sentence must still be there after the editor has
    // closed.
    const QString refusal = f.browser->refusalText();
    QVERIFY2(refusal.startsWith("preset \"3.5\" is not taken: "), qPrintable(refusal));
    if (then == "escape") {
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!f.editor());
    } else {
        // The editor left with the text: dropped, and said.
        f.other->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(!f.editor());
        // Leaving the editor refuses the text a second time, and must say the same as the first
        // time.
        QCOMPARE(f.browser->refusalText(), refusal);
        if (then == "value")
            preset->setValue("9");
        else if (then == "same value")
            preset->setValue("7");
        else
            other->setValue("2");
    }
    // Setting 9 over 7 removes the sentence, while setting 7 over 7, or changing the other entry
    // from 1 to 2, leaves it.
    QCOMPARE(f.browser->refusalText(), stays ? refusal : QString());
    // The refused "3.5" never reaches the entry: it holds 7 unless the test itself set 9.
    QCOMPARE(preset->value().toString(), then == "value" ? QString("9") : QString("7"));
}

// Covers three kinds of entry that open no editor: a read-only one, one edited elsewhere after a
// signal, and one whose manager has no factory in the browser.
void TestTreePropertyBrowser::readOnlyAndLabelInfoEntries()
{
    Fixture f;
    VariantProperty* readOnly = f.add(VariantPropertyManager::numberStringTypeId(), "r",
                                      {{"readOnly", true}, {"numberType", 2}}, "5");
    VariantProperty* label = f.add(VariantPropertyManager::labelInfoTypeId(), "l",
                                   {{"placeHolder", "(click to edit...)"}}, "");
    // Left out of the group, so it has no row in the fixture's browser and is shown only in the
    // second browser below.
    VariantProperty* noFactory = f.manager.addProperty(QMetaType::QString, "x");
    QVERIFY(f.show());
    QSignalSpy starts(f.browser, &TreePropertyBrowser::propertyStartEdit);
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);

    QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(readOnly));
    // Follows the click, so both ways to begin an edit, mouse and keyboard, are tried on the
    // read-only row.
    QTest::keyClick(f.browser->treeWidget(), Qt::Key_F2);
    QVERIFY(!f.editor());
    // A read-only entry must not announce an edit either, or a handler could start one elsewhere.
    QCOMPARE(starts.count(), 0);
    // The factory refuses by itself as well, so a caller that goes around the browser gets no
    // editor.
    QVERIFY(!f.factory.createEditor(readOnly, &f.window));

    // A label-info entry opens no editor; it is edited through the start-edit signal.
    QCOMPARE(f.itemOf(label) ? f.browser->treeWidget()->topLevelItem(0)->child(1)->text(1) : QString(),
             QString("(click to edit...)"));
    QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(label));
    // Still 1 in total: the read-only row added nothing before this click.
    QCOMPARE(starts.count(), 1);
    QCOMPARE(starts.at(0).at(0).value<BrowserItem*>()->property(), label);
    QCOMPARE(f.browser->currentItem()->property(), label);
    QVERIFY(!f.editor());
    // The row drops its placeholder and shows the value once there is one.
    label->setValue("edited elsewhere"); // what a start-edit handler does
    QCOMPARE(f.browser->treeWidget()->topLevelItem(0)->child(1)->text(1), QString("edited elsewhere"));

    // Without a factory for its manager an entry is shown but not edited.
    TreePropertyBrowser bare;
    // This browser was never given a factory for the manager, though the factory exists and serves
    // the other browser.
    bare.addProperty(noFactory);
    bare.editItem(bare.topLevelItem(noFactory));
    QVERIFY(!bare.findChild<PropertyEditor*>());
    // The one change is the label's setValue() above; none of the attempts to edit changed a
    // value.
    QCOMPARE(changes.count(), 1);
}

// Looks for the secret wherever the row could reveal it, then checks that editing masks it too.
void TestTreePropertyBrowser::passwordsStayMasked()
{
    Fixture f;
    // Echo mode 2 is QLineEdit::Password, as the check on the open editor confirms.
    VariantProperty* editable = f.add(QMetaType::QString, "pw", {{"echoMode", 2}}, "s3cret");
    VariantProperty* readOnly = f.add(QMetaType::QString, "ro", {{"echoMode", 2}, {"readOnly", true}}, "t0psecret");
    QVERIFY(f.show());
    QTreeWidget* tree = f.browser->treeWidget();
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(row);
        // A tooltip or the edit role could give the text away even when the visible text is
        // masked, so all three are read, in both columns.
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::EditRole)}) {
            const QString shown = item->data(1, role).toString() + item->data(0, role).toString();
            QVERIFY2(!shown.contains("s3cret") && !shown.contains("t0psecret"), qPrintable(shown));
        }
        // The mask has a fixed length of eight bullets, so it does not tell that one password has
        // 6 characters and the other 9.
        QCOMPARE(item->text(1), QString(8, QChar(0x2022)));
    }
    f.browser->editItem(f.itemOf(editable));
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QTest::keyClick(edit, Qt::Key_Escape);
    // Being read-only must win here: opening an editor would be a second place for the password to
    // appear.
    f.browser->editItem(f.itemOf(readOnly));
    QVERIFY(!f.editor());
}

// Checks when the start-edit signal comes relative to the editor, and what the context menu signal
// carries on a row and on empty space.
void TestTreePropertyBrowser::startEditAndContextMenuSignals()
{
    Fixture f;
    VariantProperty* value = f.add(QMetaType::Int, "v", {}, 1);
    QVERIFY(f.show());
    QSignalSpy starts(f.browser, &TreePropertyBrowser::propertyStartEdit);
    QSignalSpy menus(f.browser, &TreePropertyBrowser::propertyCustomContextMenuRequested);

    // A handler that makes the item current, as the views do, sees the editor open afterwards.
    BrowserItem* started = nullptr;
    connect(f.browser, &TreePropertyBrowser::propertyStartEdit, this, [&](BrowserItem* item) {
        started = item;
        // Changing the current item inside the signal could close or prevent the edit that is just
        // starting; the editor must open all the same.
        f.browser->setCurrentItem(item);
    });
    QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(value));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(started, f.itemOf(value));
    QVERIFY(f.editor());
    // Closes the editor, so that the menu events below reach a tree that is not being edited.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QWidget* viewport = f.browser->treeWidget()->viewport();
    const QPoint pos = f.valueCell(value);
    // The event is built by hand with both its local and its global position. The local one finds
    // the row; the global one is what the signal passes on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    QCOMPARE(menus.count(), 1);
    QCOMPARE(menus.at(0).at(0).value<BrowserItem*>(), f.itemOf(value));
    QCOMPARE(menus.at(0).at(1).toPoint(), viewport->mapToGlobal(pos));

    // Below the last row there is no item.
    const QPoint empty(5, viewport->height() - 3);
    QContextMenuEvent outside(QContextMenuEvent::Mouse, empty, viewport->mapToGlobal(empty));
    QApplication::sendEvent(viewport, &outside);
    QCOMPARE(menus.count(), 2);
    // The signal still comes, with a null item, so a handler must check the item before it uses
    // it.
    QVERIFY(!menus.at(1).at(0).value<BrowserItem*>());
}

// Takes the entry, the manager's contents or the browser's rows away while an editor is open on
// them. No step may touch a deleted object, and unsaved text is either dropped or reported.
void TestTreePropertyBrowser::entryDestroyedWhileEditing()
{
    Fixture f;
    VariantProperty* text = f.add(QMetaType::QString, "t", {}, "old");
    QVERIFY(f.show());
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);
    f.browser->editItem(f.itemOf(text));
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    // The editor holds changed text at this point, so both its closing and the later focus change
    // could try to commit to an entry that no longer exists.
    delete text;
    QCoreApplication::processEvents();
    f.other->setFocus();
    // Deferred deletions are not delivered by processEvents() when no event loop is running, so
    // they are requested by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!f.editor());
    QCOMPARE(changes.count(), 0);

    // Clearing the manager while an editor is open leaves an empty browser.
    VariantProperty* other = f.add(QMetaType::QString, "o", {}, "x");
    f.browser->editItem(f.itemOf(other));
    // Removes the edited entry and its group together, so the browser loses the editor, the row
    // and the parent row in one call.
    f.manager.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.browser->properties().isEmpty());
    QCOMPARE(f.browser->treeWidget()->topLevelItemCount(), 0);

    // A receiver of the committed value may rebuild the browser and the manager.
    f.group = f.manager.addProperty(VariantPropertyManager::groupTypeId(), "group");
    VariantProperty* rebuilt = f.add(QMetaType::QString, "r", {}, "a");
    QSignalSpy destroyed(&f.manager, &VariantPropertyManager::propertyDestroyed);
    // Runs inside the commit, while the editor is still handling the Return key. When it returns,
    // the entry and its row are gone, so the committing code must not use them again. It is
    // connected after add(), whose own setValue() would otherwise trigger it.
    connect(&f.manager, &VariantPropertyManager::valueChanged, this, [&f] {
        f.browser->clear();
        f.manager.clear();
    });
    f.browser->editItem(f.itemOf(rebuilt));
    QTest::keyClicks(QApplication::focusWidget(), "b");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The two are the new group and its one entry.
    QCOMPARE(destroyed.count(), 2);
    QVERIFY(!f.editor());
    QCOMPARE(f.browser->treeWidget()->topLevelItemCount(), 0);

    // Clearing the browser while a changed value is in an editor says the
    // value once, and leaves no row.
    disconnect(&f.manager, &VariantPropertyManager::valueChanged, this, nullptr);
    // With the handler disconnected, add() can set values again without having the manager cleared
    // in the middle of it.
    f.group = f.manager.addProperty(VariantPropertyManager::groupTypeId(), "group2");
    VariantProperty* kept = f.add(QMetaType::QString, "k", {}, "a");
    // A second row makes sure that the clear deals with neighbours of the edited row as well.
    f.add(QMetaType::QString, "l", {}, "b");
    QSignalSpy dropped(f.browser, &TreePropertyBrowser::changedEditorDropped);
    f.browser->editItem(f.itemOf(kept));
    QTest::keyClicks(QApplication::focusWidget(), "z");
    // This clears only the browser. The entries live on in the manager, which is why "kept" can
    // still be compared below.
    f.browser->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.first().at(0).value<Property*>(), static_cast<Property*>(kept));
    // The second argument carries the unsaved text, so a receiver can tell the user what was lost.
    QVERIFY(dropped.first().at(1).toString().contains(QLatin1Char('z')));
    QCOMPARE(f.browser->treeWidget()->topLevelItemCount(), 0);
    QVERIFY(f.browser->properties().isEmpty());
}

// Changes one value among 20 rows and checks that the repaint stays within that row, so frequent
// updates do not redraw the whole tree.
void TestTreePropertyBrowser::refreshRepaintsOnlyItsRow()
{
    Fixture f;
    QList<VariantProperty*> entries;
    for (int i = 0; i < 20; ++i)
        entries.append(f.add(VariantPropertyManager::numberStringTypeId(), QString("e%1").arg(i), {}, "0"));
    QVERIFY(f.show());
    QWidget* viewport = f.browser->treeWidget()->viewport();
    QTRY_VERIFY(viewport->isVisible());
    // Flushes the paints that come from showing the window; they cover the whole viewport and
    // would spoil the measurement.
    QCoreApplication::processEvents();

    // Declared after the fixture, so it is destroyed first; Qt then drops it from the viewport's
    // event filters.
    PaintRecorder recorder;
    viewport->installEventFilter(&recorder);
    entries.at(7)->setValue("123.5");
    QTRY_VERIFY(recorder.paints > 0);
    const QRect row = f.browser->visualItemRect(f.itemOf(entries.at(7)));
    QVERIFY(!row.isEmpty());
    // The full width of the viewport is allowed and the height is limited to the row. A repaint of
    // the name cell along with the value cell therefore passes, and one of a neighbouring row
    // fails.
    const QRect band(0, row.top(), viewport->width(), row.height());
    const QRect painted = recorder.painted.boundingRect();
    QVERIFY2(band.contains(painted), qPrintable(QString("painted %1,%2 %3x%4 outside row %5..%6")
                                                    .arg(painted.x()).arg(painted.y()).arg(painted.width())
                                                    .arg(painted.height()).arg(band.top()).arg(band.bottom())));
}

// A clear takes every row out of the tree at once; the rows are deleted on
// later turns, or with the browser if it goes first.
void TestTreePropertyBrowser::clearTakesAllRowsAtOnce()
{
    Fixture f;
    QList<VariantProperty*> groups;
    // Gives 100 groups with 3 entries each, 400 rows in all, so that deleting them is worth
    // spreading over several turns.
    for (int g = 0; g < 100; ++g) {
        VariantProperty* group = f.manager.addProperty(VariantPropertyManager::groupTypeId(), QString("g%1").arg(g));
        for (int i = 0; i < 3; ++i) {
            VariantProperty* entry = f.manager.addProperty(QMetaType::QString, QString("e%1").arg(i));
            entry->setValue(QString::number(i));
            group->addSubProperty(entry);
        }
        f.browser->addProperty(group);
        groups << group;
    }
    QVERIFY(f.show());
    QTreeWidget* tree = f.browser->treeWidget();
    QCOMPARE(tree->topLevelItemCount(), 100);

    f.browser->clear();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(f.browser->properties().isEmpty());
    // The entry itself is still alive in the manager; only its item is gone.
    QVERIFY(!f.browser->topLevelItem(groups.first()));
    // Shows that the rows' deletion is still waiting at this point, which the rest of the test
    // depends on.
    QVERIFY(hasSlicedWork());

    // Shown again at once, with its values.
    f.browser->addProperty(groups.at(5));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("g5"));
    QCOMPARE(tree->topLevelItem(0)->child(2)->text(1), QString("2"));

    // Deletes the browser with deletions pending, so the remaining work must not rely on the tree
    // still being there.
    delete f.browser;
    f.browser = nullptr;
    // Runs the leftover work to its end. If a row were deleted twice or work were never finished,
    // this loop would crash or not end.
    while (hasSlicedWork())
        QCoreApplication::processEvents();
}

// A choice's list opened with the mouse stays open (the editor keeps it
// while the list has the focus) until an entry is picked, and that entry is
// committed once.
void TestTreePropertyBrowser::choiceByMouse()
{
    // Opening the list moves the focus away from the box, and in other cases leaving an editor
    // ends the edit. This checks that the editor's own list is an exception.
    Fixture f;
    VariantProperty* property =
        f.add(VariantPropertyManager::enumTypeId(), "p", {{"enumNames", QStringList{"a", "b", "c"}}}, QVariant(0));
    QVERIFY(f.show());
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);
    QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(property));
    PropertyEditor* editor = f.editor();
    QVERIFY(editor);
    auto* box = editor->findChild<QComboBox*>();
    QVERIFY(box);
    // Turns null if the box is deleted, so an editor that closes too early fails a check instead
    // of leaving a dangling pointer.
    QPointer<QComboBox> alive(box);
    // Press and release are sent apart, because the list opens on the press and must survive the
    // release that follows.
    QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
    QTRY_VERIFY(alive && box->view()->isVisible());
    QTest::mouseRelease(box, Qt::LeftButton, {}, box->rect().center());
    QVERIFY(alive && box->view()->isVisible());
    // The browser must still count the entry as being edited while the focus is in the list.
    QVERIFY(f.browser->isEditing(f.itemOf(property)));
    // The pick in the open list (by keys: the list's own mouse handling is
    // the toolkit's).
    QTest::keyClick(box->view(), Qt::Key_Down);
    // From index 0, two steps down reach index 2. Moving through the list is not yet a choice, so
    // nothing is committed.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(property->value(), QVariant(2));
    QTRY_VERIFY(!f.editor());
}

// The font's "..." opens the dialog on the font's own style: OK without a
// change keeps the font (a plain DejaVu Sans does not turn oblique), and
// the row names a style other than the plain one.
void TestTreePropertyBrowser::fontDialogKeepsTheStyle()
{
    // The test compares exact style names, which depend on the installed font, so it is skipped
    // where they cannot match.
    if (!QFontDatabase::styles(QStringLiteral("DejaVu Sans")).contains(QStringLiteral("Oblique")))
        QSKIP("the font DejaVu Sans is not installed");
    Fixture f;
    const QFont plain(QStringLiteral("DejaVu Sans"), 10);
    VariantProperty* property = f.add(QMetaType::QFont, "font", {}, plain);
    QVERIFY(f.show());
    QSignalSpy changes(&f.manager, &VariantPropertyManager::valueChanged);

    // Opens the editor by a click, presses its button and waits for the dialog. It returns null if
    // there is no editor or no button, so the caller has to check the result.
    auto openDialog = [&]() -> QFontDialog* {
        QTest::mouseClick(f.browser->treeWidget()->viewport(), Qt::LeftButton, {}, f.valueCell(property));
        PropertyEditor* editor = f.editor();
        auto* button = editor ? editor->findChild<QToolButton*>() : nullptr;
        if (!button)
            return nullptr;
        button->click();
        QFontDialog* dialog = nullptr;
        QTest::qWaitFor(
            [&] {
                // The dialog is looked up again on each poll, for up to 10 seconds, because it
                // need not exist yet when click() returns.
                dialog = f.window.findChild<QFontDialog*>();
                return dialog && dialog->isVisible();
            },
            10000);
        return dialog;
    };
    QFontDialog* dialog = openDialog();
    QVERIFY(dialog);
    // "Book" is the plain style's name in this font. The dialog must select it explicitly, not
    // fall on another style of the family.
    QCOMPARE(dialog->currentFont().styleName(), QStringLiteral("Book"));
    QVERIFY(!dialog->currentFont().italic());
    dialog->accept();
    // The font is compared as a value and also as text, so a difference in either one is caught.
    QCOMPARE(property->value().value<QFont>(), plain);
    QCOMPARE(property->value().value<QFont>().toString(), plain.toString());
    QCOMPARE(changes.count(), 0);
    // A plain style adds nothing to the row's text: family and size only.
    QCOMPARE(VariantPropertyManager::textForValue(property->value()), QStringLiteral("[DejaVu Sans, 10]"));

    // A style chosen in the dialog is taken and shown.
    QTRY_VERIFY(!f.window.findChild<QFontDialog*>());
    // The wait above matters: openDialog() searches the window for a font dialog and could
    // otherwise return the old one that is about to be deleted.
    dialog = openDialog();
    QVERIFY(dialog);
    // The font is fetched by family, style name and size, so it carries the style name and not
    // just bold and italic flags.
    dialog->setCurrentFont(QFontDatabase::font(QStringLiteral("DejaVu Sans"), QStringLiteral("Bold Oblique"), 10));
    dialog->accept();
    QTRY_COMPARE(changes.count(), 1);
    const QFont chosen = property->value().value<QFont>();
    // The style counts as italic although its name says oblique, since italic() is true for any
    // style other than normal.
    QVERIFY(chosen.bold() && chosen.italic());
    // The same family and size as before, now with the style as a third part.
    QCOMPARE(VariantPropertyManager::textForValue(property->value()), QStringLiteral("[DejaVu Sans, 10, Bold Oblique]"));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTreePropertyBrowser)
#include "tst_tree_property_browser.moc"
