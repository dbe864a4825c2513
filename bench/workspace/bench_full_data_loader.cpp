// Reading a whole application of 2,000 components (folders of 50 points,
// each with a value and a link to the next) through its compiled image:
// download from the simulated controller, conversion by a stand-in compiler
// that writes the prepared .sax, and import of tree, values and links.
// Reports the time, the peak resident memory of the load ("peak_kB",
// measured from a reset of the high-water mark just before it) and the
// longest stall of the event loop during it.

#include "bench_event_loop.h"

#include "app_paths.h"
#include "device_mediator.h"
#include "full_data_loader.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "workspace_window.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QUndoGroup>

#include <cstdio>
#include <memory>

namespace {

const QString KitsDir = QStringLiteral(ZEL_APP_DIR "/sedona");
// 40 * 50 points, 40 folders and "bulk" make 2,041 components, with ids 100 to 2140.
constexpr int Folders = 40;
constexpr int PerFolder = 50;
constexpr int FirstBulkId = 100;

// The simulator's application with "bulk": 40 folders of 50 points.
QByteArray largeApplication()
{
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    // An empty result stands for failure; Setup tests for it before it writes any file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    QByteArray bulk = "  <comp name=\"bulk\" id=\"" + QByteArray::number(FirstBulkId) + "\" type=\"sys::Folder\">\n";
    // Links are collected apart from the components because they go into a different section of
    // the document.
    QByteArray links;
    int id = FirstBulkId + 1;
    for (int f = 0; f < Folders; ++f) {
        const QByteArray folder = "f" + QByteArray::number(f);
        bulk += "    <comp name=\"" + folder + "\" id=\"" + QByteArray::number(id++) + "\" type=\"sys::Folder\">\n";
        for (int p = 0; p < PerFolder; ++p) {
            // Each point gets its number and a half as its value, so p7 has in = 7.5.
            bulk += "      <comp name=\"p" + QByteArray::number(p) + "\" id=\"" + QByteArray::number(id++)
                + "\" type=\"types::WriteFloat\">\n        <prop name=\"in\" val=\"" + QByteArray::number(p) + ".5\"/>\n"
                  "      </comp>\n";
            // The first point has no predecessor, so a folder has 49 links and the whole
            // application 1,960. The first one goes from /bulk/f0/p0.out to /bulk/f0/p1.in.
            if (p > 0)
                links += "  <link from=\"/bulk/" + folder + "/p" + QByteArray::number(p - 1) + ".out\" to=\"/bulk/"
                    + folder + "/p" + QByteArray::number(p) + ".in\"/>\n";
        }
        bulk += "    </comp>\n";
    }
    bulk += "  </comp>\n";
    // replace() changes every occurrence and silently does nothing when there is none, so the
    // source must hold each of the two closing tags exactly once.
    sax.replace("</app>", bulk + "</app>");
    sax.replace("</links>", links + "</links>");
    return sax;
}

// Host window for the mediator: it keeps the undo stacks in a group and answers everything else
// with nothing, so a load drives no docks or actions.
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

// The controller with the large application, and a data folder whose
// compiler hands out the same application as .sax.
struct Setup
{
    // Any failure leaves server null, and that is the only thing the benchmark checks. The files
    // and the compiler therefore come first and the server last.
    Setup()
    {
        const QByteArray sax = largeApplication();
        QFile app(controllerFolder.filePath(QStringLiteral("app.sax")));
        QFile image(controllerFolder.filePath(QStringLiteral("app.sab")));
        QFile prepared(files.filePath(QStringLiteral("large.sax")));
        if (sax.isEmpty() || !app.open(QIODevice::WriteOnly) || app.write(sax) != sax.size()
            || !image.open(QIODevice::WriteOnly) || image.write("compiled image") <= 0
            || !prepared.open(QIODevice::WriteOnly) || prepared.write(sax) != sax.size())
            return;
        // Closing flushes Qt's write buffers. The server and the script open these files by name
        // and could otherwise find them cut short.
        app.close();
        image.close();
        prepared.close();
        QDir root(dataFolder.path());
        // The kits, manifests and platforms are linked rather than copied, while bin is a real
        // folder, so that only the compiler differs. The link targets are absolute because a
        // relative one would be resolved from the link's own folder.
        for (const char* name : {"kits", "manifests", "platforms"})
            QFile::link(QDir(KitsDir).absoluteFilePath(QLatin1String(name)), root.filePath(QLatin1String(name)));
        root.mkdir(QStringLiteral("bin"));
        QFile compiler(root.filePath(QStringLiteral("bin/sedonac")));
        // The script writes its result next to its input, under the name up to the first dot: for
        // /tmp/x/app.sab, dir is /tmp/x, base is app.sab and the prepared file lands in
        // /tmp/x/app.sax. The prepared path stands in single quotes and so must not contain one.
        const QByteArray script = "#!/bin/sh\ndir=$(dirname \"$1\"); base=$(basename \"$1\")\ncp '"
            + prepared.fileName().toUtf8() + "' \"$dir/${base%%.*}.sax\"\n";
        if (!compiler.open(QIODevice::WriteOnly) || compiler.write(script) != script.size())
            return;
        // The file must be closed before it is run: closing flushes the text, and Linux refuses to
        // execute a file that is still open for writing.
        compiler.close();
        compiler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        server = std::make_unique<SoxServer>(QDir(controllerFolder.path()), QDir(KitsDir));
        QString error;
        if (!server->loadApp(app.fileName(), &error) || !server->listen(0)) {
            LOG_ERROR() << "simulated controller failed:" << error;
            // Dropping the server turns a failed start into the null that the benchmark tests.
            server.reset();
        }
        setAppDirForTesting(appFolder.path());
    }

