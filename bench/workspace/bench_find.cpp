// Find over the components of a device with 5,000 points in folders of 50
// (500 in the smoke run), with a filter of three terms. The device is the
// simulator's; the points join its component cache directly, as a whole
// tree load would leave them. The search runs on the event loop's thread, so
// its time is also the stall it makes.

#include "bench_event_loop.h"

#include "device_mediator.h"
#include "component.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit.h"
#include "logger.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "workspace_window.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QUndoGroup>

#include <memory>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
constexpr int PerFolder = 50;
// Ids run from here without gaps: "bulk" takes 100, then each folder takes one id followed by 50
// for its points. The full run ends at 100 + 100 * 51 = 5200, well inside quint16. The
// application's own components must stay clear of this range.
constexpr quint16 FirstBulkId = 100;

int folders()
{
    // Only the presence of the variable counts, so an empty value or "0" also selects the smoke
    // run.
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE") ? 10 : 100;
}

// Adds "bulk" under the application with folders f0, f1, ... of 50 points,
// WriteFloat and ConstFloat by turns.
bool addBulk(ISedonaData* data)
{
    Schema* schema = data->schema();
    Kit* sys = schema ? schema->kitByName(QStringLiteral("sys")) : nullptr;
    Kit* types = schema ? schema->kitByName(QStringLiteral("types")) : nullptr;
    ComponentType* folder = sys ? sys->type(QStringLiteral("Folder")) : nullptr;
    ComponentType* write = types ? types->type(QStringLiteral("WriteFloat")) : nullptr;
    ComponentType* constant = types ? types->type(QStringLiteral("ConstFloat")) : nullptr;
    // All three types are checked before the first add(), so a missing kit or type leaves the
    // device's data unchanged.
    if (!folder || !write || !constant)
        return false;
    // The parent is given by id alone, so each folder's id has to be known before its points are
    // made. Kit and type ids are narrowed to quint8 and must be below 256.
    auto add = [data](quint16 id, ComponentType* type, const QString& name, quint16 parentId) {
        auto* info = new ComponentTreeInfo;
        info->kitId = quint8(type->kit()->id());
        info->typeId = quint8(type->id());
        info->name = name;
        info->parentId = parentId;
        data->addComponent(new Component(id, info, data));
    };
    quint16 id = FirstBulkId;
    add(id++, folder, QStringLiteral("bulk"), 0);
    for (int f = 0; f < folders(); ++f) {
        // The folder's id is kept because id moves on with each point: f0 is 101 with points 102
        // to 151, and f1 is 152.
        const quint16 folderId = id++;
        add(folderId, folder, QStringLiteral("f%1").arg(f), FirstBulkId);
        for (int p = 0; p < PerFolder; ++p)
            add(id++, p % 2 ? write : constant, QStringLiteral("p%1").arg(p), folderId);
    }
    return true;
}

// The window that DeviceMediator needs as its host. Undo stacks are really kept in a group; the
// other calls do nothing or return empty lists, so no docks, actions or status texts add to the
// measured time.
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

// A simulated controller with the large application and one open device
// whose whole tree is loaded.
struct Fixture
{
    Fixture()
    {
        // The server is given a temporary folder with a copy, not the application folder itself.
        // QFile::copy carries the permissions over, so a read-only source would give a read-only
        // copy without the next line.
        QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), folder.filePath(QStringLiteral("app.sax")));
        QFile::setPermissions(folder.filePath(QStringLiteral("app.sax")), QFile::ReadOwner | QFile::WriteOwner);
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(DataDir));
        QString error;
        // Port 0 lets the system choose a free port, which server->port() gives back below, so
        // parallel runs do not collide.
        if (!server->loadApp(folder.filePath(QStringLiteral("app.sax")), &error) || !server->listen(0)) {
            LOG_ERROR() << "simulated controller failed:" << error;
            return;
        }
        mediator = new DeviceMediator(&window);
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        info.port = server->port();
        info.user = info.password = QStringLiteral("admin");
        info.dataDir = DataDir;
        info.desc = QStringLiteral("bench");
        mediator->openDevice(info);
        // The data is tested before its application component because it may still be null while
        // the device opens. Once this succeeds, addBulk() can use the pointer.
        if (!runUntil([this] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 20000))
            return;
        ok = addBulk(mediator->deviceData());
    }

    QTemporaryDir folder;
    std::unique_ptr<SoxServer> server;
    BenchWindow window;
    DeviceMediator* mediator = nullptr;
    // Stays false on every early return of the constructor, which is how the benchmark learns that
    // a step failed.
    bool ok = false;
};

Fixture* fixture()
{
    // Built at the first call, which must come after main() has made the QApplication, since the
    // fixture holds a widget. It is never deleted, so that widget is not destroyed after the
    // application object has gone.
    static Fixture* instance = new Fixture;
    return instance;
}

void BM_FindThreeTerms(benchmark::State& state)
{
    // Fetched before the timed loop, so opening the device and adding the points do not count.
    Fixture* f = fixture();
    if (!f->ok) {
        state.SkipWithError("device not loaded");
        return;
    }
    // Write points named p1x in the folders f2x: 5 per folder.
    const QString filter = QStringLiteral("type:types::Write p1 path:/bulk/f2");
    qint64 hits = 0;
    StallMeter stall;
    for (auto _ : state) {
        stall.start();
        // The list is released at the end of the pass, after stall.stop() but still within the
        // benchmark's own time.
        const QList<FindResult> results = f->mediator->findComponents(filter, FindByName, false, true, true);
        hits = results.size();
        benchmark::DoNotOptimize(hits);
        stall.stop();
    }
    stall.report(state);
    // Counts the application's own components as well as the 5,101 (510 in the smoke run) that
    // addBulk() adds.
    state.counters["components"] = double(f->mediator->deviceData()->components().size());
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_FindThreeTerms)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin. A value
    // from the environment wins, so the window can still be run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("find"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // QSettings applies the path, format and names only to objects created later, so all of this
    // comes before the fixture. The user's own settings are then neither read nor written.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize() have each removed the arguments they know, so what is left is
    // a mistyped option and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarks();
}
