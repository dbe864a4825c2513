// The editor's commands on a page of 3,000 widgets, open in a page view whose
// property panel is shown, as in the program: each command runs as its menu
// or key runs it, then the event loop runs until the window has settled. Each
// row gives the longest stall of the event loop ("longest_stall_ms"), which
// must stay under 50 ms. A click on one member of a group of all 3,000, and of
// all 6,000 on a page twice as large (with a move and a delete of that group),
// are measured as well as opening the Edit Event dialog.

#include "app_paths.h"
#include "dispose_later.h"
#include "edit_event_dialog.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_object.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"
#include "widgets/gx_widget.h"

#include "test_data_handle.h"
#include "bench_event_loop.h"
#include "bench_graphics_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QGraphicsSceneDragDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <functional>

#include "bench_run.h"

namespace {

int widgetCount() { return smoke() ? 300 : 3000; }

// Labels in rows of 50: 3,000 on a canvas of 4000 x 2400, more on a taller
// one. Grouped: all of them in one group.
void writePage(const QString& path, int n, bool grouped)
{
    GxWidgetData d = benchLabel();
    d.propertyNames << QStringLiteral("hAlign") << QStringLiteral("vAlign");
    d.properties.insert(QStringLiteral("hAlign"), 1);
    d.properties.insert(QStringLiteral("vAlign"), 1);
    const QSize canvas(4000, n > 3000 ? 4800 : 2400);
    if (!grouped) {
        writeLabelPage(path, d, n, canvas, 50, QSize(80, 30));
        return;
    }
    NoHost host;
    QUndoStack stack;
    GraphicScene scene(&stack, &host);
    scene.initCanvas({{"width", QString::number(canvas.width())}, {"height", QString::number(canvas.height())}});
    for (int i = 0; i < n; ++i) {
        d.name = QStringLiteral("Label_%1").arg(i + 1);
        scene.createGxObject(&d, QPointF(i % 50 * 80, i / 50 * 30));
    }
    scene.clearSelection();
    // Grouped once all are in, with nothing selected.
    for (GxObject* object : scene.getGxObjects(false))
        object->widget()->setGroupName(QStringLiteral("Labels"));
    scene.saveToFile(path);
}

// A page view of the large page with its property panel, as the workspace
// shows it.
struct Editor
{
    QTemporaryDir dir;
    NoHost host;
    QUndoStack stack;
    VariantPropertyManager manager;
    TreePropertyBrowser browser;
    GraphicView* view = nullptr;
    const int count;
    bool ok = false;

    explicit Editor(int n = widgetCount(), bool grouped = false)
        : count(n)
    {
        setAppDirForTesting(dir.path());
        const QString path = dir.filePath(QStringLiteral("page.gr"));
        writePage(path, n, grouped);
        browser.resize(300, 600);
        browser.show();
        view = new GraphicView(&host, path, &manager, &browser);
        // As the workspace wires the panel's entries to the open views.
        QObject::connect(&manager, &VariantPropertyManager::propertyDestroyed, view,
                         [this](Property* property) { view->onPropertyDestroyed(property); });
        view->resize(1000, 700);
        view->show();
        view->init(new TestDataHandle(nullptr, nullptr, &stack), 1);
        ok = runUntil([this] { return !view->isLoading(); })
            && view->graphicScene()->getGxObjects(false).size() == n;
        settle();
    }
    ~Editor()
    {
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setAppDirForTesting(QString());
    }
    GraphicScene* scene() const { return view->graphicScene(); }
    // A click of the left button on the first label, as the mouse gives it.
    void clickFirstLabel()
    {
        GxObject* label = scene()->getGxObject(QStringLiteral("Label_1"));
        if (!label)
            return;
        const QPointF at = view->mapFromScene(label->sceneBoundingRect().center());
        const QPointF global = view->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &release);
    }
    // Whether every object is selected and the property panel shows them all.
    bool allSelectedAndShown() const
    {
        return scene()->selectedItems().size() == count && browser.properties().size() >= count;
    }
    // Waits until the window has finished what it does between commands
    // (filling the property panel, freeing what a command left).
    void idle()
    {
        runUntil([this] { return !view->isFillingPropertyPanel() && !hasSlicedWork(); });
        settle();
    }
    // Runs the event loop until nothing is left to do (posted events, zero
    // timers of work done in slices).
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Runs the command and lets the window settle, measuring the stall; `check`
// (after settling) tells whether the command did its work (a step's checks
// wait for work it does in slices, a move of many objects placing them).
void measure(benchmark::State& state, Editor& editor, StallMeter& stall, const std::function<void()>& command,
             const std::function<bool()>& check, const std::function<void()>& reset = {})
{
    if (!editor.ok) {
        state.SkipWithError("the page did not open");
        return;
    }
    QElapsedTimer steps;
    steps.start();
    stall.start();
    command();
    const qint64 commandMs = steps.restart();
    // The checks are the benchmark's own work: not counted.
    const bool done = runUntil([&] { return stall.uncounted(check); }, 120000, 5);
    Editor::settle();
    stall.stop();
    // ZEL_BENCH_STEPS: how long the command's own call took, and the rest.
    if (qEnvironmentVariableIsSet("ZEL_BENCH_STEPS"))
        fprintf(stderr, "command %lld ms, then settled in %lld ms\n", commandMs, steps.elapsed());
    if (!done)
        state.SkipWithError("the command did not finish");
    if (reset && !state.error_occurred()) {
        state.PauseTiming();
        reset();
        Editor::settle();
        editor.idle();
        state.ResumeTiming();
    }
}

// A command that makes one step of the history (placing its objects a slice
// at a time), measured until it is all done, then undone outside the
// measured time.
void measureStep(benchmark::State& state, Editor& editor, StallMeter& stall, const std::function<void()>& command)
{
    const int before = editor.stack.index();
    measure(
        state, editor, stall, command, [&] { return editor.stack.index() == before + 1 && !hasSlicedWork(); },
        [&] {
            editor.stack.undo();
            editor.scene()->clearSelection();
        });
}

// One step right by the arrow key, as the view gets it.
void pressRight(Editor& editor)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(editor.view, &key);
}

