// Opening devices served by Simvex, the simulated controller, run as a
// program of its own on loopback (as a controller is a peer of its own),
// the way the window opens them:
//   BM_OpenLargestSheet  a plant application (zones of 25 to 80 blocks and a
//                        plant sheet of 220 blocks with 350 links) read over
//                        SOX; its largest composite opened until the sheet is
//                        painted.
//   BM_OpenDevice2000    a device with 2,000 components (folders of 50):
//                        connect, read and show the application's sheet
//                        until it is painted; then the whole application
//                        follows through its compiled image ("loaded_ms",
//                        "load_stall_ms": the load the first sheet starts).
// Each reports its time, the longest stall of the event loop and the peak
// resident memory ("peak_kB").
#include "bench_event_loop.h"

#include "app_paths.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "workspace_window.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include "bench_simvex.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoGroup>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Holds the kits, manifests and platforms folders that Controller links into its own data folder.
const QString KitsDir = QStringLiteral(ZEL_APP_DIR "/sedona");

// Presence alone decides: ZEL_BENCH_SMOKE=0 still gives the small run.
bool smokeRun()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE");
}

// Packs x into the top byte, y into the next and 1 into the low bits: meta(2, 2) is 0x02020001,
// written as 33685505. Both must stay within 0 to 255, because a larger y would run into the bits
// of x. The shift is done unsigned so that an x of 128 or more is well defined; it then prints as
// a negative number.
QByteArray meta(int x, int y)
{
    return QByteArray::number(qint32((quint32(x) << 24) | (quint32(y) << 16) | 1u));
}

// The simulator's application with the given components added before its
// end, and the given links.
QByteArray withComponents(const QByteArray& comps, const QByteArray& links)
{
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    // The components become direct children of the application, which is why the link paths built
    // below start at "/". The replacement acts on every occurrence of a tag and does nothing when
    // the tag is absent.
    sax.replace("</app>", comps + "</app>");
    sax.replace("</links>", links + "</links>");
    return sax;
}

// One folder of a plant: ramps and constants feeding a chain of adders
// (every adder input linked), placed in rows of 12.
void addSheet(const QByteArray& name, int blocks, int* id, QByteArray* comps, QByteArray* links)
{
    // At least one ramp and one constant, as the adder loop takes i % consts. A sheet of 220
    // blocks gets 27 ramps, 22 constants and 171 adders, hence 342 links.
    const int ramps = std::max(1, blocks / 8);
    const int consts = std::max(1, blocks / 10);
    // Adders take the remainder, so the folder has exactly "blocks" children for any count from 2
    // up. BM_OpenLargestSheet relies on this number to recognise its sheet.
    const int adders = blocks - ramps - consts;
    *comps += "  <comp name=\"" + name + "\" id=\"" + QByteArray::number((*id)++) + "\" type=\"sys::Folder\">\n";
    int index = 0;
    // The three loops share one index, so the grid runs on from ramps to constants to adders
    // without overlap. Index 12 starts the second row at (2, 9); the last of 220 blocks, index
    // 219, lands at (32, 128).
    auto place = [&index]() {
        const int column = index % 12;
        const int row = index / 12;
        ++index;
        return meta(2 + column * 10, 2 + row * 7);
    };
    for (int i = 0; i < ramps; ++i)
        *comps += "    <comp name=\"r" + QByteArray::number(i) + "\" id=\"" + QByteArray::number((*id)++)
            + "\" type=\"func::Ramp\"><prop name=\"meta\" val=\"" + place() + "\"/></comp>\n";
    for (int i = 0; i < consts; ++i)
        *comps += "    <comp name=\"c" + QByteArray::number(i) + "\" id=\"" + QByteArray::number((*id)++)
            + "\" type=\"types::ConstFloat\"><prop name=\"meta\" val=\"" + place() + "\"/><prop name=\"out\" val=\""
            + QByteArray::number(i) + ".5\"/></comp>\n";
    const QByteArray path = "/" + name + "/";
    // Constants are reused in turn: with 22 of them, c0 feeds a0, a22, a44 and so on.
    for (int i = 0; i < adders; ++i) {
        *comps += "    <comp name=\"a" + QByteArray::number(i) + "\" id=\"" + QByteArray::number((*id)++)
            + "\" type=\"math::Add2\"><prop name=\"meta\" val=\"" + place() + "\"/></comp>\n";
        *links += "  <link from=\"" + path + "c" + QByteArray::number(i % consts) + ".out\" to=\"" + path + "a"
            + QByteArray::number(i) + ".in1\"/>\n";
        // The first adders read the ramps, later ones the adder "ramps" places before them. With
        // 27 ramps, a27 reads a0 and a54 reads a27, which gives 27 parallel chains. A source is
        // always an earlier adder, so no loop can arise.
        const QByteArray from = i < ramps ? "r" + QByteArray::number(i) : "a" + QByteArray::number(i - ramps);
        *links += "  <link from=\"" + path + from + ".out\" to=\"" + path + "a" + QByteArray::number(i) + ".in2\"/>\n";
    }
    *comps += "  </comp>\n";
}

