// Property editing of the graphics view: which editor a property row opens,
// the JavaScript code editor kept once per widget property, and the slots
// behind the property context menu.

#include "graphicseditor_test_support.h"
#include "modal_watch.h"

#include "browser_item.h"
#include "code_editor_window.h"
#include "dispose_later.h"
#include "graphic_view.h"
#include "gx_property_visitor.h"
#include "make_link_dialog.h"
#include "property.h"
#include "tree_property_browser.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace GxEditorTest;

namespace {

// A code editor window as the web part of the editor makes it.
class FakeCodeEditor : public CodeEditorWindow
{
    Q_OBJECT

public:
    using CodeEditorWindow::CodeEditorWindow;
    // How many connections its code goes out through.
    int codeListeners() const { return receivers(SIGNAL(codeChanged(QString,QString))); }
};

// An empty compPath leaves dataSource empty, so the event exists for the property but points at
// nothing. The tests use this to tell a row with a mere event entry from a bound one; a non-empty
// path is paired with the fixed slot name "out".
GxValueEvent valueEvent(const QString& prop, const QString& compPath)
{
    GxValueEvent e;
    e.propName = prop;
    if (!compPath.isEmpty()) {
        e.dataSource.insert(QStringLiteral("compPath"), compPath);
        e.dataSource.insert(QStringLiteral("slotName"), QStringLiteral("out"));
    }
    return e;
}

// A slot picker that has always chosen the same action.
class FixedSlotEditor : public IComponentSlotEditor
{
public:
    using IComponentSlotEditor::IComponentSlotEditor;
    void setupUi(bool, bool, int, int, bool) override {}
    void setPath(const QString&) override {}
    // The one path this picker can give. chosenActionReachesADynamicWidget() looks for the same
    // text in the widget, its row and the written page, so change them together.
    QString currentSlotPath() const override { return QStringLiteral("/Plant/Pump1.start"); }
    bool isSelectionValid() const override { return true; }
    void refreshSlots(bool) override {}
    SlotTable* slotTable() const override { return nullptr; }
};

// Answers the next message box with a button, noting its text.
class Answer : public QObject
{
public:
    explicit Answer(QMessageBox::StandardButton button)
    {
        // A message box run modally blocks its caller, so the answer has to come from a timer that
        // fires inside the box's own event loop. Ticks that find no message box on top do nothing,
        // and the timer keeps repeating, so one Answer serves several boxes in a row until it is
        // destroyed.
        connect(&m_timer, &QTimer::timeout, this, [this, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                // A box without the wanted button is rejected instead, so that it still closes and
                // the test does not hang.
                box->button(button) ? box->button(button)->click() : box->reject();
            }
        });
        m_timer.start(5);
    }
    // In the order the boxes were answered. The text is taken before the click, while the box is
    // still open.
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace

// Each test builds its own Fixture, but the editor hooks are static members of GraphicView and
// outlive it. A test that needs other hooks must set them before it opens an editor.
class TstGraphicPropertyEditing : public QObject
{
    Q_OBJECT

private:
    // The member order matters: members are destroyed in reverse, so the view goes before the
    // browser, the manager and the scene's host, to which it was given pointers.
    struct Fixture
    {
        Fixture()
        {
            browser.setFactoryForManager(&manager, &factory);
            browser.show();
            view = std::make_unique<GraphicView>(&scene.host, QString(), &manager, &browser);
            view->setScene(scene.scene);
        }
        // Runs before any member is destroyed, so the view lets go of the scene while both still
        // exist.
        ~Fixture() { view->setScene(nullptr); }
        // Makes a label at (10, 10), selects it alone and fills the panel for it. A later call
        // moves the selection on, so take the rows of a widget before adding the next one. The
        // text attributes choose the editor of the "text" row, for example editorClass.
        GxWidget* add(const QString& name, const QList<GxValueEvent>& events,
                      const QHash<QString, QString>& textAttributes = {})
        {
            GxWidgetData d = GxTest::definition(QStringLiteral("GrLabel"), name, QStringLiteral("Label"));
            GxTest::addProperty(d, QStringLiteral("rect"), QStringLiteral("0,0,40,20"));
            GxTest::addProperty(d, QStringLiteral("text"), QStringLiteral("t"), textAttributes);
            GxTest::addProperty(d, QStringLiteral("link"), QString());
            for (const GxValueEvent& e : events)
                d.valueEvents.insert(e.propName, e);
            // createGxObject() returns the name the object really got, which differs from the
            // requested one if that was taken, so the object is looked up by the returned name.
            GxObject* o = scene.scene->getGxObject(scene.scene->createGxObject(&d, QPointF(10, 10)));
            scene.scene->clearSelection();
            o->setSelected(true);
            view->updatePropertyBrowser(true);
            return o->widget();
        }
        // Null when the visitor knows no such property or the browser shows no item for it;
        // value(0) on an empty list gives a null pointer instead of failing.
        BrowserItem* row(GxWidget* widget, const QString& prop)
        {
            Property* p = view->propertyVisitor()->findProperty(widget, prop);
            return p ? browser.items(p).value(0) : nullptr;
        }

