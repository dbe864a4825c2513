// The wire sheet on a large sheet served by the simulated controller on
// loopback: 255 blocks and 400 links, a full sheet (100 and 160 in a smoke run;
// the SOX tree record counts a component's children in one byte, so one sheet
// holds at most 255 blocks). Time to the first complete paint, routing of
// every link, a full repaint at three zoom levels, and value events (30 of the
// blocks are ramps that change at every scan), each with the longest stall of
// the event loop. The controller is the Simvex program, a process of its own
// as a controller is (ZEL_BENCH_SIMVEX_IN_PROCESS=1 serves it from this
// process instead, its work then counted in the stalls).
#include "component_item.h"
#include "component_loader.h"
#include "dasp_session.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kitbox.h"
#include "link_item.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "tree_property_browser.h"
#include "variant_property_manager.h"
#include "wiresheet_host.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include "test_data_handle.h"
#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include "bench_simvex.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
// Must match the id of the sheet folder that largeApplication() writes.
constexpr quint16 SheetId = 100;

bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

// The constructor of Sheet builds the application from this number and open() waits for exactly as
// many items, so it must not change during a run.
int blockCount()
{
    return smokeRun() ? 100 : 255;
}

// Packs x into the top byte, y into the next and 1 into the low bits. Both must lie between 0 and
// 255, or y would spill into x. An x of 128 or more sets the sign bit, so the text can be
// negative: meta(240, 60) gives -264503295. The shifts are done unsigned for that reason.
QByteArray meta(int x, int y)
{
    return QByteArray::number(qint32((quint32(x) << 24) | (quint32(y) << 16) | 1u));
}

// The simulator's application with a folder of ramps (the changing values),
// constants and adders: each adder takes a constant on in1 and the previous
// adder on in2, the first one a ramp; every input has one link.
QByteArray largeApplication(int blocks, int* linkCount)
{
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    // Integer division keeps the proportions of the full sheet: 255 blocks give 30 ramps, 25
    // constants and 200 adders with 400 links, and 100 blocks give 11, 9 and 80 with 160 links.
    // Below 11 blocks there would be no constant, and the remainder by consts further down would
    // divide by zero.
    const int ramps = blocks * 30 / 255;
    const int consts = blocks * 25 / 255;
    const int adders = blocks - ramps - consts;
    *linkCount = 2 * adders;
    QByteArray comps = "  <comp name=\"sheet\" id=\"100\" type=\"sys::Folder\">\n";
    QByteArray links;
    int id = 101;
    int index = 0;
    // Each call moves on to the next place, so it must be called exactly once for a block. With 25
    // blocks to a row, index 30, the first constant of a full sheet, stands in column 5 of row 1,
    // at x 50 and y 6. The last index, 254, gives 240 and 60, still within a byte.
    auto place = [&index]() {
        const int column = index % 25;
        const int row = index / 25;
        ++index;
        return meta(column * 10, row * 6);
    };
    for (int i = 0; i < ramps; ++i)
        comps += "    <comp name=\"r" + QByteArray::number(i) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"func::Ramp\"><prop name=\"meta\" val=\"" + place()
            + "\"/><prop name=\"period\" val=\"1.0\"/></comp>\n";
    for (int i = 0; i < consts; ++i)
        comps += "    <comp name=\"c" + QByteArray::number(i) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"types::ConstFloat\"><prop name=\"meta\" val=\"" + place() + "\"/><prop name=\"out\" val=\""
            + QByteArray::number(i) + ".5\"/></comp>\n";
    for (int i = 0; i < adders; ++i) {
        comps += "    <comp name=\"a" + QByteArray::number(i) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"math::Add2\"><prop name=\"meta\" val=\"" + place() + "\"/></comp>\n";
        // The constants are shared in turn: with 25 of them adder 27 reads c2, and each constant
        // feeds 8 of the 200 adders.
        links += "  <link from=\"/sheet/c" + QByteArray::number(i % consts) + ".out\" to=\"/sheet/a"
            + QByteArray::number(i) + ".in1\"/>\n";
        // Only r0 is linked, to the first adder. The adders form one chain behind it, so a change
        // of r0 can travel through all of them, while the other ramps change on their own.
        const QByteArray from = i == 0 ? QByteArray("r0") : "a" + QByteArray::number(i - 1);
        links += "  <link from=\"/sheet/" + from + ".out\" to=\"/sheet/a" + QByteArray::number(i) + ".in2\"/>\n";
    }
    comps += "  </comp>\n";
    // Components and links belong to different sections, hence two insertions. Each closing tag
    // must occur once in the file, since replace() acts on every occurrence.
    sax.replace("</app>", comps + "</app>");
    sax.replace("</links>", links + "</links>");
    return sax;
}

