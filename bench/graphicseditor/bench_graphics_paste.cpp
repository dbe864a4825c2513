// Pasting a fragment of 300 bound widgets whose base binding path is moved
// onto another component: the fragment is read, every binding re-based and
// checked against the device, and the widgets are created in one undo step.
// Reports the process's peak resident memory ("peak_kB") and the longest
// stall of the event loop: the paste runs on its thread.

#include "component.h"
#include "dispose_later.h"
#include "graphic_scene.h"
#include "graphic_view_data.h"
#include "gx_doc.h"
#include "gx_object.h"
#include "gx_widget_data.h"
#include "i_comp_path_generator.h"
#include "i_graphics_host.h"
#include "model2_support.h"
#include "schema.h"
#include "sedona_data.h"

#include <QApplication>
#include <QFile>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include "bench_event_loop.h"
#include "bench_graphics_support.h"
#include "bench_run.h"

namespace {

// An offline device: folders /A and /B, each holding c0 ... c(n-1).
struct Device
{
    explicit Device(int n)
    {
        data = new SedonaData(&commander);
        data->setSedonaDataDir(QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        data->setKits({KitPart(QStringLiteral("sys"), 0x9e2f289bu, QStringLiteral("1.0.0"))});
        ok = data->buildSchema();
        using Model2Test::info;
        QList<quint16> aKids, bKids;
        for (int i = 0; i < n; ++i) {
            aKids << quint16(10 + i);
            bKids << quint16(10 + n + i);
        }
        new Component(0, info(0, 10, QStringLiteral("app"), NoParentId, {1, 2}), data);
        new Component(1, info(0, 11, QStringLiteral("A"), 0, aKids), data);
        b = new Component(2, info(0, 11, QStringLiteral("B"), 0, bKids), data);
        for (int i = 0; i < n; ++i) {
            new Component(quint16(10 + i), info(0, 11, QStringLiteral("c%1").arg(i), 1), data);
            new Component(quint16(10 + n + i), info(0, 11, QStringLiteral("c%1").arg(i), 2), data);
        }
    }
    ~Device() { delete data; }

    Model2Test::FakeCommander commander;
    SedonaData* data = nullptr;
    IComponent* b = nullptr;
    bool ok = false;
};

class Host : public IGraphicsHost
{
public:
    ISedonaData* deviceData() override { return data; }
    QString hostPath() override { return QString(); }
    QString controllerName() override { return QStringLiteral("Bench"); }
    bool chooseComponentPath(const QString&, const QString&, const QString&, ICompPathGenerator* generator,
                             IComponent** chosen) override
    {
        *chosen = target;
        required = generator->generate(target).size();
        return true;
    }
    ISedonaData* data = nullptr;
    IComponent* target = nullptr;
    int required = 0;
};

// n labels in a grid, each bound to /A/c<i>.meta, with base path "/A".
QByteArray fragment(Device& device, int n)
{
    Host host;
    host.data = device.data;
    QUndoStack stack;
    GraphicScene scene(&stack, &host);
    scene.setSceneRect(0, 0, 4000, 4000);
    for (int i = 0; i < n; ++i) {
        GxWidgetData d;
        d.widgetClass = QStringLiteral("GrLabel");
        d.dataType = QStringLiteral("Label");
        d.name = QStringLiteral("Label_%1").arg(i + 1);
        d.propertyNames << QStringLiteral("rect") << QStringLiteral("text");
        d.properties.insert(QStringLiteral("rect"), QStringLiteral("0,0,60,20"));
        d.properties.insert(QStringLiteral("text"), QStringLiteral("v"));
        GxValueEvent e;
        e.propName = QStringLiteral("text");
        e.processor.insert(QStringLiteral("value"), QStringLiteral("PassThrough"));
        e.dataSource.insert(QStringLiteral("compPath"), QStringLiteral("/A/c%1").arg(i));
        e.dataSource.insert(QStringLiteral("slotName"), QStringLiteral("meta"));
        e.dataSource.insert(QStringLiteral("typeName"), QStringLiteral("sys::Folder"));
        d.valueEvents.insert(e.propName, e);
        scene.createGxObject(&d, QPointF(20 + (i % 20) * 70, 20 + (i / 20) * 30));
    }
    GxDoc doc;
    doc.setContent(scene.compositeXml(false, false));
    doc.setBaseBindingPath(QStringLiteral("/A"));
    return doc.toByteArray();
}

void BM_PasteWithRebinding(benchmark::State& state)
{
    const int n = smoke() ? 30 : 300;
    GraphicViewData::instance()->reload();
    Device device(n);
    if (!device.ok) {
        state.SkipWithError("schema of the application's data folder not built");
        return;
    }
    const QByteArray text = fragment(device, n);
    Host host;
    host.data = device.data;
    host.target = device.b;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        QUndoStack stack;
        auto* scene = new GraphicScene(&stack, &host);
        scene->setSceneRect(0, 0, 4000, 4000);
        const QPointF at(100, 100);
        state.ResumeTiming();
        stall.start();
        scene->insertCompositeData(text, &at, QString());
        stall.stop();
        state.PauseTiming();
        const QList<GxObject*> objects = scene->getGxObjects(false);
        if (objects.size() != n || host.required != n
            || objects.first()->widget()->valueEvent(QStringLiteral("text")).compPath().left(3) != QLatin1String("/B/"))
            state.SkipWithError("paste did not re-bind every widget");
        delete scene;
        // The widgets, and the fragment the paste's undo step held, go on the
        // next turns of the event loop, as in the program: not left to pile
        // up from one paste to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runUntil([] { return !hasSlicedWork(); });
        state.ResumeTiming();
    }
    state.counters["widgets"] = n;
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}

} // namespace

BENCHMARK(BM_PasteWithRebinding)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
