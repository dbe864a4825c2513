// Filling a shown property browser with 2,000 entries (50 groups of 40) and
// refreshing entry values 1,000 times, each refresh painted before the next.
// The refresh run also reports how much of the tree one refresh repaints;
// both report the longest stall of the event loop.

#include "tree_property_browser.h"
#include "variant_editor_factory.h"

#include "bench_event_loop.h"
#include "variant_property_manager.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <memory>

namespace {

constexpr int kGroups = 50;
// 50 * 40 gives the 2,000 entries in the benchmark's name; changing either constant makes that
// name wrong.
constexpr int kEntriesPerGroup = 40;
constexpr int kRefreshes = 1000;

bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

class PaintRecorder : public QObject
{
public:
    // Adds up over all paint events seen. The filter is installed after the fill, so the first
    // painting is not in it.
    qint64 paintedPixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // The bounding rectangle also covers the gap between separate areas. Two rows of 400 x
            // 20 at y = 0 and y = 100 count as 400 x 120 = 48,000 pixels, not 16,000.
            const QRect rect = static_cast<QPaintEvent*>(event)->region().boundingRect();
            paintedPixels += qint64(rect.width()) * rect.height();
        }
        // False lets the event go on to the viewport; true would swallow the painting that is to
        // be measured.
        return false;
    }
};

struct Setup
{
    Setup()
    {
        browser.setFactoryForManager(&manager, &factory);
        browser.setHeaderVisible(false);
        browser.setRootIsDecorated(false);
        browser.setPropertiesWithoutValueMarked(true);
        browser.resize(400, 600);
        browser.show();
        // Handles the events of showing the empty window now, so that they do not count towards
        // the fill.
        QCoreApplication::processEvents();
    }

    // The same kind of entries the wire sheet shows for a component's slots.
    void fill()
    {
        for (int g = 0; g < kGroups; ++g) {
            VariantProperty* group = manager.addProperty(VariantPropertyManager::groupTypeId(),
                                                         QStringLiteral("control::Add2[add%1]").arg(g));
            for (int e = 0; e < kEntriesPerGroup; ++e) {
                VariantProperty* entry =
                    manager.addProperty(VariantPropertyManager::numberStringTypeId(), QStringLiteral("in%1").arg(e));
                entry->setAttribute(QStringLiteral("numberType"), 6);
                entry->setAttribute(QStringLiteral("decimals"), 2);
                entry->setAttribute(QStringLiteral("minimum"), QStringLiteral("0"));
                entry->setAttribute(QStringLiteral("maximum"), QStringLiteral("100"));
                entry->setAttribute(QStringLiteral("displayFormat"), QStringLiteral("%1 degF [0,100]"));
                // Gives "0.00" to "39.00", inside the minimum and maximum set above.
                entry->setValue(QString::number(e, 'f', 2));
                group->addSubProperty(entry);
                entries.append(entry);
            }
            // The group is added once its 40 entries are in it, so the browser receives it
            // complete.
            browser.addProperty(group);
        }
        // Layout and painting wait in the event queue, so without this call the measured time
        // would leave them out.
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order: the browser goes before the factory and the manager
    // whose properties it shows. The entries list holds plain pointers for looking up.
    VariantPropertyManager manager;
    VariantEditorFactory factory;
    TreePropertyBrowser browser;
    QList<VariantProperty*> entries;
};

void addEntriesToShownBrowser(benchmark::State& state)
{
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration fills an empty browser that is already shown. Creating it is not timed.
        auto setup = std::make_unique<Setup>();
        state.ResumeTiming();
        stall.start();
        setup->fill();
        stall.stop();
        state.PauseTiming();
        if (setup->browser.treeWidget()->topLevelItemCount() != kGroups)
            state.SkipWithError("entries missing");
        // Destroyed while the timer is paused; left to the end of the scope, it would count in the
        // time.
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = kGroups * kEntriesPerGroup;
    stall.report(state);
}

void refreshValues(benchmark::State& state)
{
    Setup setup;
    setup.fill();
    QWidget* viewport = setup.browser.treeWidget()->viewport();
    // The entries in view: a refresh of one of them must be painted.
    QList<VariantProperty*> shown;
    for (VariantProperty* entry : std::as_const(setup.entries)) {
        // value(0) gives null instead of failing when an entry has no item.
        const QRect rect = setup.browser.visualItemRect(setup.browser.items(entry).value(0));
        // Only rows wholly inside the viewport count; one cut off at the edge is left out.
        if (!rect.isEmpty() && viewport->rect().contains(rect))
            shown.append(entry);
    }
    if (shown.isEmpty()) {
        state.SkipWithError("no entry in view");
        return;
    }
    PaintRecorder recorder;
    viewport->installEventFilter(&recorder);
    int round = 0;
    StallMeter stall;
    for (auto _ : state) {
        for (int i = 0; i < kRefreshes; ++i) {
            stall.start();
            // Walks through the visible entries in turn. Round 3 with i = 257 gives 3257 / 100.0,
            // "32.57"; the remainder keeps values from 0.00 to 99.99, below the maximum of 100.
            // Successive values of one entry differ, so there is something to repaint.
            shown.at(i % shown.size())->setValue(QString::number((round * kRefreshes + i) % 10000 / 100.0, 'f', 2));
            // Paints this change before the next one; otherwise Qt would merge many updates into a
            // single paint.
            QCoreApplication::processEvents();
            stall.stop();
        }
        ++round;
    }
    const double viewportPixels = double(viewport->width()) * viewport->height();
    const double refreshes = double(state.iterations()) * kRefreshes;
    state.counters["refreshes"] = kRefreshes;
    // Share of the visible tree one refresh repaints (one row of a full view is about 1/30).
    state.counters["painted_share"] = recorder.paintedPixels / refreshes / viewportPixels;
    stall.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto* add = smokeIterations(benchmark::RegisterBenchmark("AddEntriesToShownBrowser/2000", addEntriesToShownBrowser));
    auto* refresh = smokeIterations(benchmark::RegisterBenchmark("RefreshValues/1000", refreshValues));
    for (auto* bench : {add, refresh}) {
        bench->Unit(benchmark::kMillisecond);
        // One iteration is enough for a smoke run; the number of entries and refreshes stays the
        // same.
        if (smokeRun())
            bench->Iterations(1);
    }
    return runBenchmarks();
}