// The least a view needs to run outside the main window: a proxy and an undo stack. The side
// sheets and menus are null, the action lists empty, and notifications are dropped.
class Host : public IWireSheetHost
{
public:
    SedonaProxy* proxy() override { return m_proxy; }
    QUndoStack* currentUndoStack() override { return &stack; }
    QTreeWidget* slotSheet() override { return nullptr; }
    LinkSheet* linkSheet() override { return nullptr; }
    NoteSheet* noteSheet() override { return nullptr; }
    void addComponentObjectMenu(QMenu*, int) override {}
    QMenu* createLinkedObjectsMenu(QWidget*, IComponent*, Slot*) override { return nullptr; }
    QMenu* createActionsMenu(QWidget*, IComponent*) override { return nullptr; }
    void tellComponentGone(const QString&, const ComponentIdentity&) override {}
    void tellLinkGone(const QString&, const QString&) override {}
    QVariant viewState(const QString&) override { return QVariant(); }
    void removeViewState(const QString&) override {}
    void focusComponent(int) override {}
    void onActivateLinkedComp(quint16, quint16) override {}
    void doMakeLink(const QString&, const QString&) override {}
    QList<QAction*> editActions(bool) override { return {}; }
    QList<QAction*> undoRedoActions() override { return {}; }
    QList<QAction*> wireSheetActions() override { return {}; }
    bool followThumbViewToggle(QObject*, std::function<void(bool)>) override { return false; }

    // Set by Sheet::open() before the view is created; until then proxy() returns null. The
    // guarded pointer also becomes null when the proxy is deleted.
    QPointer<SedonaProxy> m_proxy;
    QUndoStack stack;
};

// One controller and one open sheet for all benchmarks.
struct Sheet
{
    Sheet()
    {
        const QByteArray app = largeApplication(blockCount(), &linkCount);
        if (!qEnvironmentVariableIsSet("ZEL_BENCH_SIMVEX_IN_PROCESS")) {
            simvex = std::make_unique<SimvexProcess>(app);
            // A process that reported an error is dropped, so that serving() turns false and the
            // benchmarks are skipped.
            if (!simvex->error().isEmpty()) {
                LOG_ERROR() << "simulated controller failed:" << simvex->error();
                simvex.reset();
            }
            return;
        }
        QFile sax(folder.filePath(QStringLiteral("app.sax")));
        if (!sax.open(QIODevice::WriteOnly) || sax.write(app) <= 0)
            return;
        sax.close();
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(DataDir));
        QString error;
        if (!server->loadApp(sax.fileName(), &error) || !server->listen(0)) {
            LOG_ERROR() << "simulated controller failed:" << error;
            server.reset();
        }
    }

    // Opens the device and the sheet; the time from init to the first
    // complete paint of the viewport in milliseconds, -1 on failure.
    double open()
    {
        proxy = std::make_unique<SedonaProxy>(QHostAddress::LocalHost, port(), QStringLiteral("bench"));
        proxy->start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        if (!runUntil([this] { return proxy->getData() && proxy->getData()->appComponent(); }))
            return -1;
        // The sheet is a child of the application, so the proxy knows it only after this load has
        // been answered.
        proxy->getData()->appComponent()->loadChildrenData(Tree);
        if (!runUntil([this] { return proxy->getData()->component(SheetId); }))
            return -1;
        host.m_proxy = proxy.get();
        // The sheet opens in a window that is on the screen already, as the
        // main window is when the user opens one.
        window.resize(1600, 1000);
        window.show();
        // Waiting until the window is exposed, and handling the events that are pending then,
        // keeps the cost of showing it out of the measured time.
        if (!runUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
            return -1;
        QCoreApplication::processEvents();
        view = new WireSheet::WireSheetView(&host, &manager, &browser, &window);
        view->setGeometry(window.rect());
        view->show();
        QElapsedTimer clock;
        // The clock starts after the view is constructed and shown, so only init(), the loading
        // and the first full paint are measured.
        clock.start();
        openStall.start();
        view->init(new TestDataHandle(proxy->getData()->component(SheetId), proxy.get(), &host.stack), 1);
        WireSheet::WireSheetScene* scene = view->sheetScene();
        const int links = linkCount;
        // The sheet counts as complete when the scene holds exactly the expected items, 255 blocks
        // and 400 links in a full run. A surplus item would keep the wait going until it fails.
        if (!runUntil([&] { return scene->componentItems().size() == blockCount() && scene->linkItems().size() == links; },
                      300000, 5))
            return -1;
        // repaint() draws before it returns, so the paint falls inside both the clock and the
        // stall measurement. update() would only queue it.
        view->viewport()->repaint();
        openStall.stop();
        return double(clock.nsecsElapsed()) / 1e6;
    }

    bool serving() const { return server || simvex; }
    quint16 port() const { return server ? server->port() : simvex ? simvex->port() : 0; }

    QTemporaryDir folder;
    std::unique_ptr<SoxServer> server;
    std::unique_ptr<SimvexProcess> simvex;
    std::unique_ptr<SedonaProxy> proxy;
    VariantPropertyManager manager;
    TreePropertyBrowser browser;
    Host host;
    QWidget window;
    WireSheet::WireSheetView* view = nullptr;
    // Filled by open(), which runs once, and kept here so that BM_FirstCompletePaint can report it
    // later.
    StallMeter openStall;
    // A negative value means that the sheet did not open; ready() tests for it.
    double firstPaintMs = -1;
    int linkCount = 0;
};

