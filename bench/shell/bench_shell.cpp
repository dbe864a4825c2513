// The application shell with a large project store (20 projects of 50 host
// entries each): the time from the start of the Zel process to its main window
// shown and idle, and the time to switch the start page's project tabs, each
// with the longest stall of the event loop. The start-up's stall is measured
// in this process, on the same main window from its construction until idle.
#include "app_paths.h"
#include "credential_store.h"
#include "main_window.h"
#include "project_panel.h"

#include "bench_event_loop.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr int kProjects = 20;
constexpr int kEntries = 50;

// Writes the project store into the settings of the current application folder.
void writeProjects()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Projects"));
    for (int p = 0; p < kProjects; ++p) {
        const QString key = p == 0 ? QStringLiteral("Project") : QStringLiteral("Project%1").arg(p);
        settings.setValue(key + QStringLiteral("/name"), QStringLiteral("Site %1").arg(p));
        settings.beginWriteArray(key + QStringLiteral("/hosts"), kEntries);
        for (int e = 0; e < kEntries; ++e) {
            settings.setArrayIndex(e);
            settings.setValue(QStringLiteral("protocol"), QStringLiteral("Sox"));
            settings.setValue(QStringLiteral("host"), QStringLiteral("192.0.2.%1").arg(e + 1));
            settings.setValue(QStringLiteral("port"), QStringLiteral("1876"));
            settings.setValue(QStringLiteral("user"), QStringLiteral("admin"));
            settings.setValue(QStringLiteral("password"), QString());
            settings.setValue(QStringLiteral("rememberPass"), false);
            settings.setValue(QStringLiteral("desc"), QStringLiteral("Controller %1").arg(e));
            settings.setValue(QStringLiteral("dataDir"), QStringLiteral("$APP_PATH$/sedona"));
            settings.setValue(QStringLiteral("Graphics/httpPort"), QStringLiteral("80"));
            settings.setValue(QStringLiteral("Graphics/enableHttps"), false);
        }
        settings.endArray();
    }
    settings.endGroup();
    settings.sync();
}

// The main window on the project store of the given application folder, from
// its construction until the event loop is idle: the longest stall there.
double windowToIdleStallMs(const QString& appFolder)
{
    setAppDirForTesting(appFolder);
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    StallMeter stall;
    {
        stall.start();
        MainWindow window;
        window.setObjectName(QStringLiteral("ZelMainWindow"));
        window.show();
        QCoreApplication::processEvents();
        // Whatever the window left for after its start runs now, still
        // watched, and a moment more.
        runUntil([&window] { return window.isStartupWorkDone(); }, 60000, 5);
        runUntil([] { return false; }, 200, 5);
        stall.stop();
    }
    AppProjectPanel::resetModelCache();
    setCredentialStore(nullptr);
    setAppDirForTesting(QString());
    return stall.longestMs();
}

// The whole Zel process from its start to its main window shown and idle,
// with the work it leaves for after its start done, where the benchmark hook
// closes it; the program's shutdown is included.
void startToIdle(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral(ZEL_APP_DIR "/../bench-shell-XXXXXX"));
    const QString program = QDir(dir.path()).filePath(QStringLiteral("Zel"));
    if (::link(QFile::encodeName(QStringLiteral(ZEL_APP_DIR "/Zel")).constData(), QFile::encodeName(program).constData()) != 0
        && !QFile::copy(QStringLiteral(ZEL_APP_DIR "/Zel"), program)) {
        state.SkipWithError("cannot place the program");
        return;
    }
    setAppDirForTesting(dir.path());
    writeProjects();
    setAppDirForTesting(QString());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_CLOSE_WHEN_IDLE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess zel;
        zel.setProcessEnvironment(env);
        zel.start(program, {});
        if (!zel.waitForFinished(120000) || zel.exitCode() != 0) {
            state.SkipWithError("Zel did not start and end cleanly");
            return;
        }
    }
    state.counters["projects"] = kProjects;
    state.counters["entries"] = kProjects * kEntries;
    state.counters["longest_stall_ms"] = windowToIdleStallMs(dir.path());
}

// Switching the start page's project tabs: each switch shows another
// project's list of 50 entries with its editor.
void switchProjectTabs(benchmark::State& state)
{
    QTemporaryDir dir;
    setAppDirForTesting(dir.path());
    setCredentialStore(std::make_unique<MemoryCredentialStore>());
    writeProjects();
    int switches = 0;
    {
        MainWindow window;
        window.setObjectName(QStringLiteral("ZelMainWindow"));
        window.show();
        QCoreApplication::processEvents();
        auto* panel = window.findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
        QTabWidget* tabs = panel->tabWidget();
        int next = 1;
        StallMeter stall;
        for (auto _ : state) {
            stall.start();
            tabs->setCurrentIndex(next);
            QCoreApplication::processEvents();
            stall.stop();
            next = next % (tabs->count() - 1) + 1;
            ++switches;
        }
        state.counters["tabs"] = tabs->count();
        stall.report(state);
    }
    AppProjectPanel::resetModelCache();
    setCredentialStore(nullptr);
    setAppDirForTesting(QString());
    state.counters["switches"] = switches;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    configureSettingsStore();
    benchmark::Initialize(&argc, argv);
    auto* start = smokeIterations(benchmark::RegisterBenchmark("StartToIdle/20x50", startToIdle));
    start->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    auto* tabs = smokeIterations(benchmark::RegisterBenchmark("SwitchProjectTab/20x50", switchProjectTabs));
    tabs->Unit(benchmark::kMicrosecond);
    return runBenchmarks();
}