        SceneFixture scene;
        VariantPropertyManager manager;
        VariantEditorFactory factory;
        TreePropertyBrowser browser;
        std::unique_ptr<GraphicView> view;
    };

    // One "widget.property" entry for each call of the event editor hook. init() empties it before
    // every test function, so a test compares against its own edits alone.
    QStringList m_eventEdits;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
        // Stands in for the event dialog: it notes the call and hands back an event bound to
        // "/edited". Finding that path in the widget afterwards proves that the view stored the
        // result.
        GraphicView::setEventEditor([this](QObject*, GxWidget* widget, const GxValueEvent& e, QWidget*,
                                           GxValueEvent* result) {
            m_eventEdits << widget->name() + QLatin1Char('.') + e.propName;
            *result = valueEvent(e.propName, QStringLiteral("/edited"));
            return true;
        });
    }
    void cleanupTestCase()
    {
        // The event hook captures this test object, so it must not stay set once the tests are
        // over.
        GraphicView::setEventEditor({});
        GraphicView::setCodeEditor({}, {});
    }
    void init() { m_eventEdits.clear(); }

    void startingAnEditOpensTheFittingEditor()
    {
        Fixture f;
        // Must exist before the "actions" rows are started, since those open message boxes that
        // nobody else would close.
        Answer boxes(QMessageBox::Ok);
        // A bound row opens the event editor, "link" included.
        GxWidget* bound = f.add("Bound", {valueEvent("link", "/a"), valueEvent("text", "")});
        QVERIFY(f.row(bound, "link"));
        f.view->onPropertyStartEdit(f.row(bound, "link"));
        QCOMPARE(m_eventEdits, QStringList{"Bound.link"});
        QCOMPARE(bound->valueEvent("link").compPath(), QStringLiteral("/edited"));

        // "actions" without menu actions explains why nothing opens.
        f.view->onPropertyStartEdit(f.row(bound, "actions"));
        // The only event here has no data source. That is what brings the second message, while
        // "Bound" has a bound "link" and gets the first.
        GxWidget* plain = f.add("Plain", {valueEvent("text", "")});
        f.view->onPropertyStartEdit(f.row(plain, "actions"));
        QCOMPARE(boxes.texts, (QStringList{"There is no action slot on bound component objects",
                                           "To edit actions, add some event binding first."}));

        // The editor class decides for other rows; an unknown one does nothing.
        GxWidget* styled = f.add("Styled", {}, {{"editorClass", "eventEditor"}});
        // "Styled" has no value event at all, so only its editorClass can lead to the event
        // editor.
        f.view->onPropertyStartEdit(f.row(styled, "text"));
        GxWidget* odd = f.add("Odd", {}, {{"editorClass", "colorWheel"}});
        f.view->onPropertyStartEdit(f.row(odd, "text"));
        QCOMPARE(m_eventEdits, (QStringList{"Bound.link", "Styled.text"}));
    }

