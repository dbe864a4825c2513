// The clipboard and drops of a graphics page, and the re-binding of what is
// inserted: the base path prompt, the batch binding dialog and the value
// binding dialog of a component drop.

#include "graphicseditor_test_support.h"
#include "reference_platform.h"
#include "slot_editor_support.h"

#include "batch_event_binding_edit_dialog.h"
#include "base_user_lib_box.h"
#include "graphic_view.h"
#include "gx_lib_db.h"
#include "gx_property_visitor.h"
#include "property.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"
#include "required_comp_path_generator.h"
#include "value_binding_dialog.h"
#include "widget_box.h"

#include <QClipboard>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGraphicsSceneDragDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>
#include <QFile>
#include <QtTest>

using namespace GxEditorTest;
using GxTest::Device;

namespace {

// A label whose text shows a slot of a component.
GxWidgetData boundLabel(const QString& name, const QString& compPath, const QString& slot = QStringLiteral("temp"))
{
    GxWidgetData d = GxTest::definition(QStringLiteral("GrLabel"), name, QStringLiteral("Label"));
    GxTest::addProperty(d, QStringLiteral("rect"), QStringLiteral("0,0,40,20"));
    GxTest::addProperty(d, QStringLiteral("text"), QStringLiteral("t"));
    GxValueEvent e;
    e.propName = QStringLiteral("text");
    e.processor.insert(QStringLiteral("value"), QStringLiteral("PassThrough"));
    e.processor.insert(QStringLiteral("dataType"), QStringLiteral("float"));
    // With an empty path the event keeps its processor but has no data source, which makes a label
    // that is prepared for a value but not bound.
    if (!compPath.isEmpty()) {
        e.dataSource.insert(QStringLiteral("compPath"), compPath);
        e.dataSource.insert(QStringLiteral("slotName"), slot);
        // The type is the same for whatever component is named, so callers pass paths of pumps.
        e.dataSource.insert(QStringLiteral("typeName"), QStringLiteral("gxtest::Pump"));
    }
    // Stored under the property's name, the same as propName; bindingOf() reads it back by that
    // name.
    d.valueEvents.insert(QStringLiteral("text"), e);
    return d;
}

// Gives path and slot as one text, such as /Plant/Pump1.temp. An object without a binding gives a
// lone dot, and a missing object or widget gives the marker text, so a failed comparison shows
// which of them it was.
QString bindingOf(GraphicScene* scene, const QString& name)
{
    GxObject* o = scene->getGxObject(name);
    if (!o || !o->widget())
        return QStringLiteral("<none>");
    const GxValueEvent e = o->widget()->valueEvent(QStringLiteral("text"));
    return e.compPath() + QLatin1Char('.') + e.slotName();
}

// Sorted by x, so a test need not know which copy got which new name. Objects compared this way
// need different x values, as equal ones have no fixed order. A missing object shows up as (-1,
// -1).
QList<QPoint> positions(GraphicScene* scene, const QStringList& names)
{
    QList<QPoint> list;
    for (const QString& name : names)
        list << (scene->getGxObject(name) ? scene->getGxObject(name)->pos().toPoint() : QPoint(-1, -1));
    std::sort(list.begin(), list.end(), [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); });
    return list;
}

// Passing false asks for every object of the page; with true the tests below get the selected
// ones.
QStringList sortedNames(GraphicScene* scene)
{
    QStringList names;
    for (GxObject* o : scene->getGxObjects(false))
        names << o->name();
    names.sort();
    return names;
}

// The page's objects as written, each group by its rank of appearance
// (a paste and each redo of it make fresh group names).
QString pageText(GraphicScene* scene)
{
    // Group names in the order g7, g3, g7 come out as 0, 1, 0. Two texts are then equal when the
    // same objects are grouped together, whatever the groups are called.
    QString text = scene->compositeXml(false, false);
    static const QRegularExpression group(QStringLiteral("groupName=\"([^\"]+)\""));
    QStringList seen;
    QString out;
    qsizetype last = 0;
    auto it = group.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!seen.contains(m.captured(1)))
            seen << m.captured(1);
        out += text.mid(last, m.capturedStart() - last) + QStringLiteral("groupName=\"%1\"").arg(seen.indexOf(m.captured(1)));
        last = m.capturedEnd();
    }
    // The text after the last group name, or the whole text when there is none.
    return out + text.mid(last);
}

