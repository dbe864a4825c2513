// Find over the components of a device with 5,000 points in folders of 50
// (500 in the smoke run), with a filter of three terms.

#include "bench_event_loop.h"

#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "simvex_app.h"
#include "sox_server.h"
#include "workspace_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QUndoGroup>

#include <memory>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
constexpr int PerFolder = 50;
constexpr quint16 FirstBulkId = 100;

int folders()
{
    return qEnvironmentVariableIsSet("ZEL_BENCH_SMOKE") ? 10 : 100;
}

// The simulator's application with "bulk": folders f0, f1, ... of 50 points.
QByteArray largeApplication()
{
    QFile file(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray sax = file.readAll();
    QByteArray bulk = "  <comp name=\"bulk\" id=\"" + QByteArray::number(FirstBulkId) + "\" type=\"sys::Folder\">\n";
    int id = FirstBulkId + 1;
    for (int f = 0; f < folders(); ++f) {
        bulk += "    <comp name=\"f" + QByteArray::number(f) + "\" id=\"" + QByteArray::number(id++)
            + "\" type=\"sys::Folder\">\n";
        for (int p = 0; p < PerFolder; ++p) {
            const QByteArray type = p % 2 ? "types::WriteFloat" : "types::ConstFloat";
            bulk += "      <comp name=\"p" + QByteArray::number(p) + "\" id=\"" + QByteArray::number(id++)
                + "\" type=\"" + type + "\"/>\n";
        }
        bulk += "    </comp>\n";
    }
    bulk += "  </comp>\n";
    sax.replace("</app>", bulk + "</app>");
    return sax;
}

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
        QFile sax(folder.filePath(QStringLiteral("app.sax")));
        if (!sax.open(QIODevice::WriteOnly) || sax.write(largeApplication()) <= 0)
            return;
        sax.close();
        server = std::make_unique<SoxServer>(QDir(folder.path()), QDir(DataDir));
        QString error;
        if (!server->loadApp(sax.fileName(), &error) || !server->listen(0)) {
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
        if (!runUntil([this] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 20000))
            return;
        mediator->loadAllData();
        const int total = server->app()->componentCount();
        ok = runUntil([this, total] { return mediator->deviceData()->components().size() == total; }, 120000);
    }

    QTemporaryDir folder;
    std::unique_ptr<SoxServer> server;
    BenchWindow window;
    DeviceMediator* mediator = nullptr;
    bool ok = false;
};

Fixture* fixture()
{
    static Fixture* instance = new Fixture;
    return instance;
}

void BM_FindThreeTerms(benchmark::State& state)
{
    Fixture* f = fixture();
    if (!f->ok) {
        state.SkipWithError("device not loaded");
        return;
    }
    // Write points named p1x in the folders f2x: 5 per folder.
    const QString filter = QStringLiteral("type:types::Write p1 path:/bulk/f2");
    qint64 hits = 0;
    for (auto _ : state) {
        const QList<FindResult> results = f->mediator->findComponents(filter, FindByName, false, true, true);
        hits = results.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["components"] = double(f->mediator->deviceData()->components().size());
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_FindThreeTerms)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("find"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Logging::Logger::instance().setLoggingLevel(Logging::ErrorLevel);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
