// Graphics editor benchmarks: opening (as the page view does), rendering and
// saving a page of 2,000 widgets, and dragging 500 selected widgets by one grid step (one undo
// step). Each run reports the process's peak resident memory ("peak_kB") and
// the longest stall of the event loop: the work runs on its thread.

#include "app_paths.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "graphic_view_data.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_widget_data.h"

#include "bench_event_loop.h"
#include "bench_graphics_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include "bench_run.h"

namespace {

// A page of n labels on a canvas large enough to hold them.
QString writePage(const QString& path, int n)
{
    return writeLabelPage(path, benchLabel(), n, QSize(3600, 1600), 40, QSize(90, 30));
}

struct Page
{
    QTemporaryDir dir;
    QString path;
    int widgets = smoke() ? 200 : 2000;
    Page()
    {
        setAppDirForTesting(dir.path());
        path = dir.filePath(QStringLiteral("page.gr"));
        writePage(path, widgets);
    }
    ~Page() { setAppDirForTesting(QString()); }
};

void runPage(benchmark::State& state, StallMeter& stall, NoHost& host, Page& page, QImage& image);

// Opening the page as the workspace does (a page view, whose scene reads the
// file on a worker and makes the objects in slices), running the event loop
// until the page is in, painting all of it and saving it as the window's Save
// does (read here, written on a worker), until the file is written. Painting
// and saving are two events, with a turn of the event loop between them.
void BM_OpenRenderSave(benchmark::State& state)
{
    Page page;
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    StallMeter stall;
    for (auto _ : state) {
        NoHost host;
        runPage(state, stall, host, page, image);
        // The closed view's scene goes here, outside the measured stretch.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["widgets"] = page.widgets;
    state.counters["bytes"] = QFileInfo(page.path).size();
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

void runPage(benchmark::State& state, StallMeter& stall, NoHost& host, Page& page, QImage& image)
{
    {
        QElapsedTimer t; t.start();
        stall.start();
        GraphicView view(&host, page.path, nullptr, nullptr);
        view.init(nullptr, 7);
        const bool loaded = runUntil([&view] { return !view.isLoading(); });
        const qint64 load = t.restart();
        GraphicScene* scene = view.graphicScene();
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter, QRectF(), scene->sceneRect());
        painter.end();
        const qint64 render = t.restart();
        QCoreApplication::processEvents();
        t.restart();
        QString error = view.saveInBackground();
        const qint64 saveStart = t.restart();
        QObject::connect(&view, &GraphicView::saveFinished, &view, [&error](const QString& e) { error = e; });
        const bool saved = error.isEmpty() && runUntil([scene] { return !scene->isSaving(); });
        stall.stop();
        if (qEnvironmentVariableIsSet("ZEL_BENCH_STEPS"))
            fprintf(stderr, "load %lld render %lld save (begun in) %lld (then written in) %lld\n", load, render, saveStart,
                    t.elapsed());
        benchmark::DoNotOptimize(error);
        if (!loaded || !saved || scene->getGxObjects(false).size() != page.widgets || !error.isEmpty())
            state.SkipWithError("page did not load and save");
    }
}

void BM_DragSelection(benchmark::State& state)
{
    Page page;
    NoHost host;
    QUndoStack stack;
    GraphicScene scene(&stack, &host);
    scene.loadFile(page.path);
    const int count = smoke() ? 50 : 500;
    QStringList names;
    const QList<GxObject*> objects = scene.getGxObjects(false);
    for (int i = 0; i < count && i < objects.size(); ++i) {
        objects.at(i)->setSelected(true);
        names << objects.at(i)->name();
    }
    const double step = GraphicViewData::instance()->gridUnitValue();
    bool right = true;
    StallMeter stall;
    for (auto _ : state) {
        const int before = stack.count();
        stall.start();
        scene.moveGxObjects(QPointF(right ? step : -step, 0), names, true);
        stall.stop();
        right = !right;
        if (stack.count() != before + 1)
            state.SkipWithError("a drag must be one undo step");
    }
    state.counters["moved"] = names.size();
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

} // namespace

BENCHMARK(BM_OpenRenderSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragSelection)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