// Closes message boxes as they come, noting their texts.
class Boxes : public QObject
{
public:
    Boxes()
    {
        // A message box blocks the code that opened it, so it is closed from a timer that runs in
        // the box's own event loop. Make the object before the step that may open a box.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                // A box without an OK button is rejected instead, so that the test cannot hang on
                // it.
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            }
        });
        m_timer.start(5);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace

// Each test works on one or more SceneFixture pages and, where bindings matter, on the device made
// afresh in init(). Where a test uses two pages, the second fixture is made with false, so that it
// shares the first one's application folder. The clipboard is the one of the application, so what
// one page copies the next can paste. The undo stack's count is the main measure: one insertion,
// however many objects it brings, must be one step.
class TstGraphicClipboard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Device> m_device;

    GxObject* addBound(SceneFixture& f, const QString& name, const QPointF& pos, const QString& compPath)
    {
        const GxWidgetData d = boundLabel(name, compPath);
        return f.scene->getGxObject(f.scene->createGxObject(&d, pos));
    }
    // A fragment of one label bound to /Plant/Pump1.temp.
    QByteArray boundFragment(const QString& basePath)
    {
        // Made on a page of its own that is gone on return; only the bytes remain. It takes no
        // folder of its own, as the calling test already has one.
        SceneFixture f(false);
        f.host.data = m_device->data;
        addBound(f, "Label_1", QPointF(40, 60), "/Plant/Pump1");
        GxDoc doc;
        doc.setContent(f.scene->compositeXml(true, false));
        // The base path decides what an insertion asks for: with one, the host's path chooser;
        // without one, the batch binding dialog.
        if (!basePath.isEmpty())
            doc.setBaseBindingPath(basePath);
        return doc.toByteArray();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
        // Installed once for all cases here and taken away again in cleanupTestCase().
        useTestSlotEditor();
    }
    void init()
    {
        ZEL_REQUIRE_REFERENCE();
        m_device = std::make_unique<Device>();
        // A failed check in init() makes Qt Test skip the test function, so no case runs on a half
        // built device.
        QVERIFY(m_device->schemaBuilt);
    }
    void cleanup() { m_device.reset(); }
    void cleanupTestCase() { MakeLinkDialog::setEditorFactory({}); }

    void pasteAtCursorGivesNewNamesInOneStep()
    {
        SceneFixture f;
        // A page as opened, with its canvas (pastes stay inside it).
        f.scene->initCanvas({{"width", "1120"}, {"height", "1120"}});
        f.add("Label_1", QRect(100, 100, 40, 20));
        f.add("Label_2", QRect(160, 120, 40, 20));
        GraphicView view(&f.host, QString(), nullptr, nullptr);
        view.setScene(f.scene);
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.scene->doSelectAll();
        QVERIFY(f.scene->isCopyEnabled());
        f.scene->doCopy(false);
        QVERIFY(f.scene->isPasteEnabled());

        // The cursor over the page: the copies' corner lands at the cursor.
        QCursor::setPos(view.viewport()->mapToGlobal(QPoint(300, 250)));
        // Worked out from where the cursor really is and not from the point asked for, since the
        // window system has the last word on its position.
        const QPointF target = view.mapToScene(view.viewport()->mapFromGlobal(QCursor::pos()));
        // Counted after the setup, as adding the labels may have pushed steps of its own.
        const int steps = f.stack.count();
        f.scene->doPaste();
        QCOMPARE(f.stack.count(), steps + 1);
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2", "Label_3", "Label_4"}));
        GxDoc copied;
        copied.setContent(QApplication::clipboard()->mimeData()->data(GraphicScene::kCompositeMime));
        // The fragment's corner (handle margins included) lands at the cursor.
        const QPoint shift = target.toPoint() - copied.canvasPos();
        QCOMPARE(positions(f.scene, {"Label_3", "Label_4"}),
                 (QList<QPoint>{QPoint(100, 100) + shift, QPoint(160, 120) + shift}));

        // Outside the view: exactly over the copied objects.
        QCursor::setPos(view.mapToGlobal(QPoint(-500, -500)));
        f.scene->doPaste();
        QCOMPARE(positions(f.scene, {"Label_5", "Label_6"}), (QList<QPoint>{QPoint(100, 100), QPoint(160, 120)}));

        // Two pastes, two steps: after two undos only the two original labels are left.
        f.stack.undo();
        f.stack.undo();
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2"}));
        // The fixture owns the scene and deletes it, so it is taken off the view first.
        view.setScene(nullptr);
    }

    void cutAndPasteElsewhereKeepsNames()
    {
        SceneFixture a;
        a.add("Pump", QRect(10, 10, 40, 20));
        a.add("Fan", QRect(70, 10, 40, 20));
        // Only Pump may be selected, or the cut would take Fan along.
        a.scene->clearSelection();
        a.scene->getGxObject("Pump")->setSelected(true);
        a.scene->doCut();
        QCOMPARE(sortedNames(a.scene), QStringList{"Fan"});

        SceneFixture b(false);
        // Fan is on both pages, but only Pump was cut and its name is free here, so it arrives
        // unchanged and at its old place.
        b.add("Fan", QRect(0, 0, 40, 20));
        b.scene->doPaste();
        QCOMPARE(sortedNames(b.scene), (QStringList{"Fan", "Pump"}));
        QCOMPARE(b.scene->getGxObject("Pump")->pos(), QPointF(10, 10));
        QCOMPARE(b.stack.count(), 1);
    }

    // Pasted objects land inside the page, moved in no further than needed;
    // objects wider or higher than the page start at its edge and the page
    // grows to hold them, which is said and undone with the paste.
    void pasteLandsInsideThePage_data()
    {
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<bool>("atPoint");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("landed"); // where the copy of the first lands
        QTest::addColumn<QSize>("page");    // the page after the paste (1000 x 600 before)
        // Together a and b cover x 10 to 100 and y 10 to 60, a block of 90 x 50; the expected
        // places below follow from that size.
        const QRect a(10, 10, 40, 20);
        const QRect b(60, 40, 40, 20);
        // The fragment's corner is the objects' less the handle margin (3).
        QTest::newRow("at the cursor") << a << b << true << QPoint(300, 200) << QPoint(303, 203) << QSize(1000, 600);
        // The block is pushed back until it just fits: 1000 - 90 = 910 and 600 - 50 = 550.
        QTest::newRow("past the bottom-right corner")
            << a << b << true << QPoint(980, 590) << QPoint(910, 550) << QSize(1000, 600);
        // Clamped to the page's origin; the handle margin does not count against the edge.
        QTest::newRow("above and left of the page")
            << a << b << true << QPoint(-100, -50) << QPoint(0, 0) << QSize(1000, 600);
        // Without a point the objects would return to (1010, 610), outside the page, and are moved
        // in by the same rule.
        QTest::newRow("kept place beyond the page") << a.translated(1000, 600) << b.translated(1000, 600) << false
                                                    << QPoint() << QPoint(910, 550) << QSize(1000, 600);
        // The block runs from x 10 to 1050, so it is 1040 wide: it starts at x 0 and the page
        // grows to 1040. The height fits, so y still follows the point: 200 + 3.
        QTest::newRow("wider than the page") << a << QRect(900, 40, 150, 20) << true << QPoint(300, 200)
                                             << QPoint(0, 203) << QSize(1040, 600);
        // The block runs from y 10 to 630, so it is 620 high and starts at y 0, while x keeps its
        // 10.
        QTest::newRow("higher than the page") << a << QRect(60, 580, 40, 50) << false << QPoint() << QPoint(10, 0)
                                              << QSize(1000, 620);
    }

    void pasteLandsInsideThePage()
    {
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        QFETCH(bool, atPoint);
        QFETCH(QPoint, point);
        QFETCH(QPoint, landed);
        QFETCH(QSize, page);
        SceneFixture from;
        from.add("A", first);
        from.add("B", second);
        from.scene->doSelectAll();
        from.scene->doCopy(false);
        SceneFixture to(false);
        to.scene->initCanvas({{"width", "1000"}, {"height", "600"}});
        QSignalSpy said(to.scene, &GraphicScene::statusMessage);
        const QPointF at(point);
        // A null point means the place the objects were copied from.
        to.scene->pasteMimeData(QApplication::clipboard()->mimeData(), atPoint ? &at : nullptr);
        QCOMPARE(to.stack.count(), 1);
        QCOMPARE(to.scene->getGxObject("A")->pos().toPoint(), landed);
        // Whatever the shift, the second object keeps its distance from the first.
        QCOMPARE(to.scene->getGxObject("B")->pos().toPoint(), landed + (second.topLeft() - first.topLeft()));
        QCOMPARE(to.scene->canvas()->size(), page);
        // A page that did not grow must say nothing, and there is no growth to undo.
        if (page == QSize(1000, 600)) {
            QCOMPARE(said.size(), 0);
            return;
        }
        // Said after the window has shown the new selection.
        QTRY_COMPARE(said.size(), 1);
        QCOMPARE(said.first().at(0).toString(), QStringLiteral("The page grew to %1 x %2 to hold the pasted widgets.")
                                                    .arg(page.width())
                                                    .arg(page.height()));
        QVERIFY(to.scene->sceneRect().contains(QRectF(QPointF(0, 0), QSizeF(page))));
        // One undo takes back both the objects and the growth, and the page counts as unmodified
        // again.
        to.stack.undo();
        QCOMPARE(to.scene->getGxObjects(false).size(), 0);
        QCOMPARE(to.scene->canvas()->size(), QSize(1000, 600));
        QVERIFY(!to.scene->isModified());
        to.stack.redo();
        QCOMPARE(to.scene->canvas()->size(), page);
        QCOMPARE(to.scene->getGxObject("A")->pos().toPoint(), landed);
    }

    // A large fragment is read on a worker: its objects come in one undo
    // step once read; a page that goes meanwhile gets nothing.
    void largePasteIsReadOnAWorker()
    {
        SceneFixture a;
        a.add("Pump", QRect(10, 10, 40, 20));
        a.add("Fan", QRect(70, 10, 40, 20));
        a.scene->doSelectAll();
        a.scene->doCopy(false);
        // With the limit at 0 even this small fragment counts as large.
        GraphicScene::setLargeFragmentBytes(0);
        // The limit is static, so it is put back even when a check fails and leaves the function
        // early.
        auto restore = qScopeGuard([] { GraphicScene::setLargeFragmentBytes(1024 * 1024); });

        SceneFixture b(false);
        b.scene->doPaste();
        // Nothing is inserted yet when doPaste() returns; the objects come in once the event loop
        // turns, which QTRY_COMPARE sees to.
        QCOMPARE(b.stack.count(), 0);
        QTRY_COMPARE(sortedNames(b.scene), (QStringList{"Fan", "Pump"}));
        QCOMPARE(b.stack.count(), 1);
        QCOMPARE(b.scene->getGxObject("Pump")->pos(), QPointF(10, 10));

        {
            // The scene is destroyed at the end of this block, right after the paste was started
            // and before the event loop has turned.
            SceneFixture c(false);
            c.scene->doPaste();
        }
    }

    // Many objects are copied and pasted in slices; a paste, an undo or a
    // save that comes before they are done finishes them first.
    void manyObjectsCopiedAndPastedInSlices()
    {
        // Slices are used from 3 objects on and take 2 objects each, so the 6 labels below need
        // three of them.
        GraphicScene::setPasteInSlicesFrom(3, 2);
        auto restore = qScopeGuard([] { GraphicScene::setPasteInSlicesFrom(1000); });
        SceneFixture a;
        QStringList names;
        for (int i = 0; i < 6; ++i) {
            names << QString("W%1").arg(i);
            a.add(names.last(), QRect(10 + 50 * i, 10, 40, 20));
        }
        a.scene->doSelectAll();
        // Emptied so that the paste on the other page cannot live on an older copy.
        QApplication::clipboard()->clear();
        a.scene->doCopy(false);

        // Pasted on another page before the copy was written: that copy.
        SceneFixture b(false);
        b.scene->doPaste();
        // The step is on the stack with the first slice, which is why undo can already reach the
        // whole paste.
        QCOMPARE(b.stack.count(), 1);
        QVERIFY(b.scene->isPasting());
        QCOMPARE(b.scene->getGxObjects(false).size(), 2); // the first slice
        // Undone at once: every pasted object goes; redone: the same come back.
        b.stack.undo();
        QVERIFY(!b.scene->isPasting());
        QVERIFY(sortedNames(b.scene).isEmpty());
        // No event loop turn between redo and save: the save has to complete the page by itself.
        b.stack.redo();
        // Saved at once: all of them are written.
        const QString path = a.app().filePath("page.gr");
        // An empty text means that the file was written.
        QCOMPARE(b.scene->saveToFile(path), QString());
        QCOMPARE(sortedNames(b.scene), names);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).count("<grObject "), 6);

        // Left alone, the paste comes in over the next turns, selected.
        SceneFixture c(false);
        c.scene->doPaste();
        // Each turn may bring in another slice; isPasting() ends with the last one.
        while (c.scene->isPasting())
            QCoreApplication::processEvents();
        QCOMPARE(sortedNames(c.scene), names);
        QCOMPARE(c.scene->selectedItems().size(), 6);
        // A move pushed while a paste comes in finds every object in.
        c.scene->doPaste();
        QCOMPARE(c.stack.count(), 2);
        // The 6 objects from before and the first slice of 2. The move then completes the paste,
        // which gives 12.
        QCOMPARE(c.scene->getGxObjects(false).size(), 8);
        c.scene->moveGxObjects(QPointF(1, 0), {"W0"}, false);
        QVERIFY(!c.scene->isPasting());
        QCOMPARE(c.scene->getGxObjects(false).size(), 12);
    }

    void deleteAndUndoRestoreBindings()
    {
        SceneFixture f;
        f.host.data = m_device->data;
        addBound(f, "Label_1", QPointF(20, 20), "/Plant/Pump1");
        addBound(f, "Label_2", QPointF(80, 20), "/Plant/Pump2");
        f.add("Other", QRect(200, 200, 40, 20));
        // Only the two bound labels go into the group; Other stays out, to show that the deletion
        // leaves the rest of the page alone.
        f.scene->clearSelection();
        f.scene->getGxObject("Label_1")->setSelected(true);
        f.scene->getGxObject("Label_2")->setSelected(true);
        QCOMPARE(f.scene->groupSelection("G"), QString());
        QVERIFY(f.scene->isDeleteEnabled());
        // The group is still selected after grouping, so both labels go and one undo below brings
        // both back.
        f.scene->doDelete(false);
        QCOMPARE(sortedNames(f.scene), QStringList{"Other"});
        f.stack.undo();
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2", "Other"}));
        QCOMPARE(bindingOf(f.scene, "Label_1"), QStringLiteral("/Plant/Pump1.temp"));
        QCOMPARE(bindingOf(f.scene, "Label_2"), QStringLiteral("/Plant/Pump2.temp"));
        // Still one group (under a fresh group name).
        const QString group = f.scene->getGxObject("Label_2")->widget()->groupName();
        QVERIFY(!group.isEmpty());
        QCOMPARE(f.scene->getGxObject("Label_1")->widget()->groupName(), group);
        QCOMPARE(f.scene->getGxObject("Other")->widget()->groupName(), QString());
        QCOMPARE(f.scene->getGxObject("Label_2")->pos(), QPointF(80, 20));
    }

    void commonBasePath_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("common");
        // No paths at all give the root, unlike paths with nothing in common, which give an empty
        // text in the last row.
        QTest::newRow("none") << QStringList() << "/";
        // The slot after the dot is not part of the component path and is dropped.
        QTest::newRow("one slot path") << QStringList{"/a/b/c.x"} << "/a/b/c";
        QTest::newRow("siblings") << QStringList{"/a/b/c.x", "/a/b/d.y"} << "/a/b";
        // As text the two share /a/b, but the comparison goes by whole elements, and bc is not bd.
        QTest::newRow("element, not text") << QStringList{"/a/bc/x", "/a/bd/x"} << "/a";
        // The first two paths narrow the result to /a; the third shares more with the second, but
        // cannot widen it again.
        QTest::newRow("shrinks, never grows") << QStringList{"/a/b/c", "/a/x", "/a/x/y"} << "/a";
        QTest::newRow("disjoint") << QStringList{"/p/q", "/r/s"} << "";
    }
    void commonBasePath()
    {
        QFETCH(QStringList, paths);
        // The leading colons call the function under test and not this slot of the same name.
        // QTEST compares with the data column named.
        QTEST(::commonBasePath(paths), "common");
    }

    void generatorRebasesWholeElements()
    {
        // The old base is replaced in the path itself and in front of a slot. Pump12 merely begins
        // with the same letters and stays. Without a component there is nothing to move to and the
        // list is empty.
        RequiredCompPathGenerator generator("/Plant/Pump1", {"/Plant/Pump1", "/Plant/Pump1.temp", "/Plant/Pump12"});
        QCOMPARE(generator.generate(nullptr), QStringList());
        QCOMPARE(generator.generate(m_device->component(Device::Pump2)),
                 (QStringList{"/Plant/Pump2", "/Plant/Pump2.temp", "/Plant/Pump12"}));
    }

    void basePathPromptRebasesOrCancels()
    {
        SceneFixture f;
        f.host.data = m_device->data;
        QStringList asked;
        bool accept = true;
        // Records what the prompt was given and answers with Pump2. The component is filled in
        // even when accept is false, so the second half shows that the return value alone decides.
        f.host.chooser = [&](const QString& title, const QString& initial, const QString& fallback,
                             ICompPathGenerator* generator, IComponent** chosen) {
            *chosen = m_device->component(Device::Pump2);
            asked << title << initial << fallback << generator->generate(*chosen).join(',');
            return accept;
        };
        const QByteArray fragment = boundFragment("/Plant/Pump1");
        const QPointF at(300, 300);
        // The fragment's own base path becomes the initial path of the prompt, and the argument
        // here its fallback.
        f.scene->insertCompositeData(fragment, &at, "/Plant");
        QCOMPARE(asked, (QStringList{"Choose Base Event Binding Path:", "/Plant/Pump1", "/Plant", "/Plant/Pump2"}));
        QCOMPARE(f.stack.count(), 1);
        QCOMPARE(bindingOf(f.scene, "Label_1"), QStringLiteral("/Plant/Pump2.temp"));
        GxDoc sent;
        sent.setContent(fragment);
        // The label keeps its offset from the fragment's corner, which is what lands at the given
        // point.
        QCOMPARE(f.scene->getGxObject("Label_1")->pos(), at + QPointF(QPoint(40, 60) - sent.canvasPos()));

        // A refused prompt inserts nothing: neither the step count nor the object count moves.
        accept = false;
        f.scene->insertCompositeData(fragment, &at, QString());
        QCOMPARE(f.stack.count(), 1);
        QCOMPARE(f.scene->getGxObjects(false).size(), 1);
    }

    // A re-bound paste is one step; undo gives the page before it, redo the
    // pasted page again (the same names, places and bindings; the groups
    // fresh again). Text that holds no page adds no step.
    void reboundPasteUndoesAndRedoesWhole()
    {
        SceneFixture f;
        f.host.data = m_device->data;
        f.host.chooser = [&](const QString&, const QString&, const QString&, ICompPathGenerator*,
                             IComponent** chosen) {
            *chosen = m_device->component(Device::Pump2);
            return true;
        };
        // A page as opened: its canvas is there before anything is pasted.
        f.scene->initCanvas({{"width", "1120"}, {"height", "1120"}});
        addBound(f, "Label_1", QPointF(40, 60), "/Plant/Pump1");
        addBound(f, "Label_2", QPointF(100, 60), "/Plant/Pump3");
        f.add("Plain", QRect(160, 60, 40, 20));
        f.scene->doSelectAll();
        QCOMPARE(f.scene->groupSelection("G"), QString());
        GxDoc doc;
        doc.setContent(f.scene->compositeXml(true, false));
        // Label_1 lies below this base and Label_2, bound to Pump3, does not; Plain has no binding
        // at all.
        doc.setBaseBindingPath("/Plant/Pump1");
        const QByteArray fragment = doc.toByteArray();
        f.scene->clearSelection();
        // Cleared so that the paste is the only step, and undo ends at the page kept in before.
        f.stack.clear();
        const QString before = pageText(f.scene);
        const QPointF at(300, 400);
        f.scene->insertCompositeData(fragment, &at, QString());
        QCOMPARE(f.stack.count(), 1);
        const QString pasted = pageText(f.scene);
        QCOMPARE(sortedNames(f.scene), (QStringList{"Label_1", "Label_2", "Label_3", "Label_4", "Label_5", "Plain"}));
        // The binding below the old base follows it; the other stays.
        QStringList bindings{bindingOf(f.scene, "Label_3"), bindingOf(f.scene, "Label_4"), bindingOf(f.scene, "Label_5")};
        bindings.sort();
        // The lone dot is the copy of Plain.
        QCOMPARE(bindings, (QStringList{".", "/Plant/Pump2.temp", "/Plant/Pump3.temp"}));
        // The three pasted objects, and only they, are selected.
        QCOMPARE(f.scene->getGxObjects(true).size(), 3);
        const QString group = f.scene->getGxObject("Label_3")->widget()->groupName();
        QVERIFY(!group.isEmpty() && group != f.scene->getGxObject("Label_1")->widget()->groupName());
        QCOMPARE(f.scene->getGroupObjects(group).size(), 3);
        // Twice, so that a redo is also shown to leave a state that undo can take back. pageText()
        // evens out the fresh group names.
        for (int round = 0; round < 2; ++round) {
            f.stack.undo();
            QCOMPARE(pageText(f.scene), before);
            f.stack.redo();
            QCOMPARE(pageText(f.scene), pasted);
        }
        // The first text is not well-formed XML; the second is, but has another root element.
        f.scene->insertCompositeData("<grDoc><canvas>", &at, QString());
        f.scene->insertCompositeData("<other/>", &at, QString());
        QCOMPARE(f.stack.count(), 1);
        QCOMPARE(pageText(f.scene), pasted);
    }

    void batchDialogRebindsBeforeInsert()
    {
        SceneFixture f;
        f.host.data = m_device->data;
        const QByteArray fragment = boundFragment(QString());
        Boxes boxes;
        QStringList rows;
        QList<bool> applied;
        // Set up before the insertion, which blocks in the dialog until this runs. A QVERIFY that
        // fails in here only leaves the lambda, so the results are gathered in rows and applied
        // and compared outside.
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<BatchEventBindingEditDialog*>(modal);
            QVERIFY(dialog);
            QTreeWidget* tree = dialog->widgetTree();
            // The dialog opens on a property item; its parent is the item of the widget.
            QTreeWidgetItem* prop = tree->currentItem();
            QVERIFY(prop && prop->parent());
            rows << prop->parent()->text(0) << prop->text(0) << prop->text(1);
            // The cast holds because useTestSlotEditor() installed this type in initTestCase().
            auto* editor = static_cast<TestSlotEditor*>(dialog->slotEditor());
            QCOMPARE(editor->currentSlotPath(), QStringLiteral("/Plant/Pump1.temp"));
            // A bool slot does not fit the float text: refused, with a word.
            editor->setComponentSlot("/Plant/Pump2", "on");
            applied << dialog->bindEvent();
            editor->setComponentSlot("/Plant/Pump2", "temp");
            applied << dialog->bindEvent();
            rows << prop->text(1);
            // The widget's own item is no property, so binding is refused with a message.
            tree->setCurrentItem(prop->parent());
            applied << dialog->bindEvent();
            dialog->accept();
        });
        f.scene->insertCompositeData(fragment, nullptr, "/Plant");
        QCOMPARE(rows, (QStringList{"Label_1", "text", "/Plant/Pump1.temp", "/Plant/Pump2.temp"}));
        QCOMPARE(applied, (QList<bool>{false, true, false}));
        // Two refusals, two boxes; the binding that succeeded opened none.
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts.at(0).contains("does not fit"), qPrintable(boxes.texts.at(0)));
        QCOMPARE(boxes.texts.at(1), QStringLiteral("Please select a property item."));
        QCOMPARE(f.stack.count(), 1);
        QCOMPARE(bindingOf(f.scene, "Label_1"), QStringLiteral("/Plant/Pump2.temp"));

        // Cancel after an Apply discards the whole fragment.
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<BatchEventBindingEditDialog*>(modal);
            // The binding is applied and then the dialog rejected, so the page must still hold
            // only the label inserted above.
            static_cast<TestSlotEditor*>(dialog->slotEditor())->setComponentSlot("/Plant/Pump3", "temp");
            dialog->bindEvent();
            dialog->reject();
        });
        f.scene->insertCompositeData(fragment, nullptr, QString());
        QCOMPARE(f.stack.count(), 1);
        QCOMPARE(f.scene->getGxObjects(false).size(), 1);
    }

    void componentDropAddsOneBoundWidget()
    {
        SceneFixture f;
        f.host.data = m_device->data;
        // QFile::copy makes no folders, so if the first try fails the folder is created and the
        // copy tried again.
        QVERIFY(QFile::copy(QStringLiteral(ZEL_SOURCE_DIR "/app/graphics/libs/general/basic.xml"),
                            f.app().filePath("graphics/libs/general/basic.xml"))
                || (QDir().mkpath(f.app().filePath("graphics/libs/general"))
                    && QFile::copy(QStringLiteral(ZEL_SOURCE_DIR "/app/graphics/libs/general/basic.xml"),
                                   f.app().filePath("graphics/libs/general/basic.xml"))));
        // Loaded after the file is in place, since the dialog's palette offers what the library
        // database holds.
        GxLibDB::instance()->load();
        QVERIFY(GxLibDB::instance()->widgetData("general.basic.Label"));

        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ValueBindingDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Create Event Binding"));
            dialog->slotEditor()->slotTable()->selectSlot("temp");
            QCOMPARE(dialog->selectedSlotPath(), QStringLiteral("/Plant/Pump1.temp"));
            auto* box = qobject_cast<WidgetBox*>(dialog->widgetBoxWrapper()->currentWidget());
            QVERIFY(box);
            // A wildcard with a recursive match lists the items of the whole tree, below the
            // categories too.
            const auto items = box->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive);
            for (QTreeWidgetItem* item : items) {
                if (item->data(0, WidgetBox::typeKeyRole).toString() == "general.basic.Label")
                    box->setCurrentItem(item);
            }
            QVERIFY(dialog->previewWidget());
            // The drop point (300.4, 199.6) rounded to whole pixels; the finished object lands
            // there as well.
            QCOMPARE(dialog->previewWidget()->rect().topLeft(), QPoint(300, 200));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QMimeData mime;
        // A component drop carries the component's id as decimal text.
        mime.setData(GraphicScene::kComponentMime, QByteArray::number(int(Device::Pump1)));
        // Built by hand and passed straight to dropEvent(), so the actions a real drag would bring
        // are set here too.
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(&mime);
        drop.setScenePos(QPointF(300.4, 199.6));
        drop.setPossibleActions(Qt::CopyAction);
        drop.setProposedAction(Qt::CopyAction);
        // Returns only after the lambda above has pressed OK in the dialog.
        f.scene->dropEvent(&drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f.stack.count(), 1);
        const QList<GxObject*> objects = f.scene->getGxObjects(false);
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects.first()->pos(), QPointF(300, 200));
        QCOMPARE(objects.first()->widget()->valueEvent("text").compPath(), QStringLiteral("/Plant/Pump1"));
        QCOMPARE(objects.first()->widget()->valueEvent("text").slotName(), QStringLiteral("temp"));
        QVERIFY(!f.scene->isFittingAddedObjects());
    }

    // The binding dialog's property panel shows a label's alignment as the
    // view's panel does: by name, with the names to choose from.
    void valueBindingAlignmentRows()
    {
        TestAppDir app;
        QVERIFY(QDir().mkpath(app.filePath("graphics/libs/general")));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_SOURCE_DIR "/app/graphics/libs/general/basic.xml"),
                            app.filePath("graphics/libs/general/basic.xml")));
        GxLibDB::instance()->load();
        // Never shown or executed: the panel is filled by choosing an item in the box.
        ValueBindingDialog dialog(m_device->data, QPoint(5, 5));
        auto* box = qobject_cast<WidgetBox*>(dialog.widgetBoxWrapper()->currentWidget());
        QVERIFY(box);
        for (QTreeWidgetItem* item : box->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) {
            if (item->data(0, WidgetBox::typeKeyRole).toString() == "general.basic.Label")
                box->setCurrentItem(item);
        }
        const QList<Property*> groups = dialog.propertyPanel()->propertyBrowser()->properties();
        QCOMPARE(groups.size(), 1);
        QStringList rows;
        for (Property* row : groups.first()->subProperties()) {
            const QString name = row->propertyName();
            if (name != "hAlign" && name != "vAlign")
                continue;
            // The value as shown and the names offered for it come from different places, the row
            // and its manager's enumNames attribute.
            rows << name + "=" + row->valueText() + " of "
                    + row->propertyManager()->attributeValue(row, "enumNames").toStringList().join(',');
        }
        QCOMPARE(rows, (QStringList{"hAlign=Center of Left,Center,Right", "vAlign=Middle of Top,Middle,Bottom"}));
    }

    void valueBindingDialogRefusals()
    {
        TestAppDir app;
        QDir().mkpath(app.filePath("user_libs/graphic/Pumps"));
        // One library in a folder named Pumps, written before load() so that the box can list it.
        GxTest::writeText(app.filePath("user_libs/graphic/Pumps/pair.grl"), "<grDoc><canvas/></grDoc>");
        GxLibDB::instance()->load();
        Boxes boxes;
        ValueBindingDialog dialog(m_device->data, QPoint(5, 5));
        // A refused OK opens a message box and blocks there until boxes closes it, so the presses
        // can follow each other.
        auto ok = [&dialog] {
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        };
        // Each press gets one condition further: no slot yet, then a slot but no widget, then on
        // the library page a folder in place of a library.
        ok();
        dialog.selectComponent(Device::Pump1);
        dialog.slotEditor()->slotTable()->selectSlot("temp");
        ok();
        dialog.controlPages()->setCurrentIndex(1);
        BaseUserLibBox* libs = dialog.userLibBox();
        const QList<QTreeWidgetItem*> pumps = libs->findItems("Pumps", Qt::MatchExactly);
        QCOMPARE(pumps.size(), 1);
        libs->setCurrentItem(pumps.first());
        ok();
        QCOMPARE(boxes.texts, (QStringList{"Slot is invalid.", "Must select a widget to continue",
                                           "Must select a user_lib to continue"}));
        // The child is the library itself, so this OK is accepted without a box.
        libs->setCurrentItem(pumps.first()->child(0));
        ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The data is the file's content byte for byte, and there is no widget, because the choice
        // was made on the library page.
        QCOMPARE(dialog.getUserLibData(), QByteArray("<grDoc><canvas/></grDoc>"));
        QVERIFY(!dialog.getWidget());
    }
};

QTEST_MAIN(TstGraphicClipboard)
#include "tst_graphic_clipboard.moc"