// Selects every object outside the measured time, for the command after it,
// and waits until the property panel shows them all, as a user would.
void selectAllUnmeasured(benchmark::State& state, Editor& editor)
{
    state.PauseTiming();
    editor.scene()->doSelectAll();
    Editor::settle();
    editor.idle();
    state.ResumeTiming();
}

void finish(benchmark::State& state, const StallMeter& stall, int widgets = widgetCount())
{
    state.counters["widgets"] = widgets;
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

void BM_LargePage_SelectAll(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        measure(
            state, editor, stall, [&] { editor.scene()->doSelectAll(); },
            // Done when the property panel shows them all.
            [&] {
                return editor.browser.properties().size() >= widgetCount();
            },
            [&] { editor.scene()->clearSelection(); });
    }
    finish(state, stall);
}

void BM_LargePage_DeleteAllAndUndo(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measure(
            state, editor, stall, [&] { editor.scene()->doDelete(false); },
            [&] { return editor.scene()->getGxObjects(false).isEmpty(); });
        measure(
            state, editor, stall, [&] { editor.stack.undo(); },
            [&] { return editor.scene()->getGxObjects(false).size() == widgetCount(); },
            [&] { editor.scene()->clearSelection(); });
    }
    finish(state, stall);
}

void BM_LargePage_CopyPasteAll(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measure(
            state, editor, stall,
            [&] {
                QApplication::clipboard()->clear();
                editor.scene()->doCopy(false);
            },
            // Done when the copy is on the clipboard.
            [&] {
                const QMimeData* mime = QApplication::clipboard()->mimeData();
                return mime && mime->hasFormat(QString::fromLatin1(GraphicScene::kCompositeMime));
            });
        measure(
            state, editor, stall, [&] { editor.scene()->doPaste(); },
            [&] { return editor.scene()->getGxObjects(false).size() == 2 * widgetCount(); },
            [&] {
                editor.stack.undo();
                editor.scene()->clearSelection();
            });
    }
    finish(state, stall);
}

// One step right by the arrow key with every object selected.
void BM_LargePage_MoveByKey(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measureStep(state, editor, stall, [&] { pressRight(editor); });
    }
    finish(state, stall);
}

// Align Left with every object selected.
void BM_LargePage_AlignLeft(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measureStep(state, editor, stall, [&] { editor.scene()->doAlignment(Qt::AlignLeft); });
    }
    finish(state, stall);
}

// Make Group of every object, then Ungroup.
void BM_LargePage_GroupAll(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measure(
            state, editor, stall, [&] { editor.view->groupSelection(); },
            [&] { return editor.scene()->groupNames(false).size() == 1; },
            [&] {
                editor.scene()->doSelectAll();
                editor.view->ungroupSelection();
                editor.scene()->clearSelection();
            });
    }
    finish(state, stall);
}