    void oneCodeEditorPerWidgetProperty()
    {
        Fixture f;
        int made = 0;
        QStringList refreshed;
        // Both functions hold references to locals of this test and are valid only while it runs;
        // the next test that opens a code editor sets its own pair.
        GraphicView::setCodeEditor(
            [&made](const QString&, const QString& code, const QString&, GxWidget*, QWidget* parent) {
                ++made;
                auto* editor = new FakeCodeEditor(parent);
                // Having a parent, the editor would otherwise be embedded in it. The flag makes it
                // a window of its own that still belongs to the parent, where findChild() finds
                // it.
                editor->setWindowFlag(Qt::Window);
                editor->setProperty("code", code);
                return editor;
            },
            [&refreshed](QWidget* editor, GxWidget* widget, const QString* code) {
                // A null code pointer is noted as the bare name, a given code as "name:code", so
                // the list shows whether a refresh carried code.
                refreshed << editor->objectName() + (code ? QStringLiteral(":") + *code : QString());
                Q_UNUSED(widget)
            });
        GxWidget* w = f.add("Adapter", {}, {{"editorClass", "JsCodeEditor"}});
        f.view->onPropertyStartEdit(f.row(w, "text"));
        f.view->onPropertyStartEdit(f.row(w, "text"));
        // Two starts give one editor and one refresh without code: the text in an open editor is
        // not replaced.
        QCOMPARE(made, 1);
        QCOMPARE(refreshed, QStringList{"Adapter.text"});
        auto* editor = f.view->findChild<FakeCodeEditor*>("Adapter.text");
        QVERIFY(editor);
        QCOMPARE(editor->property("code").toString(), QStringLiteral("t"));
        // A hidden editor gets the current code again.
        editor->hide();
        f.view->editJsCode(w, "text");
        QCOMPARE(refreshed.last(), QStringLiteral("Adapter.text:t"));
        emit editor->codeChanged("text", "return 1;");
        QCOMPARE(w->propertyValue("text").toString(), QStringLiteral("return 1;"));
    }

    // An editor kept from before its widget was deleted and made again (cut
    // and paste) sends its code to the widget of now, and the page becomes
    // modified.
    void reopenedCodeEditorReachesTheNewWidget()
    {
        Fixture f;
        GraphicView::setCodeEditor(
            [](const QString&, const QString&, const QString&, GxWidget*, QWidget* parent) {
                auto* editor = new FakeCodeEditor(parent);
                editor->setWindowFlag(Qt::Window);
                return editor;
            },
            [](QWidget*, GxWidget*, const QString*) {});
        GxWidget* first = f.add("Adapter", {}, {{"editorClass", "JsCodeEditor"}});
        f.view->editJsCode(first, "text");
        auto* editor = f.view->findChild<FakeCodeEditor*>("Adapter.text");
        QVERIFY(editor);
        editor->hide();
        f.scene.scene->doCopy(false);
        f.scene.scene->doDelete(false);
        f.scene.scene->doPaste();
        // No event loop returns here between the steps, so objects left to deleteLater() would
        // still be alive. This deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GxObject* again = f.scene.scene->getGxObject("Adapter");
        // The old pointer is only compared, never followed: its widget may be gone by now.
        QVERIFY(again && again->widget() != first);
        // The modified state comes from both the undo stack and the scene's own flag, so both are
        // reset to get a clean start.
        f.scene.stack.setClean();
        f.scene.scene->setChanged(false);
        QVERIFY(!f.view->isModified());
        f.view->editJsCode(again->widget(), "text");
        QCOMPARE(f.view->findChildren<FakeCodeEditor*>("Adapter.text").size(), 1);
        emit editor->codeChanged("text", "return 2;");
        QCOMPARE(again->widget()->propertyValue("text").toString(), QStringLiteral("return 2;"));
        QVERIFY(f.view->isModified());
        // Opened twice, the code still goes out through one connection (a
        // second one would deliver each code twice).
        f.view->editJsCode(again->widget(), "text");
        // Counted directly, because the value check below could not tell: writing the same code
        // twice leaves the same property value.
        QCOMPARE(editor->codeListeners(), 1);
        emit editor->codeChanged("text", "return 3;");
        QCOMPARE(again->widget()->propertyValue("text").toString(), QStringLiteral("return 3;"));
    }