    QTemporaryDir appFolder;
    QTemporaryDir controllerFolder;
    QTemporaryDir dataFolder;
    // Holds large.sax, which the script copies at every conversion, so it has to last for all
    // passes.
    QTemporaryDir files;
    std::unique_ptr<SoxServer> server;
};

Setup* setup()
{
    // Never deleted, so the server and the temporary folders serve every pass. The benchmark makes
    // the first call before it opens a device.
    static Setup* instance = new Setup;
    return instance;
}

// One open device.
struct Device
{
    // Needs setup()->server to be there, since the port is read from it without a test.
    Device()
    {
        mediator = new DeviceMediator(&window);
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        info.port = setup()->server->port();
        info.user = info.password = QStringLiteral("admin");
        info.dataDir = setup()->dataFolder.path();
        info.desc = QStringLiteral("bench");
        mediator->openDevice(info);
        ok = runUntil([this] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 20000);
    }
    ~Device()
    {
        // The connection is closed while the mediator still exists. The proxy may be missing if
        // the device never opened.
        if (SedonaProxy* p = mediator->getProxy())
            p->close();
        // The window is a member and is destroyed only after this body, so the mediator never
        // outlives its host.
        delete mediator;
        // Objects released with deleteLater() would otherwise wait for an event loop to return.
        // Deleting them now keeps one pass's leftovers out of the next pass's time and memory.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    BenchWindow window;
    DeviceMediator* mediator = nullptr;
    bool ok = false;
};

// Boxes the program shows during a run: each is closed and printed, and
// the run fails, instead of waiting for a click that never comes.
QStringList& boxesSeen()
{
    // Never cleared, so a single box fails the run even if the load itself went through.
    static QStringList seen;
    return seen;
}
// Called by a timer. A modal box runs an event loop of its own, which still delivers timer events,
// so this gets its turn while the program waits inside the box. Modal widgets other than message
// boxes are left alone.
void closeBoxes()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    const QString text = box->windowTitle() + QStringLiteral(": ") + box->text();
    std::fprintf(stderr, "box shown: %s\n", qPrintable(text));
    boxesSeen() << text;
    box->reject();
}

void BM_FullDataLoad2000(benchmark::State& state)
{
    if (!setup()->server) {
        state.SkipWithError("no simulated controller");
        return;
    }
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, &closeBoxes);
    boxCloser.start(100);
    double peak = 0;
    StallMeter stall;
    for (auto _ : state) {
        // Opening the device is kept out of the time; only the load between the next
        // ResumeTiming() and PauseTiming() counts.
        state.PauseTiming();
        auto device = std::make_unique<Device>();
        if (!device->ok) {
            state.SkipWithError("open failed");
            return;
        }
        ISedonaData* data = device->mediator->deviceData();
        FullDataLoader loader(data);
        bool done = false;
        bool success = false;
        QObject::connect(&loader, &FullDataLoader::dataLoadSuccess, [&] { done = success = true; });
        // A failure sets done but not success, so the wait ends at once instead of running to its
        // limit.
        QObject::connect(&loader, &FullDataLoader::dataLoadFailure, [&] { done = true; });
        resetPeak();
        state.ResumeTiming();
        stall.start();
        // The order matters: there is nothing to wait for if start() refuses, and success has its
        // final value only once the wait is over. The limit is 500 seconds.
        if (!loader.start() || !runUntil([&done] { return done; }, 500000, 1) || !success) {
            state.SkipWithError("load failed");
            return;
        }
        stall.stop();
        state.PauseTiming();
        // Taken before the device is closed, and the largest value over all passes is reported.
        peak = std::max(peak, peakKilobytes());
        // A success signal alone is not enough: a load that brought in too little would look fast.
        // The application's own components count here too, so this is a lower bound and not an
        // exact test.
        if (data->components().size() < Folders * PerFolder) {
            state.SkipWithError("components missing");
            return;
        }
        device.reset();
        if (!boxesSeen().isEmpty()) {
            state.SkipWithError("a box was shown");
            return;
        }
        // The clock must be running again when the pass ends, because the next one starts by
        // pausing it.
        state.ResumeTiming();
    }
    // Worked out from the constants as 40 * 51 + 1 = 2,041, not counted on the device.
    state.counters["components"] = Folders * (PerFolder + 1) + 1;
    state.counters["peak_kB"] = peak;
    stall.report(state);
}

} // namespace

int main(int argc, char** argv)
{
    // Read by the QApplication constructor, so it has to come first; a platform chosen in the
    // environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("fulldataloader"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Applies only to QSettings objects made from here on, so it precedes the first device. It
    // keeps the user's settings out of the run.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    // Registered by a call rather than the BENCHMARK macro, so that the handle can pass through
    // smokeIterations(). Real time is used because the load waits for the socket and the
    // compiler's process, which this process's CPU time would leave out.
    smokeIterations(benchmark::RegisterBenchmark("BM_FullDataLoad2000", BM_FullDataLoad2000))
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