// Every object dragged 40 points right and dropped on its page: the drag
// leaves as a page fragment, enters the page, moves and drops.
void BM_LargePage_DragAll(benchmark::State& state)
{
    Editor editor;
    StallMeter stall;
    GraphicScene* scene = editor.scene();
    GraphicScene::setDragRunner([scene](QDrag* drag) {
        const QPointF from(10, 10);
        auto send = [&](QEvent::Type type, const QPointF& at) {
            QGraphicsSceneDragDropEvent event(type);
            event.setMimeData(drag->mimeData());
            event.setScenePos(at);
            event.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
            event.setProposedAction(Qt::MoveAction);
            QCoreApplication::sendEvent(scene, &event);
        };
        send(QEvent::GraphicsSceneDragEnter, from);
        send(QEvent::GraphicsSceneDragMove, from + QPointF(40, 0));
        send(QEvent::GraphicsSceneDrop, from + QPointF(40, 0));
        return Qt::MoveAction;
    });
    for (auto _ : state) {
        selectAllUnmeasured(state, editor);
        measureStep(state, editor, stall,
                    [&] { scene->startObjectDrag(editor.view->viewport(), QPointF(10, 10)); });
    }
    GraphicScene::setDragRunner(nullptr);
    finish(state, stall);
}

// A click on one label of a page whose labels are all in one group: the whole
// group is selected and the property panel shows it. A second click on the
// same label, with the group selected, is measured too.
void clickGroupMember(benchmark::State& state, int n)
{
    Editor editor(n, true);
    StallMeter stall;
    for (auto _ : state) {
        measure(
            state, editor, stall, [&] { editor.clickFirstLabel(); }, [&] { return editor.allSelectedAndShown(); });
        measure(
            state, editor, stall, [&] { editor.clickFirstLabel(); }, [&] { return editor.allSelectedAndShown(); },
            [&] { editor.scene()->clearSelection(); });
    }
    finish(state, stall, n);
}

void BM_LargePage_ClickGroupMember(benchmark::State& state)
{
    clickGroupMember(state, widgetCount());
}

void BM_LargePage6000_ClickGroupMember(benchmark::State& state)
{
    clickGroupMember(state, 2 * widgetCount());
}

// Selects the group of all 6,000 by a click on one of them, outside the
// measured time, and waits until the property panel shows them all.
void clickGroupUnmeasured(benchmark::State& state, Editor& editor)
{
    state.PauseTiming();
    editor.clickFirstLabel();
    runUntil([&] { return editor.allSelectedAndShown(); });
    Editor::settle();
    editor.idle();
    state.ResumeTiming();
}

// One step right by the arrow key with the group of all 6,000 selected.
void BM_LargePage6000_MoveByKey(benchmark::State& state)
{
    Editor editor(2 * widgetCount(), true);
    StallMeter stall;
    for (auto _ : state) {
        clickGroupUnmeasured(state, editor);
        measureStep(state, editor, stall, [&] { pressRight(editor); });
    }
    finish(state, stall, editor.count);
}

// Delete of the group of all 6,000, then its undo.
void BM_LargePage6000_DeleteAndUndo(benchmark::State& state)
{
    Editor editor(2 * widgetCount(), true);
    StallMeter stall;
    for (auto _ : state) {
        clickGroupUnmeasured(state, editor);
        measure(
            state, editor, stall, [&] { editor.scene()->doDelete(false); },
            [&] { return editor.scene()->getGxObjects(false).isEmpty(); });
        measure(
            state, editor, stall, [&] { editor.stack.undo(); },
            [&] { return editor.scene()->getGxObjects(false).size() == editor.count; },
            [&] { editor.scene()->clearSelection(); });
    }
    finish(state, stall, editor.count);
}

// The Edit Event dialog of one label's "text", made and shown as the property
// panel opens it.
void BM_EditEventDialogOpen(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppDirForTesting(dir.path());
    GxWidgetData d;
    d.widgetClass = QStringLiteral("GrLabel");
    d.dataType = QStringLiteral("Label");
    d.name = QStringLiteral("Label_1");
    d.propertyNames = {QStringLiteral("text")};
    d.properties.insert(QStringLiteral("text"), QStringLiteral("x"));
    std::unique_ptr<GxWidget> widget(GxWidget::create(&d, nullptr));
    GxValueEvent event;
    event.propName = QStringLiteral("text");
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        {
            EditEventDialog dialog(nullptr, widget.get(), event);
            dialog.show();
            Editor::settle();
            dialog.hide();
        }
        Editor::settle();
        stall.stop();
    }
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
    setAppDirForTesting(QString());
}

} // namespace

BENCHMARK(BM_LargePage_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargePage_DeleteAllAndUndo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_CopyPasteAll)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_MoveByKey)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_AlignLeft)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_GroupAll)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_DragAll)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage_ClickGroupMember)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage6000_ClickGroupMember)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage6000_MoveByKey)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargePage6000_DeleteAndUndo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EditEventDialogOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