    // The action chosen for an action-editor property of a dynamic web
    // widget reaches the property that its row and the page read.
    void chosenActionReachesADynamicWidget()
    {
        Fixture f;
        MakeLinkDialog::setEditorFactory([](ISedonaData*, QWidget* parent) -> IComponentSlotEditor* {
            return new FixedSlotEditor(parent);
        });
        GxWidgetData d = GxTest::definition(QStringLiteral("GrDynamicWebWidgetEdit"), "Web", QStringLiteral("Button"));
        GxTest::addProperty(d, QStringLiteral("rect"), QStringLiteral("0,0,40,20"));
        GxTest::addProperty(d, QStringLiteral("clickAction"), QString(),
                            {{"type", "QString"}, {"editorClass", "actionEditor"}, {"inlineEditor", "0"}});
        GxObject* o = f.scene.scene->getGxObject(f.scene.scene->createGxObject(&d, QPointF(10, 10)));
        GxWidget* w = o->widget();
        f.scene.scene->clearSelection();
        o->setSelected(true);
        f.view->updatePropertyBrowser(true);
        connect(f.scene.scene, &GraphicScene::propertyChanged, f.view->propertyVisitor(),
                &GxPropertyVisitor::onPropertyChanged); // as an opened page has it
        // Has to be in place before editProperty(), which runs the dialog modally. Accepting is
        // enough, as FixedSlotEditor reports a valid selection from the start.
        ModalWatch watch([](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog)
                dialog->accept();
            return dialog != nullptr;
        });
        f.view->editProperty("Web", "clickAction");
        QVERIFY2(!watch.timedOut(), "no dialog was shown");
        MakeLinkDialog::setEditorFactory(nullptr);
        QCOMPARE(w->property("clickAction").toString(), QStringLiteral("/Plant/Pump1.start"));
        QCOMPARE(w->widgetData()->properties.value("clickAction").toString(), QStringLiteral("/Plant/Pump1.start"));
        // Its row shows it at once.
        Property* row = f.view->propertyVisitor()->findProperty(w, "clickAction");
        QVERIFY(row);
        QCOMPARE(f.manager.variantProperty(row)->value().toString(), QStringLiteral("/Plant/Pump1.start"));
        QDomDocument page;
        QVERIFY(page.setContent(f.scene.scene->compositeXml(false, false)));
        // Stays empty if the page holds no such property, so the comparison below fails in that
        // case too.
        QString written;
        const QDomNodeList properties = page.elementsByTagName("property");
        for (int i = 0; i < properties.size(); ++i) {
            if (properties.at(i).toElement().attribute("name") == "clickAction")
                written = properties.at(i).toElement().attribute("value");
        }
        QCOMPARE(written, QStringLiteral("/Plant/Pump1.start"));
    }

    void contextMenuSlots()
    {
        Fixture f;
        GxWidget* w = f.add("W", {valueEvent("text", "/a")});
        std::unique_ptr<QMenu> menu(f.view->createPropertyContextMenu(f.row(w, "text")));
        QVERIFY(menu);
        QStringList entries;
        QAction* remove = nullptr;
        for (QAction* a : menu->actions()) {
            entries << a->text();
            if (a->text() == QLatin1String("&Delete Event ..."))
                remove = a;
        }
        QVERIFY2(entries.contains("&Edit Event...") && remove, qPrintable(entries.join('|')));
        // The action carries the widget's name and the property rather than pointers, and the
        // slots find their target through them.
        QCOMPARE(remove->data().toStringList(), (QStringList{"W", "text"}));

        {
            // Each Answer lives in its own block, so the one pressing No is gone before the box
            // meant for Yes opens.
            Answer no(QMessageBox::No);
            remove->trigger();
            QVERIFY(w->valueEvent("text").isBound());
            QCOMPARE(no.texts, QStringList{"Are you sure to delete event for 'text'?"});
        }
        {
            Answer yes(QMessageBox::Yes);
            remove->trigger();
            QVERIFY(!w->valueEvent("text").isBound());
        }

        // Action data naming no widget do nothing.
        QAction stray;
        stray.setData(QStringList{"Gone", "text"});
        // The slot takes no target as an argument, so the action has to be triggered through a
        // connection for its data to be read.
        connect(&stray, &QAction::triggered, f.view.get(), &GraphicView::editEvent);
        stray.trigger();
        QCOMPARE(m_eventEdits, QStringList());
    }

    // A step on more objects than the panel refreshes at once, taken after
    // the panel filled or while it fills: every row of the panel ends up
    // showing the object's new place.
    void panelShowsEveryPlaceAfterAStepOnMany_data()
    {
        QTest::addColumn<bool>("whileFilling");
        QTest::newRow("after the panel filled") << false;
        QTest::newRow("while the panel fills") << true;
    }
    void panelShowsEveryPlaceAfterAStepOnMany()
    {
        QFETCH(bool, whileFilling);
        Fixture f;
        // As the view wires a scene it opens.
        connect(f.scene.scene, &GraphicScene::propertyChanged, f.view->propertyVisitor(),
                &GxPropertyVisitor::onPropertyChanged);
        QList<GxWidget*> widgets;
        QStringList names;
        for (int i = 0; i < 120; ++i) {
            widgets << f.add(QStringLiteral("W%1").arg(i), {});
            names << widgets.last()->name();
        }
        f.scene.scene->doSelectAll();
        f.view->updatePropertyBrowser(true);
        // Waiting for the first group stops in the middle of the filling; the other branch waits
        // until no sliced work is left. The comparison after it makes sure that the moves really
        // meet the intended state.
        if (whileFilling)
            QTRY_VERIFY(f.browser.treeWidget()->topLevelItemCount() > 0);
        else
            QTRY_VERIFY(!f.view->isFillingPropertyPanel() && !hasSlicedWork());
        QCOMPARE(f.view->isFillingPropertyPanel(), whileFilling);
        f.scene.scene->moveGxObjects(QPointF(3, 3), names, false);
        // Lets work queued by the first move start, so that the second move arrives on top of it.
        QCoreApplication::processEvents();
        // From (10, 10) the first move leads to (13, 13) and this one to (17, 13). Snapping is off
        // in both; on the grid the places would differ.
        f.scene.scene->moveGxObjects(QPointF(4, 0), names, false);
        QTRY_VERIFY(!f.view->isFillingPropertyPanel() && !hasSlicedWork());
        QTreeWidget* tree = f.browser.treeWidget();
        QCOMPARE(tree->topLevelItemCount(), widgets.size());
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = tree->topLevelItem(i);
            // Stays empty for a group without a "rect" row, which then fails the check below
            // instead of being passed over.
            QString shown;
            for (int c = 0; c < group->childCount(); ++c) {
                if (group->child(c)->text(0) == QLatin1String("rect"))
                    shown = group->child(c)->text(1);
            }
            QVERIFY2(shown.startsWith(QLatin1String("17, 13,")), qPrintable(group->text(0) + ": " + shown));
        }
        // The tree's text was checked above; the widget and the manager's value must agree with
        // it, so a row that is right only on screen does not pass.
        for (GxWidget* w : widgets) {
            QCOMPARE(w->rect().topLeft(), QPoint(17, 13));
            Property* p = f.view->propertyVisitor()->findProperty(w, "rect");
            QVERIFY(p);
            QCOMPARE(f.manager.value(p).toRect().topLeft(), QPoint(17, 13));
        }
    }
};

QTEST_MAIN(TstGraphicPropertyEditing)
#include "tst_graphic_property_editing.moc"