// Lets main() reach the sheet without calling sheet(), which would build one just to shut it down
// when no benchmark had asked for it.
Sheet* made = nullptr;

Sheet* sheet()
{
    // The static initialiser runs once, so the device is opened a single time, and a failed
    // opening is not tried again by later benchmarks.
    static Sheet* instance = [] {
        made = new Sheet;
        if (made->serving())
            made->firstPaintMs = made->open();
        return made;
    }();
    return instance;
}

// The first benchmark to call this pays for opening the sheet, before its own measuring loop
// begins. It must therefore be called ahead of the loop, and the caller has to return when it
// gives false.
bool ready(benchmark::State& state)
{
    Sheet* s = sheet();
    if (!s->serving() || s->firstPaintMs < 0) {
        state.SkipWithError("sheet not loaded");
        return false;
    }
    return true;
}

void BM_FirstCompletePaint(benchmark::State& state)
{
    if (!ready(state))
        return;
    // Reports the time stored by open() without measuring again; the library expects seconds, so
    // 2,500 ms becomes 2.5. One iteration is enough, as each further one would hand in the same
    // number.
    for (auto _ : state)
        state.SetIterationTime(sheet()->firstPaintMs / 1000.0);
    state.counters["blocks"] = sheet()->view->sheetScene()->componentItems().size();
    state.counters["links"] = sheet()->view->sheetScene()->linkItems().size();
    state.counters["peak_kB"] = peakKilobytes();
    sheet()->openStall.report(state);
}
BENCHMARK(BM_FirstCompletePaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RouteAllLinks(benchmark::State& state)
{
    if (!ready(state))
        return;
    const QList<WireSheet::LinkItem*> links = sheet()->view->sheetScene()->linkItems();
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        // The links are routed one after another without returning to the event loop, so a whole
        // pass is a single uninterrupted stretch.
        for (WireSheet::LinkItem* link : links)
            link->updateLink();
        stall.stop();
    }
    state.counters["links"] = links.size();
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}
BENCHMARK(BM_RouteAllLinks)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state)
{
    if (!ready(state))
        return;
    WireSheet::WireSheetView* view = sheet()->view;
    const double zoom = double(state.range(0)) / 100.0;
    // scale() multiplies the current transform, so the view has to start from 1. The library may
    // call this function several times for one zoom level, and without the reset 0.5 would become
    // 0.25 on the second call.
    view->resetTransform();
    view->scale(zoom, zoom);
    view->centerOn(800, 600);
    // Handles the updates that the new zoom and centre have queued, so they do not fall into the
    // first measured repaint.
    QCoreApplication::processEvents();
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        view->viewport()->repaint();
        stall.stop();
    }
    state.counters["zoom"] = zoom;
    stall.report(state);
    view->resetTransform();
}
BENCHMARK(BM_FullRepaint)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Value events while the sheet is shown: the events received per second.
void BM_ValueEvents(benchmark::State& state)
{
    if (!ready(state))
        return;
    WireSheet::WireSheetScene* scene = sheet()->view->sheetScene();
    qint64 events = 0;
    QList<QMetaObject::Connection> connections;
    // The lambdas refer to the local counter, so the connections are kept and cut again before the
    // function returns; a later event would otherwise write to a variable that is gone.
    for (IComponent* c : scene->components())
        connections << QObject::connect(c, &IComponent::componentPropertyUpdated, [&events](IComponent*, bool) { ++events; });
    const int seconds = smokeRun() ? 1 : 10;
    StallMeter stall;
    for (auto _ : state) {
        events = 0;
        QElapsedTimer clock;
        clock.start();
        stall.start();
        // The condition ends the wait after the chosen span. The limit is 5 seconds longer, 15,000
        // ms for the 10-second run, so it does not cut the measurement short.
        runUntil([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000, 5);
        stall.stop();
    }
    for (const auto& c : connections)
        QObject::disconnect(c);
    // 3,000 events in a 10-second run are reported as 300 per second.
    state.counters["events_per_s"] = double(events) / seconds;
    state.counters["peak_kB"] = peakKilobytes();
    stall.report(state);
}
BENCHMARK(BM_ValueEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // An empty variable is treated like a missing one and gives offscreen; any other value is
    // kept. This has to happen before the QApplication is constructed, which reads it.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    registerCommunicationSessionState();
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    // Keeps the settings of the run in a temporary folder, away from those of the user. It must
    // precede the first QSettings object, as existing ones keep their path.
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    ComponentLoader::setDefaultTimeout(20000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The result is held back because the Sheet is not deleted at exit, so its controller process
    // has to be ended by hand first. The pointer is null when no benchmark needed the sheet, and
    // the reset does nothing when the controller ran in this process.
    const int result = runBenchmarks();
    // The controller's process ends with the benchmarks.
    if (made)
        made->simvex.reset();
    return result;
}