QByteArray plantApplication(int* largest)
{
    QByteArray comps;
    QByteArray links;
    // One counter is passed through all the addSheet calls by pointer, so no two added components
    // get the same id.
    int id = 100;
    // Every zone must stay smaller than the plant sheet, since the benchmark finds that sheet by
    // its number of children.
    const QList<int> zones = smokeRun() ? QList<int>{25, 40} : QList<int>{25, 40, 60, 80, 35, 50};
    for (int z = 0; z < zones.size(); ++z)
        addSheet("zone" + QByteArray::number(z + 1), zones.at(z), &id, &comps, &links);
    *largest = smokeRun() ? 90 : 220;
    addSheet("plant", *largest, &id, &comps, &links);
    return withComponents(comps, links);
}

// 2,000 points in folders of 50 (400 in a smoke run), each point linked to the next.
QByteArray largeApplication(int* count)
{
    const int folders = smokeRun() ? 8 : 40;
    // BM_OpenDevice2000 divides by a literal 50 to count the folders, so the two numbers must
    // change together.
    constexpr int PerFolder = 50;
    *count = folders * PerFolder;
    QByteArray bulk = "  <comp name=\"bulk\" id=\"100\" type=\"sys::Folder\">\n";
    QByteArray links;
    int id = 101;
    for (int f = 0; f < folders; ++f) {
        const QByteArray folder = "f" + QByteArray::number(f);
        bulk += "    <comp name=\"" + folder + "\" id=\"" + QByteArray::number(id++) + "\" type=\"sys::Folder\">\n";
        for (int p = 0; p < PerFolder; ++p) {
            bulk += "      <comp name=\"p" + QByteArray::number(p) + "\" id=\"" + QByteArray::number(id++)
                + "\" type=\"types::WriteFloat\"><prop name=\"meta\" val=\"" + meta(2 + (p % 10) * 10, 2 + (p / 10) * 6)
                + "\"/><prop name=\"in\" val=\"" + QByteArray::number(p) + ".5\"/></comp>\n";
            // The first point of a folder has no predecessor, so a folder has 49 links and its
            // chain never reaches into another folder.
            if (p > 0)
                links += "  <link from=\"/bulk/" + folder + "/p" + QByteArray::number(p - 1) + ".out\" to=\"/bulk/"
                    + folder + "/p" + QByteArray::number(p) + ".in\"/>\n";
        }
        bulk += "    </comp>\n";
    }
    bulk += "  </comp>\n";
    return withComponents(bulk, links);
}

