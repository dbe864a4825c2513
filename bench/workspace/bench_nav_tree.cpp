// The navigation tree of a device with 2,000 components in folders of 50:
// its first display, the expansion of every folder, and how the window keeps
// up with 200 value events a second; and a graphics page of 3,000 widgets
// listed in it.

#include "bench_event_loop.h"

#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "dasp_server.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "workspace_window.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoGroup>

#include <memory>

namespace {

// Given to both the server and the device, so the two sides work from the same kits.
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
constexpr int Folders = 40;
constexpr int PerFolder = 50;
constexpr quint16 FirstBulkId = 100;
// Id, in the simulator's application, of the component whose changing value supplies the events;
// the folder with key 10 is opened to show it.
constexpr quint16 RampId = 11;

bool smokeRun()
{
    // Tests presence only, so even an empty value selects the short run.
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

// The simulator's application with "bulk": 40 folders of 50 points.
QByteArray largeApplication()
{
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    // An empty array marks the failure; Controller notices it when nothing gets written.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    QByteArray bulk = "  <comp name=\"bulk\" id=\"" + QByteArray::number(FirstBulkId) + "\" type=\"sys::Folder\">\n";
    // Ids follow the order of the document: f0 is 101 with points 102 to 151, f1 is 152, and the
    // last point of f39 is 2140. The points carry no values or links.
    int id = FirstBulkId + 1;
    for (int f = 0; f < Folders; ++f) {
        bulk += "    <comp name=\"f" + QByteArray::number(f) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"sys::Folder\">\n";
        for (int p = 0; p < PerFolder; ++p)
            bulk += "      <comp name=\"p" + QByteArray::number(p) + "\" id=\"" + QByteArray::number(id++)
                + "\" type=\"types::WriteFloat\"/>\n";
        bulk += "    </comp>\n";
    }
    bulk += "  </comp>\n";
    // Does nothing if the closing tag is missing, and would insert "bulk" once for each tag if
    // there were several.
    sax.replace("</app>", bulk + "</app>");
    return sax;
}

// Host window for the mediator: undo stacks go into a group, while the calls for docks, actions,
// status texts and reconnecting do nothing, so that the tree is the main thing being drawn.
class BenchWindow : public QMainWindow, public IWorkspaceWindow
{
public:
    QMainWindow* hostWindow() override { return this; }
    void addUndoStack(QUndoStack* s) override { group.addStack(s); }
    void setActiveUndoStack(QUndoStack* s) override { group.setActiveStack(s); }
    void removeUndoStack(QUndoStack* s) override { group.removeStack(s); }
    void showDockWindows() override {}
    void updateActions() override {}
    void showStatusMsg(const QString&, int) override {}
    void requestReconnect(DeviceMediator*, const DeviceInfo*, int) override {}
    QList<QAction*> editActions(bool) override { return {}; }
    QList<QAction*> graphicWidgetActions() override { return {}; }
    QUndoGroup group;
};

struct Controller
{
    Controller()
    {
        QFile sax(folder.filePath(QStringLiteral("app.sax")));
        // Writing an empty array returns 0, so this one test covers both an unreadable source and
        // a failed write.
        if (!sax.open(QIODevice::WriteOnly) || sax.write(largeApplication()) <= 0)
            return;
        // Flushes the document to disk before the server opens it by name.
        sax.close();
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(DataDir));
        SoxServer::Options options;
        options.scanPeriod = 5; // 200 scans a second: one ramp event each
        // Set before the application is loaded and the server listens, so the short scan period
        // holds from the first scan.
        server->setOptions(options);
        QString error;
        if (!server->loadApp(sax.fileName(), &error) || !server->listen(0)) {
            LOG_ERROR() << "simulated controller failed:" << error;
            // A null server is the sign of failure that each benchmark checks before it opens a
            // device.
            server.reset();
        }
    }
    QTemporaryDir folder;
    std::unique_ptr<SoxServer> server;
};

Controller* controller()
{
    // One server for all four benchmarks, built at the first call and never deleted. What differs
    // from pass to pass is the device opened against it.
    static Controller* instance = new Controller;
    return instance;
}

// One open device with its navigation tree shown.
struct Device
{
    // The caller must have checked controller()->server, whose port is read here without a test.
    Device()
    {
        mediator = new DeviceMediator(&window);
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        info.port = controller()->server->port();
        info.user = info.password = QStringLiteral("admin");
        info.dataDir = DataDir;
        info.desc = QStringLiteral("bench");
        mediator->openDevice(info);
        ok = runUntil([this] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 20000);
    }
    ~Device()
    {
        // Closes the connection before the mediator goes. There may be no proxy when opening
        // failed.
        if (SedonaProxy* p = mediator->getProxy())
            p->close();
        // The window member is still alive here, since members are destroyed after the
        // destructor's body.
        delete mediator;
        // Carries out pending deleteLater() calls now, while timing is paused, instead of during
        // the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Builds and shows the tree; true once the application's children show.
    bool showTree()
    {
        // The cast is unchecked, so createNavTree() has to return an AppTreeView. The model is
        // asked for only after this call.
        view = static_cast<AppTreeView*>(mediator->createNavTree());
        view->resize(300, 800);
        view->show();
        model = mediator->navModel();
        view->expand(model->findIndexByKey(0));
        // Expanding only starts the fetch; the rows come through the event loop. The index is
        // looked up again at each test because a plain QModelIndex may not survive changes to the
        // model.
        return runUntil([this] { return model->rowCount(model->findIndexByKey(0)) > 0; }, 20000);
    }

    BenchWindow window;
    DeviceMediator* mediator = nullptr;
    AppTreeView* view = nullptr;
    AppTreeModel* model = nullptr;
    bool ok = false;
};

void BM_NavTreeFirstDisplay(benchmark::State& state)
{
    if (!controller()->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass opens a new device, as a tree that has been shown once has already fetched
        // its first level.
        auto holder = std::make_unique<Device>();
        Device& d = *holder;
        if (!d.ok) {
            state.SkipWithError("open failed");
            return;
        }
        state.ResumeTiming();
        stall.start();
        // The timed part runs from creating the view until the first child row is in the model.
        if (!d.showTree()) {
            state.SkipWithError("tree not shown");
            return;
        }
        stall.stop();
        state.PauseTiming();
        // Closing the device is paused out of the time, and the clock is restarted for the next
        // pass.
        holder.reset();
        state.ResumeTiming();
    }
    stall.report(state);
}
// Real time, because most of the wait is for answers that arrive over the socket, where CPU time
// would say little.
BENCHMARK(BM_NavTreeFirstDisplay)->UseRealTime()->Unit(benchmark::kMillisecond);

// Expands "bulk" and each of its 40 folders, fetching every level.
void BM_NavTreeExpandAll(benchmark::State& state)
{
    if (!controller()->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = std::make_unique<Device>();
        Device& d = *holder;
        // Showing the tree belongs to the preparation here, so the time covers only the levels
        // below the application.
        if (!d.ok || !d.showTree()) {
            state.SkipWithError("open failed");
            return;
        }
        state.ResumeTiming();
        stall.start();
        d.view->expand(d.model->findIndexByKey(int(FirstBulkId)));
        // All 40 folder rows must be there before they are addressed by row number below.
        if (!runUntil([&d] { return d.model->rowCount(d.model->findIndexByKey(int(FirstBulkId))) == Folders; },
                      20000)) {
            state.SkipWithError("bulk not fetched");
            return;
        }
        const QModelIndex bulk = d.model->findIndexByKey(int(FirstBulkId));
        // The smoke run opens a few folders only: every point is one read.
        const int folders = smokeRun() ? 3 : Folders;
        // All folders are expanded before any waiting, so their fetches are outstanding together,
        // as when a whole tree is opened at once.
        for (int f = 0; f < folders; ++f)
            d.view->expand(d.model->index(f, 0, bulk));
        // The test stops at the first folder that does not yet have exactly 50 rows. The wait
        // gives up after 60 seconds.
        const bool done = runUntil([&d, bulk, folders] {
            for (int f = 0; f < folders; ++f) {
                if (d.model->rowCount(d.model->index(f, 0, bulk)) != PerFolder)
                    return false;
            }
            return true;
        }, 60000);
        if (!done) {
            state.SkipWithError("folders not fetched");
            return;
        }
        stall.stop();
        state.PauseTiming();
        holder.reset();
        state.ResumeTiming();
    }
    // Counts the points of the opened folders only: 2,000 in the full run, 150 in the smoke run.
    state.counters["components"] = (smokeRun() ? 3 : Folders) * PerFolder;
    stall.report(state);
}
// One pass is enough, since it already fetches 2,000 points, and it keeps the library from
// repeating the run to steady its figures.
BENCHMARK(BM_NavTreeExpandAll)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Value events at 200 a second for 10 s (1 s in the smoke run) with the
// whole tree expanded, with the longest stall of the event loop.
void BM_NavTreeUnderValueEvents(benchmark::State& state)
{
    if (!controller()->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    const int seconds = smokeRun() ? 1 : 10;
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = std::make_unique<Device>();
        Device& d = *holder;
        if (!d.ok || !d.showTree()) {
            state.SkipWithError("open failed");
            return;
        }
        // The tree as a person keeps it open: the bulk folder with its 40
        // folders, and the folder of the ramp.
        const QModelIndex bulk = d.model->findIndexByKey(int(FirstBulkId));
        d.view->expand(bulk);
        d.view->expand(d.model->findIndexByKey(10));
        // Waits for the folder rows only; the 40 folders themselves stay closed.
        if (!runUntil([&d, bulk] { return d.model->rowCount(bulk) == Folders; }, 30000)) {
            state.SkipWithError("bulk not fetched");
            return;
        }
        // The component belongs to the device's data and must not be used after holder.reset().
        IComponent* ramp = d.mediator->deviceData()->component(RampId);
        if (!ramp) {
            state.SkipWithError("no ramp");
            return;
        }
        // The two handlers below hold a reference to this counter. It stays in scope until after
        // holder.reset(), so no late signal can write to a dead variable.
        qint64 events = 0;
        QObject::connect(ramp, &IComponent::componentPropertyUpdated, [&events](IComponent*, bool) { ++events; });
        QObject::connect(ramp, &IComponent::componentPropertyLoaded, [&events](IComponent*, bool) { ++events; });
        runUntil([&ramp] { return ramp->isDataLoaded(Runtime); }, 5000);
        // The condition is never true, so this is a pause of 300 ms during which events are still
        // handled.
        runUntil([] { return false; }, 300); // let the expanded tree lay out
        // Subscribed only once the tree has settled, and undone after the measurement when timing
        // is paused.
        ramp->subscribe(Runtime, false);
        QElapsedTimer clock;
        StallMeter stall;
        state.ResumeTiming();
        clock.start();
        stall.start();
        // The length is fixed: the condition ends the wait at 10,000 ms, and the limit of 15,000
        // ms is only a backstop. The benchmark's time therefore says nothing about speed; the
        // results are the event rate and the stall.
        runUntil([&clock, seconds] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000, 1);
        stall.stop();
        state.PauseTiming();
        ramp->unsubscribe(Runtime, false);
        // Divided by the planned length: 2,000 events in 10 seconds give 200. A lower figure means
        // that the window did not keep up.
        state.counters["events_per_s"] = double(events) / seconds;
        stall.report(state);
        holder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NavTreeUnderValueEvents)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A page of 3,000 widgets (300 in the smoke run) as the editor writes it.
QByteArray largePage(int widgets)
{
    QByteArray page = "<grDoc><canvas width=\"4000\" height=\"2400\" version=\"1.0\"><layers><layer name=\"Default\">";
    for (int i = 1; i <= widgets; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Widgets stand in a grid of 50 columns, 80 apart, with rows 30 apart. Number 1 is at (80,
        // 0), number 50 at (0, 30) and number 3000 at (0, 1800), so all of them start inside the
        // 4000 by 2400 canvas.
        page += "<grObject name=\"Label_" + n + "\" label=\"\" dataType=\"Label\" widgetClass=\"GrLabel\"><properties>"
            + "<property name=\"text\" value=\"Label " + n + "\"/><property name=\"x\" value=\""
            + QByteArray::number(i % 50 * 80) + "\"/><property name=\"y\" value=\"" + QByteArray::number(i / 50 * 30)
            + "\"/></properties></grObject>";
    }
    return page + "</layer></layers></canvas></grDoc>";
}

// The widgets of a large page listed in the tree when its row is expanded,
// with the longest stall of the event loop.
void BM_NavTreeLargePageWidgets(benchmark::State& state)
{
    if (!controller()->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    const int widgets = smokeRun() ? 300 : 3000;
    StallMeter stall;
    for (auto _ : state) {
        state.PauseTiming();
        auto holder = std::make_unique<Device>();
        Device& d = *holder;
        if (!d.ok || !d.showTree()) {
            state.SkipWithError("open failed");
            return;
        }
        const QModelIndex top = d.model->graphicsTopIndex();
        // The key of the top graphics row serves as the path of the folder where the page is
        // written.
        const QString path = top.data(NodeKeyRole).toString() + QStringLiteral("/large.gr");
        // Creates the folder if it is not there yet; mkpath() also succeeds when it already
        // exists.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Opening for writing empties an existing file, so the page of an earlier pass is
        // replaced, not extended.
        if (!file.open(QIODevice::WriteOnly) || file.write(largePage(widgets)) <= 0) {
            state.SkipWithError("page not written");
            return;
        }
        // The page must be complete on disk before the tree lists it.
        file.close();
        d.view->expand(top);
        QModelIndex page;
        // The condition does work of its own: each test asks the model for further rows and then
        // looks for the page. Its outcome is read from page, so the return value of the wait is
        // not needed.
        runUntil([&] {
            if (d.model->canFetchMore(top))
                d.model->fetchMore(top);
            page = d.model->indexOfGraphic(QStringLiteral("large.gr"));
            return page.isValid();
        }, 10000);
        if (!page.isValid()) {
            state.SkipWithError("page not listed");
            return;
        }
        // Writing the page and finding its row are left out; the time starts with the expansion of
        // that row.
        state.ResumeTiming();
        stall.start();
        d.view->expand(page);
        if (!runUntil([&] { return d.model->rowCount(page) == widgets; }, 60000)) {
            state.SkipWithError("widgets not listed");
            return;
        }
        // This pause lies inside the timed part, so each pass includes about 100 ms of it. Without
        // it, a stall during layout would come after the meter had stopped.
        runUntil([] { return false; }, 100); // the view lays out the rows
        stall.stop();
        state.PauseTiming();
        holder.reset();
        state.ResumeTiming();
    }
    state.counters["widgets"] = widgets;
    stall.report(state);
}
// A fixed number of passes, since each one opens a device and writes a page outside the measured
// time.
BENCHMARK(BM_NavTreeLargePageWidgets)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication constructor, which loads the platform plugin. An explicit
    // choice in the environment is respected.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("navtree"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Only QSettings objects created afterwards use this path, so it is set before any benchmark
    // opens a device.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    // Qt and the benchmark library have taken their own options out of argv by now; anything left
    // is unknown and stops the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