// The controller (the Simvex program) with the application, and a data
// folder whose stand-in compiler hands the same application back as .sax
// (what the full data loader reads the compiled image with).
class Controller
{
public:
    // The image's content is a placeholder: the script written below uses just the name of its
    // argument and never reads the file. A failure here is kept in m_error, as a constructor has
    // no return value.
    explicit Controller(const QByteArray& sax)
        : m_simvex(sax, {{QStringLiteral("app.sab"), QByteArray("compiled image")}})
    {
        QFile prepared(m_files.filePath(QStringLiteral("prepared.sax")));
        // write() returns the number of bytes taken, or -1, so a short write counts as a failure
        // too.
        if (!prepared.open(QIODevice::WriteOnly) || prepared.write(sax) != sax.size()) {
            m_error = QStringLiteral("cannot write the application");
            return;
        }
        // Closing flushes the buffered bytes, so that the script later copies a complete file.
        prepared.close();
        QDir root(m_data.path());
        // Links spare a copy of the kits, while the bin folder next to them is private to this run
        // and can hold the replaced compiler.
        for (const char* name : {"kits", "manifests", "platforms"})
            QFile::link(QDir(KitsDir).absoluteFilePath(QLatin1String(name)), root.filePath(QLatin1String(name)));
        root.mkdir(QStringLiteral("bin"));
        QFile compiler(root.filePath(QStringLiteral("bin/sedonac")));
        // Given /tmp/x/app.sab, the script copies the prepared file to /tmp/x/app.sax: "%%.*" cuts
        // the name at its first dot. The source path is fixed in the text, so m_files must live as
        // long as the script may be run.
        const QByteArray script = "#!/bin/sh\ndir=$(dirname \"$1\"); base=$(basename \"$1\")\ncp '"
            + prepared.fileName().toUtf8() + "' \"$dir/${base%%.*}.sax\"\n";
        if (!compiler.open(QIODevice::WriteOnly) || compiler.write(script) != script.size()) {
            m_error = QStringLiteral("cannot write the compiler");
            return;
        }
        compiler.close();
        // A newly created file has no execute permission, and without it the script could not be
        // started as a program.
        compiler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    quint16 port() const { return m_simvex.port(); }
    // Empty means ready for use. An error of the preparation comes before one of the simulator,
    // and both benchmarks check this before their loop.
    QString error() const { return !m_error.isEmpty() ? m_error : m_simvex.error(); }
    QString dataFolder() const { return m_data.path(); }

private:
    SimvexProcess m_simvex;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    QString m_error;
};

// The least window a DeviceMediator can work with: it groups the undo stacks and counts drawn
// sheets, and ignores the other requests. Reconnecting is among those ignored, so a lost
// connection shows up as a wait that fails.
class BenchWindow : public QMainWindow, public IWorkspaceWindow
{
public:
    QMainWindow* hostWindow() override { return this; }
    void addUndoStack(QUndoStack* s) override { group.addStack(s); }
    void setActiveUndoStack(QUndoStack* s) override { group.setActiveStack(s); }
    void removeUndoStack(QUndoStack* s) override { group.removeStack(s); }
    void showDockWindows() override {}
    void updateActions() override {}
    // The status the window shows once a wire sheet is drawn.
    void showStatusMsg(const QString& text, int) override
    {
        // The match is on the exact text. If the wording changes elsewhere, the count stays at 0
        // and paintSheet gives up when its wait runs out.
        if (text == QLatin1String("WireSheet is ready"))
            ++sheetsReady;
    }
    void requestReconnect(DeviceMediator*, const DeviceInfo*, int) override {}
    QList<QAction*> editActions(bool) override { return {}; }
    QList<QAction*> graphicWidgetActions() override { return {}; }
    QUndoGroup group;
    // A count rather than a flag, so a caller can note it before opening a sheet and tell a new
    // drawing from earlier ones.
    int sheetsReady = 0;
};

// One open device in a window of 1600 x 1000, its pages made as the main
// window makes them when the application has arrived.
struct Device
{
    explicit Device(const Controller& controller)
    {
        window.resize(1600, 1000);
        // The window must be visible, since repaint() on a hidden widget paints nothing.
        window.show();
        mediator = new DeviceMediator(&window);
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        info.port = controller.port();
        info.user = info.password = QStringLiteral("admin");
        info.dataDir = controller.dataFolder();
        info.desc = QStringLiteral("bench");
        mediator->openDevice(info);
    }
    // Tears down in order: close the connection, delete the mediator while the window it refers to
    // still exists, then carry out pending deleteLater() calls. Without the last step those
    // objects could linger into the next iteration and weigh on its time and memory.
    ~Device()
    {
        if (SedonaProxy* p = mediator->getProxy())
            p->close();
        delete mediator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // False until both the device data and its application component exist; makePages and the
    // sheet look-ups are called after that point.
    bool connected() const { return mediator->deviceData() && mediator->deviceData()->appComponent(); }
    void makePages()
    {
        window.setCentralWidget(mediator->createCentralTabWidget());
        mediator->createNavTree();
        mediator->createPaletteStack();
        mediator->createPropertyBrowser();
        mediator->createLinkSheet();
        mediator->createSlotSheet();
        mediator->createNoteSheet();
    }
    // Waits until the sheet opened last is drawn, then paints it.
    bool paintSheet(int readyBefore)
    {
        // readyBefore is the count from before the sheet was opened; one taken afterwards could
        // already include the drawing and the wait would fail.
        if (!runUntil([&] { return window.sheetsReady > readyBefore; }, 120000, 1))
            return false;
        auto* view = qobject_cast<WireSheet::WireSheetView*>(mediator->currentWireSheetView());
        if (!view)
            return false;
        // repaint() draws before it returns, whereas update() would merely queue the work and
        // leave it outside the measured span.
        view->viewport()->repaint();
        return true;
    }

    BenchWindow window;
    DeviceMediator* mediator = nullptr;
};

void BM_OpenLargestSheet(benchmark::State& state)
{
    int largest = 0;
    Controller controller(plantApplication(&largest));
    if (!controller.error().isEmpty()) {
        state.SkipWithError(qPrintable(controller.error()));
        return;
    }
    StallMeter stall;
    double peak = 0;
    int blocks = 0;
    int links = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(controller);
        if (!runUntil([&] { return device->connected(); }, 60000)) {
            // SkipWithError records the failure but does not leave the loop, so a return must
            // follow. The unique_ptr then closes the device.
            state.SkipWithError("no connection");
            return;
        }
        device->makePages();
        // The application as the navigation tree reads it: the whole tree.
        ISedonaData* data = device->mediator->deviceData();
        device->mediator->loadAllData();
        if (!runUntil([&] { return data->appComponent()->isDescendantDataLoaded(Tree); }, 120000)) {
            state.SkipWithError("tree not read");
            return;
        }
        IComponent* sheet = nullptr;
        for (quint16 id : data->components()) {
            IComponent* c = data->component(id);
            // The strict comparison keeps the first of several composites with equally many
            // children.
            if (c && (!sheet || c->kidIds().size() > sheet->kidIds().size()))
                sheet = c;
        }
        // Guards against timing another sheet: the composite found must have exactly the number of
        // blocks that was generated.
        if (!sheet || sheet->kidIds().size() != largest) {
            state.SkipWithError("largest composite not found");
            return;
        }
        const int ready = device->window.sheetsReady;
        // Reset after connecting and reading the tree, so the peak belongs to opening the sheet.
        resetPeak();
        state.ResumeTiming();
        stall.start();
        device->mediator->openMainView(sheet);
        const bool painted = device->paintSheet(ready);
        stall.stop();
        state.PauseTiming();
        if (!painted) {
            state.SkipWithError("sheet not painted");
            return;
        }
        peak = std::max(peak, peakKilobytes());
        WireSheet::WireSheetScene* scene = device->mediator->currentWireSheetScene();
        // Counted in the drawn scene rather than taken from the generator, so the report shows
        // what was really on the sheet. The last iteration's numbers stay.
        blocks = scene->componentItems().size();
        links = scene->linkItems().size();
        // The device is torn down while the clock is paused. Timing must run again afterwards,
        // because the next pass begins by pausing it.
        device.reset();
        state.ResumeTiming();
    }
    state.counters["blocks"] = blocks;
    state.counters["links"] = links;
    state.counters["peak_kB"] = peak;
    stall.report(state);
}

void BM_OpenDevice2000(benchmark::State& state)
{
    int count = 0;
    Controller controller(largeApplication(&count));
    if (!controller.error().isEmpty()) {
        state.SkipWithError(qPrintable(controller.error()));
        return;
    }
    StallMeter stall;
    // A second meter keeps stalls of the background load apart from those before the first sheet
    // is painted.
    StallMeter loadStall;
    double peak = 0;
    double loadedMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        std::unique_ptr<Device> device;
        bool opened = false;
        state.ResumeTiming();
        // This clock is not paused with the benchmark's, so loaded_ms covers the time from
        // connecting through the first sheet to the full load, while the reported time ends at the
        // first sheet.
        QElapsedTimer clock;
        clock.start();
        stall.start();
        device = std::make_unique<Device>(controller);
        // As the main window does when the application has arrived.
        QObject::connect(device->mediator->getProxy()->getData(), &ISedonaData::appComponentLoaded,
                         &device->window, [&] {
                             device->makePages();
                             device->mediator->openMainView(device->mediator->deviceData()->appComponent(), false, true);
                             // Set last, so the wait below moves on to paintSheet after the sheet
                             // has been requested.
                             opened = true;
                         });
        // Zero is the right starting count because each iteration has a new window. The && skips
        // the painting when the application never arrived.
        const bool painted = runUntil([&] { return opened; }, 60000, 1) && device->paintSheet(0);
        stall.stop();
        state.PauseTiming();
        if (!painted) {
            state.SkipWithError("first sheet not painted");
            return;
        }
        // The first sheet has started reading the whole application.
        ISedonaData* data = device->mediator->deviceData();
        loadStall.start();
        // Every point, its folder and the bulk folder.
        const int whole = count + count / 50 + 1;
        const bool loaded = runUntil([&] { return data->components().size() >= whole; }, 120000, 1);
        loadStall.stop();
        loadedMs = double(clock.nsecsElapsed()) / 1e6;
        peak = std::max(peak, peakKilobytes());
        if (!loaded) {
            state.SkipWithError("application not read");
            return;
        }
        device.reset();
        state.ResumeTiming();
    }
    state.counters["components"] = count;
    // The value of the last iteration, whereas peak_kB is the highest of them all.
    state.counters["loaded_ms"] = loadedMs;
    state.counters["load_stall_ms"] = loadStall.longestMs();
    state.counters["peak_kB"] = peak;
    stall.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform when constructed. A value set by the
    // caller wins, for instance to watch the run on a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("opendevice"));
    // Settings go to a temporary folder, so a run neither reads nor changes the user's own. This
    // has to be in place before the first QSettings object is made.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    QTemporaryDir appFolder;
    setAppDirForTesting(appFolder.path());
    registerBuiltInWorkspaceViews();
    DeviceMediator::registerQueuedTypes();
    // Real time is used because much of the work is waiting for the simulator's replies, which CPU
    // time would leave out. The iteration count is fixed, as each one sets up a whole device.
    smokeIterations(benchmark::RegisterBenchmark("BM_OpenLargestSheet", BM_OpenLargestSheet))
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    smokeIterations(benchmark::RegisterBenchmark("BM_OpenDevice2000", BM_OpenDevice2000))
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Initialize removes the options it knows from argv, so whatever remains after the program
    // name is unknown and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
